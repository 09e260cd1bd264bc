#include "harness/table_cells.h"

#include <algorithm>
#include <optional>

#include "lib/table/width.h"
#include "lib/text/text.h"

namespace zv::testing {

namespace {

// One line of cells: "[a][b]".
std::string bracketed(const std::vector<std::string>& cells) {
  std::string out;
  for (const auto& cell : cells) out += "[" + cell + "]";
  return out;
}

// The lines a row takes: its cells' lines side by side.
std::vector<std::string> rowLines(const std::vector<std::string>& row) {
  std::vector<std::vector<std::string>> split;
  std::size_t height = 1;
  for (const auto& cell : row) {
    split.push_back(text::split(cell, '\n'));
    height = std::max(height, split.back().size());
  }
  std::vector<std::string> out;
  for (std::size_t k = 0; k < height; ++k) {
    std::vector<std::string> line;
    for (const auto& lines : split) line.push_back(k < lines.size() ? lines[k] : "");
    out.push_back(bracketed(line));
  }
  return out;
}

bool isBorder(std::string_view line) {
  return line.size() >= 3 && line.front() == '+' && line.back() == '+' &&
         line.find_first_not_of("+-") == std::string_view::npos;
}

// The bytes of the unit at line[i] (a colour sequence or a character) and its columns.
std::size_t unitAt(std::string_view line, std::size_t i, std::size_t& columns) {
  if (std::size_t n = table::colourSequenceAt(line, i)) {
    columns = 0;
    return n;
  }
  std::size_t n = static_cast<unsigned char>(line[i]) < 0x80 ? 1 : text::utf8SequenceLength(line, i);
  if (n == 0) n = 1;
  columns = table::displayWidth(line.substr(i, n));
  return n;
}

// The cells of a line "| a | b |" whose bars stand in the columns of the
// border's "+"; nothing when they do not.
std::optional<std::vector<std::string>> cellsOf(std::string_view line, std::string_view border) {
  std::vector<std::string> cells;
  std::string current;
  std::size_t column = 0, i = 0;
  for (std::size_t b = 0; b < border.size(); ++b) {
    if (border[b] != '+') continue;
    while (column < b) {
      if (i >= line.size()) return std::nullopt;
      std::size_t columns = 0;
      const std::size_t n = unitAt(line, i, columns);
      current.append(line.substr(i, n));
      i += n;
      column += columns;
    }
    if (column != b || i >= line.size() || line[i] != '|') return std::nullopt;
    ++i;
    ++column;
    if (b > 0) cells.emplace_back(text::trim(current, " "));
    current.clear();
  }
  if (i != line.size()) return std::nullopt;
  return cells;
}

// The cells of the table drawn in lines, the first and last of them borders.
std::optional<std::string> tableCells(const std::vector<std::string_view>& lines) {
  const std::string_view border = lines.front();
  std::vector<std::string> out;
  bool headerRuled = false;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k] == border) {
      if (!headerRuled) {
        out.push_back("==");
        headerRuled = true;
      } else if (k + 1 < lines.size()) {
        out.push_back("--");
      }
      continue;
    }
    auto cells = cellsOf(lines[k], border);
    if (!cells) return std::nullopt;
    out.push_back(bracketed(*cells));
  }
  return text::join(out, "\n");
}

}  // namespace

std::string cellTable(const TableRows& rows, RowLines lines) {
  std::vector<std::string> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r == 1) out.push_back("==");
    if (r > 1 && lines == RowLines::UnderEveryRow) out.push_back("--");
    for (auto& line : rowLines(rows[r])) out.push_back(std::move(line));
  }
  if (rows.size() == 1) out.push_back("==");
  return text::join(out, "\n");
}

std::string withTableCells(std::string_view output) {
  const std::vector<std::string_view> lines = text::split<std::string_view>(output, '\n');
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size();) {
    if (isBorder(lines[i])) {
      // The table runs while its lines are the border or rows of cells, up to its last border.
      std::size_t end = i + 1, last = i;
      while (end < lines.size() && (lines[end] == lines[i] || lines[end].starts_with('|'))) {
        if (lines[end] == lines[i]) last = end;
        ++end;
      }
      if (last > i) {
        const std::vector<std::string_view> drawn(lines.begin() + i, lines.begin() + last + 1);
        if (auto cells = tableCells(drawn)) {
          out.push_back(std::move(*cells));
          i = last + 1;
          continue;
        }
      }
    }
    out.emplace_back(lines[i]);
    ++i;
  }
  return text::join(out, "\n");
}

}  // namespace zv::testing
