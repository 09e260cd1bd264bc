/*
 * Prints a value tree recursively into one string, and separately shortens a secret to its tail.
 * The printer writes texts as they stand, so a secret must be masked before its tree is formatted.
 */
#include "lib/config/settings.h"

#include <nlohmann/json.hpp>

namespace zv::config {
namespace {

void write(const Value& value, std::string& out) {
  if (value.is_object()) {
    out += "map[";
    bool first = true;
    // Objects keep their keys sorted, which is the order wanted here.
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ' ';
      first = false;
      out += key;
      out += ':';
      write(member, out);
    }
    out += ']';
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ' ';
      write(value[i], out);
    }
    out += ']';
  } else if (value.is_null()) {
    out += "<nil>";
  } else {
    out += toText(value);
  }
}

}  // namespace

std::string formatSettings(const Value& tree) {
  std::string out;
  // A null at the top prints as "map[]", unlike a nested null.
  write(tree.is_null() ? Value::object() : tree, out);
  return out;
}

std::string maskSecret(std::string_view secret) {
  if (secret.size() <= 4) return "*****";
  // The fixed run of stars does not reveal the length: "abcdef" ends in "cdef" after 16 stars.
  return std::string(16, '*') + std::string(secret.substr(secret.size() - 4));
}

}  // namespace zv::config
