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
#include "lib/json/writer.h"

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
  // The JSON string of a text.
  static RawJSON ofText(std::string_view text) {
    std::string out;
    json::appendJSONString(out, text);
    return RawJSON(std::move(out));
  }
  // Text already checked to be one JSON document, kept byte for byte: for
  // a value handed on unchanged, keys in their own order.
  static RawJSON asWritten(std::string text) { return RawJSON(std::move(text)); }
  // The object a json::ObjectWriter finished.
  RawJSON(json::CompactObject object) : text_(std::move(object.text)) {}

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
  explicit RawJSON(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// True for the text of one JSON number ("-0", "12.50", "1e+06").
bool isJSONNumber(std::string_view text);

// Any value but null, which leaves the field as it was.
void decodeValue(const JSONValue& value, RawJSON& out, Decoder& d, std::string_view where);

// An object, or absent for an absent key or null; any other value is a type
// mismatch and leaves the field as it was.
void readRawObject(CaseBlindObjectReader& in, std::string_view key, RawJSON& field);

// An object the user wrote as JSON text (settings, secret settings); absent
// for "null". The failures quote nothing of the text, which may hold secrets:
// the nesting bound's, "invalid JSON", or "json: cannot unmarshal <type>
// into an object".
errors::Result<RawJSON> decodeObjectText(std::string_view text);

}  // namespace zv::tarnvale
