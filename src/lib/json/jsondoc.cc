#include "lib/json/jsondoc.h"

// The scans of strings and keys go 16 bytes at a time with SSE2 where the
// target has it; elsewhere (arm64, or ZV_JSON_PORTABLE, which the tests set
// to check this path on any machine) a byte at a time.
#if defined(__SSE2__) && !defined(ZV_JSON_PORTABLE)
#define ZV_JSON_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace zv::json {

namespace {

using Kind = JSONValue::Kind;

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

#if ZV_JSON_SSE2

// Every byte that cannot be skipped within a string: a quote, a backslash,
// a control character or the lead of a multi-byte character. The document's
// text is padded, so 16 bytes can always be read from any offset before its end.
// For a key (Key), `capital` is set when a skipped byte is an ASCII capital.
template <bool Key>
[[gnu::always_inline]] inline std::size_t skipPlainBytes(const char* s, std::size_t at, std::size_t size, bool& capital) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (at < size) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    // Signed: bytes of 0x80 and above count as below the space.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                      _mm_cmplt_epi8(chunk, space));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if constexpr (Key) {
      const __m128i capitals =
          _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(chunk, _mm_set1_epi8('Z' + 1)));
      // Only the bytes before the stop belong to the key.
      const unsigned skipped = mask != 0 ? (mask & -mask) - 1 : 0xFFFFu;
      capital = capital || (static_cast<unsigned>(_mm_movemask_epi8(capitals)) & skipped) != 0;
    }
    if (mask != 0) return std::min(size, at + __builtin_ctz(mask));
    at += 16;
  }
  return size;
}

#else

// As above, a byte at a time.
template <bool Key>
[[gnu::always_inline]] inline std::size_t skipPlainBytes(const char* s, std::size_t at, std::size_t size, bool& capital) {
  for (; at < size; ++at) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return at;
    if constexpr (Key) capital = capital || isCapital(static_cast<char>(c));
  }
  return size;
}

#endif

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Fills a document from its text. Containers are kept open on a stack of
// their own rather than by recursion, so that no nesting depth can exhaust
// the thread's stack.
class documentParser {
 public:
  explicit documentParser(JSONDocument& doc)
      : doc_(doc), s_(doc.text_.data()), n_(doc.text_.size() - JSONDocument::kPadding) {}

  // Set when parse() failed on a document nested past the bound.
  bool tooDeep() const { return tooDeep_; }

  bool parse() {
    std::size_t pos = n_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // The open containers, each as its index twice over, plus one for an object.
    std::vector<std::uint32_t> open;
    bool inObject = false;
    for (;;) {
      // A value is due.
      pos = skipBlanks(pos);
      if (pos >= n_) return false;
      const char c = s_[pos];
      if (c == '"') {
        if (!string<false>(pos)) return false;
      } else if (c == '{' || c == '[') {
        if (open.size() >= nesting::kMaxDepth) {
          tooDeep_ = true;
          return false;
        }
        const std::uint32_t index = size();
        doc_.nodes_.push_back({static_cast<std::uint32_t>(pos), 0, index + 1, c == '{' ? Kind::Object : Kind::Array, false});
        pos = skipBlanks(pos + 1);
        if (pos < n_ && s_[pos] == (c == '{' ? '}' : ']')) {
          ++pos;
        } else {
          open.push_back(index * 2 + (c == '{'));
          inObject = c == '{';
          if (inObject && !member(pos)) return false;
          continue;
        }
      } else {
        pos_ = pos;
        if (!scalar()) return false;
        pos = pos_;
      }
      // After a value: close what ends here, up to the next value due.
      for (;;) {
        pos = skipBlanks(pos);
        if (open.empty()) return pos == n_;
        if (pos >= n_) return false;
        const char next = s_[pos++];
        if (next == ',') {
          if (inObject && !member(pos)) return false;
          break;
        }
        if (next != (inObject ? '}' : ']')) return false;
        doc_.nodes_[open.back() / 2].end = size();
        open.pop_back();
        inObject = !open.empty() && (open.back() & 1) != 0;
      }
    }
  }

 private:
  std::uint32_t size() const { return static_cast<std::uint32_t>(doc_.nodes_.size()); }

  std::uint32_t push(Kind kind) {
    const std::uint32_t index = size();
    doc_.nodes_.push_back({static_cast<std::uint32_t>(pos_), 0, index + 1, kind, false});
    return index;
  }

  [[gnu::always_inline]] std::size_t skipBlanks(std::size_t pos) const {
    // Most values and separators follow one another at once; the padding
    // after the text is below the blank.
    if (static_cast<unsigned char>(s_[pos]) > ' ') [[likely]] return pos;
    while (pos < n_ && (s_[pos] == ' ' || s_[pos] == '\n' || s_[pos] == '\r' || s_[pos] == '\t')) ++pos;
    return pos;
  }

  // A key and its colon; the value follows.
  [[gnu::always_inline]] bool member(std::size_t& pos) {
    pos = skipBlanks(pos);
    if (pos >= n_ || s_[pos] != '"' || !string<true>(pos)) return false;
    pos = skipBlanks(pos);
    if (pos >= n_ || s_[pos] != ':') return false;
    ++pos;
    return true;
  }

  bool scalar() {
    switch (s_[pos_]) {
      case 't':
        return literal("true", Kind::Boolean, 1);
      case 'f':
        return literal("false", Kind::Boolean, 0);
      case 'n':
        return literal("null", Kind::Null, 0);
      default:
        return number();
    }
  }

  bool literal(std::string_view word, Kind kind, std::uint32_t value) {
    if (n_ - pos_ < word.size() || std::memcmp(s_ + pos_, word.data(), word.size()) != 0) return false;
    doc_.nodes_[push(kind)].length = value;
    pos_ += word.size();
    return true;
  }

  bool number() {
    const std::size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= n_ || !isDigit(s_[pos_])) return false;
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < n_ && isDigit(s_[pos_])) ++pos_;
    }
    bool integer = true;
    if (pos_ < n_ && s_[pos_] == '.') {
      integer = false;
      ++pos_;
      if (pos_ >= n_ || !isDigit(s_[pos_])) return false;
      while (pos_ < n_ && isDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < n_ && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      integer = false;
      ++pos_;
      if (pos_ < n_ && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= n_ || !isDigit(s_[pos_])) return false;
      while (pos_ < n_ && isDigit(s_[pos_])) ++pos_;
    }
    const std::uint32_t index = size();
    doc_.nodes_.push_back(
        {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pos_ - start), index + 1, Kind::Number, integer});
    // Up to 18 digits fit in 64 bits. nlohmann refuses a number whose value
    // is beyond a double's range.
    if (integer && pos_ - start <= 18) return true;
    JSONValue value(doc_, index);
    std::int64_t i;
    std::uint64_t u;
    if (integer && (value.toInt64(i) || value.toUint64(u))) return true;
    return std::isfinite(value.toDouble());
  }

  // The string at pos (its opening quote), decoded in place; a key's
  // capitals are noted for the document. Most strings of a listing are one
  // plain run up to their closing quote.
  template <bool Key>
  [[gnu::always_inline]] bool string(std::size_t& pos) {
    const std::size_t start = pos + 1;
    bool capital = false;
    const std::size_t stop = skipPlainBytes<Key>(s_, start, n_, capital);
    if (stop < n_ && s_[stop] == '"') [[likely]] {
      pushString(start, stop - start);
      if constexpr (Key) {
        if (capital) doc_.capitalKeys_ = true;
      }
      pos = stop + 1;
      return true;
    }
    pos_ = stop;
    if (!escapedString(start)) return false;
    pos = pos_;
    if constexpr (Key) {
      const std::string_view key = doc_.textOf(doc_.nodes_.back());
      doc_.capitalKeys_ = doc_.capitalKeys_ || std::any_of(key.begin(), key.end(), isCapital);
    }
    return true;
  }

  [[gnu::always_inline]] void pushString(std::size_t start, std::size_t length) {
    const std::uint32_t index = size();
    doc_.nodes_.push_back(
        {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), index + 1, Kind::String, false});
  }

  // The rest of the string from pos_, at a byte that is no plain one: escapes,
  // multi-byte characters, the closing quote. Once an escape is met the text
  // is written to the document's decoded texts, and the body stays as it came.
  bool escapedString(std::size_t start) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s_);
    std::string& out = doc_.decoded_;
    std::size_t first = 0;  // where the string begins in out, once an escape was met
    bool escaped = false;
    bool ignored = false;
    for (;;) {
      const std::size_t run = pos_;
      pos_ = skipPlainBytes<false>(s_, pos_, n_, ignored);
      if (escaped && pos_ > run) out.append(s_ + run, pos_ - run);
      if (pos_ >= n_) return false;
      const unsigned char c = bytes[pos_];
      if (c == '"') break;
      if (c >= 0x80) {
        const std::size_t length = text::utf8SequenceLength(std::string_view(s_, n_), pos_);
        if (length == 0) return false;
        if (escaped) out.append(s_ + pos_, length);
        pos_ += length;
        continue;
      }
      if (c != '\\') return false;  // a control character
      if (!escaped) {
        escaped = true;
        first = out.size();
        out.append(s_ + start, pos_ - start);
      }
      if (!escape(out)) return false;
    }
    if (escaped) {
      if (out.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
      const std::uint32_t index = size();
      doc_.nodes_.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(out.size() - first),
                             index + 1, Kind::String, false, true});
    } else {
      pushString(start, pos_ - start);
    }
    ++pos_;
    return true;
  }

  // The escape at pos_ (its backslash), appended to out.
  bool escape(std::string& out) {
    if (n_ - pos_ < 2) return false;
    const char kind = s_[pos_ + 1];
    pos_ += 2;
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
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          std::uint32_t low;
          if (n_ - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') return false;
          pos_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        char encoded[4];
        out.append(encoded, text::encodeUtf8(code, encoded));
        return true;
      }
      default:
        return false;
    }
    out += plain;
    return true;
  }

  bool hex4(std::uint32_t& code) {
    if (n_ - pos_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(s_[pos_ + i]);
      if (digit < 0) return false;
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    pos_ += 4;
    return true;
  }

  JSONDocument& doc_;
  const char* s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool tooDeep_ = false;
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

}  // namespace

errors::Error JSONDocument::read(std::string_view body) {
  if (blank(body)) return errors::New("EOF");
  if (!viewable(body.size())) return readRefused(body);
  text_.reserve(body.size() + kPadding);
  text_.assign(body);
  text_.append(kPadding, '\0');
  return readText();
}

errors::Error JSONDocument::take(std::string&& body) {
  if (blank(body)) return errors::New("EOF");
  if (!viewable(body.size())) return readRefused(body);
  text_ = std::move(body);
  text_.append(kPadding, '\0');
  return readText();
}

errors::Error JSONDocument::readText() {
  nodes_.clear();
  decoded_.clear();
  capitalKeys_ = false;
  // A value takes at least two bytes of a listing with its separator.
  nodes_.reserve(text_.size() / 8 + 1);
  documentParser parser(*this);
  if (parser.parse()) return nullptr;
  if (parser.tooDeep()) return errors::Wrap(nesting::tooDeep(), "parse error");
  // The parser leaves the body as it came.
  std::string body = std::move(text_);
  body.resize(body.size() - kPadding);
  return readRefused(body);
}

errors::Error JSONDocument::readRefused(std::string_view body) {
  if (auto err = nesting::checkJSONText(body)) return errors::Wrap(err, "parse error");
  // Refused (or too large for a view): the parser's own words for why.
  try {
    nlohmann::json parsed = nlohmann::json::parse(body);
    text_ = parsed.dump();
    text_.append(kPadding, '\0');
    nodes_.clear();
    decoded_.clear();
    capitalKeys_ = false;
    if (documentParser(*this).parse()) return nullptr;
  } catch (const nlohmann::json::exception& e) {
    return errors::New(e.what());
  }
  return errors::New("parse error: the answer is not a JSON document that can be read");
}

std::optional<JSONValue> JSONValue::member(std::string_view key) const {
  std::uint32_t hint = 0;
  return member(key, hint);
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
  for (std::uint32_t i = start; i < last; i = nodes[i + 1].end) {
    if (exact(i)) {
      hint = nodes[i + 1].end;
      return JSONValue(*doc_, i + 1);
    }
  }
  for (std::uint32_t i = first; i < start; i = nodes[i + 1].end) {
    if (exact(i)) {
      hint = nodes[i + 1].end;
      return JSONValue(*doc_, i + 1);
    }
  }
  // Keys without capitals equal a key written without capitals only exactly.
  if (!doc_->capitalKeys_ && std::none_of(key.begin(), key.end(), isCapital)) {
    return std::nullopt;
  }
  for (std::uint32_t i = first; i < last; i = nodes[i + 1].end) {
    if (nodes[i].length == key.size() && text::equalFold(doc_->textOf(nodes[i]), key)) {
      return JSONValue(*doc_, i + 1);
    }
  }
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

nlohmann::json JSONValue::scalarJSON() const {
  switch (kind()) {
    case Kind::Boolean:
      return boolean();
    case Kind::Number: {
      // As nlohmann reads numbers: unsigned when it can, then signed, then float.
      std::uint64_t u;
      std::int64_t i;
      if (toUint64(u)) return u;
      if (toInt64(i)) return i;
      return toDouble();
    }
    case Kind::String:
      return std::string(text());
    default:
      return nullptr;
  }
}

// Without recursion, as the reading: a child container is finished before
// its parent takes the next value, so a slot is never moved while filled.
nlohmann::json JSONValue::toJSON() const {
  struct Frame {
    nlohmann::json* target;
    std::uint32_t next, end;
    bool object;
  };
  std::vector<Frame> open;
  const auto place = [&open](JSONValue value, nlohmann::json& slot) {
    if (value.isArray() || value.isObject()) {
      slot = value.isArray() ? nlohmann::json::array() : nlohmann::json::object();
      open.push_back({&slot, value.index_ + 1, value.end(), value.isObject()});
    } else {
      slot = value.scalarJSON();
    }
  };
  nlohmann::json root;
  place(*this, root);
  const auto& nodes = doc_->nodes_;
  while (!open.empty()) {
    Frame& frame = open.back();
    const std::uint32_t i = frame.next;
    if (i >= frame.end) {
      open.pop_back();
    } else if (frame.object) {
      frame.next = nodes[i + 1].end;
      nlohmann::json& slot = (*frame.target)[std::string(JSONValue(*doc_, i).text())];
      place(JSONValue(*doc_, i + 1), slot);
    } else {
      frame.next = nodes[i].end;
      frame.target->push_back(nullptr);
      place(JSONValue(*doc_, i), frame.target->back());
    }
  }
  return root;
}

}  // namespace zv::json
