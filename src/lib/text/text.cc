/*
 * Case folding, trimming, UTF-8 and slug helpers that work on their arguments alone and keep no
 * state between calls. UTF-8 checking rests on one rule: a lead byte gives a length and the range
 * of the second byte, and the bytes that follow are held against it. The whole-text checks walk
 * from character to character that way, while the single-character ones tell a caller how far a
 * good or a broken character reaches. Slugs are made in three passes, plain letters, then dashes,
 * then collapsed dashes, and the order matters.
 */
#include "lib/text/text.h"

#include <algorithm>
#include <cstring>

#include "lib/text/printable.h"

namespace zv::text {


std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, so texts of different sizes cannot be equal, and the
  // loop may index both by i.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s, std::string_view blanks) {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // A first byte outside blanks was found, so a last one exists too and needs no npos check. "  ab
  // " gives first 2 and last 3, so 2 bytes are kept. The result is a view into s and lives no
  // longer than its bytes.
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string_view trimRight(std::string_view s, std::string_view blanks) {
  const std::size_t last = s.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

namespace {

// What a lead byte of 0x80 or above announces: the length of its character
// and the range of the byte after it (no overlong forms, no surrogates,
// nothing above U+10FFFF); length 0 when it leads nothing.
struct Lead {
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
};

// The narrowed second bytes shut out values the length must not carry: E0 9F BF would be 0x7FF,
// which fits in two bytes, ED A0 80 would be the surrogate 0xD800, and F4 90 80 80 would be
// 0x110000. ASCII, continuation bytes, C0, C1 and F5 upwards keep length 0.
Lead leadOf(unsigned char lead) {
  Lead l;
  if (lead >= 0xC2 && lead <= 0xDF) {
    l.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    l.length = 3;
    if (lead == 0xE0) l.low = 0xA0;
    if (lead == 0xED) l.high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    l.length = 4;
    if (lead == 0xF0) l.low = 0x90;
    if (lead == 0xF4) l.high = 0x8F;
  }
  return l;
}

// The bytes of the character at text[i] that are there, at most its length,
// and whether each of them is right; 0 when the lead byte leads nothing.
std::size_t rightBytes(std::string_view text, std::size_t i, const Lead& l, bool& right) {
  // i must lie within the text, or the unsigned subtraction wraps round.
  const std::size_t have = std::min(l.length, text.size() - i);
  right = l.length > 0;
  // Only the second byte has a range of its own; later ones are 80 to BF. The count returned does
  // not shrink at a wrong byte, so callers must look at right as well.
  for (std::size_t k = 1; right && k < have; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    right = b >= (k == 1 ? l.low : 0x80) && b <= (k == 1 ? l.high : 0xBF);
  }
  return have;
}

bool validUtf8(std::string_view text, bool cutOffEnd) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // ASCII has to be passed over here, since leadOf gives it length 0 and it would count as
    // wrong.
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const Lead l = leadOf(lead);
    bool right = false;
    const std::size_t have = rightBytes(text, i, l, right);
    if (!right) return false;
    // Reached only when the bytes present are right, so a cut-off end excuses missing bytes but no
    // wrong ones: as a prefix, E2 82 at the end passes and E2 28 fails.
    if (have < l.length) return cutOffEnd;
    i += have;
  }
  return true;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const Lead l = leadOf(static_cast<unsigned char>(text[i]));
  bool right = false;
  const std::size_t have = rightBytes(text, i, l, right);
  // A character cut off by the end has right set but too few bytes, and so gives 0 as well.
  return right && have == l.length ? have : 0;
}

std::size_t utf8BrokenLength(std::string_view text, std::size_t i) {
  const Lead l = leadOf(static_cast<unsigned char>(text[i]));
  // Starts at 1 so that a caller skipping broken bytes always moves on. E2 82 41 gives 2, as 41
  // does not continue the character; FF has length 0, skips the loop and gives 1.
  std::size_t run = 1;
  for (; run < l.length && i + run < text.size(); ++run) {
    const auto b = static_cast<unsigned char>(text[i + run]);
    if (b < (run == 1 ? l.low : 0x80) || b > (run == 1 ? l.high : 0xBF)) break;
  }
  return run;
}

bool validUtf8(std::string_view text) { return validUtf8(text, false); }

bool isPrintableASCII(std::string_view text) {
  // Bytes from 0x80 up fail whether char is signed (they are below the blank) or unsigned (they
  // are above "~"). An empty text passes.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

bool copyPrintableASCII(char* to, std::string_view text) {
  if (!isPrintableASCII(text)) return false;
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  return true;
}
bool validUtf8Prefix(std::string_view text) { return validUtf8(text, true); }

// Each continuation byte carries 6 bits, the lead byte the rest: U+20AC becomes E2 82 AC. No
// terminating zero is written, and out needs room for up to 4 bytes.
std::size_t encodeUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

char32_t decodeUtf8(std::string_view text, std::size_t i, std::size_t length) {
  // Indexed by the character's length: the bits of the lead byte that belong to the code. For E2
  // 82 AC the code grows from 0x2 to 0x82 to 0x20AC. The length must be at most 4, and nothing is
  // checked here.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code = static_cast<unsigned char>(text[i]) & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return code;
}

void appendUtf8(std::string& out, char32_t code) {
  char bytes[4];
  out.append(bytes, encodeUtf8(code, bytes));
}

std::string toSingleLineString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The pair is taken together so that it gives one blank, not two; a "\r" without "\n" after it
    // is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else if (text[i] == '\n') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// The plain letter for an accented Latin-1 code point, or 0.
char latin1Replacement(unsigned cp) {
  struct Span {
    unsigned first, last;
    char letter;
  };
  static constexpr Span kSpans[] = {
      {0xC0, 0xC6, 'A'}, {0xE0, 0xE6, 'a'}, {0xC8, 0xCB, 'E'}, {0xE8, 0xEB, 'e'}, {0xCC, 0xCF, 'I'},
      {0xEC, 0xEF, 'i'}, {0xD2, 0xD6, 'O'}, {0xF2, 0xF6, 'o'}, {0xD9, 0xDC, 'U'}, {0xF9, 0xFC, 'u'},
      {0xC7, 0xC7, 'c'}, {0xE7, 0xE7, 'c'}, {0xD1, 0xD1, 'N'}, {0xF1, 0xF1, 'n'},
  };
  for (const Span& span : kSpans) {
    if (cp >= span.first && cp <= span.last) return span.letter;
  }
  return 0;
}

// Replaces the accented letters and, when asked, lower-cases. Other non-ASCII
// characters are kept for now; only the two whose lower case is an ASCII
// letter (U+0130 and the Kelvin sign U+212A) can survive the later steps.
std::string plainLetters(std::string_view text, bool lowerCase) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Past the end this gives 0, which matches none of the bytes tested below, so a character cut
    // off by the end falls through and is copied.
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    // Lead byte C3 covers U+00C0 to U+00FF: C3 A9 gives 0xC0 + 0x29 = 0xE9, hence "e". Going on
    // byte by byte cannot misfire inside other characters, as continuation bytes stay below C0.
    if (c == 0xC3 && (next(1) & 0xC0) == 0x80) {
      const unsigned cp = 0xC0 + (next(1) & 0x3F);
      if (char letter = latin1Replacement(cp)) {
        out += lowerCase ? lower(letter) : letter;
        ++i;
        continue;
      }
    }
    if (lowerCase) {
      if (c >= 'A' && c <= 'Z') {
        out += lower(static_cast<char>(c));
        continue;
      }
      if (c == 0xC4 && next(1) == 0xB0) {
        out += 'i';
        ++i;
        continue;
      }
      if (c == 0xE2 && next(1) == 0x84 && next(2) == 0xAA) {
        out += 'k';
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool isSlugWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isSlugChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string slugifySimple(std::string_view text, bool lowerCase) {
  // Must come first: the next pass drops every non-ASCII byte, and the accented letters would go
  // with them.
  const std::string plain = plainLetters(text, lowerCase);
  std::string dashed;
  dashed.reserve(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (!isSlugWhiteSpace(plain[i])) {
      if (isSlugChar(plain[i])) dashed += plain[i];
      continue;
    }
    while (i + 1 < plain.size() && isSlugWhiteSpace(plain[i + 1])) ++i;
    dashed += '-';
  }
  std::string out;
  out.reserve(dashed.size());
  // Dashes can still meet where the text had its own or where a dropped character stood between
  // blanks: "a & b" is "a--b" here and leaves as "a-b". A dash at either end stays, so " a " gives
  // "-a-".
  for (char c : dashed) {
    if (c == '-' && !out.empty() && out.back() == '-') continue;
    out += c;
  }
  return out;
}

}  // namespace zv::text
