/*
 * Turns properties text into a nested tree in one pass. Physical lines are joined into a logical
 * line, the raw key is cut off at the first unescaped separator, and only then are key and value
 * unescaped and stored through setPath. That order matters: unescaping first would turn an escaped
 * separator into a real one. The first bad escape ends the parse with an error instead of a
 * partial tree.
 */
#include "lib/config/properties.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib/config/tree.h"
#include "lib/text/text.h"

namespace zv::config {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Needs four hex digits starting at the given position; after a failure cp may hold a partial
// number and must not be used.
bool readHex4(std::string_view s, size_t at, char32_t& cp) {
  if (at + 4 > s.size()) return false;
  cp = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    cp = cp * 16 + static_cast<char32_t>(digit);
  }
  return true;
}

errors::Result<std::string> unescape(std::string_view s, size_t line) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        char32_t cp = 0;
        if (!readHex4(s, i + 1, cp)) return errors::New(fmt::format("line {}: invalid \\u escape", line));
        i += 4;
        // A high surrogate followed by an escaped low one is one character.
        char32_t low = 0;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
            readHex4(s, i + 3, low) && low >= 0xDC00 && low < 0xE000) {
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        text::appendUtf8(out, cp);
        break;
      }
      default: out += c;
    }
  }
  return out;
}

size_t trailingBackslashes(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
  return n;
}

}  // namespace

errors::Result<Value> parseProperties(std::string_view text) {
  Value tree = Value::object();
  std::string logical;
  size_t logicalLine = 0;
  bool continuing = false;
  size_t lineNo = 0;
  size_t pos = 0;
  // The "<=" lets a text that ends in a newline yield one more, empty line, which also completes a
  // continuation still pending there.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    bool last = end == text.size();
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = skipBlanks(line);
    // Comment and empty-line checks apply only to the start of a logical line, so a continuation
    // line beginning with "#" is data.
    if (!continuing) {
      if (line.empty() || line.front() == '#' || line.front() == '!') {
        if (last) break;
        continue;
      }
      logical.clear();
      logicalLine = lineNo;
    }
    // Backslashes pair up from the end: two are one escaped backslash and end the line, three are
    // that plus a continuation mark.
    continuing = trailingBackslashes(line) % 2 == 1;
    if (continuing) line.remove_suffix(1);
    logical += line;
    if (continuing && !last) continue;
    continuing = false;

    // The key ends at the first unescaped "=", ":" or blank.
    std::string_view rest = logical;
    size_t keyEnd = 0;
    while (keyEnd < rest.size()) {
      char c = rest[keyEnd];
      if (c == '\\') {
        // Steps over the escaped character too, so "a\=b=c" has the key "a=b". This can step past
        // the end, hence the clamp after the loop.
        keyEnd += 2;
        continue;
      }
      if (c == '=' || c == ':' || isBlank(c)) break;
      ++keyEnd;
    }
    keyEnd = std::min(keyEnd, rest.size());
    std::string_view rawKey = rest.substr(0, keyEnd);
    rest = skipBlanks(rest.substr(keyEnd));
    // One separator at most is consumed: "a = = b" has the value "= b".
    if (!rest.empty() && (rest.front() == '=' || rest.front() == ':')) rest = skipBlanks(rest.substr(1));

    auto key = unescape(rawKey, logicalLine);
    if (!key) return key.error();
    auto value = unescape(rest, logicalLine);
    if (!value) return value.error();
    setPath(tree, splitKey(*key), Value(*value));
    if (last) break;
  }
  return tree;
}

}  // namespace zv::config
