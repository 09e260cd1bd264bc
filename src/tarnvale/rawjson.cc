#include "tarnvale/rawjson.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "lib/json/writer.h"

namespace zv::tarnvale {

namespace {

using json::appendNewline;
using json::keySeparator;

// How a value is written besides its layout.
struct Form {
  bool sortKeys = false;
  // Numbers as the program writes a number it has read rather than as written.
  bool readBackNumbers = false;
};

// A number as nlohmann writes what it read: an integer that fits as written,
// except -0, any other number as its double (1e3 is 1000.0).
void appendReadBackNumber(std::string& out, JSONValue value) {
  std::uint64_t u;
  std::int64_t i;
  if (value.toUint64(u) || (value.toInt64(i) && value.text() != "-0")) {
    out += value.text();
  } else {
    out += value.toJSON().dump();
  }
}

// False, with the text left half written, for nesting beyond kMaxDepth.
bool appendValue(std::string& out, JSONValue value, int indent, int depth, Form form, int nesting) {
  switch (value.kind()) {
    case JSONValue::Kind::Null:
      out += "null";
      return true;
    case JSONValue::Kind::Boolean:
      out += value.boolean() ? "true" : "false";
      return true;
    case JSONValue::Kind::Number:
      if (form.readBackNumbers) {
        appendReadBackNumber(out, value);
      } else {
        out += value.text();
      }
      return true;
    case JSONValue::Kind::String:
      json::appendJSONString(out, value.text());
      return true;
    case JSONValue::Kind::Array: {
      if (nesting >= RawJSON::kMaxDepth) return false;
      if (value.size() == 0) {
        out += "[]";
        return true;
      }
      out += '[';
      bool first = true, ok = true;
      value.forEachElement([&](JSONValue element) {
        if (!ok) return;
        if (!first) out += ',';
        first = false;
        appendNewline(out, indent, depth + 1);
        ok = appendValue(out, element, indent, depth + 1, form, nesting + 1);
      });
      if (!ok) return false;
      appendNewline(out, indent, depth);
      out += ']';
      return true;
    }
    case JSONValue::Kind::Object: {
      if (nesting >= RawJSON::kMaxDepth) return false;
      if (value.size() == 0) {
        out += "{}";
        return true;
      }
      // Keys mostly arrive in order already: then they are written as they come.
      bool ordered = true;
      std::string_view previous;
      bool first = true;
      value.forEachMember([&](std::string_view key, JSONValue) {
        if (!first && !(previous < key)) ordered = false;
        previous = key;
        first = false;
      });
      if (!form.sortKeys || ordered) {
        out += '{';
        bool ok = true;
        first = true;
        value.forEachMember([&](std::string_view key, JSONValue member) {
          if (!ok) return;
          if (!first) out += ',';
          first = false;
          appendNewline(out, indent, depth + 1);
          json::appendJSONString(out, key);
          out += keySeparator(indent);
          ok = appendValue(out, member, indent, depth + 1, form, nesting + 1);
        });
        if (!ok) return false;
        appendNewline(out, indent, depth);
        out += '}';
        return true;
      }
      std::vector<std::pair<std::string_view, JSONValue>> members;
      members.reserve(value.size());
      value.forEachMember([&](std::string_view key, JSONValue member) { members.emplace_back(key, member); });
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      first = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Of a key written twice the last value counts; a stable sort keeps it last.
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        if (!first) out += ',';
        first = false;
        appendNewline(out, indent, depth + 1);
        json::appendJSONString(out, members[i].first);
        out += keySeparator(indent);
        if (!appendValue(out, members[i].second, indent, depth + 1, form, nesting + 1)) return false;
      }
      appendNewline(out, indent, depth);
      out += '}';
      return true;
    }
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

errors::Result<std::string> compactText(JSONValue value, Form form) {
  std::string out;
  // Room for a record's usual free-form value at once rather than growing it
  // a few bytes at a time.
  if (value.isObject() || value.isArray()) out.reserve(128);
  if (!appendValue(out, value, -1, 0, form, 0)) return nesting::tooDeep();
  return out;
}

}  // namespace

errors::Result<RawJSON> RawJSON::of(JSONValue value) {
  auto text = compactText(value, {.sortKeys = true});
  if (!text) return text.error();
  return RawJSON(std::move(*text));
}

errors::Result<RawJSON> RawJSON::readBack(JSONValue value) {
  auto text = compactText(value, {.sortKeys = true, .readBackNumbers = true});
  if (!text) return text.error();
  return RawJSON(std::move(*text));
}

namespace {

// The bytes of a text that appendJSONString writes as they are: all but
// the control characters, the quote, the backslash, "<", ">" and "&", and
// the lead byte of U+2028 and U+2029, looked at on its own.
constexpr std::array<bool, 256> kWrittenAsIs = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x100; ++c) plain[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&', '\xE2'}) plain[c] = false;
  return plain;
}();

// Matches the written text of values against the text appendValue makes of
// them in the read-back form, compact, moving at past what matched. Only
// the common cases match (keys in strictly ascending order, integers that
// fit, no escapes but of the quote and the backslash); others fall back to
// writing the value anew.
class writtenMatcher {
 public:
  explicit writtenMatcher(std::string_view written) : s_(written) {}

  std::size_t at() const { return at_; }

  bool value(JSONValue value, int nesting) {
    switch (value.kind()) {
      case JSONValue::Kind::Null:
        return literal("null");
      case JSONValue::Kind::Boolean:
        return literal(value.boolean() ? "true" : "false");
      case JSONValue::Kind::Number:
        return number(value);
      case JSONValue::Kind::String:
        return string(value.text());
      case JSONValue::Kind::Array: {
        if (nesting >= RawJSON::kMaxDepth || !byte('[')) return false;
        bool ok = true, first = true;
        value.forEachElement([&](JSONValue element) {
          ok = ok && (first || byte(',')) && this->value(element, nesting + 1);
          first = false;
        });
        return ok && byte(']');
      }
      case JSONValue::Kind::Object: {
        if (nesting >= RawJSON::kMaxDepth || !byte('{')) return false;
        bool ok = true, first = true;
        std::string_view previous;
        value.forEachMember([&](std::string_view key, JSONValue member) {
          // Keys out of order or written twice are sorted when written anew.
          ok = ok && (first || (previous < key && byte(','))) && string(key) && byte(':') &&
               this->value(member, nesting + 1);
          previous = key;
          first = false;
        });
        return ok && byte('}');
      }
    }
    return false;
  }

 private:
  bool byte(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool literal(std::string_view text) {
    if (s_.substr(at_, text.size()) != text) return false;
    at_ += text.size();
    return true;
  }

  // An integer that fits is written as it is, but for -0.
  bool number(JSONValue value) {
    const std::string_view text = value.text();
    if (text == "-0") return false;
    for (const char c : text) {
      if (c == '.' || c == 'e' || c == 'E') return false;
    }
    std::uint64_t u;
    std::int64_t i;
    // Up to 18 digits always fit.
    if (text.size() > 18 && !value.toUint64(u) && !value.toInt64(i)) return false;
    return literal(text);
  }

  bool string(std::string_view text) {
    if (!byte('"')) return false;
    const char* written = s_.data() + at_;
    const std::size_t room = s_.size() - at_;
    std::size_t w = 0;  // of written, matched so far
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (!kWrittenAsIs[static_cast<unsigned char>(c)]) {
        if (c == '"' || c == '\\') {
          if (w >= room || written[w] != '\\') return false;
          ++w;
        } else if (c != '\xE2' || (i + 2 < text.size() && text[i + 1] == '\x80' &&
                                    (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))) {
          // Escaped when written anew: U+2028, U+2029 and the bytes not plain.
          return false;
        }
      }
      if (w >= room || written[w] != c) return false;
      ++w;
    }
    at_ += w;
    return byte('"');
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

errors::Result<RawJSON> RawJSON::readBack(JSONValue value, std::string_view written) {
  writtenMatcher matcher(written);
  if (matcher.value(value, 0)) return RawJSON(std::string(written.substr(0, matcher.at())));
  return readBack(value);
}

errors::Result<RawJSON> RawJSON::parse(std::string_view text) {
  auto doc = JSONDocument::parse(text);
  if (!doc) return doc.error();
  return of(doc->root());
}

void RawJSON::appendTo(std::string& out, int indent, int depth) const {
  if (absent()) {
    out += "null";
    return;
  }
  if (indent < 0) {
    out += text_;
    return;
  }
  // The text is one of ours, so it parses and is not nested too deeply.
  auto doc = JSONDocument::parse(text_);
  if (!doc) {
    out += text_;
    return;
  }
  appendValue(out, doc->root(), indent, depth, Form{}, 0);
}

bool isJSONNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n || !isDigit(text[i])) return false;
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && isDigit(text[i])) ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !isDigit(text[i])) return false;
    while (i < n && isDigit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !isDigit(text[i])) return false;
    while (i < n && isDigit(text[i])) ++i;
  }
  return i == n;
}

void decodeValue(const JSONValue& value, RawJSON& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  auto raw = RawJSON::of(value);
  if (!raw) {
    d.typeMismatch(where, value, "value nested less deeply");
    return;
  }
  out = std::move(*raw);
}

}  // namespace zv::tarnvale
