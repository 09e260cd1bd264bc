// Tables checked by their cells. A command's test says what each cell of its
// table holds and whether a line runs under every row; how the borders are
// drawn and how cells are padded and aligned is the table package's own
// test's concern, so that a change of the borders touches that test alone.
//
//   EXPECT_EQ(withTableCells(out), cellTable({{"ID", "Name"}, {"rfranklin/open", "Open"}}) + "\n");
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv::testing {

// The rows of a table, the header first. A cell of several lines holds them
// separated by "\n", as the table shows them one under the other.
using TableRows = std::vector<std::vector<std::string>>;

enum class RowLines {
  UnderEveryRow,  // a line under the header and under every row
  None,           // a line under the header and the bottom border only
};

// The cells of a table as withTableCells writes them: each line of the table
// as its cells in brackets ("[ID][Name]"), "==" under the header, "--"
// between rows with row lines. No final newline, as a drawn table has none.
std::string cellTable(const TableRows& rows, RowLines lines = RowLines::UnderEveryRow);

// The text with every bordered table in it written as cellTable writes its
// cells; the rest of the text as it is. A table whose columns do not line up
// on a terminal (a cell wider or narrower than its border, in terminal
// columns) is left as drawn, so that it shows in a failure.
std::string withTableCells(std::string_view text);

}  // namespace zv::testing
