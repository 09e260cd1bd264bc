// Free-form JSON the platform hands out and takes back (a task's inputs,
// outputs and batch criteria, money amounts): kept as compact JSON text with
// every number exactly as written, so that no value ever passes through a
// double on its way from an answer or a file to a request or the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/nesting/nesting.h"
#include "tarnvale/decode.h"
#include "lib/json/jsondoc.h"

namespace zv::tarnvale {

using json::JSONDocument;
using json::JSONValue;

class RawJSON {
 public:
  // Deeper nesting is refused: the writers recurse.
  static constexpr int kMaxDepth = static_cast<int>(nesting::kMaxDepth);

  // Absent: no value at all.
  RawJSON() = default;

  // The value's compact text: numbers as written, object keys in
  // alphabetical order (a key written twice keeps its last value), strings
  // escaped as every JSON output of the program escapes them.
  static errors::Result<RawJSON> of(JSONValue value);
  // One JSON document.
  static errors::Result<RawJSON> parse(std::string_view text);
  static RawJSON null() { return RawJSON("null"); }
  // Text already checked to be one JSON document, kept byte for byte: for
  // a value handed on unchanged, keys in their own order.
  static RawJSON asWritten(std::string text) { return RawJSON(std::move(text)); }

  bool absent() const { return text_.empty(); }
  // Absent again; the text keeps its room, for a record read again and again.
  void clear() { text_.clear(); }
  bool isNull() const { return text_ == "null"; }
  bool isObject() const { return !text_.empty() && text_.front() == '{'; }
  // Absent, null, {} or [].
  bool isEmpty() const { return absent() || isNull() || text_ == "{}" || text_ == "[]"; }
  // Empty when absent.
  const std::string& text() const { return text_; }

  // The value laid out with indent blanks a level from level depth, or
  // compact for an indent below 0; null when absent.
  void appendTo(std::string& out, int indent, int depth) const;

  bool operator==(const RawJSON&) const = default;

 private:
  friend class JSONObjectWriter;
  explicit RawJSON(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// True for the text of one JSON number ("-0", "12.50", "1e+06").
bool isJSONNumber(std::string_view text);

// Any value but null, which leaves the field as it was.
void decodeValue(const JSONValue& value, RawJSON& out, Decoder& d, std::string_view where);

// A JSON object written key by key in the layout of the program's JSON
// output: compact, or indent blanks a level from level depth.
class JSONObjectWriter {
 public:
  explicit JSONObjectWriter(int indent = -1, int depth = 0);
  // Writes at the end of out rather than into a text of its own (see close):
  // for many objects written one after the other into one text.
  explicit JSONObjectWriter(std::string& out, int indent = -1, int depth = 0);
  // It may write into its own text.
  JSONObjectWriter(const JSONObjectWriter&) = delete;
  JSONObjectWriter& operator=(const JSONObjectWriter&) = delete;

  JSONObjectWriter& text(std::string_view key, std::string_view value);
  JSONObjectWriter& boolean(std::string_view key, bool value);
  // literal must be a JSON number (see isJSONNumber).
  JSONObjectWriter& number(std::string_view key, std::string_view literal);
  // An absent value is written as null.
  JSONObjectWriter& raw(std::string_view key, const RawJSON& value);
  JSONObjectWriter& array(std::string_view key, const std::vector<RawJSON>& values);

  // The object's own text, ended.
  std::string finish();
  // The object as a value of its own, compact.
  RawJSON finishRaw();
  // Ends the object where it is written.
  void close();

 private:
  void key(std::string_view name);
  void newline(int level);

  std::string own_;
  std::string& out_;
  int indent_;
  int depth_;
  bool empty_ = true;
};

}  // namespace zv::tarnvale
