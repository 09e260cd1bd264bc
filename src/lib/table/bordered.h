// The bordered form of the package's tables, every record's table form:
//
//   +------+-----+
//   | NAME | AGE |
//   +------+-----+
//   | ann  |  31 |
//   +------+-----+
//
// Header cells are centred, cells that read as numbers right-aligned and all
// others left-aligned. A cell wider than 30 columns is word-wrapped. Widths
// are terminal columns (width.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/table/width.h"

namespace zv::table {

// Cells wider than this are wrapped at blanks.
inline constexpr std::size_t kMaxCellWidth = 30;

// The rows are kept compact, their cells' texts side by side in one buffer
// and their widths measured as they come, so that a table of many rows holds
// little more than its cells' bytes until it is drawn.
class BorderedTable {
 public:
  // How a cell's text is kept: appends it to `out`, as it is or changed (a
  // listing drops control characters). Cells of printable ASCII, nearly all,
  // are kept as they are without a call.
  using CellFilter = void (*)(std::string& out, std::string_view text);

  void setHeader(std::vector<std::string> header) { header_ = std::move(header); }
  // On (the default): header texts are upper-cased and "_" becomes a blank.
  void setAutoFormatHeaders(bool on) { autoFormatHeaders_ = on; }
  // On: a separator line under every row. Off (the default): only the bottom border.
  void setRowLine(bool on) { rowLine_ = on; }
  void append(std::span<const std::string_view> row);
  void append(std::span<const std::string_view> row, CellFilter keep);
  void append(std::initializer_list<std::string_view> row) { append(std::span(row.begin(), row.size())); }
  void append(const std::vector<std::string>& row);

  std::size_t rowCount() const { return rowStarts_.size(); }
  // Drops the rows, keeping the header and the layout, for a table drawn again with others.
  void clearRows();

  // The whole table without a final newline; empty when there is neither
  // header nor row.
  std::string render() const;
  // The same text handed to `write` in pieces of about `pieceBytes`.
  void render(const std::function<void(std::string_view)>& write, std::size_t pieceBytes = 64 * 1024) const;
  // The same text appended to out.
  void appendTo(std::string& out) const;

 private:
  std::string_view cell(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : cellEnds_[index - 1];
    return std::string_view(cells_).substr(begin, cellEnds_[index] - begin);
  }
  // Row r's cells are [rowStarts_[r], next row's start).
  std::size_t rowEnd(std::size_t r) const { return r + 1 < rowStarts_.size() ? rowStarts_[r + 1] : cellEnds_.size(); }
  void addCell(std::string_view text, std::size_t column, CellFilter keep);
  // Appends the row's first cells while they are printable ASCII shown as
  // they are, and gives how many it appended.
  std::size_t appendPlainCells(std::span<const std::string_view> row);
  void draw(std::string& out, const std::function<void(std::string_view)>* write, std::size_t pieceBytes) const;

  std::vector<std::string> header_;
  std::string cells_;
  std::vector<std::size_t> cellEnds_;
  std::vector<std::size_t> rowStarts_;
  // Each cell's width when it is shown as it is, else kWrappedCell.
  std::vector<std::uint8_t> fitted_;
  std::vector<std::size_t> widths_;  // of the rows' columns
  bool autoFormatHeaders_ = true;
  bool rowLine_ = false;
  // What a drawing works in, kept for the next: a listing draws one table per item.
  struct Scratch {
    std::vector<std::string> formatted;
    std::vector<std::string_view> header;
    std::vector<std::size_t> widths, headerFitted;
    std::string border, separator, blankRow, blankRowSeparated;
    std::vector<std::size_t> columnAt;
    std::vector<std::string_view> texts;
  };
  mutable Scratch scratch_;
};

// The lines a cell occupies: its own lines, each wider than `width` wrapped at
// blanks into lines of at most `width` columns (a longer word stays whole).
std::vector<std::string> wrapCell(std::string_view text, std::size_t width = kMaxCellWidth);

// True for texts such as "31", "-2", "3.75" (colour sequences and
// surrounding blanks aside).
bool isNumber(std::string_view text);

}  // namespace zv::table
