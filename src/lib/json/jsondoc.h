// A JSON document read in one pass for decoding answers into records. Every
// value is one entry of a flat array, and texts are views into the document's
// own copy of the body, or into a text of their own for the strings written
// with escapes: a page of a listing costs two allocations, not one per value,
// and a body handed over is read where it lies.
//
// What it reads is RFC 8259 JSON, one value with blanks (space, tab, LF, CR)
// around it, with these rules of the program's own:
// - a UTF-8 byte order mark before the value is skipped;
// - a NUL byte outside a string ends the text: what follows it is not read;
// - containers nest at most nesting::kMaxDepth (512) deep;
// - a number whose value is beyond a double's range is refused;
// - strings are UTF-8, and a \u escape of a surrogate must be a high one
//   followed by a low one;
// - of a key written twice in an object, the last value counts;
// - a body of 4 GiB or more is refused, as the offsets are 32 bits wide.
//
// A refused text is said in one form, "invalid JSON at line L, column C:
// <reason>", worked out only once the reader has failed (a document says
// "EOF" of an empty or blank text, see parse). Lines and columns
// count from 1; a line ends at each LF, and columns count bytes. The place is
// the first byte that does not fit, but for three reasons that name a whole
// piece: an escape is placed at its backslash, a character that is not UTF-8
// at its first byte, a number beyond a double at its first byte. Where the
// text ends too soon (at its end, or at a NUL outside a string) the place is
// there, and the reason "unexpected end of text". The reasons:
//   unexpected end of text, expected a value, invalid literal,
//   expected a digit in a number, number beyond the range of a double,
//   expected a key or '}', expected a key after ',', expected ':' after a key,
//   expected ',' or '}' after an object member,
//   expected ',' or ']' after an array element,
//   control character in a string, invalid UTF-8 in a string,
//   invalid escape in a string, nesting deeper than 512 levels,
//   text after the value; and empty text, from whyRefused alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::json {

class JSONDocument;

class JSONValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

  JSONValue(const JSONDocument& doc, std::uint32_t index) : doc_(&doc), index_(index) {}

  Kind kind() const;
  bool isNull() const { return kind() == Kind::Null; }
  bool isObject() const { return kind() == Kind::Object; }
  bool isArray() const { return kind() == Kind::Array; }
  // The kind's name in messages: "null", "boolean", "number", "string",
  // "array" or "object".
  const char* typeName() const;

  bool boolean() const;
  // A string's decoded text; a number's literal as written.
  std::string_view text() const;
  // Only a number written without fraction or exponent is an integer, and only
  // when it fits; other numbers are refused here, as they are floats.
  bool toInt64(std::int64_t& out) const;
  bool toUint64(std::uint64_t& out) const;
  double toDouble() const;

  // An object's value for the key written exactly so, else for a key equal
  // to it without regard to case; of keys written twice the last. The search
  // starts at `hint`, where the previous one ended: records are read in about
  // the order they are written, so most searches find the key at once.
  std::optional<JSONValue> member(std::string_view key) const;
  std::optional<JSONValue> member(std::string_view key, std::uint32_t& hint) const;
  // An object's value for the key written exactly so; of a key written twice
  // the last value, as the object's kept text has it.
  std::optional<JSONValue> lastMember(std::string_view key) const;

  // The number of elements of an array, of members of an object.
  std::size_t size() const;

  // Whether some key of the document has an ASCII capital letter: when none
  // has, a key written without capitals is found only as written.
  bool keysHaveCapitals() const;

  template <class F>  // f(JSONValue element)
  void forEachElement(F&& f) const;
  template <class F>  // f(std::string_view key, JSONValue value), in document order
  void forEachMember(F&& f) const;

 private:
  std::uint32_t end() const;

  const JSONDocument* doc_;
  std::uint32_t index_;
};

class JSONDocument {
 public:
  // A document of null, to be read into with reparse.
  JSONDocument() : nodes_(1) {}

  // "EOF" for a body that is empty or blank, the end of input that a decoder
  // of answers reports; "invalid JSON at ..." as above for any other body
  // that is not one JSON value; a refusal of a body of 4 GiB or more.
  static errors::Result<JSONDocument> parse(std::string_view body);
  // The same, read into this document: its storage is kept from one body to
  // the next, so that the pages of a listing, read one after another into one
  // document, cost no allocations once the largest has been read. After a
  // failure the document holds null.
  errors::Error reparse(std::string_view body);
  // The same for a body the document may keep, so that it is not copied:
  // most of a listing's time goes to reading its pages. A body with room for
  // 16 more bytes is not moved either.
  errors::Error reparseOwned(std::string&& body);

  JSONValue root() const { return JSONValue(*this, 0); }

 private:
  friend class JSONValue;
  friend class documentParser;

  // NULs after the text, so that the scans stop at its end, and so that
  // the reader's steps, none of which takes a NUL, need no bound checks.
  static constexpr std::size_t kPadding = 16;

  struct Node {
    std::uint32_t offset = 0;  // of the text in text_, or in decoded_ when decoded
    std::uint32_t length = 0;  // of the text; 1 for true
    std::uint32_t end = 0;     // the index after this value and everything inside it
    JSONValue::Kind kind = JSONValue::Kind::Null;
    bool integer = false;      // a number without fraction or exponent
    bool decoded = false;      // a string written with escapes
  };

  // Offsets and lengths are 32 bits wide.
  static bool viewable(std::size_t size) { return size < std::numeric_limits<std::uint32_t>::max() - kPadding; }
  // Empties the document down to null, keeping its storage.
  void clear();
  // The reparses without the clear() of a failure.
  errors::Error read(std::string_view body);
  errors::Error take(std::string&& body);
  // Reads text_, which holds the body and the padding.
  errors::Error readText();

  std::string_view textOf(const Node& node) const {
    return std::string_view((node.decoded ? decoded_.data() : text_.data()) + node.offset, node.length);
  }

  std::string text_;
  std::string decoded_;  // the strings written with escapes, one after another
  std::vector<Node> nodes_;
  bool capitalKeys_ = false;  // some key has an ASCII capital letter
};

// Why a text is refused, where the words are wanted without a document: the
// document's refusal, and for an empty or blank text "invalid JSON at line L,
// column C: empty text" with the place of its end; empty for a text that
// reads as one JSON value.
std::string whyRefused(std::string_view text);

inline JSONValue::Kind JSONValue::kind() const { return doc_->nodes_[index_].kind; }
inline std::uint32_t JSONValue::end() const { return doc_->nodes_[index_].end; }
inline std::string_view JSONValue::text() const { return doc_->textOf(doc_->nodes_[index_]); }
inline bool JSONValue::keysHaveCapitals() const { return doc_->capitalKeys_; }

template <class F>
void JSONValue::forEachElement(F&& f) const {
  if (kind() != Kind::Array) return;
  for (std::uint32_t i = index_ + 1, last = end(); i < last; i = doc_->nodes_[i].end) f(JSONValue(*doc_, i));
}

// Inlined where it is called: a record's pass over its members is most of
// the work of decoding it, and the caller's state stays in registers.
template <class F>
[[gnu::always_inline]] inline void JSONValue::forEachMember(F&& f) const {
  if (kind() != Kind::Object) return;
  for (std::uint32_t i = index_ + 1, last = end(); i < last; i = doc_->nodes_[i + 1].end) {
    f(JSONValue(*doc_, i).text(), JSONValue(*doc_, i + 1));
  }
}

}  // namespace zv::json
