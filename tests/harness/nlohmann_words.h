// nlohmann's message without the tag of its own that starts it
// ("[json.exception.parse_error.101] "): the words the program's reader
// gives for what it refuses, for the tests that hold the two side by side.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zv::testing {

inline std::string nlohmannWords(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (const std::size_t tag = text.find("] "); tag != std::string_view::npos) text.remove_prefix(tag + 2);
  }
  return std::string(text);
}

// nlohmann's words for a text it refuses; empty when it accepts it.
inline std::string nlohmannRefusal(std::string_view text) {
  try {
    [[maybe_unused]] const auto parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return nlohmannWords(e);
  }
  return "";
}

}  // namespace zv::testing
