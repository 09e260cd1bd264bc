/*
 * Reads JSON records field by field with strict kinds. parseJSON yields the document, an
 * ExactObjectReader wraps one object of it, and the read overloads look fields up through find and
 * report wrong kinds through mismatch. Failures do not stop the reading: the first one is kept,
 * and the caller checks ok() after its reads. A field that is missing, null or wrong leaves its
 * output as it was, so defaults set beforehand survive.
 */
#include "client/drovan/jsonread.h"

#include <algorithm>
#include <limits>

#include "lib/json/writer.h"
#include "lib/nesting/nesting.h"

namespace zv::client::drovan {

namespace {

using Kind = json::JSONValue::Kind;

// Writes out only on success, which lets callers pass their field directly. With a 32-bit int,
// 3000000000 passes toInt64 but fails the range test.
template <class Int>
bool toInteger(json::JSONValue v, Int& out) {
  // A whole number past int64 is past every Int read here.
  std::int64_t i = 0;
  if (!v.toInt64(i) || i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) return false;
  out = static_cast<Int>(i);
  return true;
}

// Empty text counts as blank as well.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// A list of whole numbers, each of which must fit Int; `name` is Int's in
// the failure ("int64", "int").
template <class Int>
void readIntegers(ExactObjectReader& reader, std::string_view key, std::vector<Int>& out, std::string_view name) {
  const auto v = reader.find(key);
  if (!v) return;
  if (!v->isArray()) return reader.mismatch(key, *v, "[]" + std::string(name));
  // Collected aside and moved into out at the end, so a bad element never leaves a half-filled
  // list.
  std::vector<Int> list;
  std::optional<json::JSONValue> wrong;
  v->forEachElement([&](json::JSONValue e) {
    Int n = 0;
    if (wrong) return;
    if (!toInteger(e, n)) {
      // Keeps the first bad element, whose kind the failure names: for [1,"x"] it says string, not
      // array.
      wrong = e;
    } else {
      list.push_back(n);
    }
  });
  if (wrong) return reader.mismatch(key, *wrong, name);
  out = std::move(list);
}

void appendQuoted(std::string& out, json::JSONValue value) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Boolean: out += value.boolean() ? "true" : "false"; return;
    case Kind::String: json::appendJSONString(out, value.text(), json::Markup::Kept); return;
    case Kind::Number: json::appendNumberAsRead(out, value); return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      value.forEachElement([&](json::JSONValue element) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, element);
      });
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      // Going through members() sorts the keys and drops repeats: {"b":1,"a":2,"b":3} is written
      // as {"a":2,"b":3}.
      for (const auto& [key, member] : members(value)) {
        if (!first) out += ',';
        first = false;
        json::appendJSONString(out, key, json::Markup::Kept);
        out += ':';
        appendQuoted(out, member);
      }
      out += '}';
      return;
    }
  }
}

// As "string", "number", "bool", "object" in failure texts.
std::string_view kindName(json::JSONValue value) {
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

}  // namespace

std::optional<json::JSONDocument> parseJSON(std::string_view text, std::string& why) {
  std::optional<json::JSONDocument> doc(std::in_place);
  errors::Error err = doc->reparse(text);
  if (!err) return doc;
  // The texts these readers have always given: the reader's words for a
  // blank text, and the bound's words without the place.
  why = errors::message(err);
  // A blank text takes the wording of whyRefused. Otherwise, if the message ends with the nesting
  // bound's text, whatever precedes it is cut off.
  if (blank(text)) {
    why = json::whyRefused(text);
  } else if (const std::string bound = nesting::tooDeepText(); why.ends_with(bound)) {
    why = bound;
  }
  return std::nullopt;
}

std::map<std::string_view, json::JSONValue> members(json::JSONValue object) {
  std::map<std::string_view, json::JSONValue> out;
  // A repeated key keeps its last value, in line with find. The keys are views, so the text they
  // point into must outlive the map.
  object.forEachMember([&](std::string_view key, json::JSONValue value) { out.insert_or_assign(key, value); });
  return out;
}

std::string quotedText(json::JSONValue value) {
  std::string out;
  appendQuoted(out, value);
  return out;
}

// Null is accepted as an object without members. Any other non-object fails at once, and since
// object_ stays unset, later reads find nothing.
ExactObjectReader::ExactObjectReader(json::JSONValue value, std::string_view what) : what_(what) {
  if (value.isObject()) {
    object_ = value;
  } else if (!value.isNull()) {
    fail("json: cannot unmarshal " + std::string(kindName(value)) + " into " + what_);
  }
}

std::optional<json::JSONValue> ExactObjectReader::find(std::string_view key) const {
  if (!object_) return std::nullopt;
  auto value = object_->lastMember(key);
  // Only the last occurrence counts, so {"a":1,"a":null} reads as if "a" were absent.
  if (!value || value->isNull()) return std::nullopt;
  return value;
}

void ExactObjectReader::fail(std::string text) {
  // Later failures are often less telling than the first, so they are dropped.
  if (error_.empty()) error_ = std::move(text);
}

void ExactObjectReader::mismatch(std::string_view key, json::JSONValue got, std::string_view want) {
  // A string under "code" of Error, where an int is wanted, gives "json: cannot unmarshal string
  // into field code of Error of type int".
  fail("json: cannot unmarshal " + std::string(kindName(got)) + " into field " + std::string(key) + " of " + what_ +
       " of type " + std::string(want));
}

void ExactObjectReader::read(std::string_view key, std::string& out) {
  const auto v = find(key);
  if (!v) return;
  if (v->kind() != Kind::String) return mismatch(key, *v, "string");
  out = v->text();
}

void ExactObjectReader::read(std::string_view key, bool& out) {
  const auto v = find(key);
  if (!v) return;
  if (v->kind() != Kind::Boolean) return mismatch(key, *v, "bool");
  out = v->boolean();
}

void ExactObjectReader::read(std::string_view key, int& out) {
  const auto v = find(key);
  if (v && !toInteger(*v, out)) mismatch(key, *v, "int");
}

void ExactObjectReader::read(std::string_view key, std::int64_t& out) {
  const auto v = find(key);
  if (v && !toInteger(*v, out)) mismatch(key, *v, "int64");
}

void ExactObjectReader::read(std::string_view key, std::optional<std::int64_t>& out) {
  const auto v = find(key);
  if (!v) return;
  // Converted through a local because toInteger needs a plain integer; out gets a value only when
  // a valid number was present.
  std::int64_t n = 0;
  if (!toInteger(*v, n)) return mismatch(key, *v, "int64");
  out = n;
}

void ExactObjectReader::read(std::string_view key, std::vector<std::string>& out) {
  const auto v = find(key);
  if (!v) return;
  if (!v->isArray()) return mismatch(key, *v, "[]string");
  std::vector<std::string> list;
  std::optional<json::JSONValue> wrong;
  v->forEachElement([&](json::JSONValue e) {
    if (wrong) return;
    // Null is refused inside a list, although a null in place of the whole list counts as absent.
    if (e.kind() != Kind::String) {
      wrong = e;
    } else {
      list.emplace_back(e.text());
    }
  });
  if (wrong) return mismatch(key, *wrong, "string");
  out = std::move(list);
}

void ExactObjectReader::read(std::string_view key, std::vector<std::int64_t>& out) {
  readIntegers(*this, key, out, "int64");
}

void ExactObjectReader::read(std::string_view key, std::vector<int>& out) { readIntegers(*this, key, out, "int"); }

void ExactObjectReader::read(std::string_view key, std::map<std::string, std::string>& out) {
  const auto v = find(key);
  if (!v) return;
  if (!v->isObject()) return mismatch(key, *v, "map[string]string");
  std::map<std::string, std::string> map;
  for (const auto& [k, e] : members(*v)) {
    // Entries come in key order, so of several bad ones the smallest key decides the kind
    // reported. The failure names the outer field, not the entry, and out stays untouched.
    if (e.kind() != Kind::String) return mismatch(key, e, "string");
    map.emplace(k, e.text());
  }
  out = std::move(map);
}

}  // namespace zv::client::drovan
