/*
 * Runs one table of inputs through both sanitize and sanitizeInPlace, so the two must agree on
 * which control characters go and which text stays.
 */
#include "pkg/console/console.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zv::console {
namespace {

TEST(SanitizeTest, RemovesControlCharactersAsCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The CSI literal is split before 31mred because a hex escape takes in the hex digits after it.
  // A lone C2 at the end starts no complete character and is kept.
  const std::vector<Case> cases = {
      {"newline and tab stay", "a\tb\nc", "a\tb\nc"},
      {"escape and bell", "a\x1b[31mred\x07", "a[31mred"},
      {"carriage return and DEL", "a\rb\x7f", "ab"},
      {"one-character CSI U+009B", "a\xC2\x9B" "31mred", "a31mred"},
      {"first and last C1", "\xC2\x80x\xC2\x9F", "x"},
      {"C1 next to other characters", "\xC3\xA9\xC2\x85\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"U+00A0 and U+00FF stay", "\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF"},
      // Continuation bytes 0x80..0x9F of other characters are not C1 controls.
      {"euro sign and CJK", "\xE2\x82\xAC \xE4\xB8\x80 \xF0\x9F\x98\x80", "\xE2\x82\xAC \xE4\xB8\x80 \xF0\x9F\x98\x80"},
      {"C2 at the very end", "a\xC2", "a\xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize(c.text), c.want) << c.name;
    // The case is const, so the in-place form works on a copy.
    std::string inPlace = c.text;
    sanitizeInPlace(inPlace);
    EXPECT_EQ(inPlace, c.want) << c.name;
  }
}

}  // namespace
}  // namespace zv::console
