/*
 * Writes JSON strings and compares ASCII text without regard to case. appendJSONString first tries
 * a single pass that copies and escapes; when this meets bytes that are not UTF-8, it takes back
 * its output and the whole text goes through nlohmann's dump instead. Both ways must escape the
 * same characters.
 */
#include "tarnvale/text.h"

#include <cstdio>

namespace zv::tarnvale {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A string as nlohmann writes it (UTF-8 kept, control characters escaped),
// with "<", ">", "&", U+2028 and U+2029 escaped too. False, with nothing
// written, for text that is not UTF-8.
bool appendPlainString(std::string& out, std::string_view text) {
  // The length to cut back to on failure, so that the opening quote goes too.
  const std::size_t start = out.size();
  out += '"';
  std::size_t run = 0;  // start of the bytes copied as they are
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool plain = c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    if (plain) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    std::string_view escape;
    // Room for six characters and the terminator; it lies outside the switch because escape still
    // points into it at the append below.
    char code[8];
    if (c >= 0x80) {
      length = utf8SequenceLength(text, i);
      if (length == 0) {
        out.resize(start);
        return false;
      }
      if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        escape = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      } else {
        // The run stays open, so the character is copied with its neighbours later.
        i += length;
        continue;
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
    // For "a<b" this copies "a" and adds the escape, and run moves to 2; the append after the loop
    // brings the "b".
    out.append(text, run, i - run);
    out += escape;
    i += length;
    run = i;
  }
  out.append(text, run, std::string_view::npos);
  out += '"';
  return true;
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  // Bounds of the second byte, narrowed below to refuse overlong forms (E0, F0), surrogates (ED)
  // and values above U+10FFFF (F4). ED A0 80 would be U+D800: A0 is above 9F, so the result is 0.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so that no byte past the end is read; i itself must lie inside the
  // text.
  if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// nlohmann's own text for what appendPlainString does not take; the characters
// above escaped afterwards (they only occur inside strings).
void appendDumpedJSON(std::string& out, const nlohmann::ordered_json& value) {
  // No indentation, UTF-8 kept, and malformed bytes replaced; the default error handler would
  // throw on them.
  const std::string raw = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      // The loop's own step skips the third byte.
      i += 2;
    } else {
      out += c;
    }
  }
}

void appendJSONString(std::string& out, std::string_view text) {
  if (!appendPlainString(out, text)) appendDumpedJSON(out, nlohmann::ordered_json(text));
}

}  // namespace zv::tarnvale
