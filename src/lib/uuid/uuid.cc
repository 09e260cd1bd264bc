#include "lib/uuid/uuid.h"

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

}  // namespace zv::uuid
