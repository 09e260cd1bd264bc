/*
 * Converts a value by switching on its stored JSON type. Neither function fails on an unsuitable
 * type: toText falls back to an empty text and toBool to false, so callers cannot tell such a
 * value from a real "" or false.
 */
#include "lib/config/value.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace zv::config {

std::string toText(const Value& value) {
  switch (value.type()) {
    case Value::value_t::string:
      return value.get<std::string>();
    case Value::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Value::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Value::value_t::number_float: {
      char buf[512];
      // Without a precision this writes the shortest digits that read back as the same double: 2.0
      // gives "2". Fixed form can need over 300 characters, hence the large buffer.
      auto res = std::to_chars(buf, buf + sizeof buf, value.get<double>(), std::chars_format::fixed);
      return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string();
    }
    default:
      return {};
  }
}

bool toBool(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean:
      return value.get<bool>();
    case Value::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Value::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Value::value_t::number_float:
      return value.get<double>() != 0;
    case Value::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      // The match is exact, so "yes", "tRUE" and " true" are all false.
      return s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True";
    }
    default:
      return false;
  }
}

}  // namespace zv::config
