// Texts scanned 16 bytes at a time with SSE2: hits(block) gives the mask of
// the bytes of a block of 16 that are looked for. Only for targets with SSE2;
// callers keep a byte-at-a-time path for the others.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zv::text {

namespace blockscan_detail {

inline __m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

inline std::uint32_t load4(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The n bytes at `at`, 0 < n < 16, as one block read without a byte beyond
// them (most texts of a listing are this short): two loads that overlap, or
// for the shortest the first, middle and last bytes. Every byte of the block
// is one of the text's, so a mask bit stands for a byte of it; `spread` turns
// the block's mask into one over the n bytes.
struct ShortBlock {
  __m128i block;
  int split;  // the mask bits below it are bytes from the start, those above from the end
  std::size_t n;

  ShortBlock(const char* at, std::size_t n) : n(n) {
    if (n >= 8) {
      const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
      const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + n - 8));
      block = _mm_unpacklo_epi64(head, tail);
      split = 8;
    } else if (n >= 4) {
      const auto head = static_cast<int>(load4(at)), tail = static_cast<int>(load4(at + n - 4));
      block = _mm_set_epi32(tail, head, tail, head);
      split = 4;
    } else {
      const auto first = static_cast<unsigned char>(at[0]), middle = static_cast<unsigned char>(at[n / 2]),
                 last = static_cast<unsigned char>(at[n - 1]);
      block = _mm_set1_epi32(static_cast<int>(first | middle << 8 | last << 16 | last << 24));
      split = 0;
    }
  }

  // The block's mask as bits for the n bytes, bit i for byte i.
  unsigned spread(unsigned mask) const {
    if (split == 0) return (mask & 1u) | ((mask >> 1) & 1u) << (n / 2) | ((mask >> 2) & 1u) << (n - 1);
    const unsigned lanes = (1u << split) - 1;
    return (mask & lanes) | ((mask >> split) & lanes) << (n - static_cast<std::size_t>(split));
  }
};

}  // namespace blockscan_detail

// The first byte at or after from (at most text.size()) that hits, or
// text.size(). The last bytes are read in one block too: the text's last 16
// bytes again, those already seen left out, or a short text's bytes as a
// ShortBlock.
template <class Hits>
std::size_t firstHit(std::string_view text, std::size_t from, Hits hits) {
  using blockscan_detail::load16;
  std::size_t i = from;
  for (; i + 16 <= text.size(); i += 16) {
    if (const unsigned mask = hits(load16(text.data() + i))) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i == text.size()) return i;
  if (text.size() >= 16) {
    const std::size_t at = text.size() - 16;
    const unsigned mask = hits(load16(text.data() + at)) & ~((1u << (i - at)) - 1);
    return mask != 0 ? at + static_cast<std::size_t>(__builtin_ctz(mask)) : text.size();
  }
  const blockscan_detail::ShortBlock rest(text.data() + i, text.size() - i);
  const unsigned mask = rest.spread(hits(rest.block));
  return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : text.size();
}

// Whether any byte of text hits: as firstHit, without finding where.
template <class Hits>
bool anyHit(std::string_view text, Hits hits) {
  using blockscan_detail::load16;
  std::size_t i = 0;
  for (; i + 16 <= text.size(); i += 16) {
    if (hits(load16(text.data() + i))) return true;
  }
  if (i == text.size()) return false;
  if (text.size() >= 16) return hits(load16(text.data() + text.size() - 16)) != 0;
  return hits(blockscan_detail::ShortBlock(text.data(), text.size()).block) != 0;
}

// Copies text to `to`, which has room for text.size() bytes, as it looks for
// hits: one pass over the bytes instead of a scan and a copy. False at the
// first block that hits, the copy then unfinished. Like the scans, it reads
// no byte beyond the text.
template <class Hits>
bool copyUnlessHit(char* to, std::string_view text, Hits hits) {
  using blockscan_detail::load16;
  const char* from = text.data();
  const std::size_t n = text.size();
  const auto store16 = [](char* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 <= n; i += 16) {
      const __m128i v = load16(from + i);
      if (hits(v)) return false;
      store16(to + i, v);
    }
    // The last bytes as the text's last 16, some of them again.
    const __m128i v = load16(from + n - 16);
    if (hits(v)) return false;
    store16(to + n - 16, v);
    return true;
  }
  if (n >= 8) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + n - 8));
    if (hits(_mm_unpacklo_epi64(head, tail))) return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + n - 8), tail);
    return true;
  }
  if (n == 0) return true;
  if (hits(blockscan_detail::ShortBlock(from, n).block)) return false;
  if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    // The first, middle and last bytes are all of them.
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
  return true;
}

}  // namespace zv::text
#endif
