// The bordered text table of every record's table form:
//
//   +------+-----+
//   | NAME | AGE |
//   +------+-----+
//   | ann  |  31 |
//   +------+-----+
//
// Header cells are centred, cells that read as numbers right-aligned and all
// others left-aligned. A cell wider than 30 columns is word-wrapped. Colour
// sequences (ESC "[" ... "m") take no room.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::tablewriter {

// Cells wider than this are wrapped at blanks.
inline constexpr std::size_t kMaxCellWidth = 30;

class Table {
 public:
  void setHeader(std::vector<std::string> header) { header_ = std::move(header); }
  // On (the default): header texts are upper-cased and "_" becomes a blank.
  void setAutoFormatHeaders(bool on) { autoFormatHeaders_ = on; }
  // On: a separator line under every row. Off (the default): only the bottom border.
  void setRowLine(bool on) { rowLine_ = on; }
  void append(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

  // The whole table without a final newline; empty when there is neither
  // header nor row.
  std::string render() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
  bool autoFormatHeaders_ = true;
  bool rowLine_ = false;
};

// Terminal columns of a text: colour sequences count nothing, a UTF-8
// character counts one.
std::size_t displayWidth(std::string_view text);

// The lines a cell occupies: its own lines, each wider than `width` wrapped at
// blanks into lines of at most `width` columns (a longer word stays whole).
std::vector<std::string> wrapCell(std::string_view text, std::size_t width = kMaxCellWidth);

// True for texts such as "31", "-2", "3.75" (colour sequences and
// surrounding blanks aside).
bool isNumber(std::string_view text);

}  // namespace zv::tablewriter
