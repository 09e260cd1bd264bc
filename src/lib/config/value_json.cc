/*
 * Copies a parsed JSON document into a value tree, and writes such a tree back as JSON text. Both
 * directions recurse once per nesting level, so the depth of the input sets the stack they use.
 * Strings, keys and numbers go through the shared JSON writer, while the brackets and commas are
 * placed here.
 */
#include "lib/config/value_json.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zv::config {

namespace {

// Appends to the one buffer shared by all levels, so nested values need no temporary strings.
void appendValue(std::string& out, const Value& value, json::Markup markup) {
  switch (value.type()) {
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        json::appendJSONString(out, key, markup);
        out += ':';
        appendValue(out, member, markup);
      }
      out += '}';
      return;
    }
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        appendValue(out, element, markup);
      }
      out += ']';
      return;
    }
    case Value::value_t::string: json::appendJSONString(out, value.get_ref<const std::string&>(), markup); return;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: json::appendInteger(out, value.get<std::int64_t>()); return;
    case Value::value_t::number_unsigned: json::appendUnsigned(out, value.get<std::uint64_t>()); return;
    case Value::value_t::number_float: json::appendDouble(out, value.get<double>()); return;
    // Null ends here, and so does a type JSON has no form for, such as binary, which keeps the
    // output well-formed.
    default: out += "null"; return;
  }
}

}  // namespace

Value valueOf(json::JSONValue value) {
  switch (value.kind()) {
    case json::JSONValue::Kind::Object: {
      Value out = Value::object();
      value.forEachMember([&out](std::string_view key, json::JSONValue member) {
        // Assignment rather than insertion makes a repeated key overwrite the earlier member.
        out[std::string(key)] = valueOf(member);
      });
      return out;
    }
    case json::JSONValue::Kind::Array: {
      Value out = Value::array();
      value.forEachElement([&out](json::JSONValue element) { out.push_back(valueOf(element)); });
      return out;
    }
    // The text is copied, so the tree does not depend on the document it was read from.
    case json::JSONValue::Kind::String: return Value(std::string(value.text()));
    case json::JSONValue::Kind::Boolean: return Value(value.boolean());
    case json::JSONValue::Kind::Number: {
      std::uint64_t u = 0;
      std::int64_t i = 0;
      // The integer attempts come first because a double is exact only up to 2^53. So 7 is stored
      // unsigned and -7 signed, while 18446744073709551616, one above the unsigned range, becomes
      // a double.
      if (value.toUint64(u)) return Value(u);
      if (value.toInt64(i)) return Value(i);
      return Value(value.toDouble());
    }
    default: return Value();
  }
}

std::string compactJSON(const Value& value, json::Markup markup) {
  std::string out;
  appendValue(out, value, markup);
  return out;
}

}  // namespace zv::config
