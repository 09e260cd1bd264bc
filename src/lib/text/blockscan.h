// Texts scanned 16 bytes at a time with SSE2: hits(at) gives the mask of the
// bytes of the 16 at `at` that are looked for. Only for targets with SSE2;
// callers keep a byte-at-a-time path for the others.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zv::text {

// The first byte at or after from (at most text.size()) that hits, or
// text.size(). The last bytes are read in one block too: the text's last 16
// bytes again, those already seen left out, or a short text's bytes copied
// into a block of blanks (so a blank must never hit).
template <class Hits>
std::size_t firstHit(std::string_view text, std::size_t from, Hits hits) {
  std::size_t i = from;
  for (; i + 16 <= text.size(); i += 16) {
    if (const unsigned mask = hits(text.data() + i)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i == text.size()) return i;
  if (text.size() >= 16) {
    const std::size_t at = text.size() - 16;
    const unsigned mask = hits(text.data() + at) & ~((1u << (i - at)) - 1);
    return mask != 0 ? at + static_cast<std::size_t>(__builtin_ctz(mask)) : text.size();
  }
  char block[16];
  std::memset(block, ' ', sizeof block);
  std::memcpy(block, text.data() + i, text.size() - i);
  const unsigned mask = hits(block);
  return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : text.size();
}

// Whether any byte of text hits: as firstHit, without finding where.
template <class Hits>
bool anyHit(std::string_view text, Hits hits) {
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    if (hits(text.data() + i)) return true;
  }
  if (i == text.size()) return false;
  if (text.size() >= 16) return hits(text.data() + text.size() - 16) != 0;
  char block[16];
  std::memset(block, ' ', sizeof block);
  std::memcpy(block, text.data(), text.size());
  return hits(block) != 0;
}

}  // namespace zv::text
#endif
