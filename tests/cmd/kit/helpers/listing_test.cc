#include "cmd/kit/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/kit/globals.h"
#include "harness/table_cells.h"

namespace zv::cmd {
namespace {

using testing::cellTable;
using testing::withTableCells;

struct Item {
  std::string id, name;
};

constexpr FieldList<Item, 2> kItemFields{{{
    {"id", "", "ID", [](const Item& i) -> std::string_view { return i.id; }},
    {"name", "", "Name", [](const Item& i) -> std::string_view { return i.name; }},
}}};

// The same item as a Record with its own one-row table.
Record itemRecord(const Item& item) {
  Record r;
  r.jsonText = [&item] { return kItemFields.jsonText(item); };
  r.text = [&item] { return kItemFields.text(item); };
  r.row = [&item] { return kItemFields.row(item); };
  r.table = [&item] { return TableLayout{kItemFields.headers(), {kItemFields.row(item)}}; };
  return r;
}

// OwnTables: records with their own tables; OwnFieldTables: fields, each item
// under the fields' headers.
enum class Adding { Fields, Records, OwnTables, OwnFieldTables };

// What a listing of the items prints in the form.
std::string listed(OutputFormat form, const std::vector<Item>& items, Adding adding) {
  globals().selectedOutputFormat = form;
  ::testing::internal::CaptureStdout();
  {
    const bool ownTables = adding == Adding::OwnTables || adding == Adding::OwnFieldTables;
    ListPrinter out(ownTables ? TableLayout{} : kItemFields.table(true));
    for (const auto& item : items) {
      if (adding == Adding::Fields || adding == Adding::OwnFieldTables) {
        out.add(kItemFields, item);
      } else {
        out.add(itemRecord(item));
      }
    }
    out.print();
  }
  std::string printed = ::testing::internal::GetCapturedStdout();
  globals().selectedOutputFormat = OutputFormat::Text;
  return printed;
}

// Each form prints the listing as a whole, control characters removed from
// text and table cells; a list item added as fields or as a record prints alike.
TEST(ListPrinterTest, EachFormPrintsTheWholeListing) {
  const std::vector<Item> items = {{"rf/a", "Alpha"}, {"rf/b\x1b[1m", "B <2>"}};
  struct Case {
    OutputFormat form;
    Adding adding;
    std::string want;
  };
  const std::string table =
      cellTable({{"ID", "Name"},
                 {"rf/a", "Alpha"},
                 {"rf/b[1m", "B <2>"}}) + "\n";
  const std::string json = "{\"id\":\"rf/a\",\"name\":\"Alpha\"}\n{\"id\":\"rf/b\\u001b[1m\",\"name\":\"B \\u003c2\\u003e\"}\n";
  const std::string ownTables =
      cellTable({{"ID", "Name"}, {"rf/a", "Alpha"}}) + "\n" + cellTable({{"ID", "Name"}, {"rf/b[1m", "B <2>"}}) + "\n";
  const std::vector<Case> cases = {
      {OutputFormat::Text, Adding::Fields, "'rf/a'\t'Alpha'\n'rf/b[1m'\t'B <2>'\n"},
      {OutputFormat::Text, Adding::Records, "'rf/a'\t'Alpha'\n'rf/b[1m'\t'B <2>'\n"},
      {OutputFormat::JSON, Adding::Fields, json},
      {OutputFormat::JSON, Adding::Records, json},
      {OutputFormat::Table, Adding::Fields, table},
      {OutputFormat::Table, Adding::Records, table},
      {OutputFormat::Table, Adding::OwnTables, ownTables},
      {OutputFormat::Table, Adding::OwnFieldTables, ownTables},
      {OutputFormat::Text, Adding::OwnFieldTables, "'rf/a'\t'Alpha'\n'rf/b[1m'\t'B <2>'\n"},
      {OutputFormat::JSON, Adding::OwnFieldTables, json},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withTableCells(listed(c.form, items, c.adding)), c.want) << toString(c.form) << " " << int(c.adding);
  }
}

TEST(ListPrinterTest, EmptyListing) {
  EXPECT_EQ(listed(OutputFormat::Text, {}, Adding::Fields), "");
  EXPECT_EQ(listed(OutputFormat::JSON, {}, Adding::Fields), "");
  EXPECT_EQ(withTableCells(listed(OutputFormat::Table, {}, Adding::Fields)),
            cellTable({{"ID", "Name"}}) + "\n");
}

// A listing larger than the pieces it is kept in prints every line once, in order.
TEST(ListPrinterTest, LongListingInOrder) {
  std::vector<Item> items;
  std::string text, json;
  for (int i = 0; i < 6000; ++i) {
    items.push_back({"rf/project-" + std::to_string(i), "Project " + std::to_string(i)});
    text += "'" + items.back().id + "'\t'" + items.back().name + "'\n";
    json += "{\"id\":\"" + items.back().id + "\",\"name\":\"" + items.back().name + "\"}\n";
  }
  ASSERT_GT(text.size(), 2u * 64 * 1024);
  EXPECT_EQ(listed(OutputFormat::Text, items, Adding::Fields), text);
  EXPECT_EQ(listed(OutputFormat::JSON, items, Adding::Fields), json);

  const std::string table = listed(OutputFormat::Table, items, Adding::Fields);
  TableLayout whole = kItemFields.table(true);
  for (const auto& item : items) whole.rows.push_back(kItemFields.row(item));
  EXPECT_EQ(table, renderTable(whole) + "\n");
}

}  // namespace
}  // namespace zv::cmd
