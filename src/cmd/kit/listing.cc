/*
 * Gathers a listing in memory and writes it out when print is called. By the form of the run an
 * item becomes either a row of the one shared table or text in a growing list of pieces, and print
 * writes whichever of the two was filled.
 */
#include "cmd/kit/listing.h"

#include "cmd/kit/print.h"
#include "lib/console/console.h"

namespace zv::cmd {

namespace {

// A listing of thousands of lines is written in a few writes, not one each.
constexpr std::size_t kPieceBytes = 64 * 1024;

// A new piece of about kPieceBytes.
void openNew(std::vector<std::string>& pieces, std::size_t room) { pieces.emplace_back().reserve(room); }

}  // namespace

ListPrinter::ListPrinter(TableLayout table)
    : format_(globals().selectedOutputFormat),
      listTable_(!table.headers.empty()),
      plain_(!console::stdoutIsTerminal()) {
  table_.setAutoFormatHeaders(table.autoFormatHeaders);
  table_.setRowLine(table.rowLines);
  table_.setHeader(std::move(table.headers));
}

void ListPrinter::add(const Record& item) {
  if (!rows()) return addLine(renderMsg(item));
  // notApplicable ends the process, so the call below never meets an empty function.
  if (!item.row) notApplicable();
  const std::vector<std::string> row = item.row();
  // These are views into row, which must stay alive through the addRow call.
  std::vector<std::string_view> cells(row.begin(), row.end());
  addRow(cells);
}

void ListPrinter::addLine(std::string_view line) {
  // The size is checked before the append, so a piece may pass 64 KiB by its last line, but no
  // line is split over two pieces.
  if (pieces_.empty() || pieces_.back().size() >= kPieceBytes) openNew(pieces_, kPieceBytes + line.size() + 1);
  console::appendPrintln(pieces_.back(), line);
}

std::string& ListPrinter::openPiece() {
  if (pieces_.empty() || pieces_.back().size() >= kPieceBytes) openNew(pieces_, kPieceBytes + 1024);
  return pieces_.back();
}

void ListPrinter::addRow(std::span<const std::string_view> cells) { table_.append(cells, console::appendSanitized); }

void ListPrinter::addOwnTable(std::span<const std::string_view> cells) {
  // Drops the row of the item before; the headers stay set for the next one.
  table_.clearRows();
  table_.append(cells, console::appendSanitized);
  if (plain_) {
    std::string& piece = openPiece();
    table_.appendTo(piece);
    piece += '\n';
    return;
  }
  line_.clear();
  table_.appendTo(line_);
  addLine(line_);
}

void ListPrinter::print() {
  if (!rows()) {
    console::rawOutEach(pieces_);
    // Emptied, so that a second print does not repeat the lines.
    pieces_ = {};
    return;
  }
  console::PrintlnPieces([this](const std::function<void(std::string_view)>& write) { table_.render(write, kPieceBytes); });
}

}  // namespace zv::cmd
