// The document reader: RFC 8259 JSON with the program's own rules, which
// jsondoc.h lists (a byte order mark skipped, a NUL outside a string ending
// the text, the nesting bound, numbers beyond a double refused, a key written
// twice meaning its last value). A refusal records only its place and its
// reason; the words, with the line and the column, are made afterwards.
#include "lib/json/jsondoc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace zv::json {

namespace {

using Kind = JSONValue::Kind;

// Why the reader stopped; the words are in reasonText.
enum class Reason : std::uint8_t {
  EndOfText,
  EmptyText,
  Value,
  Literal,
  Digit,
  BeyondDouble,
  KeyOrClose,
  KeyAfterComma,
  Colon,
  ObjectMember,
  ArrayElement,
  ControlCharacter,
  Utf8,
  Escape,
  TooDeep,
  TextAfterValue,
};

std::string reasonText(Reason reason) {
  switch (reason) {
    case Reason::EndOfText: return "unexpected end of text";
    case Reason::EmptyText: return "empty text";
    case Reason::Value: return "expected a value";
    case Reason::Literal: return "invalid literal";
    case Reason::Digit: return "expected a digit in a number";
    case Reason::BeyondDouble: return "number beyond the range of a double";
    case Reason::KeyOrClose: return "expected a key or '}'";
    case Reason::KeyAfterComma: return "expected a key after ','";
    case Reason::Colon: return "expected ':' after a key";
    case Reason::ObjectMember: return "expected ',' or '}' after an object member";
    case Reason::ArrayElement: return "expected ',' or ']' after an array element";
    case Reason::ControlCharacter: return "control character in a string";
    case Reason::Utf8: return "invalid UTF-8 in a string";
    case Reason::Escape: return "invalid escape in a string";
    case Reason::TooDeep: return nesting::tooDeepText();
    case Reason::TextAfterValue: return "text after the value";
  }
  return "invalid text";
}

// "invalid JSON at line L, column C: <reason>" for a refusal at byte `at` of
// text. A failure at a NUL outside a string, the padding after the text
// included, is the text's end.
errors::Error refusalAt(std::string_view text, std::size_t at, Reason reason) {
  const bool inString = reason == Reason::ControlCharacter || reason == Reason::Utf8 || reason == Reason::Escape;
  if (at >= text.size() || (!inString && reason != Reason::BeyondDouble && text[at] == '\0')) {
    if (reason != Reason::EmptyText) reason = Reason::EndOfText;
    at = std::min(at, text.size());
  }
  const std::string_view before = text.substr(0, at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lastNewline = before.rfind('\n');
  const std::size_t lineStart = lastNewline == std::string_view::npos ? 0 : lastNewline + 1;
  return errors::New("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1) +
                     ": " + reasonText(reason));
}

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

// The first byte from `at` that cannot be skipped within a string: a quote,
// a backslash, a control character or the lead of a multi-byte character.
// The document's text is padded with NULs, which stop the scan, so the
// result is at most the text's size, whatever `at` up to that size. For a
// key (Key), `capitals` gains a bit when a skipped byte is an ASCII capital.
template <bool Key>
[[gnu::always_inline]] inline std::size_t skipPlainBytes(const char* s, std::size_t at, unsigned& capitals) {
  for (;; ++at) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return at;
    if constexpr (Key) capitals |= isCapital(static_cast<char>(c)) ? 1u : 0u;
  }
}

using text::hexValue;
using text::isDigit;

}  // namespace

// Fills a document from its text. Containers are kept open on a stack of
// their own rather than by recursion, so that no nesting depth can exhaust
// the thread's stack. The nodes are written through a cursor held in the
// reading loop, where it stays in registers: a node written through the
// document's vector would make every step reload the vector's ends.
class documentParser {
 public:
  using Node = JSONDocument::Node;

  explicit documentParser(JSONDocument& doc)
      : doc_(doc), s_(doc.text_.data()), n_(doc.text_.size() - JSONDocument::kPadding) {}

  // Where and why parse() failed.
  std::size_t failedAt() const { return failedAt_; }
  Reason reason() const { return reason_; }

  bool parse() {
    const char* const s = s_;
    const std::size_t n = n_;
    // The text ends in NULs, which no step takes for its own: a step reads
    // the byte at its position, up to the text's size, without a bound check.
    std::size_t pos = std::memcmp(s, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // The vector keeps the size of the largest document read so far: the
    // nodes past this one's are never reached, and are not made again for
    // each page. Room for a value in every 8 bytes, as a listing's pages
    // need; more is made when a body needs it.
    auto& vector = doc_.nodes_;
    if (const std::size_t want = n / 8 + 16; vector.size() < want) resize(want);
    Node* nodes = vector.data();
    std::uint32_t count = 0;
    std::uint32_t room = static_cast<std::uint32_t>(vector.size());
    // A slot for the next node.
    const auto slot = [&]() __attribute__((always_inline)) -> Node& {
      if (count == room) [[unlikely]] {
        nodes = grow();
        room = static_cast<std::uint32_t>(doc_.nodes_.size());
      }
      return nodes[count];
    };
    unsigned capitals = 0;  // not 0 when some key has an ASCII capital
    // The open containers, each as its index twice over, plus one for an object.
    std::uint32_t open[nesting::kMaxDepth];
    std::size_t depth = 0;
    bool inObject = false;
    // A key and its colon at pos; the value follows. `missing` says what a
    // key's absence is.
    const auto member = [&](Reason missing) __attribute__((always_inline)) -> bool {
      pos = skipBlanks(s, pos);
      if (s[pos] != '"') return fail(pos, missing);
      Node& key = slot();
      const std::size_t start = pos + 1;
      const std::size_t stop = skipPlainBytes<true>(s, start, capitals);
      if (s[stop] == '"') [[likely]] {
        key = Node{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(stop - start), count + 1, Kind::String,
                   false, false};
        pos = stop + 1;
      } else {
        pos = escapedString(start, stop, key, count);
        if (pos == 0) return false;
        const std::string_view text = doc_.textOf(key);
        if (std::any_of(text.begin(), text.end(), isCapital)) capitals |= 1;
      }
      ++count;
      pos = skipBlanks(s, pos);
      if (s[pos] != ':') return fail(pos, Reason::Colon);
      ++pos;
      return true;
    };
    for (;;) {
      // A value is due.
      pos = skipBlanks(s, pos);
      const char c = s[pos];
      Node& value = slot();
      if (c == '"') {
        const std::size_t start = pos + 1;
        unsigned ignored = 0;
        const std::size_t stop = skipPlainBytes<false>(s, start, ignored);
        if (s[stop] == '"') [[likely]] {
          value = Node{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(stop - start), count + 1,
                       Kind::String, false, false};
          pos = stop + 1;
        } else {
          pos = escapedString(start, stop, value, count);
          if (pos == 0) return false;
        }
        ++count;
      } else if (c == '{' || c == '[') {
        if (depth >= nesting::kMaxDepth) return fail(pos, Reason::TooDeep);
        const std::uint32_t index = count++;
        value = Node{static_cast<std::uint32_t>(pos), 0, index + 1, c == '{' ? Kind::Object : Kind::Array, false, false};
        pos = skipBlanks(s, pos + 1);
        if (s[pos] == (c == '{' ? '}' : ']')) {
          ++pos;
        } else {
          open[depth++] = index * 2 + (c == '{');
          inObject = c == '{';
          if (inObject && !member(Reason::KeyOrClose)) return false;
          continue;
        }
      } else {
        pos = scalar(pos, value, count);
        if (pos == 0) return false;
        ++count;
      }
      // After a value: close what ends here, up to the next value due.
      for (;;) {
        pos = skipBlanks(s, pos);
        if (depth == 0) {
          doc_.capitalKeys_ = capitals != 0;
          // A NUL ends the text, as the padding does.
          return s[pos] == '\0' || fail(pos, Reason::TextAfterValue);
        }
        const char next = s[pos++];
        if (next == ',') {
          if (inObject && !member(Reason::KeyAfterComma)) return false;
          break;
        }
        if (next != (inObject ? '}' : ']')) return fail(pos - 1, inObject ? Reason::ObjectMember : Reason::ArrayElement);
        nodes[open[--depth] / 2].end = count;
        inObject = depth != 0 && (open[depth - 1] & 1) != 0;
      }
    }
  }

 private:
  // Records a refusal; false, and 0 as a position.
  [[gnu::cold, gnu::noinline]] bool fail(std::size_t at, Reason reason) {
    failedAt_ = at;
    reason_ = reason;
    return false;
  }

  [[gnu::noinline]] Node* grow() {
    resize(doc_.nodes_.size() * 2);
    return doc_.nodes_.data();
  }

  // Room for this many nodes.
  void resize(std::size_t nodes) { doc_.nodes_.resize(nodes); }

  [[gnu::always_inline]] static std::size_t skipBlanks(const char* s, std::size_t pos) {
    // Most values and separators follow one another at once. The padding
    // after the text is below the blank, and no blank either.
    if (static_cast<unsigned char>(s[pos]) > ' ') [[likely]] return pos;
    while (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t') ++pos;
    return pos;
  }

  // The literal or number at pos into node (the index-th), and the position
  // after it; 0 when there is none.
  std::size_t scalar(std::size_t pos, Node& node, std::uint32_t index) {
    switch (s_[pos]) {
      case 't':
        return literal(pos, "true", Kind::Boolean, 1, node, index);
      case 'f':
        return literal(pos, "false", Kind::Boolean, 0, node, index);
      case 'n':
        return literal(pos, "null", Kind::Null, 0, node, index);
      default:
        return number(pos, node, index);
    }
  }

  std::size_t literal(std::size_t pos, std::string_view word, Kind kind, std::uint32_t value, Node& node,
                      std::uint32_t index) {
    // The padding is longer than any word.
    if (std::memcmp(s_ + pos, word.data(), word.size()) != 0) [[unlikely]] {
      std::size_t at = pos;
      while (s_[at] == word[at - pos]) ++at;
      return fail(at, Reason::Literal);
    }
    node = Node{static_cast<std::uint32_t>(pos), value, index + 1, kind, false, false};
    return pos + word.size();
  }

  std::size_t number(std::size_t pos, Node& node, std::uint32_t index) {
    const char* const s = s_;
    const std::size_t start = pos;
    if (s[pos] == '-') ++pos;
    if (!isDigit(s[pos])) return fail(pos, pos == start ? Reason::Value : Reason::Digit);
    if (s[pos] == '0') {
      ++pos;
    } else {
      while (isDigit(s[pos])) ++pos;
    }
    bool integer = true;
    if (s[pos] == '.') {
      integer = false;
      ++pos;
      if (!isDigit(s[pos])) return fail(pos, Reason::Digit);
      while (isDigit(s[pos])) ++pos;
    }
    if (s[pos] == 'e' || s[pos] == 'E') {
      integer = false;
      ++pos;
      if (s[pos] == '+' || s[pos] == '-') ++pos;
      if (!isDigit(s[pos])) return fail(pos, Reason::Digit);
      while (isDigit(s[pos])) ++pos;
    }
    node = Node{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pos - start), index + 1, Kind::Number,
                integer, false};
    // Up to 18 digits fit in 64 bits. A number whose value is beyond a
    // double's range is refused: no reader of it could hold it.
    if (integer && pos - start <= 18) return pos;
    JSONValue value(doc_, index);
    std::int64_t i;
    std::uint64_t u;
    if (integer && (value.toInt64(i) || value.toUint64(u))) return pos;
    return std::isfinite(value.toDouble()) ? pos : fail(start, Reason::BeyondDouble);
  }

  // The rest of the string that begins at start, from pos, a byte that is no
  // plain one: escapes, multi-byte characters, the closing quote; into node
  // (the index-th), and the position after the string, 0 when it is none.
  // Once an escape is met the text is written to the document's decoded
  // texts, and the body stays as it came.
  std::size_t escapedString(std::size_t start, std::size_t pos, Node& node, std::uint32_t index) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s_);
    std::string& out = doc_.decoded_;
    std::size_t first = 0;  // where the string begins in out, once an escape was met
    bool escaped = false;
    unsigned ignored = 0;
    for (;;) {
      if (pos >= n_) return fail(pos, Reason::EndOfText);
      const unsigned char c = bytes[pos];
      if (c == '"') break;
      if (c >= 0x80) {
        const std::size_t length = text::utf8SequenceLength(std::string_view(s_, n_), pos);
        if (length == 0) return fail(pos, Reason::Utf8);
        if (escaped) out.append(s_ + pos, length);
        pos += length;
      } else {
        if (c != '\\') return fail(pos, Reason::ControlCharacter);
        if (!escaped) {
          escaped = true;
          first = out.size();
          out.append(s_ + start, pos - start);
        }
        const std::size_t backslash = pos;
        pos = escape(pos, out);
        if (pos == 0) return fail(backslash, Reason::Escape);
      }
      const std::size_t run = pos;
      pos = skipPlainBytes<false>(s_, pos, ignored);
      if (escaped && pos > run) out.append(s_ + run, pos - run);
    }
    // The decoded texts are no longer than the text they come from, which
    // 32-bit offsets can view.
    if (escaped) {
      node = Node{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(out.size() - first), index + 1,
                  Kind::String, false, true};
    } else {
      node = Node{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pos - start), index + 1, Kind::String,
                  false, false};
    }
    return pos + 1;
  }

  // The escape at pos (its backslash), appended to out; the position after
  // it, 0 when it is none.
  std::size_t escape(std::size_t pos, std::string& out) {
    if (n_ - pos < 2) return 0;
    const char kind = s_[pos + 1];
    pos += 2;
    char plain;
    switch (kind) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        std::uint32_t code;
        if (!hex4(pos, code)) return 0;
        if (code >= 0xDC00 && code <= 0xDFFF) return 0;
        if (code >= 0xD800 && code <= 0xDBFF) {
          std::uint32_t low;
          if (n_ - pos < 2 || s_[pos] != '\\' || s_[pos + 1] != 'u') return 0;
          pos += 2;
          if (!hex4(pos, low) || low < 0xDC00 || low > 0xDFFF) return 0;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        char encoded[4];
        out.append(encoded, text::encodeUtf8(code, encoded));
        return pos;
      }
      default:
        return 0;
    }
    out += plain;
    return pos;
  }

  bool hex4(std::size_t& pos, std::uint32_t& code) const {
    if (n_ - pos < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(s_[pos + i]);
      if (digit < 0) return false;
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    pos += 4;
    return true;
  }

  JSONDocument& doc_;
  const char* s_;
  std::size_t n_;
  std::size_t failedAt_ = 0;
  Reason reason_ = Reason::EndOfText;
};

errors::Result<JSONDocument> JSONDocument::parse(std::string_view body) {
  JSONDocument doc;
  if (errors::Error err = doc.reparse(body)) return err;
  return doc;
}

void JSONDocument::clear() {
  text_.clear();
  decoded_.clear();
  nodes_.assign(1, Node{});
  capitalKeys_ = false;
}

errors::Error JSONDocument::reparse(std::string_view body) {
  errors::Error err = read(body);
  if (err) clear();
  return err;
}

errors::Error JSONDocument::reparseOwned(std::string&& body) {
  errors::Error err = take(std::move(body));
  if (err) clear();
  return err;
}

namespace {

bool blank(std::string_view body) { return body.find_first_not_of(" \t\r\n") == std::string_view::npos; }

errors::Error tooLarge() { return errors::New("JSON text too large to be read (4 GiB or more)"); }

}  // namespace

errors::Error JSONDocument::read(std::string_view body) {
  if (blank(body)) return errors::New("EOF");
  if (!viewable(body.size())) return tooLarge();
  text_.reserve(body.size() + kPadding);
  text_.assign(body);
  text_.append(kPadding, '\0');
  return readText();
}

errors::Error JSONDocument::take(std::string&& body) {
  if (blank(body)) return errors::New("EOF");
  if (!viewable(body.size())) return tooLarge();
  text_ = std::move(body);
  text_.append(kPadding, '\0');
  return readText();
}

errors::Error JSONDocument::readText() {
  decoded_.clear();
  capitalKeys_ = false;
  documentParser parser(*this);
  if (parser.parse()) return nullptr;
  // The parser leaves the body as it came.
  return refusalAt(std::string_view(text_.data(), text_.size() - kPadding), parser.failedAt(), parser.reason());
}

std::string whyRefused(std::string_view text) {
  if (blank(text)) return errors::message(refusalAt(text, text.size(), Reason::EmptyText));
  JSONDocument doc;
  errors::Error err = doc.reparse(text);
  return err ? errors::message(err) : std::string();
}

std::optional<JSONValue> JSONValue::member(std::string_view key) const {
  std::uint32_t hint = 0;
  return member(key, hint);
}

std::optional<JSONValue> JSONValue::lastMember(std::string_view key) const {
  std::optional<JSONValue> found;
  forEachMember([&](std::string_view k, JSONValue value) {
    if (k == key) found = value;
  });
  return found;
}

std::optional<JSONValue> JSONValue::member(std::string_view key, std::uint32_t& hint) const {
  if (kind() != Kind::Object) return std::nullopt;
  const auto& nodes = doc_->nodes_;
  const std::uint32_t first = index_ + 1, last = end();
  const std::uint32_t start = hint > index_ && hint < last ? hint : first;
  // The first byte first: keys of a record often share their length.
  const auto exact = [&](std::uint32_t i) {
    if (nodes[i].length != key.size()) return false;
    const std::string_view written = doc_->textOf(nodes[i]);
    return key.empty() || (written.front() == key.front() && std::memcmp(written.data(), key.data(), key.size()) == 0);
  };
  // Of a key written twice the last value counts, so a search goes on to the
  // object's end: once the key is found, the rest costs a length comparison
  // a member, and a search for a key that is absent scanned it all anyway.
  const auto lastExact = [&](std::uint32_t from, std::uint32_t to) -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> found;
    for (std::uint32_t i = from; i < to; i = nodes[i + 1].end) {
      if (exact(i)) found = i;
    }
    return found;
  };
  std::optional<std::uint32_t> found = lastExact(start, last);
  if (!found) found = lastExact(first, start);
  if (found) {
    hint = nodes[*found + 1].end;
    return JSONValue(*doc_, *found + 1);
  }
  // Keys without capitals equal a key written without capitals only exactly.
  if (!doc_->capitalKeys_ && std::none_of(key.begin(), key.end(), isCapital)) {
    return std::nullopt;
  }
  for (std::uint32_t i = first; i < last; i = nodes[i + 1].end) {
    if (nodes[i].length == key.size() && text::equalFold(doc_->textOf(nodes[i]), key)) found = i;
  }
  if (found) return JSONValue(*doc_, *found + 1);
  return std::nullopt;
}

std::size_t JSONValue::size() const {
  std::size_t count = 0;
  if (isArray()) forEachElement([&count](JSONValue) { ++count; });
  if (isObject()) forEachMember([&count](std::string_view, JSONValue) { ++count; });
  return count;
}

const char* JSONValue::typeName() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

bool JSONValue::boolean() const { return kind() == Kind::Boolean && doc_->nodes_[index_].length != 0; }

bool JSONValue::toInt64(std::int64_t& out) const {
  if (kind() != Kind::Number || !doc_->nodes_[index_].integer) return false;
  const std::string_view t = text();
  std::int64_t v;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  out = v;
  return true;
}

bool JSONValue::toUint64(std::uint64_t& out) const {
  if (kind() != Kind::Number || !doc_->nodes_[index_].integer) return false;
  const std::string_view t = text();
  if (t.starts_with('-')) return false;
  std::uint64_t v;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  out = v;
  return true;
}

double JSONValue::toDouble() const {
  if (kind() != Kind::Number) return 0;
  const std::string_view t = text();
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc()) return v;
  // Out of range: an underflow is a tiny number or zero, an overflow
  // infinite, as strtod gives them.
  return std::strtod(std::string(t).c_str(), nullptr);
}

}  // namespace zv::json
