/*
 * Checks the table's rendered text byte for byte, escape sequences included, and the styles that
 * produce them. Rows given to addRow set the column widths; render then joins each cell's styled
 * text, its padding and a separator, which follows the last cell too. A cell with no style still
 * opens with an empty sequence and closes with the reset, so the expected strings carry both.
 */
#include "lib/table/plain.h"

#include <iterator>

#include <gtest/gtest.h>

namespace zv::table {
namespace {

const std::string kReset = "\x1b[0m";

TEST(PlainTableTest, EmptyTableRendersNothing) {
  PlainTable t;
  EXPECT_EQ(t.render(), "");
}

TEST(PlainTableTest, AddRowWidensColumnsToLongestCell) {
  PlainTable t;
  t.addRow({"a", "bb"});
  t.addRow({"ccc", "d", "eeee"});
  // A row shorter than the others is kept as given and narrows no column.
  t.addRow({""});
  EXPECT_EQ(t.colWidths(), (std::vector<std::size_t>{3, 2, 4}));
  ASSERT_EQ(t.rows().size(), 3u);
  EXPECT_EQ(t.rows()[2], std::vector<std::string>{""});
}

TEST(PlainTableTest, BlankSeparatorPadsAllButLastCell) {
  PlainTable t;
  t.columnSeparator("  ");
  t.addRow({"a", "bb"});
  t.addRow({"ccc", "d"});
  // Column 0 is 3 wide, so "a" gets 2 blanks of padding and the 2 of the separator, 4 in all; "d"
  // is last and gets the separator alone.
  EXPECT_EQ(t.render(), "\x1b[ma" + kReset + "    " + "\x1b[mbb" + kReset + "  \n" +
                            "\x1b[mccc" + kReset + "  " + "\x1b[md" + kReset + "  \n");
}

TEST(PlainTableTest, VisibleSeparatorPadsNothing) {
  PlainTable t;
  t.columnSeparator("|");
  t.addRow({"a", "bb"});
  t.addRow({"ccc", "d"});
  EXPECT_EQ(t.render(), "\x1b[ma" + kReset + "|\x1b[mbb" + kReset + "|\n" +
                            "\x1b[mccc" + kReset + "|\x1b[md" + kReset + "|\n");
}

TEST(PlainTableTest, HeaderGetsFillerRowBeforeSecondRow) {
  PlainTable t;
  t.hasHeader(true);
  t.columnSeparator(" ");
  t.addRow({"id", "state"});
  const std::string header = "\x1b[mid" + kReset + " \x1b[mstate" + kReset + " \n";
  EXPECT_EQ(t.render(), header);

  // A header alone gets no filler row. The new cells are no longer than "id" and "state", so the
  // widths stay 2 and 5 and the header line keeps its bytes.
  t.addRow({"1", "done"});
  t.addRow({"2", "new"});
  EXPECT_EQ(t.render(), header +
                            "  " + " " + "     " + " \n" +  // one blank per byte of width, separator after each
                            "\x1b[m1" + kReset + "  \x1b[mdone" + kReset + " \n" +
                            "\x1b[m2" + kReset + "  \x1b[mnew" + kReset + " \n");
}

TEST(PlainTableTest, PoliciesSeeRowAndColumnIndexes) {
  PlainTable t;
  t.columnSeparator(" ");
  t.addRow({"name", "size"});
  t.addRow({"f", "7"});
  t.alignmentPolicy([](const std::string&, int, int col) { return col == 0 ? 1 : 0; });
  t.stylePolicy([](const std::string&, int row, int) { return row == 0 ? Style{}.bold() : Style{}; });
  // Alignment 1 puts the padding before the cell and outside its style: "f" in a column 4 wide
  // follows 3 plain blanks.
  EXPECT_EQ(t.render(), "\x1b[1mname" + kReset + " \x1b[1msize" + kReset + " \n" +
                            "   \x1b[mf" + kReset + " \x1b[m7" + kReset + " \n");
}

TEST(PlainTableTest, ReaderGivesRenderedText) {
  PlainTable t;
  t.columnSeparator(" ");
  t.addRow({"x"});
  auto reader = NewReader(t);
  std::string text((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "\x1b[mx" + kReset + " \n");
}

TEST(PlainTableStyleTest, OpeningSequenceOrdersColoursBeforeAttributes) {
  struct Case {
    const char* name;
    Style style;
    std::string want;
  };
  // Colours come out foreground first whatever the order of the calls, while attributes keep call
  // order: faint then bold gives 2;1.
  const Case cases[] = {
      {"empty", Style{}, "\x1b[mt" + kReset},
      {"fg and bold", Style{}.bold().foreground(34), "\x1b[34;1mt" + kReset},
      {"all", Style{}.faint().bold().background(41).foreground(34), "\x1b[34;41;2;1mt" + kReset},
      {"replaced colour", Style{}.foreground(31).foreground(32), "\x1b[32mt" + kReset},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.apply("t"), c.want) << c.name;
}

TEST(PlainTableStyleTest, DerivingLeavesOriginalUnchanged) {
  const Style base = Style{}.foreground(34);
  const Style bolder = base.bold();
  EXPECT_TRUE(base.attrs.empty());
  EXPECT_EQ(bolder.fg, 34);
  EXPECT_EQ(bolder.attrs, std::vector<Attribute>{1});
}

}  // namespace
}  // namespace zv::table
