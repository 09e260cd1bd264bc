// The content of the ranged read benchmark's file: each 8-byte word holds a
// mix of its own offset, so that a byte read from the wrong place shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zv::bench {

inline std::uint64_t patternWord(std::uint64_t offset) { return (offset | 1) * 0x9E3779B97F4A7C15ull; }

// Fills n bytes of the pattern starting at offset (a multiple of 8).
inline void fillPattern(char* out, std::size_t n, std::uint64_t offset) {
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t word = patternWord(offset + i);
    std::memcpy(out + i, &word, n - i < 8 ? n - i : 8);
  }
}

// Whether n bytes read at any offset are the pattern's.
inline bool matchesPattern(const char* bytes, std::size_t n, std::uint64_t offset) {
  for (std::size_t i = 0; i < n;) {
    const std::uint64_t at = offset + i;
    const std::uint64_t word = patternWord(at & ~std::uint64_t(7));
    const std::size_t skip = at & 7;
    const std::size_t take = std::min<std::size_t>(8 - skip, n - i);
    if (std::memcmp(bytes + i, reinterpret_cast<const char*>(&word) + skip, take) != 0) return false;
    i += take;
  }
  return true;
}

}  // namespace zv::bench
