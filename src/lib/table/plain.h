// The plain form of the package's tables: cells in columns padded by their
// byte lengths, which may carry terminal styles. The upload status command
// prints its job summaries with it; every record's table form is bordered
// (bordered.h).
#pragma once

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::table {

// 0 is left-aligned, any other value right-aligned.
using Alignment = int;
// An SGR colour code (34 is a blue foreground); 0 means none.
using Color = int;
// An SGR attribute number (1 bold, 2 faint).
using Attribute = int;

// Row and column indexes count from 0; row 0 is the first row added.
using AlignmentPolicy = std::function<Alignment(const std::string& cell, int row, int col)>;

struct Style {
  std::vector<Attribute> attrs;
  Color fg = 0;
  Color bg = 0;

  Style bold() const;
  Style faint() const;
  Style foreground(Color color) const;
  Style background(Color color) const;
  // The opening SGR sequence, the text and ESC "[0m". The empty style opens
  // with ESC "[m".
  std::string apply(std::string_view text) const;
};

using StylePolicy = std::function<Style(const std::string& cell, int row, int col)>;

class PlainTable {
 public:
  // Widens the columns to the new cells (byte lengths) and appends the row.
  void addRow(std::vector<std::string> cells);

  void hasHeader(bool value) { hasHeader_ = value; }
  // Written after every cell, the last one of a row included.
  void columnSeparator(std::string separator) { colSep_ = std::move(separator); }
  void alignmentPolicy(AlignmentPolicy policy) { getAlignment_ = std::move(policy); }
  void stylePolicy(StylePolicy policy) { getStyle_ = std::move(policy); }

  const std::vector<std::size_t>& colWidths() const { return colWidths_; }
  const std::vector<std::vector<std::string>>& rows() const { return rows_; }

  std::string render() const;

 private:
  std::vector<std::size_t> colWidths_;
  std::vector<std::vector<std::string>> rows_;
  bool hasHeader_ = false;
  std::string colSep_;
  AlignmentPolicy getAlignment_;
  StylePolicy getStyle_;
};

// The whole text as the table stands now; later rows do not reach the reader.
std::istringstream NewReader(const PlainTable& table);

}  // namespace zv::table
