/*
 * Turns records into quoted text lines, tables or JSON, and handles the identifiers and failure
 * messages around them. A Record holds its forms as functions, so values are read only when a form
 * is asked for. Text lines first try a plain path that copies bytes into a presized string, and
 * fall back to cleaning and colouring field by field. Identifiers come from the first argument or
 * a configured key, and a rejected one ends the process.
 */
#include "cmd/kit/records.h"

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/utils.h"
#include "cmd/kit/validation.h"
#include "lib/console/console.h"
#include "lib/table/bordered.h"
#include "lib/text/printable.h"
#include "lib/text/text.h"
#include "tarnvale/urls.h"

namespace zv::cmd {

std::string quotedFields(const std::vector<ThemedField>& fields) {
  std::string out;
  appendQuotedFields(out, fields);
  return out;
}

namespace {

// Off a terminal nothing is coloured, and a line of printable texts (nearly
// every line of a listing) has nothing to clean: it is sized once and filled
// in place. False, with nothing written, for any other line.
bool appendPlainQuotedFields(std::string& out, std::span<const ThemedField> fields) {
  if (console::stdoutIsTerminal()) return false;
  // Must precede the size below, which for no fields would be 0 - 1 and wrap round to a huge
  // count.
  if (fields.empty()) return true;
  // The fields a and bc need 2 * 3 - 1 = 5 bytes of marks and 3 of text, 8 in all.
  std::size_t bytes = fields.size() * 3 - 1;  // the quotes, and the tabs between
  for (const auto& f : fields) bytes += f.value.size();
  const std::size_t at = out.size();
  out.resize(at + bytes);
  char* p = out.data() + at;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) *p++ = '\t';
    *p++ = '\'';
    if (!text::copyPrintableASCII(p, fields[i].value)) {
      // Drops the fields already copied, so that the caller's slower path can append the whole
      // line from the same place.
      out.resize(at);
      return false;
    }
    p += fields[i].value.size();
    *p++ = '\'';
  }
  return true;
}

}  // namespace

void appendQuotedFields(std::string& out, std::span<const ThemedField> fields) {
  if (appendPlainQuotedFields(out, fields)) return;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '\t';
    out += '\'';
    console::appendCleanColorized(out, fields[i].theme, fields[i].value);
    out += '\'';
  }
}

void setCellForms(Record& r, std::vector<std::string> headers, std::function<std::vector<std::string>()> cells,
                  bool rowLines) {
  // Copies cells, because the table form below moves it away; the two assignments can't swap
  // places.
  r.text = [cells] {
    const std::vector<std::string> values = cells();
    std::vector<ThemedField> fields;
    fields.reserve(values.size());
    // Each field only views its string, so values must outlive the quotedFields call.
    for (const auto& v : values) fields.push_back({"", v});
    return quotedFields(fields);
  };
  r.table = [headers = std::move(headers), cells = std::move(cells), rowLines] {
    TableLayout t{headers, {cells()}};
    t.rowLines = rowLines;
    return t;
  };
}

std::string renderTable(TableLayout layout) {
  table::BorderedTable t;
  t.setAutoFormatHeaders(layout.autoFormatHeaders);
  t.setRowLine(layout.rowLines);
  t.setHeader(std::move(layout.headers));
  for (auto& row : layout.rows) {
    for (auto& cell : row) console::sanitizeInPlace(cell);
    t.append(row);
  }
  return t.render();
}

std::string Record::JSON() const {
  // Calling an empty std::function would throw std::bad_function_call, so the missing form is
  // dealt with first.
  if (!jsonText) notApplicable();
  return jsonText();
}

std::string Record::String() const {
  if (!text) notApplicable();
  return text();
}

std::string Record::Table() const {
  if (!table) notApplicable();
  return renderTable(table());
}

std::string naming(const std::string& text, const std::string& id) { return text + " `" + id + "`."; }

std::string naming(const std::string& text, const std::string& first, const std::string& joiner,
                   const std::string& second) {
  return text + " `" + first + "` " + joiner + " `" + second + "`.";
}

errors::Error reportFailure(const errors::Error& err, const std::string& message) {
  errorIf(err, message);
  return exitStatus(1);
}

void rejectArgument(const std::string& message) {
  fatalIf(errSilent(), message);
  exitProcess(1);  // not reached: fatalIf ends the process
}

std::string projectIDArgument(const std::vector<std::string>& args) {
  return args.empty() ? trimmedConfigString(argsKey("project")) : args[0];
}

std::string idArgument(const std::vector<std::string>& args, const std::string& key) {
  // An argument that was given wins even when it is an empty string; the key is read only when
  // there are no arguments.
  return args.empty() ? trimmedConfigString(argsKey(key)) : args[0];
}

std::string positionalIDArgument(cli::Command& command, const std::vector<std::string>& args,
                                 const FlagSpecs& specs) {
  checkUsageFormatOnCommandLine(command, args, specs);
  return args.empty() ? std::string() : args[0];
}

void requireID(cli::Command& command, const std::vector<std::string>& args, const std::string& id,
               const FlagSpecs& specs) {
  // Blank means empty after trimming, so an id of spaces counts as missing; an argument that was
  // given skips this check whatever it holds.
  if (args.empty() && text::trim(id).empty()) checkUsageFormatOnCommandLine(command, args, specs);
}

void checkProjectID(const std::string& id) {
  // An owner of "." or ".." has the accepted form but is no path segment.
  if (!isValidProjectID(id) || !tarnvale::joinIDPath(id)) rejectArgument(naming("Invalid project ID", id));
}

}  // namespace zv::cmd
