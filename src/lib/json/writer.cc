#include "lib/json/writer.h"

// Plain runs are looked for 16 bytes at a time with SSE2 where the target has
// it; elsewhere (or with ZV_JSON_PORTABLE, which the tests set to check that
// path here too) a byte at a time.
#if defined(__SSE2__) && !defined(ZV_JSON_PORTABLE)
#define ZV_JSON_WRITER_SSE2 1
#include <emmintrin.h>

#include "lib/text/blockscan.h"
#endif

#include <array>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "lib/json/escape.h"
#include "lib/text/text.h"

namespace zv::json {

void appendEscapedDump(std::string& out, std::string_view dumped) {
  out.reserve(out.size() + dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char c = dumped[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < dumped.size() && dumped[i + 1] == '\x80' &&
               (dumped[i + 2] == '\xa8' || dumped[i + 2] == '\xa9')) {
      out += dumped[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
}

namespace {

// The bytes written as they are: ASCII but for the control characters, the
// quote, the backslash, "<", ">" and "&".
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) plain[c] = false;
  return plain;
}();

#ifdef ZV_JSON_WRITER_SSE2
// The bytes of the block that are not plain, one bit each. A closure, not a
// function, so that the scans that take it are made with it inlined.
constexpr auto special = [](__m128i v) {
  // As signed bytes, the controls and everything from 0x80 up are below a space.
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(' '));
  const __m128i quoteOrAmp = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  const __m128i angle = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, backslash), _mm_or_si128(quoteOrAmp, angle))));
};
#endif

// The length of text's leading run of plain bytes.
std::size_t plainPrefix(std::string_view text) {
#ifdef ZV_JSON_WRITER_SSE2
  return text::firstHit(text, 0, special);
#else
  std::size_t i = 0;
  while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])]) ++i;
  return i;
#endif
}

// Copies a plain text to `to` (room for text.size() bytes), checked as it is
// copied; false, with `to` partly written, for a text that is not plain.
bool copyPlain(char* to, std::string_view text) {
#ifdef ZV_JSON_WRITER_SSE2
  return text::copyUnlessHit(to, text, special);
#else
  if (plainPrefix(text) != text.size()) return false;
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  return true;
#endif
}

// A string as nlohmann writes it (UTF-8 kept, control characters escaped),
// with "<", ">", "&", U+2028 and U+2029 escaped too. False, with nothing
// written, for text that is not UTF-8.
bool appendString(std::string& out, std::string_view text) {
  std::size_t i = plainPrefix(text);
  const std::size_t start = out.size();
  out += '"';
  if (i == text.size()) {
    // Most texts of a listing: nothing to escape.
    out.append(text.data(), text.size());
    out += '"';
    return true;
  }
  std::size_t run = 0;  // start of the bytes copied as they are
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlain[c]) {
      i += plainPrefix(text.substr(i));
      continue;
    }
    std::size_t length = 1;
    std::string_view escape;
    char code[8];
    if (c >= 0x80) {
      length = text::utf8SequenceLength(text, i);
      if (length == 0) {
        out.resize(start);
        return false;
      }
      if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        escape = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      } else {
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
    out.append(text.data() + run, i - run);
    out += escape;
    i += length;
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return true;
}

// nlohmann's own text for what appendString does not take; the characters
// above escaped afterwards (they only occur inside strings).
void appendDumped(std::string& out, const nlohmann::ordered_json& value) {
  appendEscapedDump(out, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}


void appendNewline(std::string& out, int indent, int level) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// The layout of nlohmann's dump: compact, or `indent` blanks a level.
void appendJSON(std::string& out, const nlohmann::ordered_json& value, int indent, int depth) {
  const auto newline = [&](int level) { appendNewline(out, indent, level); };
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        appendJSONString(out, key);
        out += indent < 0 ? ":" : ": ";
        appendJSON(out, member, indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        appendJSON(out, element, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case nlohmann::ordered_json::value_t::string:
      appendJSONString(out, value.get_ref<const std::string&>());
      return;
    default:
      appendDumped(out, value);
      return;
  }
}

// The compact object of fields whose keys and texts need no escape (nearly
// every record of a listing), sized once and filled in place. False, with
// nothing written, when one of them needs an escape.
bool appendPlainFields(std::string& out, std::span<const StringField> fields) {
  std::size_t bytes = 1 + fields.size() * 6;  // "{", and per field 4 quotes, ":" and "," or "}"
  for (const auto& [key, value] : fields) bytes += key.size() + value.size();
  const std::size_t at = out.size();
  out.resize(at + bytes);
  char* p = out.data() + at;
  *p++ = '{';
  // The quoted text and the byte after it.
  const auto quoted = [&p](std::string_view text, char after) __attribute__((always_inline)) {
    *p++ = '"';
    if (!copyPlain(p, text)) return false;
    p += text.size();
    *p++ = '"';
    *p++ = after;
    return true;
  };
  for (const auto& [key, value] : fields) {
    if (!quoted(key, ':') || !quoted(value, ',')) {
      out.resize(at);
      return false;
    }
  }
  p[-1] = '}';
  return true;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) {
  if (!appendString(out, text)) appendDumped(out, nlohmann::ordered_json(text));
}

std::string encodeJSON(const nlohmann::ordered_json& value, bool indent) {
  std::string out;
  appendJSON(out, value, indent ? 2 : -1, 0);
  return out;
}

std::string encodeStringFields(std::span<const StringField> fields, bool indent) {
  std::string out;
  appendStringFields(out, fields, indent);
  return out;
}

void appendStringFields(std::string& out, std::span<const StringField> fields, bool indent) {
  if (fields.size() == 0) {
    out += "{}";
    return;
  }
  if (!indent && appendPlainFields(out, fields)) return;
  const int width = indent ? 2 : -1;
  out += '{';
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out += ',';
    first = false;
    appendNewline(out, width, 1);
    appendJSONString(out, key);
    out += indent ? ": " : ":";
    appendJSONString(out, value);
  }
  appendNewline(out, width, 0);
  out += '}';
}

}  // namespace zv::json
