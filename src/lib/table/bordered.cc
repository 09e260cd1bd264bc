#include "lib/table/bordered.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/text/printable.h"
#include "lib/text/text.h"

namespace zv::table {

namespace {

std::string stripColours(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = colourSequenceAt(text, i)) {
      i += n;
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string autoFormatHeader(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // Letters inside a colour sequence ("m") must stay as they are.
    if (std::size_t n = colourSequenceAt(text, i)) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    char c = text[i++];
    if (c == '_') c = ' ';
    out += text::upper(c);
  }
  return out;
}

enum class Align { Left, Right, Centre };

// What BorderedTable keeps for a cell that is not shown as it is, on one line.
constexpr std::uint8_t kWrappedCell = UINT8_MAX;
static_assert(kMaxCellWidth < kWrappedCell);

// Whether a printable ASCII cell is shown on one line as it is: a longer one
// without a blank is one word, which wrapping leaves whole.
bool oneLineAsItIs(std::string_view text) {
  return text.size() <= kMaxCellWidth || (text.size() < kWrappedCell && text.find(' ') == std::string_view::npos);
}

void appendPadded(std::string& out, std::string_view text, std::size_t w, std::size_t width, Align align) {
  const std::size_t gap = width > w ? width - w : 0;
  std::size_t left = 0;
  if (align == Align::Right) left = gap;
  if (align == Align::Centre) left = gap / 2;
  out.append(left, ' ');
  out.append(text);
  out.append(gap - left, ' ');
}

// The lines one cell occupies. A cell of one line that fits is shown as it is
// (the usual case), so that it needs no copy; wrapped lines live in `wrapped`.
struct CellLines {
  std::vector<std::string> wrapped;
  std::vector<std::string_view> lines;
  std::vector<std::size_t> widths;  // of each line

  // The width of a text shown as it is, or kWrapped.
  static constexpr std::size_t kWrapped = SIZE_MAX;
  static std::size_t fittedWidth(std::string_view text) {
    if (text.find('\n') != std::string_view::npos) return kWrapped;
    const std::size_t width = displayWidth(text);
    return width <= kMaxCellWidth ? width : kWrapped;
  }

  void set(std::string_view text) { set(text, fittedWidth(text)); }

  // fitted: what fittedWidth gives for the text.
  void set(std::string_view text, std::size_t fitted) {
    lines.clear();
    widths.clear();
    if (fitted != kWrapped) {
      wrapped.clear();
      lines.push_back(text);
      widths.push_back(fitted);
      return;
    }
    wrapped = wrapCell(text);
    for (const auto& line : wrapped) {
      lines.push_back(line);
      widths.push_back(displayWidth(line));
    }
  }
};

// One row: its cells' lines side by side.
void renderRow(const std::vector<CellLines>& cells, const std::vector<Align>& aligns,
               const std::vector<std::size_t>& widths, std::string& out) {
  std::size_t height = 1;
  for (const auto& cell : cells) height = std::max(height, cell.lines.size());
  for (std::size_t l = 0; l < height; ++l) {
    out += '|';
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const CellLines& cell = cells[c];
      out += ' ';
      if (l < cell.lines.size()) {
        appendPadded(out, cell.lines[l], cell.widths[l], widths[c], aligns[c]);
      } else {
        appendPadded(out, std::string_view(), 0, widths[c], aligns[c]);
      }
      out += " |";
    }
    out += '\n';
  }
}

// A row whose cells each fit on one line (nearly every row) is written in one
// go: its length is known, so the line is sized once and filled in place.
// Header cells are centred, body cells right-aligned numbers or left-aligned text.
// `after` (a separator line) follows the row's newline in the same go.
template <class Width>
void renderOneLineRow(std::span<const std::string_view> texts, std::span<const Width> fitted,
                      const std::vector<std::size_t>& widths, bool header, std::string_view after, std::string& out) {
  std::size_t bytes = 2 + after.size();  // "|" and the newline
  for (std::size_t c = 0; c < widths.size(); ++c) {
    bytes += widths[c] + 3;
    if (c < texts.size()) bytes += texts[c].size() - fitted[c];
  }
  const std::size_t at = out.size();
  // Blanks first: the padding is then already in place.
  out.resize(at + bytes, ' ');
  char* p = out.data() + at;
  *p++ = '|';
  for (std::size_t c = 0; c < widths.size(); ++c) {
    ++p;
    std::string_view text;
    std::size_t w = 0;
    if (c < texts.size()) {
      text = texts[c];
      w = fitted[c];
    }
    const std::size_t gap = widths[c] > w ? widths[c] - w : 0;
    const std::size_t left = header ? gap / 2 : !text.empty() && isNumber(text) ? gap : 0;
    p += left;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size() + (gap - left) + 1;
    *p++ = '|';
  }
  *p++ = '\n';
  if (!after.empty()) std::memcpy(p, after.data(), after.size());
}

}  // namespace

std::vector<std::string> wrapCell(std::string_view text, std::size_t width) {
  std::vector<std::string> out;
  for (std::string_view line : text::split<std::string_view>(text, '\n')) {
    if (displayWidth(line) <= width) {
      out.emplace_back(line);
      continue;
    }
    std::string current;
    std::size_t currentWidth = 0;
    std::size_t start = 0;
    while (start <= line.size()) {
      std::size_t end = line.find(' ', start);
      if (end == std::string_view::npos) end = line.size();
      std::string_view word = line.substr(start, end - start);
      start = end + 1;
      if (word.empty()) continue;
      const std::size_t w = displayWidth(word);
      if (currentWidth > 0 && currentWidth + 1 + w > width) {
        out.push_back(std::move(current));
        current.clear();
        currentWidth = 0;
      }
      if (currentWidth > 0) {
        current += ' ';
        ++currentWidth;
      }
      current.append(word);
      currentWidth += w;
    }
    out.push_back(std::move(current));
  }
  return out;
}

namespace {

// Reads a number from the start of s: blanks, a sign, digits, a fraction and
// blanks. `at` is where the reading stopped; true when a number was read whole
// up to there. Colour sequences are not looked into here.
bool readNumber(std::string_view s, std::size_t& at) {
  std::size_t i = 0;
  const auto blanks = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  blanks();
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool number = digits();
  if (number && i < s.size() && s[i] == '.') {
    ++i;
    number = digits();
  }
  if (number) blanks();
  at = i;
  return number;
}

// isNumber of a text with colour sequences, read with them taken out.
[[gnu::noinline]] bool isColouredNumber(std::string_view text) {
  const std::string plain = stripColours(text);
  std::size_t at = 0;
  return readNumber(plain, at) && at == plain.size();
}

}  // namespace

bool isNumber(std::string_view text) {
  // Most cells are names: their first byte settles it.
  if (!text.empty()) {
    const char c = text.front();
    if ((c < '0' || c > '9') && c != '-' && c != '+' && c != ' ' && c != '\x1b') return false;
  }
  // The others are read as they are: a colour sequence starts with an escape,
  // so the reading meets one before any other byte of it, and only then are
  // the colours taken out.
  std::size_t at = 0;
  const bool number = readNumber(text, at);
  if (at == text.size()) return number;
  return text[at] == '\x1b' && isColouredNumber(text);
}

void BorderedTable::addCell(std::string_view text, std::size_t column, CellFilter keep) {
  if (column >= widths_.size()) widths_.resize(column + 1, 0);
  std::size_t& width = widths_[column];
  if (text::isPrintableASCII(text)) {
    // No control, colour or multi-byte character: as wide as it is long.
    cells_.append(text);
    cellEnds_.push_back(cells_.size());
    if (oneLineAsItIs(text)) {
      fitted_.push_back(static_cast<std::uint8_t>(text.size()));
      width = std::max(width, text.size());
      return;
    }
  } else {
    const std::size_t from = cells_.size();
    if (keep != nullptr) {
      keep(cells_, text);
    } else {
      cells_.append(text);
    }
    cellEnds_.push_back(cells_.size());
    const std::string_view kept = std::string_view(cells_).substr(from);
    if (const std::size_t fitted = CellLines::fittedWidth(kept); fitted != CellLines::kWrapped) {
      fitted_.push_back(static_cast<std::uint8_t>(fitted));
      width = std::max(width, fitted);
      return;
    }
  }
  fitted_.push_back(kWrappedCell);
  const std::size_t at = cellEnds_.size() - 1;
  for (const auto& line : wrapCell(cell(at))) width = std::max(width, displayWidth(line));
}

void BorderedTable::append(std::span<const std::string_view> row) { append(row, nullptr); }

void BorderedTable::clearRows() {
  cells_.clear();
  cellEnds_.clear();
  rowStarts_.clear();
  fitted_.clear();
  widths_.clear();
}

void BorderedTable::append(std::span<const std::string_view> row, CellFilter keep) {
  rowStarts_.push_back(cellEnds_.size());
  for (std::size_t c = appendPlainCells(row); c < row.size(); ++c) addCell(row[c], c, keep);
}

// Nearly every cell of a listing is printable ASCII that is shown as it is:
// such cells are copied in one go, checked as they are copied, and measured
// by their length.
std::size_t BorderedTable::appendPlainCells(std::span<const std::string_view> row) {
  if (widths_.size() < row.size()) widths_.resize(row.size(), 0);
  std::size_t bytes = 0;
  for (const std::string_view text : row) bytes += text.size();
  std::size_t at = cells_.size();
  cells_.resize(at + bytes);
  std::size_t c = 0;
  for (; c < row.size(); ++c) {
    const std::string_view text = row[c];
    if (!oneLineAsItIs(text) || !text::copyPrintableASCII(cells_.data() + at, text)) break;
    at += text.size();
    cellEnds_.push_back(at);
    fitted_.push_back(static_cast<std::uint8_t>(text.size()));
    widths_[c] = std::max(widths_[c], text.size());
  }
  cells_.resize(at);
  return c;
}

void BorderedTable::append(const std::vector<std::string>& row) {
  rowStarts_.push_back(cellEnds_.size());
  for (std::size_t c = 0; c < row.size(); ++c) addCell(row[c], c, nullptr);
}

std::string BorderedTable::render() const {
  std::string out;
  draw(out, nullptr, SIZE_MAX);
  return out;
}

void BorderedTable::appendTo(std::string& out) const { draw(out, nullptr, SIZE_MAX); }

void BorderedTable::render(const std::function<void(std::string_view)>& write, std::size_t pieceBytes) const {
  std::string out;
  out.reserve(pieceBytes == SIZE_MAX ? 0 : pieceBytes + 1024);
  draw(out, &write, pieceBytes);
}

// The rows were measured as they came; drawing them is one more pass. With
// `write`, each full piece of `out` is handed to it and the rest at the end.
void BorderedTable::draw(std::string& out, const std::function<void(std::string_view)>* write, std::size_t pieceBytes) const {
  const std::size_t columns = std::max(header_.size(), widths_.size());
  if (columns == 0) return;

  // The scratch of the last drawing is reused: a listing draws one table per item.
  Scratch& k = scratch_;
  k.formatted.clear();
  k.header.assign(header_.begin(), header_.end());
  if (autoFormatHeaders_) {
    k.formatted.reserve(header_.size());
    for (std::size_t c = 0; c < header_.size(); ++c) k.header[c] = k.formatted.emplace_back(autoFormatHeader(header_[c]));
  }
  if (!header_.empty()) k.header.resize(columns);
  const std::vector<std::string_view>& header = k.header;

  std::vector<std::size_t>& widths = k.widths;
  widths.assign(widths_.begin(), widths_.end());
  widths.resize(columns, 0);
  // A header cell's width when it fits on one line, else CellLines::kWrapped.
  std::vector<std::size_t>& headerFitted = k.headerFitted;
  headerFitted.resize(header.size());
  bool headerWrapped = false;
  for (std::size_t c = 0; c < header.size(); ++c) {
    headerFitted[c] = CellLines::fittedWidth(header[c]);
    if (headerFitted[c] != CellLines::kWrapped) {
      widths[c] = std::max(widths[c], headerFitted[c]);
      continue;
    }
    headerWrapped = true;
    for (const auto& line : wrapCell(header[c])) widths[c] = std::max(widths[c], displayWidth(line));
  }

  std::string& border = k.border;
  border.assign(1, '+');
  for (std::size_t w : widths) {
    border.append(w + 2, '-');
    border += '+';
  }
  // The border with its newline, as it stands between rows.
  std::string& separator = k.separator;
  separator.assign(border);
  separator += '\n';
  const std::size_t rows = rowStarts_.size();
  if (!write && out.empty()) out.reserve((rows + 2) * (border.size() + 1) * (rowLine_ ? 2 : 1));
  const auto flushIfFull = [&] {
    if (!write || out.size() < pieceBytes) return;
    (*write)(out);
    out.clear();
  };
  // Rows with a wrapped cell are drawn line by line (rare).
  std::vector<CellLines> cells;
  std::vector<Align> aligns;
  const auto startWrapped = [&] {
    cells.resize(columns);
    aligns.assign(columns, Align::Left);
  };
  out += border;
  out += '\n';
  if (!header.empty()) {
    if (!headerWrapped) {
      renderOneLineRow(std::span<const std::string_view>(header), std::span<const std::size_t>(headerFitted), widths,
                       true, std::string_view(), out);
    } else {
      startWrapped();
      aligns.assign(columns, Align::Centre);
      for (std::size_t c = 0; c < columns; ++c) cells[c].set(header[c]);
      renderRow(cells, aligns, widths, out);
    }
    out += border;
    out += '\n';
  }
  // In a table of many rows, a row of one-line cells as wide as they are
  // long (printable ASCII, nearly every row) is its blank line with the texts
  // copied in: the line with its newline, and where each column's text
  // starts in it. A table of one row (a listing's item drawn alone) is drawn
  // without making the line first.
  const bool fromBlankRow = rows > 1;
  std::string& blankRow = k.blankRow;
  std::vector<std::size_t>& columnAt = k.columnAt;
  // The same line followed by the separator.
  std::string& blankRowSeparated = k.blankRowSeparated;
  if (fromBlankRow) {
    blankRow.assign(1, '|');
    columnAt.clear();
    for (std::size_t w : widths) {
      columnAt.push_back(blankRow.size() + 1);
      blankRow.append(w + 2, ' ');
      blankRow += '|';
    }
    blankRow += '\n';
    blankRowSeparated.assign(blankRow);
    blankRowSeparated += separator;
  }
  const auto asLong = [this](std::size_t first, std::size_t end) {
    for (std::size_t index = first; index < end; ++index) {
      const std::size_t length = cellEnds_[index] - (index == 0 ? 0 : cellEnds_[index - 1]);
      if (fitted_[index] == kWrappedCell || length != fitted_[index]) return false;
    }
    return true;
  };
  std::vector<std::string_view>& texts = k.texts;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t first = rowStarts_[r], end = std::min(rowEnd(r), first + columns);
    const std::span<const std::uint8_t> fitted(fitted_.data() + first, end - first);
    // The last row's line is the bottom border.
    const bool separated = rowLine_ && r + 1 < rows;
    if (fromBlankRow && asLong(first, end)) {
      const std::size_t at = out.size();
      out += separated ? blankRowSeparated : blankRow;
      char* line = out.data() + at;
      for (std::size_t c = 0; c < end - first; ++c) {
        const std::string_view text = cell(first + c);
        if (text.empty()) continue;
        const std::size_t left = isNumber(text) ? widths[c] - text.size() : 0;
        std::memcpy(line + columnAt[c] + left, text.data(), text.size());
      }
      flushIfFull();
      continue;
    }
    if (std::find(fitted.begin(), fitted.end(), kWrappedCell) == fitted.end()) {
      texts.clear();
      for (std::size_t index = first; index < end; ++index) texts.push_back(cell(index));
      renderOneLineRow(std::span<const std::string_view>(texts), fitted, widths, false,
                       separated ? std::string_view(separator) : std::string_view(), out);
      flushIfFull();
      continue;
    }
    if (cells.size() != columns) startWrapped();
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t index = first + c;
      if (index < end) {
        const std::string_view text = cell(index);
        aligns[c] = isNumber(text) ? Align::Right : Align::Left;
        cells[c].set(text, fitted_[index] == kWrappedCell ? CellLines::kWrapped : fitted_[index]);
      } else {
        aligns[c] = Align::Left;
        cells[c].set(std::string_view(), 0);
      }
    }
    renderRow(cells, aligns, widths, out);
    if (separated) out += separator;
    flushIfFull();
  }
  // With rows, the bottom border closes them; with a header alone, the rule
  // under it already does.
  if (rows > 0) out += border;
  else out.pop_back();
  if (write) (*write)(out);
}

}  // namespace zv::table
