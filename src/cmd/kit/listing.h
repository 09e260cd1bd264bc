// How a listing command prints: all or nothing, holding only what it prints.
//
// A listing fails whole when any of its pages fails, with nothing printed, so
// its output waits for the last page. Until then it keeps, for each item, only
// what the run's form prints of it: its line of text or JSON, or its table
// row as compact cells (a table's widths need every row). The decoded records
// are dropped page by page. Every listing command has this shape:
//
//   ListPrinter out(kListedVolumeFields.table());
//   errors::Error err = client->GetCurrentUser()->GetVolumes(
//       [&out](const tarnvale::Volume& v) { out.add(kListedVolumeFields, v); });
//   if (err) return reportFailure(err, "Failed to list volumes.");
//   out.print();
//
// The API call is the listing's form that hands each item over as its page is
// decoded (tarnvale::Listed, built on tarnvale::forEachListed). An item whose
// forms are not one FieldList is added as a Record with its text and JSON
// forms and its `row`; in a listing without a table of its own (ListPrinter
// out;) each item is its own table: a Record's own (Record::table), or one
// row under the fields' headers.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kit/globals.h"
#include "cmd/kit/records.h"
#include "lib/table/bordered.h"

namespace zv::cmd {

class ListPrinter {
 public:
  // The listing's table: its headers and layout (rows are added). With no
  // headers each item is shown as its own table.
  explicit ListPrinter(TableLayout table = {});

  void add(const Record& item);
  template <class T, std::size_t N>
  void add(const FieldList<T, N>& fields, const T& item);

  // Prints what was added, in the form of the run.
  void print();

 private:
  bool rows() const { return format_ == OutputFormat::Table && listTable_; }
  // One item's text in the form of the run, printed as Println would.
  void addLine(std::string_view line);
  // The piece an item's line is written into, when it is written as it is.
  std::string& openPiece();
  // One row of the listing's table; the cells lose their control characters.
  void addRow(std::span<const std::string_view> cells);
  // One item as its own table of one row under the headers set in table_.
  void addOwnTable(std::span<const std::string_view> cells);

  OutputFormat format_;
  bool listTable_;
  // Not on a terminal a line is printed as it is: it is written straight
  // into its piece, not made apart first.
  bool plain_;
  // The listing's table, or the one table each item is drawn in.
  table::BorderedTable table_;
  bool ownTableHeaders_ = false;
  // The lines printed, in pieces of about 64 KiB.
  std::vector<std::string> pieces_;
  // An item's line before it is added, reused from item to item.
  std::string line_;
};

template <class T, std::size_t N>
void ListPrinter::add(const FieldList<T, N>& fields, const T& item) {
  switch (format_) {
    case OutputFormat::JSON:
      if (plain_) {
        std::string& piece = openPiece();
        fields.appendJSONText(piece, item);
        piece += '\n';
        return;
      }
      line_.clear();
      fields.appendJSONText(line_, item);
      return addLine(line_);
    case OutputFormat::Table: {
      std::array<std::string_view, N> cells;
      for (std::size_t i = 0; i < N; ++i) cells[i] = fields.fields[i].value(item);
      if (listTable_) return addRow(cells);
      if (!ownTableHeaders_) {
        table_.setHeader(fields.headers());
        ownTableHeaders_ = true;
      }
      return addOwnTable(cells);
    }
    default:
      if (plain_) {
        std::string& piece = openPiece();
        fields.appendText(piece, item);
        piece += '\n';
        return;
      }
      line_.clear();
      fields.appendText(line_, item);
      return addLine(line_);
  }
}

}  // namespace zv::cmd
