/*
 * Measures how deeply brackets nest in JSON text with one scan and no recursion, so that text
 * nested too deeply can be refused.
 */
#include "lib/nesting/nesting.h"

namespace zv::nesting {

errors::Error tooDeep() { return errors::New(tooDeepText()); }

std::size_t jsonTextDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Stops at the first depth past the limit.
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The check on depth keeps a stray closer from wrapping it below zero.
      --depth;
    }
  }
  return deepest;
}

errors::Error checkJSONText(std::string_view text) {
  return jsonTextDepth(text) > kMaxDepth ? tooDeep() : nullptr;
}

}  // namespace zv::nesting
