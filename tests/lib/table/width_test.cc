/*
 * Checks how many terminal columns a UTF-8 text takes, first for whole strings and then for single
 * code points at the edges of the width ranges. Wide characters count two, combining marks and
 * joiners none, and colour sequences add nothing to a string.
 */
#include "lib/table/width.h"

#include <gtest/gtest.h>

namespace zv::table {
namespace {

TEST(DisplayWidthTest, ColumnsAsATerminalDrawsThem) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t width;
  };
  // In malformed text a lead byte counts one column and a continuation byte none: 0xe5 between "a"
  // and "b" gives 3, 0x80 gives 2. The literals are split before "b" because the hex escape would
  // otherwise take it as another digit.
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "genomics", 8},
      {"Latin letter of two bytes", "cr\xc3\xa8me", 5},
      {"CJK ideographs", "\xe5\x9f\xba\xe5\x9b\xa0", 4},
      {"Hangul syllable", "\xea\xb0\x80", 2},
      {"full-width letter", "\xef\xbc\xa1", 2},
      {"emoji of four bytes", "\xf0\x9f\x98\x80", 2},
      {"emoji with a skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 2},
      {"combining acute accent", "e\xcc\x81", 1},
      {"zero-width joiner", "a\xe2\x80\x8d" "b", 2},
      {"variation selector", "\xe2\x9d\xa4\xef\xb8\x8f", 1},
      {"symbol of three bytes", "\xe2\x82\xac", 1},
      {"colour sequence", "\x1b[32;1mok\x1b[0m", 2},
      {"escape that starts no colour", "\x1b[2J", 4},
      {"stray continuation byte", "a\x80" "b", 2},
      {"lead byte without its continuation", "a\xe5" "b", 3},
      {"surrogate encoded: its lead byte alone", "\xed\xa0\x80", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.name;
}

TEST(DisplayWidthTest, RangeEdges) {
  struct Case {
    char32_t code;
    std::size_t width;
  };
  // Neighbours such as 0x036F and 0x0370 pin both sides of a range's end.
  const Case cases[] = {
      {U'a', 1},      {0x02FF, 1},  {0x0300, 0},  {0x036F, 0},  {0x0370, 1},  {0x10FF, 1},
      {0x1100, 2},    {0x115F, 2},  {0x1160, 0},  {0x303E, 2},  {0x303F, 1},  {0x3099, 0},
      {0x4E00, 2},    {0x9FFF, 2},  {0xAC00, 2},  {0xD7A3, 2},  {0xD7A4, 1},  {0xFE0F, 0},
      {0xFF01, 2},    {0xFF61, 1},  {0x1F600, 2}, {0x1F64F, 2}, {0x1F650, 1}, {0x20000, 2},
      {0xE0100, 0},   {0x10FFFF, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(charWidth(c.code), c.width) << std::hex << static_cast<unsigned>(c.code);
}

}  // namespace
}  // namespace zv::table
