#include "tarnvale/decode.h"

#include <limits>

#include <fmt/format.h>

#include "tarnvale/text.h"

namespace zv::tarnvale {

namespace {

template <class Int>
void decodeInteger(const nlohmann::json& value, Int& out, Decoder& d, std::string_view where) {
  if (value.is_null()) return;
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      out = static_cast<Int>(v);
      return;
    }
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= std::numeric_limits<Int>::min() && v <= std::numeric_limits<Int>::max()) {
      out = static_cast<Int>(v);
      return;
    }
  }
  d.typeMismatch(where, value, "int");
}

}  // namespace

void Decoder::typeMismatch(std::string_view where, const nlohmann::json& got, std::string_view want) {
  if (!error_.empty()) return;
  error_ = where.empty() ? fmt::format("json: cannot unmarshal {} into value of type {}", got.type_name(), want)
                         : fmt::format("json: cannot unmarshal {} into field {} of type {}", got.type_name(), where, want);
}

const nlohmann::json* ObjectReader::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  if (auto it = object_.find(key); it != object_.end()) return &*it;
  for (auto it = object_.begin(); it != object_.end(); ++it) {
    if (equalFold(it.key(), key)) return &*it;
  }
  return nullptr;
}

void decodeValue(const nlohmann::json& value, std::string& out, Decoder& d, std::string_view where) {
  if (value.is_null()) return;
  if (value.is_string()) {
    out = value.get<std::string>();
    return;
  }
  d.typeMismatch(where, value, "string");
}

void decodeValue(const nlohmann::json& value, bool& out, Decoder& d, std::string_view where) {
  if (value.is_null()) return;
  if (value.is_boolean()) {
    out = value.get<bool>();
    return;
  }
  d.typeMismatch(where, value, "bool");
}

void decodeValue(const nlohmann::json& value, int& out, Decoder& d, std::string_view where) {
  decodeInteger(value, out, d, where);
}

void decodeValue(const nlohmann::json& value, std::int64_t& out, Decoder& d, std::string_view where) {
  decodeInteger(value, out, d, where);
}

void decodeValue(const nlohmann::json& value, double& out, Decoder& d, std::string_view where) {
  if (value.is_null()) return;
  if (value.is_number()) {
    out = value.get<double>();
    return;
  }
  d.typeMismatch(where, value, "float");
}

void decodeValue(const nlohmann::json& value, nlohmann::json& out, Decoder&, std::string_view) { out = value; }

errors::Result<nlohmann::json> parseJSONBody(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return errors::New("EOF");
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    return errors::New(e.what());
  }
}

errors::Error decodeBody(std::string_view body, const ResultRecord& target) {
  auto doc = parseJSONBody(body);
  if (!doc) return doc.error();
  Decoder d;
  target.decode(*doc, d);
  if (d.failed()) return errors::New(d.error());
  return nullptr;
}

}  // namespace zv::tarnvale
