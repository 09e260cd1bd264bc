#include "cmd/kit/records.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/table_cells.h"

namespace zv::cmd {
namespace {

using testing::cellTable;
using testing::withTableCells;

// Control characters from the platform never reach the terminal; clean
// cells, newlines and tabs are kept as they are.
TEST(RenderTableTest, CellsLoseTheirControlCharacters) {
  TableLayout layout{{"ID", "Name"}, {{"rf/\x1b[31mred", "a\x07" "b"}, {"rf/plain", "two\nlines"}}};
  layout.rowLines = true;
  EXPECT_EQ(withTableCells(renderTable(layout)),
            cellTable({{"ID", "Name"},
                       {"rf/[31mred", "ab"},
                       {"rf/plain", "two\nlines"}}));
}

}  // namespace
}  // namespace zv::cmd
