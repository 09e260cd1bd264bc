// Text helpers every package needs, written once: ASCII case and digits, blanks, joining
// and splitting, and UTF-8. Case is ASCII only, as in the names, keys and
// headers the program compares; other bytes are left as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zv::text {

// The blanks of isspace in the C locale.
inline constexpr std::string_view kSpaces = " \t\n\v\f\r";

// ASCII only; inline, as callers use them a character at a time in loops.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit of either case, -1 for any other byte.
constexpr int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool isHexDigit(char c) { return hexValue(c) >= 0; }
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// Equal when compared without regard to ASCII case.
bool equalFold(std::string_view a, std::string_view b);

// s without the leading and trailing bytes found in blanks.
std::string_view trim(std::string_view s, std::string_view blanks = kSpaces);
std::string_view trimRight(std::string_view s, std::string_view blanks = kSpaces);

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The parts between the separators: one more than there are separators, so
// an empty text is one empty part. Part is std::string, or std::string_view
// for views into text.
template <class Part = std::string>
std::vector<Part> split(std::string_view text, char separator) {
  std::vector<Part> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The bytes of the well-formed UTF-8 character at text[i] (a lead byte of
// 0x80 or above), 0 when there is none: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);
// Where that character is broken: how many bytes from i read as its start
// before a byte that does not fit or the end, at least one (for a lead byte
// that leads nothing).
std::size_t utf8BrokenLength(std::string_view text, std::size_t i);
// Every character of text well-formed UTF-8, ASCII included.
bool validUtf8(std::string_view text);
// The same for the first bytes of a longer text: the last character may be
// cut off by the end, when the bytes it has are right.
bool validUtf8Prefix(std::string_view text);

// Every byte of text a printable ASCII character (a blank up to "~"): text
// that no terminal reads as a control and whose width is its length.
bool isPrintableASCII(std::string_view text);

// Every "\r\n" and "\n" becomes one blank.
std::string toSingleLineString(std::string_view text);

// Turns a name into an identifier part: accented Latin-1 letters become plain
// ones, white space runs become "-", anything but ASCII letters, digits and
// "-" is dropped and runs of "-" are collapsed.
std::string slugifySimple(std::string_view text, bool lowerCase = false);

// Writes the UTF-8 form of code (at most U+10FFFF) at out and gives its length, 1 to 4.
std::size_t encodeUtf8(char32_t code, char* out);
void appendUtf8(std::string& out, char32_t code);
// The code of the well-formed character of length bytes at text[i], as utf8SequenceLength gave it.
char32_t decodeUtf8(std::string_view text, std::size_t i, std::size_t length);

}  // namespace zv::text
