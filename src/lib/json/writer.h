// JSON text as the program writes it: compact, or indented by two blanks a
// level, with "<", ">", "&", U+2028 and U+2029 escaped, so that the text is
// safe inside HTML and script, and the C1 controls U+0080..U+009F, so that
// none reaches a terminal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::json {

// Whether "<", ">", "&", U+2028, U+2029 and the C1 controls are escaped: in
// every output of the program; the upload's job files keep them as they
// are, as they were always stored.
enum class Markup : bool { Escaped, Kept };

// Appends a text as a JSON string: UTF-8 kept, control characters escaped;
// bytes that are not UTF-8 become U+FFFD.
void appendJSONString(std::string& out, std::string_view text, Markup markup = Markup::Escaped);

// A number's text: integers in decimal; a double in the shortest digits that
// read back as it, as "1.0", "0.001", "1e-05" or "1.5e+300", and null for
// what is not finite.
void appendInteger(std::string& out, std::int64_t value);
void appendUnsigned(std::string& out, std::uint64_t value);
void appendDouble(std::string& out, double value);
class JSONValue;
// A number read, as a tree of it holds it: the integer, when it is one that
// fits in 64 bits, else the double, in the digits above.
void appendNumberAsRead(std::string& out, const JSONValue& number);

// The layout: nothing when compact (indent below 0), else a new line and
// indent blanks for each level.
void appendNewline(std::string& out, int indent, int level);
// What follows an object's key.
inline std::string_view keySeparator(int indent) { return indent < 0 ? ":" : ": "; }

// A key and its text.
using StringField = std::pair<std::string_view, std::string_view>;
// encodeJSON of the object of these fields, in their order, written from the
// texts without building it: the JSON form of the records of long listings.
std::string encodeStringFields(std::span<const StringField> fields, bool indent);
inline std::string encodeStringFields(std::initializer_list<StringField> fields, bool indent) {
  return encodeStringFields(std::span<const StringField>(fields.begin(), fields.size()), indent);
}
// The same text appended to out.
void appendStringFields(std::string& out, std::span<const StringField> fields, bool indent);

// The compact text of an object an ObjectWriter finished, to be taken as a
// value of its own.
struct CompactObject {
  std::string text;
};

class ArrayWriter;

// A JSON object written key by key in the layout above: compact, or indent
// blanks a level from level depth.
class ObjectWriter {
 public:
  explicit ObjectWriter(int indent = -1, int depth = 0);
  // Writes at the end of out rather than into a text of its own (see close):
  // for many objects written one after the other into one text.
  explicit ObjectWriter(std::string& out, int indent = -1, int depth = 0);
  // Compact, its own keys and texts with markup as markup says: a request
  // body keeps it, as the platform has always been sent it.
  explicit ObjectWriter(Markup markup);
  // It may write into its own text.
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  ObjectWriter& text(std::string_view name, std::string_view value);
  ObjectWriter& boolean(std::string_view name, bool value);
  // literal must be the text of one JSON number.
  ObjectWriter& number(std::string_view name, std::string_view literal);
  ObjectWriter& integer(std::string_view name, std::int64_t value);
  ObjectWriter& floating(std::string_view name, double value);
  ObjectWriter& null(std::string_view name);
  // An array of texts.
  ObjectWriter& texts(std::string_view name, std::span<const std::string> values);
  // JSON text written elsewhere in the compact layout, taken as it is.
  ObjectWriter& json(std::string_view name, std::string_view text);
  // An object or an array as the value of name, written into this object's
  // text: close it before the next member of this one.
  ObjectWriter object(std::string_view name);
  ArrayWriter array(std::string_view name);
  // A value that lays itself out: value.appendTo(out, indent, depth).
  template <class Value>
  ObjectWriter& raw(std::string_view name, const Value& value) {
    key(name);
    value.appendTo(out_, indent_, depth_ + 1);
    return *this;
  }
  template <class Value>
  ObjectWriter& array(std::string_view name, const std::vector<Value>& values) {
    key(name);
    if (values.empty()) {
      out_ += "[]";
      return *this;
    }
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out_ += ',';
      appendNewline(out_, indent_, depth_ + 2);
      values[i].appendTo(out_, indent_, depth_ + 2);
    }
    appendNewline(out_, indent_, depth_ + 1);
    out_ += ']';
    return *this;
  }

  // The object's own text, ended.
  std::string finish();
  // The object as a value of its own, compact.
  CompactObject finishRaw() { return CompactObject{finish()}; }
  // Ends the object where it is written.
  void close();

 private:
  friend class ArrayWriter;
  ObjectWriter(std::string& out, int indent, int depth, Markup markup);
  void key(std::string_view name);

  std::string own_;
  std::string& out_;
  int indent_;
  int depth_;
  Markup markup_ = Markup::Escaped;
  bool empty_ = true;
};

// A JSON array written element by element in the layout of the object that
// holds it.
class ArrayWriter {
 public:
  ArrayWriter(const ArrayWriter&) = delete;
  ArrayWriter& operator=(const ArrayWriter&) = delete;

  ArrayWriter& text(std::string_view value);
  ArrayWriter& integer(std::int64_t value);
  // See ObjectWriter::json.
  ArrayWriter& json(std::string_view text);
  // An object or an array element: close it before the next element.
  ObjectWriter object();
  ArrayWriter array();
  // Ends the array.
  void close();

 private:
  friend class ObjectWriter;
  ArrayWriter(std::string& out, int indent, int depth, Markup markup);
  void element();

  std::string& out_;
  int indent_;
  int depth_;
  Markup markup_;
  bool empty_ = true;
};

}  // namespace zv::json
