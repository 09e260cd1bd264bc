/*
 * Checks text against a fixed UUID pattern, character by character, and makes new UUIDs from 16
 * random bytes of the kernel. What newV4 returns always passes isUUID, since it sets the version
 * and variant bits and writes lower-case digits.
 */
#include "lib/uuid/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace zv::uuid {

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool isUUID(std::string_view text) {
  // h: lower-case hexadecimal digit, v: the variant digit, anything else literal.
  static constexpr std::string_view kPattern = "hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh";
  if (text.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (kPattern[i]) {
      case 'h':
        if (!isLowerHex(c)) return false;
        break;
      case 'v':
        if (c != '8' && c != '9' && c != 'a' && c != 'A' && c != 'b' && c != 'B') return false;
        break;
      default:
        if (c != kPattern[i]) return false;
    }
  }
  return true;
}

std::optional<std::string> newV4() {
  std::uint8_t b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    // The call may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until all 16 are there.
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<std::size_t>(n);
  }
  // The high half of byte 6 becomes the version: 0xff turns into 0x4f.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  // The top two bits of byte 8 become binary 10, so its first digit is 8, 9, a or b: 0xff turns
  // into 0xbf.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < sizeof b; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

}  // namespace zv::uuid
