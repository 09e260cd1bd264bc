/*
 * Quotes texts for messages: goQuote escapes quotes, backslashes and control bytes, and the
 * backquoted forms fall back to it for texts that hold a backquote or a control byte other than a
 * tab.
 */
#include "lib/cli/quote.h"

#include <cstdio>

namespace zv::cli {

std::string goQuote(std::string_view text) {
  std::string out = "\"";
  // Read as unsigned, the bytes of UTF-8 letters beyond ASCII are 0x80 or more and pass unchanged;
  // as signed ones they could test as below 0x20.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string backQuote(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '`' || (c < 0x20 && c != '\t') || c == 0x7f) return goQuote(text);
  }
  return "`" + std::string(text) + "`";
}

std::string backQuoteList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ' ';
    out += backQuote(texts[i]);
  }
  return out + "]";
}

}  // namespace zv::cli
