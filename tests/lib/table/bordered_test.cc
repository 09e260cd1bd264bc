#include "lib/table/bordered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zv::table {
namespace {

TEST(BorderedTableTest, HeaderAndRows) {
  BorderedTable t;
  t.setHeader({"name", "age"});
  t.append({"ann", "31"});
  t.append({"bob"});  // a short row gets empty cells
  EXPECT_EQ(t.render(),
            "+------+-----+\n"
            "| NAME | AGE |\n"
            "+------+-----+\n"
            "| ann  |  31 |\n"
            "| bob  |     |\n"
            "+------+-----+");
}

TEST(BorderedTableTest, EmptyAndHeaderOnly) {
  BorderedTable empty;
  EXPECT_EQ(empty.render(), "");

  BorderedTable headerOnly;
  headerOnly.setHeader({"id"});
  EXPECT_EQ(headerOnly.render(),
            "+----+\n"
            "| ID |\n"
            "+----+");
}

TEST(BorderedTableTest, HeaderIsCentred) {
  BorderedTable t;
  t.setAutoFormatHeaders(false);
  t.setHeader({"id", "x"});
  t.append({"a-long-id", "value"});
  EXPECT_EQ(t.render(),
            "+-----------+-------+\n"
            "|    id     |   x   |\n"
            "+-----------+-------+\n"
            "| a-long-id | value |\n"
            "+-----------+-------+");
}

TEST(BorderedTableTest, AutoFormatHeaders) {
  struct Case {
    bool on;
    const char* header;
    const char* want;
  };
  const Case cases[] = {
      {true, "created_by", "| CREATED BY |"},
      {false, "created_by", "| created_by |"},
      {false, "Created by", "| Created by |"},
      // the colour sequence keeps its lower-case "m"
      {true, "\x1b[32mid\x1b[0m", "| \x1b[32mID\x1b[0m |"},
  };
  for (const auto& c : cases) {
    BorderedTable t;
    t.setAutoFormatHeaders(c.on);
    t.setHeader({c.header});
    const std::string out = t.render();
    EXPECT_NE(out.find(std::string("\n") + c.want + "\n"), std::string::npos) << c.header << "\n" << out;
  }
}

TEST(BorderedTableTest, LongCellsWrapAtBlanks) {
  BorderedTable t;
  t.setHeader({"description"});
  t.append({"the quick brown fox jumps over the lazy dog"});                 // 43 columns
  t.append({"averyveryverylongwordthatcannotbesplitatall x"});               // word of 43
  EXPECT_EQ(t.render(),
            "+---------------------------------------------+\n"
            "|                 DESCRIPTION                 |\n"
            "+---------------------------------------------+\n"
            "| the quick brown fox jumps over              |\n"
            "| the lazy dog                                |\n"
            "| averyveryverylongwordthatcannotbesplitatall |\n"
            "| x                                           |\n"
            "+---------------------------------------------+");
}

TEST(BorderedTableTest, WrapCell) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"exactly thirty columns of text", {"exactly thirty columns of text"}},
      {"keeps  double  blanks in short", {"keeps  double  blanks in short"}},
      {"exactly thirty columns of text!", {"exactly thirty columns of", "text!"}},
      {"line one\nline two", {"line one", "line two"}},
      {"", {""}},
      // colour sequences take no room, so this fits
      {"\x1b[31mexactly thirty columns of text\x1b[0m", {"\x1b[31mexactly thirty columns of text\x1b[0m"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapCell(c.text), c.want) << c.text;
}

TEST(BorderedTableTest, NumbersAreRightAligned) {
  BorderedTable t;
  t.setAutoFormatHeaders(false);
  t.setHeader({"value_column"});
  for (const char* v : {"7", "-2.50", "v1.2", "1.2.3", "12 kB"}) t.append({v});
  EXPECT_EQ(t.render(),
            "+--------------+\n"
            "| value_column |\n"
            "+--------------+\n"
            "|            7 |\n"
            "|        -2.50 |\n"
            "| v1.2         |\n"
            "| 1.2.3        |\n"
            "| 12 kB        |\n"
            "+--------------+");
}

TEST(BorderedTableTest, IsNumber) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"0", true},  {"31", true},    {"-2", true},    {"+4", true},  {"3.75", true},
      {"\x1b[32m42\x1b[0m", true},  {"", false},     {"-", false},  {"1.", false},
      {".5", false}, {"1.2.3", false}, {"12a", false}, {"1e6", false}, {" 31 ", true},  {"x1", false},
      {"  ", false}, {"12 kB", false}, {"64f0c0ffee", false},
      // colour sequences anywhere, blanks beside them, and an escape that starts none
      {"12\x1b[0m", true}, {"1\x1b[1m.5", true}, {" \x1b[31m 7 \x1b[0m ", true}, {"1 \x1b[0m", true},
      {"\x1b[1m-\x1b[0m", false}, {"1x\x1b[0m", false}, {"1\x1b", false}, {"\x1b[1m1.\x1b[0m", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNumber(c.text), c.want) << c.text;
}

TEST(BorderedTableTest, ColourSequencesTakeNoRoom) {
  BorderedTable t;
  t.setHeader({"state", "n"});
  t.append({"\x1b[32mok\x1b[0m", "\x1b[1m5\x1b[0m"});
  EXPECT_EQ(t.render(),
            "+-------+---+\n"
            "| STATE | N |\n"
            "+-------+---+\n"
            "| \x1b[32mok\x1b[0m    | \x1b[1m5\x1b[0m |\n"
            "+-------+---+");
}

// Columns line up on a terminal: wide characters take two columns and
// combining marks none, whatever their bytes.
TEST(BorderedTableTest, CellsAlignByTerminalColumns) {
  BorderedTable t;
  t.setAutoFormatHeaders(false);
  t.setHeader({"Name", "n"});
  t.append({"\xe5\x9f\xba\xe5\x9b\xa0\xe7\xbb\x84", "1"});  // 基因组: three wide characters
  t.append({"\xf0\x9f\xa7\xac dna", "2"});                       // an emoji, a blank and three letters
  t.append({"cafe\xcc\x81", "3"});                                // "e" and a combining acute accent
  t.append({"plain", "4"});
  EXPECT_EQ(t.render(),
            "+--------+---+\n"
            "|  Name  | n |\n"
            "+--------+---+\n"
            "| \xe5\x9f\xba\xe5\x9b\xa0\xe7\xbb\x84 | 1 |\n"
            "| \xf0\x9f\xa7\xac dna | 2 |\n"
            "| cafe\xcc\x81   | 3 |\n"
            "| plain  | 4 |\n"
            "+--------+---+");
}

// A column is as wide as its widest cell in terminal columns: UTF-8 sequences,
// newlines and colour sequences count as such wherever they fall in a cell,
// and a cell wider than 30 columns wraps whatever its bytes.
TEST(BorderedTableTest, ColumnWidthCountsCharactersAtEveryOffset) {
  struct Case {
    const char* name;
    std::string (*text)(std::size_t k);
    std::size_t (*width)(std::size_t k);
  };
  const Case cases[] = {
      {"plain", [](std::size_t k) { return std::string(k + 1, 'a'); }, [](std::size_t k) { return k + 1; }},
      {"two-byte character", [](std::size_t k) { return std::string(k, 'a') + "\xc3\xa9" "bc"; },
       [](std::size_t k) { return k + 3; }},
      {"three-byte character", [](std::size_t k) { return std::string(k, 'a') + "\xe2\x82\xac"; },
       [](std::size_t k) { return k + 1; }},
      {"wide character", [](std::size_t k) { return std::string(k, 'a') + "\xe4\xb8\xad" "b"; },
       [](std::size_t k) { return k + 3; }},
      {"emoji", [](std::size_t k) { return std::string(k, 'a') + "\xf0\x9f\x98\x80"; },
       [](std::size_t k) { return k + 2; }},
      {"combining mark", [](std::size_t k) { return std::string(k, 'a') + "e\xcc\x81"; },
       [](std::size_t k) { return k + 1; }},
      {"newline", [](std::size_t k) { return std::string(k, 'a') + "\nbb"; },
       [](std::size_t k) { return std::max<std::size_t>(k, 2); }},
      {"colour", [](std::size_t k) { return std::string(k, 'a') + "\x1b[1mbb\x1b[0m"; },
       [](std::size_t k) { return k + 2; }},
      // 31 columns in more than 31 bytes wrap at the blank.
      {"wide in characters",
       [](std::size_t k) {
         std::string half;
         for (std::size_t i = 0; i < 15; ++i) half += i < k ? "\xc3\xa9" : "e";
         return half + " " + half;
       },
       [](std::size_t) -> std::size_t { return 15; }},
  };
  for (const auto& c : cases) {
    for (std::size_t k = 0; k <= 24; ++k) {
      BorderedTable t;
      t.append({c.text(k)});
      const std::string out = t.render();
      // "+-...-+": the column and a blank on each side.
      EXPECT_EQ(out.find('\n'), c.width(k) + 4) << c.name << " at " << k << "\n" << out;
    }
  }
}

TEST(BorderedTableTest, RowLines) {
  BorderedTable t;
  t.setHeader({"a"});
  t.append({"x"});
  t.append({"two\nlines"});
  t.append({"z"});
  EXPECT_EQ(t.render(),
            "+-------+\n"
            "|   A   |\n"
            "+-------+\n"
            "| x     |\n"
            "| two   |\n"
            "| lines |\n"
            "| z     |\n"
            "+-------+");

  t.setRowLine(true);
  EXPECT_EQ(t.render(),
            "+-------+\n"
            "|   A   |\n"
            "+-------+\n"
            "| x     |\n"
            "+-------+\n"
            "| two   |\n"
            "| lines |\n"
            "+-------+\n"
            "| z     |\n"
            "+-------+");
}

// A table drawn in pieces is the same text as drawn whole: row lines, wrapped
// cells and short rows included, and no piece grows far past its size.
TEST(BorderedTableTest, DrawnInPiecesAsWhole) {
  BorderedTable t;
  t.setHeader({"id", "description"});
  t.setRowLine(true);
  for (int i = 0; i < 200; ++i) {
    const std::string id = "rf/project-" + std::to_string(i);
    if (i % 50 == 7) {
      t.append({id});
    } else if (i % 30 == 3) {
      t.append({id, "a description long enough to wrap over two lines"});
    } else {
      t.append({id, std::to_string(i)});
    }
  }
  const std::string whole = t.render();
  for (std::size_t pieceBytes : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, whole.size() * 2}) {
    std::string joined;
    std::size_t pieces = 0, largest = 0;
    t.render(
        [&](std::string_view piece) {
          joined.append(piece);
          ++pieces;
          largest = std::max(largest, piece.size());
        },
        pieceBytes);
    EXPECT_EQ(joined, whole) << pieceBytes;
    // Each piece ends after the row that filled it.
    EXPECT_LE(largest, pieceBytes + 400) << pieceBytes;
    if (pieceBytes >= whole.size()) {
      EXPECT_EQ(pieces, 1u);
    }
  }
  EXPECT_EQ(t.rowCount(), 200u);
}

// A cell that is not printable ASCII is kept as the filter keeps it, and its
// width and wrapping follow the kept text; printable cells need no filter.
TEST(BorderedTableTest, FilteredCellsAreMeasuredAsKept) {
  static int calls = 0;
  const BorderedTable::CellFilter dropSOH = [](std::string& out, std::string_view text) {
    ++calls;
    for (char c : text) {
      if (c != '\x01') out += c;
    }
  };
  BorderedTable t;
  t.setAutoFormatHeaders(false);
  t.setHeader({"k", "v"});
  const std::string_view rows[][2] = {
      {"a\x01\x01" "b", "plain"},
      {"\xC3\xA9\x01", "31"},
      // 34 bytes, 30 columns once kept: not wrapped
      {"exactly thirty\x01\x01\x01\x01 columns of text", "x"},
      {"thirty-one columns\x01 of the texts", "y"},
  };
  for (const auto& row : rows) t.append(std::span<const std::string_view>(row, 2), dropSOH);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(t.render(),
            "+--------------------------------+-------+\n"
            "|               k                |   v   |\n"
            "+--------------------------------+-------+\n"
            "| ab                             | plain |\n"
            "| \xC3\xA9                              |    31 |\n"
            "| exactly thirty columns of text | x     |\n"
            "| thirty-one columns of the      | y     |\n"
            "| texts                          |       |\n"
            "+--------------------------------+-------+");
}

// A word longer than a cell's width stays whole on its line, in a row of one
// line or beside a wrapped cell; a header wraps as a cell does and stays centred.
TEST(BorderedTableTest, LongWordsAndWrappedHeaders) {
  BorderedTable t;
  t.setAutoFormatHeaders(false);
  t.setHeader({"id", "a header of more than thirty columns"});
  t.append({"3f2a9c1e-5b7d-4e8f-9a0b-000000000000", "short"});
  t.append({"3f2a9c1e-5b7d-4e8f-9a0b-000000000001", "the quick brown fox jumps over the lazy dog"});
  EXPECT_EQ(t.render(),
            "+--------------------------------------+--------------------------------+\n"
            "|                  id                  |  a header of more than thirty  |\n"
            "|                                      |            columns             |\n"
            "+--------------------------------------+--------------------------------+\n"
            "| 3f2a9c1e-5b7d-4e8f-9a0b-000000000000 | short                          |\n"
            "| 3f2a9c1e-5b7d-4e8f-9a0b-000000000001 | the quick brown fox jumps over |\n"
            "|                                      | the lazy dog                   |\n"
            "+--------------------------------------+--------------------------------+");

  // A word wider than any one-line width a table keeps is still shown whole.
  const std::string word(300, 'w');
  BorderedTable wide;
  wide.append({word, "1"});
  EXPECT_EQ(wide.render(), "+" + std::string(302, '-') + "+---+\n| " + word + " | 1 |\n+" + std::string(302, '-') + "+---+");
}

// A long cell with blanks wraps whatever its length, 255 bytes included (the
// most a one-line cell's width is kept in), beside cells of every shorter length.
TEST(BorderedTableTest, LongCellsWrapAtEveryLength) {
  for (std::size_t length : {std::size_t{61}, std::size_t{254}, std::size_t{255}, std::size_t{256}}) {
    // Words of 30 columns, each a line of its own once wrapped.
    std::string text;
    while (text.size() < length) text += text.size() % 31 == 30 ? ' ' : 'a';
    BorderedTable t;
    t.append({"id", text});
    const std::string out = t.render();
    const std::size_t lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) + 1;
    EXPECT_EQ(lines, 2 + (length + 30) / 31) << length;
    // "+----+" and the 30 columns of a wrapped line with a blank on each side, "+".
    EXPECT_EQ(out.find('\n'), 6u + 32 + 1) << length << "\n" << out;
  }
}

}  // namespace
}  // namespace zv::table
