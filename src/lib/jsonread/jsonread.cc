/*
 * Parses text into a JSON tree under a depth bound, then copies members of one object into typed
 * variables. Each read looks its key up through find and assigns the target only after the whole
 * value has converted, so a failed read leaves it unchanged. Later reads still run after a
 * failure, so a caller can read all its fields and test ok() once at the end. The reader keeps a
 * pointer to the value, which must outlive it.
 */
#include "lib/jsonread/jsonread.h"

#include <limits>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "lib/json/cause.h"

namespace zv::jsonread {

namespace {

// Thrown out of the parser callback to abandon the parse; its own type lets parse word this case
// apart from the library's errors.
struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("too deep") {}
};

// The library holds a parsed non-negative integer as unsigned, and is_number_integer is true for
// that too. So the unsigned case comes first: otherwise 18446744073709551615 would turn into -1
// and pass as an int64. For int, 3000000000 exceeds 2147483647 and is refused; so is 1.0, held as
// a double.
template <class Int>
bool toInteger(const nlohmann::json& v, Int& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  auto i = v.get<std::int64_t>();
  if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) return false;
  out = static_cast<Int>(i);
  return true;
}

}  // namespace

std::string_view kindName(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "number";
    default: return "value";
  }
}

std::optional<nlohmann::json> parse(std::string_view text, std::string& why, int maxDepth) {
  try {
    // The outermost object or array has depth 0, so maxDepth 1 takes [1] and refuses [[1]] at its
    // second bracket. Throwing stops there; returning false would only drop that value and parse
    // on.
    return nlohmann::json::parse(text, [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
      if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
          depth >= maxDepth) {
        throw TooDeep();
      }
      return true;
    });
  } catch (const TooDeep&) {
    why = nesting::tooDeepText(static_cast<std::size_t>(maxDepth));
  } catch (const nlohmann::json::exception& e) {
    why = zv::json::plainCause(e);
  }
  return std::nullopt;
}

ObjectReader::ObjectReader(const nlohmann::json& value, std::string_view what) : what_(what) {
  if (value.is_object()) {
    object_ = &value;
  } else if (!value.is_null()) {
    // object_ stays null here, as it does for a null value, so every later read finds nothing.
    fail("json: cannot unmarshal " + std::string(kindName(value)) + " into " + what_);
  }
}

const nlohmann::json* ObjectReader::find(std::string_view key) const {
  if (!object_) return nullptr;
  auto it = object_->find(key);
  if (it == object_->end() || it->is_null()) return nullptr;
  return &*it;
}

// ok() judges by the text alone, so it must not be empty.
void ObjectReader::fail(std::string text) {
  if (error_.empty()) error_ = std::move(text);
}

void ObjectReader::mismatch(std::string_view key, const nlohmann::json& got, std::string_view want) {
  fail("json: cannot unmarshal " + std::string(kindName(got)) + " into field " + std::string(key) + " of " + what_ +
       " of type " + std::string(want));
}

void ObjectReader::read(std::string_view key, std::string& out) {
  const auto* v = find(key);
  if (!v) return;
  if (!v->is_string()) return mismatch(key, *v, "string");
  out = v->get<std::string>();
}

void ObjectReader::read(std::string_view key, bool& out) {
  const auto* v = find(key);
  if (!v) return;
  if (!v->is_boolean()) return mismatch(key, *v, "bool");
  out = v->get<bool>();
}

void ObjectReader::read(std::string_view key, int& out) {
  const auto* v = find(key);
  if (v && !toInteger(*v, out)) mismatch(key, *v, "int");
}

void ObjectReader::read(std::string_view key, std::int64_t& out) {
  const auto* v = find(key);
  if (v && !toInteger(*v, out)) mismatch(key, *v, "int64");
}

// Reads into a plain integer first, so that a refused value does not set the optional.
void ObjectReader::read(std::string_view key, std::optional<std::int64_t>& out) {
  const auto* v = find(key);
  if (!v) return;
  std::int64_t n = 0;
  if (!toInteger(*v, n)) return mismatch(key, *v, "int64");
  out = n;
}

// Replaces the old list rather than adding to it. A null element is a mismatch, unlike a null in
// place of the list.
void ObjectReader::read(std::string_view key, std::vector<std::string>& out) {
  const auto* v = find(key);
  if (!v) return;
  if (!v->is_array()) return mismatch(key, *v, "[]string");
  std::vector<std::string> list;
  for (const auto& e : *v) {
    if (!e.is_string()) return mismatch(key, e, "string");
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
}

void ObjectReader::read(std::string_view key, std::vector<std::int64_t>& out) {
  const auto* v = find(key);
  if (!v) return;
  if (!v->is_array()) return mismatch(key, *v, "[]int64");
  std::vector<std::int64_t> list;
  for (const auto& e : *v) {
    std::int64_t n = 0;
    if (!toInteger(e, n)) return mismatch(key, e, "int64");
    list.push_back(n);
  }
  out = std::move(list);
}

// The range is checked for each element: 3000000000 fails here but passes in the int64 list.
void ObjectReader::read(std::string_view key, std::vector<int>& out) {
  const auto* v = find(key);
  if (!v) return;
  if (!v->is_array()) return mismatch(key, *v, "[]int");
  std::vector<int> list;
  for (const auto& e : *v) {
    int n = 0;
    if (!toInteger(e, n)) return mismatch(key, e, "int");
    list.push_back(n);
  }
  out = std::move(list);
}

void ObjectReader::read(std::string_view key, std::map<std::string, std::string>& out) {
  const auto* v = find(key);
  if (!v) return;
  if (!v->is_object()) return mismatch(key, *v, "map[string]string");
  std::map<std::string, std::string> map;
  for (const auto& [k, e] : v->items()) {
    if (!e.is_string()) return mismatch(key, e, "string");
    map[k] = e.get<std::string>();
  }
  out = std::move(map);
}

}  // namespace zv::jsonread
