// How the settings are written to the log: the tree in map form with
// secrets masked.
#pragma once

#include <string>
#include <string_view>

#include "lib/config/value.h"

namespace zv::config {

// "map[" + "key:value" entries in sorted key order separated by single
// spaces + "]"; nested tables the same way, lists as "[a b c]", null "<nil>".
std::string formatSettings(const Value& tree);

// More than 4 bytes: 16 "*" and the last 4 bytes; otherwise "*****".
std::string maskSecret(std::string_view secret);

}  // namespace zv::config
