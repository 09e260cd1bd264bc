/*
 * Appends JSON text straight to a string, with no tree of values in between. Strings pass through
 * appendJSONString, which copies and escapes in one pass and repairs broken UTF-8 only when that
 * pass fails. ObjectWriter and ArrayWriter put out their opening bracket when constructed, then a
 * comma and line break ahead of members as needed, and the closing bracket at close() or finish().
 * A nested writer appends to its parent's string, so it must be closed before the parent is
 * written to again.
 */
#include "lib/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "lib/json/jsondoc.h"
#include "lib/text/text.h"

namespace zv::json {

namespace {

// The ASCII bytes written as they are: all but the control characters, the
// quote and the backslash, and where markup is escaped "<", ">" and "&".
template <Markup markup>
constexpr std::array<bool, 256> kPlain = [] {
  // Bytes from 0x80 up stay false, which sends them to the UTF-8 check in appendString.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  plain['"'] = plain['\\'] = false;
  if (markup == Markup::Escaped) plain['<'] = plain['>'] = plain['&'] = false;
  return plain;
}();

// A string with its UTF-8 kept and its control characters escaped,
// with markup escaped or kept. False, with nothing written, for text that
// is not UTF-8.
template <Markup markup>
bool appendString(std::string& out, std::string_view text) {
  const auto& plain = kPlain<markup>;
  const std::size_t start = out.size();
  out.reserve(start + text.size() + 2);
  out += '"';
  // Bytes from run to i are accepted but not yet copied. For a"b the quote at 1 flushes a, appends
  // the escape and sets run to 2; the b is copied after the loop.
  std::size_t run = 0;  // start of the bytes copied as they are
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain[c]) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    std::string_view escape;
    char code[8];
    if (c >= 0x80) {
      length = text::utf8SequenceLength(text, i);
      if (length == 0) {
        // Drops the opening quote and all that was appended since, so that the caller can start
        // again with repaired text.
        out.resize(start);
        return false;
      }
      // Where separators are escaped, so is a C1 control (U+0080..U+009F),
      // which a terminal may read as CSI or another control.
      const auto second = static_cast<unsigned char>(text[i + 1]);
      if (markup == Markup::Escaped && length == 2 && c == 0xC2 && second <= 0x9F) {
        std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(second));
        escape = code;
      } else {
        const bool separator = length == 3 && c == 0xE2 && second == 0x80 &&
                               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                                static_cast<unsigned char>(text[i + 2]) == 0xA9);
        if (markup == Markup::Kept || !separator) {
          // The character joins the pending run, since run is not moved.
          i += length;
          continue;
        }
        escape = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      }
    } else {
      switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default:
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
          escape = code;
          break;
      }
    }
    out.append(text.data() + run, i - run);
    out += escape;
    i += length;
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return true;
}

// appendString for text that is not UTF-8: each broken character, as far as
// it reads as one, becomes U+FFFD.
template <Markup markup>
void appendRepaired(std::string& out, std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      repaired += text[i++];
      continue;
    }
    if (const std::size_t length = text::utf8SequenceLength(text, i)) {
      repaired.append(text, i, length);
      i += length;
      continue;
    }
    // These three bytes are U+FFFD in UTF-8. The step after them must be at least one byte, or the
    // loop would not end.
    repaired += "\xEF\xBF\xBD";
    i += text::utf8BrokenLength(text, i);
  }
  // The result needs no check: repaired holds only ASCII, whole sequences and U+FFFD.
  appendString<markup>(out, repaired);
}

template <class Integer>
void appendDecimal(std::string& out, Integer value) {
  // The longest 64-bit values take 20 characters, sign included, so to_chars has room for any of
  // them.
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text, Markup markup) {
  if (markup == Markup::Escaped) {
    if (!appendString<Markup::Escaped>(out, text)) appendRepaired<Markup::Escaped>(out, text);
  } else {
    if (!appendString<Markup::Kept>(out, text)) appendRepaired<Markup::Kept>(out, text);
  }
}

void appendInteger(std::string& out, std::int64_t value) { appendDecimal(out, value); }
void appendUnsigned(std::string& out, std::uint64_t value) { appendDecimal(out, value); }

void appendDouble(std::string& out, double value) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest digits, then laid out: plain decimals while the point falls
  // within fifteen digits of the first (or four zeros after it), else an
  // exponent of at least two digits.
  char buf[32];
  // Scientific form gives digits and exponent separately, whatever the size: 1200 comes as
  // 1.2e+03, so digits is 12, k is 2 and n is 4.
  const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, written.ptr - buf);
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  digits += text[0];
  // With a single digit there is no point and e is 1, as in 5e+00; otherwise the digits after the
  // point start at 2.
  if (e > 1) digits.append(text.substr(2, e - 2));
  int exponent = 0;
  // from_chars takes a minus but not a plus, so a plus is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // digits before the point
  if (k <= n && n <= 15) {
    // A whole number: 12 with n of 4 gets two zeros and becomes 1200.0. The .0 keeps it a float
    // for a reader that takes bare digits as an integer.
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 15) {
    // The point falls inside the digits: 125 with n of 2 gives 12.5.
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-4 < n && n <= 0) {
    // 0.00125 has digits 125 and n of -2, so two zeros go between the point and the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    // Too large or small for plain decimals: 1e15 has n of 16 and gives 1e+15, 0.00001 has n of -4
    // and gives 1e-05.
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    const int shown = n - 1;
    out += shown < 0 ? "e-" : "e+";
    const int magnitude = shown < 0 ? -shown : shown;
    if (magnitude < 10) out += '0';
    appendDecimal(out, magnitude);
  }
}

void appendNumberAsRead(std::string& out, const JSONValue& number) {
  std::uint64_t u;
  std::int64_t i;
  // Unsigned comes first to cover the integers above the signed range; negative ones fall to
  // toInt64. Fractions, exponents and integers beyond 64 bits end as doubles, so 1.0 stays 1.0.
  if (number.toUint64(u)) {
    appendUnsigned(out, u);
  } else if (number.toInt64(i)) {
    appendInteger(out, i);
  } else {
    appendDouble(out, number.toDouble());
  }
}

void appendNewline(std::string& out, int indent, int level) {
  // A negative indent means compact output; zero still breaks lines, without spaces.
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

std::string encodeStringFields(std::span<const StringField> fields, bool indent) {
  std::string out;
  appendStringFields(out, fields, indent);
  return out;
}

void appendStringFields(std::string& out, std::span<const StringField> fields, bool indent) {
  if (fields.empty()) {
    out += "{}";
    return;
  }
  // Room for the fields as they are, sized once: most texts of a listing
  // need no escape.
  std::size_t bytes = 1 + fields.size() * 6;
  // Six bytes a field are four quotes, a colon and a comma; the last field's unused comma and the
  // extra 1 pay for the braces. Compact a and b give 9 bytes. Indentation and escapes may grow the
  // string further.
  for (const auto& [key, value] : fields) bytes += key.size() + value.size();
  out.reserve(out.size() + bytes);
  const int width = indent ? 2 : -1;
  out += '{';
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out += ',';
    first = false;
    appendNewline(out, width, 1);
    appendJSONString(out, key);
    out += keySeparator(width);
    appendJSONString(out, value);
  }
  appendNewline(out, width, 0);
  out += '}';
}

// out_ refers to the writer's own string, the one finish() hands over.
ObjectWriter::ObjectWriter(int indent, int depth) : out_(own_), indent_(indent), depth_(depth) { out_ += '{'; }

ObjectWriter::ObjectWriter(std::string& out, int indent, int depth) : out_(out), indent_(indent), depth_(depth) {
  out_ += '{';
}

ObjectWriter::ObjectWriter(Markup markup) : out_(own_), indent_(-1), depth_(0), markup_(markup) { out_ += '{'; }

ObjectWriter::ObjectWriter(std::string& out, int indent, int depth, Markup markup)
    : out_(out), indent_(indent), depth_(depth), markup_(markup) {
  out_ += '{';
}

// Leaves the text waiting for a value, so exactly one must follow. empty_ also tells close()
// whether the bracket needs a line of its own.
void ObjectWriter::key(std::string_view name) {
  if (!empty_) out_ += ',';
  empty_ = false;
  appendNewline(out_, indent_, depth_ + 1);
  appendJSONString(out_, name, markup_);
  out_ += keySeparator(indent_);
}

ObjectWriter& ObjectWriter::text(std::string_view name, std::string_view value) {
  key(name);
  appendJSONString(out_, value, markup_);
  return *this;
}

ObjectWriter& ObjectWriter::boolean(std::string_view name, bool value) {
  key(name);
  out_ += value ? "true" : "false";
  return *this;
}

// The literal is copied as given, so it must already be a valid JSON number.
ObjectWriter& ObjectWriter::number(std::string_view name, std::string_view literal) {
  key(name);
  out_ += literal;
  return *this;
}

ObjectWriter& ObjectWriter::integer(std::string_view name, std::int64_t value) {
  key(name);
  appendInteger(out_, value);
  return *this;
}

ObjectWriter& ObjectWriter::floating(std::string_view name, double value) {
  key(name);
  appendDouble(out_, value);
  return *this;
}

ObjectWriter& ObjectWriter::null(std::string_view name) {
  key(name);
  out_ += "null";
  return *this;
}

ObjectWriter& ObjectWriter::texts(std::string_view name, std::span<const std::string> values) {
  auto list = array(name);
  for (const auto& value : values) list.text(value);
  list.close();
  return *this;
}

// The text must be one complete JSON value; line breaks inside it are not indented to this depth.
ObjectWriter& ObjectWriter::json(std::string_view name, std::string_view text) {
  key(name);
  out_ += text;
  return *this;
}

// The child's depth is that of its key, so its closing brace lines up with it: at indent 2 under
// the root, members get 4 spaces and the brace 2.
ObjectWriter ObjectWriter::object(std::string_view name) {
  key(name);
  return ObjectWriter(out_, indent_, depth_ + 1, markup_);
}

ArrayWriter ObjectWriter::array(std::string_view name) {
  key(name);
  return ArrayWriter(out_, indent_, depth_ + 1, markup_);
}

// An object without members closes on the same line, as {}.
void ObjectWriter::close() {
  if (!empty_) appendNewline(out_, indent_, depth_);
  out_ += '}';
}

// Moves the text out, so the writer is spent. For a writer over a caller's string the text is
// there, not in the result.
std::string ObjectWriter::finish() {
  close();
  return std::move(own_);
}

ArrayWriter::ArrayWriter(std::string& out, int indent, int depth, Markup markup)
    : out_(out), indent_(indent), depth_(depth), markup_(markup) {
  out_ += '[';
}

// Must come before each element's value, as key() does for members.
void ArrayWriter::element() {
  if (!empty_) out_ += ',';
  empty_ = false;
  appendNewline(out_, indent_, depth_ + 1);
}

ArrayWriter& ArrayWriter::text(std::string_view value) {
  element();
  appendJSONString(out_, value, markup_);
  return *this;
}

ArrayWriter& ArrayWriter::integer(std::int64_t value) {
  element();
  appendInteger(out_, value);
  return *this;
}

ArrayWriter& ArrayWriter::json(std::string_view text) {
  element();
  out_ += text;
  return *this;
}

ObjectWriter ArrayWriter::object() {
  element();
  return ObjectWriter(out_, indent_, depth_ + 1, markup_);
}

ArrayWriter ArrayWriter::array() {
  element();
  return ArrayWriter(out_, indent_, depth_ + 1, markup_);
}

void ArrayWriter::close() {
  if (!empty_) appendNewline(out_, indent_, depth_);
  out_ += ']';
}

}  // namespace zv::json
