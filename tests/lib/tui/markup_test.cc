/*
 * Checks that colour tags in a text become coloured spans, that they take no printed width, and
 * that a line is rendered as escape sequences cut to a given width. In a span, 0 stands for a
 * colour that is not set.
 */
#include "lib/tui/markup.h"

#include <gtest/gtest.h>

namespace zv::tui {
namespace {

TEST(MarkupTest, TagsSwitchColoursAndTakeNoWidth) {
  struct Case {
    const char* text;
    std::vector<Span> spans;
    int width;
  };
  const Case cases[] = {
      {"plain", {{"plain", {}}}, 5},
      {"[blue]RUNNING[-] left", {{"RUNNING", {34, 0}}, {" left", {}}}, 12},
      {"[:white]  [:-]", {{"  ", {0, 47}}}, 2},
      {"[gray]a[:blue]b[-]c[:-]", {{"a", {90, 0}}, {"b", {90, 44}}, {"c", {0, 44}}}, 3},
      // Only colour names are tags: the rest prints as written.
      {"[x] [1/2] [", {{"[x] [1/2] [", {}}}, 11},
      {"[blue]", {}, 0},
      {"zoë", {{"zoë", {}}}, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseTags(c.text), c.spans) << c.text;
    EXPECT_EQ(printedWidth(c.text), c.width) << c.text;
  }
}

TEST(MarkupTest, ALineIsCutToItsWidthAndEndsReset) {
  // The cut counts printed characters, not tags or bytes: "RUNNING" takes 7 of the 9 columns and "
  // -" the other 2. Each colour change starts from a reset.
  EXPECT_EQ(renderLine("[blue]RUNNING[-] - 4%", 9), "\x1b[0;34mRUNNING\x1b[0m -\x1b[0m");
  EXPECT_EQ(renderLine("ab", 10), "\x1b[0mab\x1b[0m");
  EXPECT_EQ(renderLine("[blue]x", 0), "\x1b[0m");
  // A view without dynamic colours shows its tags as text.
  EXPECT_EQ(renderLine("[blue]x", 10, false), "\x1b[0m[blue]x\x1b[0m");
  EXPECT_EQ(printedWidth("[blue]x", false), 7);
  EXPECT_EQ(renderLine("ëëë", 2), "\x1b[0mëë\x1b[0m");
}

}  // namespace
}  // namespace zv::tui
