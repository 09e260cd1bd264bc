/*
 * Converts bytes to padded base64 and back. Encoding takes three bytes at a time as one 24-bit
 * number and splits it into four 6-bit alphabet indexes; decoding reverses this through a table
 * built from the same alphabet at compile time. The decoder is strict about length, characters and
 * the place of padding.
 */
#include "lib/base64/base64.h"

#include <array>
#include <cstdint>

namespace zv::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodeTable() {
  std::array<std::int8_t, 256> t{};
  // -1 marks a byte outside the alphabet. Zero could not serve, as it is the value of A. The
  // padding sign is also -1, so the decoder has to handle it before the lookup.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}

constexpr auto kDecode = decodeTable();

}  // namespace

// Rounds up to whole groups of three: 0 bytes give 0 characters, 1 to 3 give 4, and 4 give 8.
std::size_t base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

void appendBase64(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  out.reserve(out.size() + base64Length(n));
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One byte left over fills two characters, the second padded with zero bits: "M" becomes "TQ==".
  // Two bytes fill three, so "Ma" becomes "TWE=". With nothing left over, no padding is added.
  if (n - i == 1) {
    std::uint32_t v = p[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (n - i == 2) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // Empty text passes this test and decodes to an empty string, which is distinct from the nothing
  // returned for bad input.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      // Padding counts only as the third or fourth character of the last group. Shifting v for it
      // keeps the data bits where a full group has them, so the bytes are taken out the same way.
      if (c == '=' && last && k >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      // Refuses data after padding, as in "TQ=A", and misplaced padding, as in "T===", where the
      // second sign falls through to its -1 entry.
      if (pad > 0 || kDecode[c] < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(kDecode[c]);
    }
    // Each padding sign drops one byte: "TQ==" has two, so only the top byte, 77 or "M", is kept.
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

}  // namespace zv::base64
