// A configuration value is any JSON value: text, boolean, number, list,
// table (object) or null. These are the registry's conversions of a value to
// text and to a boolean.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zv::config {

using Value = nlohmann::json;

// Texts as they are, booleans "true"/"false", numbers in decimal without an
// exponent; lists, tables and null give "".
std::string toText(const Value& value);

// Booleans as they are; numbers are true when not zero; texts "1", "t", "T",
// "TRUE", "true", "True" are true and everything else is false.
bool toBool(const Value& value);

}  // namespace zv::config
