// A tree's text with the type of every value in it, for tests that compare
// trees: nlohmann's == takes 1, 1u and 1.0 for the same value, which a
// reader must still tell apart.
#pragma once

#include <string>

#include "lib/config/value.h"

namespace zv::config {

inline std::string typedTree(const Value& value) {
  switch (value.type()) {
    case Value::value_t::object: {
      std::string out = "{";
      for (const auto& [key, member] : value.items()) out += key + "=" + typedTree(member) + ";";
      return out + "}";
    }
    case Value::value_t::array: {
      std::string out = "[";
      for (const auto& element : value) out += typedTree(element) + ";";
      return out + "]";
    }
    case Value::value_t::number_integer: return "i" + value.dump();
    case Value::value_t::number_unsigned: return "u" + value.dump();
    case Value::value_t::number_float: return "f" + value.dump();
    default: return value.dump();
  }
}

}  // namespace zv::config
