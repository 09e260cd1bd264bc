// What the resource commands share to print their records and report their
// failures, written once: quoted text fields, tables, JSON, lists, and the
// "Failed to ..." and "Invalid ..." messages that name an identifier.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cmd/kit/flags.h"
#include "cmd/kit/print.h"
#include "lib/errors/errors.h"

namespace zv::cmd {

// A field of a text line: its theme and its value, which it only views, so
// that a line is made without copies of its texts.
struct ThemedField {
  std::string_view theme;
  std::string_view value;
};

// "'a'\t'b'": each value coloured in its theme inside single quotes; text from
// the platform has its control characters removed.
std::string quotedFields(const std::vector<ThemedField>& fields);
void appendQuotedFields(std::string& out, std::span<const ThemedField> fields);

struct TableLayout {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  bool autoFormatHeaders = false;
  bool rowLines = false;
};
std::string renderTable(TableLayout layout);

// A record whose three forms are given as functions; a form left empty is not
// applicable to the record (a list item has no table form, a list no text form).
class Record : public Message {
 public:
  // The JSON text, in the layout of marshalIndent.
  std::function<std::string()> jsonText;
  std::function<std::string()> text;
  std::function<TableLayout()> table;
  // A list item's row in its listing's table (see ListPrinter).
  std::function<std::vector<std::string>()> row;

  std::string JSON() const override;
  std::string String() const override;
  std::string Table() const override;
};

// Sets the text and table forms of a record that shows the same cells in
// both, uncoloured: the cells quoted in one line, or one row under the headers.
void setCellForms(Record& r, std::vector<std::string> headers, std::function<std::vector<std::string>()> cells,
                  bool rowLines);

// A field of a record whose JSON, text and table forms show the same fields
// in the same order: its key in JSON, its theme in text (empty: uncoloured),
// its header in tables, and where its value is read.
template <class T>
struct RecordField {
  std::string_view key;
  std::string_view theme;
  std::string_view header;
  std::string_view (*value)(const T&);
};

// Such a record's fields, listed once; every form it shares is made from the
// list, and a form that differs says so next to it. The values are read from
// a T the record points to or holds.
template <class T, std::size_t N>
struct FieldList {
  std::array<RecordField<T>, N> fields;

  // The object of the fields' texts, as marshalStringFields writes it.
  std::string jsonText(const T& item) const {
    std::string out;
    appendJSONText(out, item);
    return out;
  }
  void appendJSONText(std::string& out, const T& item) const {
    std::array<json::StringField, N> pairs;
    for (std::size_t i = 0; i < N; ++i) pairs[i] = {fields[i].key, fields[i].value(item)};
    appendMarshalStringFields(out, pairs);
  }
  // The same fields written into an object, for a record that adds to them.
  void writeFields(json::ObjectWriter& out, const T& item) const {
    for (const auto& f : fields) out.text(f.key, f.value(item));
  }
  // The quoted text line (quotedFields).
  std::string text(const T& item) const {
    std::string out;
    appendText(out, item);
    return out;
  }
  void appendText(std::string& out, const T& item) const {
    std::array<ThemedField, N> line;
    for (std::size_t i = 0; i < N; ++i) line[i] = {fields[i].theme, fields[i].value(item)};
    appendQuotedFields(out, line);
  }
  std::vector<std::string> headers() const {
    std::vector<std::string> out;
    out.reserve(N);
    for (const auto& f : fields) out.emplace_back(f.header);
    return out;
  }
  // The listing's table of such records; rows are added by ListPrinter.
  TableLayout table(bool rowLines) const {
    TableLayout t{headers(), {}};
    t.rowLines = rowLines;
    return t;
  }
  std::vector<std::string> row(const T& item) const {
    std::vector<std::string> out;
    out.reserve(N);
    for (const auto& f : fields) out.emplace_back(f.value(item));
    return out;
  }
};

// "<text> `<id>`." — the sentence form of failures and refusals naming an identifier.
std::string naming(const std::string& text, const std::string& id);
// "<text> `<first>` <joiner> `<second>`."
std::string naming(const std::string& text, const std::string& first, const std::string& joiner,
                   const std::string& second);

// Reports a failure of a platform call and gives the exitStatus(1) error.
errors::Error reportFailure(const errors::Error& err, const std::string& message);
// Ends the run at once with status 1: a rejected argument.
[[noreturn]] void rejectArgument(const std::string& message);

// The project id from the first positional argument, else from the key
// args.project.
std::string projectIDArgument(const std::vector<std::string>& args);
// The first positional argument, else the configured key args.<key> without
// surrounding white space: for the commands that take a configured id in
// place of the argument.
std::string idArgument(const std::vector<std::string>& args, const std::string& key);
// The first positional argument of a command that takes its id from there
// alone, after checkUsageFormatOnCommandLine.
std::string positionalIDArgument(cli::Command& command, const std::vector<std::string>& args,
                                 const FlagSpecs& specs);
// Ends the run as the usage check does without the positional argument when
// none was given and the id is empty: a configured key made the check pass,
// but not the key the id is read from.
void requireID(cli::Command& command, const std::vector<std::string>& args, const std::string& id,
               const FlagSpecs& specs);
// Ends the run with "Invalid project ID `<id>`." unless the id has the owner/name form.
void checkProjectID(const std::string& id);

}  // namespace zv::cmd
