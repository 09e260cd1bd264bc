/*
 * Builds text tables from rows of cells, measuring widths in bytes as rows arrive and writing out
 * text only on render. Adding a row stores its cells and widens the shared column widths, which
 * rendering later relies on for its padding. During rendering the policies choose each cell's
 * alignment and style from its raw text, and the style then wraps that text in escape sequences.
 */
#include "lib/table/plain.h"

#include <algorithm>

namespace zv::table {

Style Style::bold() const {
  Style s = *this;
  s.attrs.push_back(1);
  return s;
}

Style Style::faint() const {
  Style s = *this;
  s.attrs.push_back(2);
  return s;
}

Style Style::foreground(Color color) const {
  Style s = *this;
  s.fg = color;
  return s;
}

Style Style::background(Color color) const {
  Style s = *this;
  s.bg = color;
  return s;
}

// Colours come before attributes: foreground 34 with bold gives ESC "[34;1m", the text, then ESC
// "[0m".
std::string Style::apply(std::string_view text) const {
  std::vector<int> codes;
  if (fg != 0) codes.push_back(fg);
  if (bg != 0) codes.push_back(bg);
  codes.insert(codes.end(), attrs.begin(), attrs.end());

  std::string out = "\x1b[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) out += ';';
    out += std::to_string(codes[i]);
  }
  out += 'm';
  out.append(text);
  out += "\x1b[0m";
  return out;
}

// Rows may differ in length: {"ab", "c"} followed by {"a", "long", "x"} leaves the widths 2, 4, 1.
void PlainTable::addRow(std::vector<std::string> cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i >= colWidths_.size()) {
      colWidths_.push_back(cells[i].size());
    } else {
      colWidths_[i] = std::max(colWidths_[i], cells[i].size());
    }
  }
  rows_.push_back(std::move(cells));
}

namespace {

bool isBlankSeparator(const std::string& sep) {
  return std::all_of(sep.begin(), sep.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

}  // namespace

std::string PlainTable::render() const {
  // Padding with a visible separator would push it away from the text.
  const bool pad = isBlankSeparator(colSep_);
  std::string out;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const auto& row = rows_[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The blank line under the header is written just before row 1's first cell, so a table with
      // a header alone gets none.
      if (hasHeader_ && r == 1 && c == 0) {
        for (std::size_t i = 0; i < colWidths_.size(); ++i) {
          if (i > 0) out += colSep_;
          out.append(colWidths_[i], ' ');
        }
        out += colSep_;
        out += '\n';
      }
      const std::string& cell = row[c];
      const int ri = static_cast<int>(r);
      const int ci = static_cast<int>(c);
      const Alignment align = getAlignment_ ? getAlignment_(cell, ri, ci) : 0;
      const Style style = getStyle_ ? getStyle_(cell, ri, ci) : Style{};
      const std::string styled = style.apply(cell);
      std::string padding;
      // The subtraction cannot wrap, because addRow made the column at least as wide as this cell.
      // The unstyled length is used, so escape bytes do not shift the columns.
      if (pad && c + 1 != row.size()) padding.assign(colWidths_[c] - cell.size(), ' ');
      if (align != 0) {
        out += padding;
        out += styled;
      } else {
        out += styled;
        out += padding;
      }
      out += colSep_;
    }
    out += '\n';
  }
  return out;
}

std::istringstream NewReader(const PlainTable& table) { return std::istringstream(table.render()); }

}  // namespace zv::table
