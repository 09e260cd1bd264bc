#include "cmd/kit/records.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::cmd {
namespace {

// Control characters from the platform never reach the terminal; clean
// cells, newlines and tabs are kept as they are.
TEST(RenderTableTest, CellsLoseTheirControlCharacters) {
  TableLayout layout{{"ID", "Name"}, {{"rf/\x1b[31mred", "a\x07" "b"}, {"rf/plain", "two\nlines"}}};
  layout.rowLines = true;
  EXPECT_EQ(renderTable(layout),
            "+------------+-------+\n"
            "|     ID     | Name  |\n"
            "+------------+-------+\n"
            "| rf/[31mred | ab    |\n"
            "+------------+-------+\n"
            "| rf/plain   | two   |\n"
            "|            | lines |\n"
            "+------------+-------+");
}

}  // namespace
}  // namespace zv::cmd
