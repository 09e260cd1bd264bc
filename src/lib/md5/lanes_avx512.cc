// Sixteen messages at once in AVX-512 registers. Built with -mavx512f;
// called only once the CPU is known to have it. Nothing from the standard
// library here, so no shared inline code is built for AVX-512.
#include <immintrin.h>

#include "lib/md5/kernels.h"
#include "lib/md5/rounds.h"

namespace zv::md5::lanes_detail {

namespace {

struct Avx512 {
  using V = __m512i;
  static V add(V x, V y) { return _mm512_add_epi32(x, y); }
  static V set1(std::uint32_t k) { return _mm512_set1_epi32(static_cast<int>(k)); }
  template <int S>
  static V rotl(V x) {
    return _mm512_rol_epi32(x, S);
  }
  // The round functions as truth tables over (b, c, d).
  static V F(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, 0xca); }
  static V G(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, 0xe4); }
  static V H(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, 0x96); }
  static V I(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, 0x39); }
};

// The sixteen blocks at p[j] + offset, word k of every lane in w[k].
inline void transpose(const unsigned char* const* p, std::size_t offset, __m512i* w) {
  __m512i r[16], t[16], u[16];
  for (int j = 0; j < 16; ++j) r[j] = _mm512_loadu_si512(p[j] + offset);
  for (int j = 0; j < 16; j += 2) {
    t[j] = _mm512_unpacklo_epi32(r[j], r[j + 1]);
    t[j + 1] = _mm512_unpackhi_epi32(r[j], r[j + 1]);
  }
  // u[4q + k] holds, in its 128-bit lane L, word 4L + k of blocks 4q..4q+3.
  for (int q = 0; q < 16; q += 4) {
    u[q] = _mm512_unpacklo_epi64(t[q], t[q + 2]);
    u[q + 1] = _mm512_unpackhi_epi64(t[q], t[q + 2]);
    u[q + 2] = _mm512_unpacklo_epi64(t[q + 1], t[q + 3]);
    u[q + 3] = _mm512_unpackhi_epi64(t[q + 1], t[q + 3]);
  }
  // Then a 4x4 transpose of the 128-bit lanes.
  for (int k = 0; k < 4; ++k) {
    const __m512i x0 = _mm512_shuffle_i32x4(u[k], u[4 + k], 0x44);
    const __m512i x1 = _mm512_shuffle_i32x4(u[k], u[4 + k], 0xee);
    const __m512i x2 = _mm512_shuffle_i32x4(u[8 + k], u[12 + k], 0x44);
    const __m512i x3 = _mm512_shuffle_i32x4(u[8 + k], u[12 + k], 0xee);
    w[k] = _mm512_shuffle_i32x4(x0, x2, 0x88);
    w[4 + k] = _mm512_shuffle_i32x4(x0, x2, 0xdd);
    w[8 + k] = _mm512_shuffle_i32x4(x1, x3, 0x88);
    w[12 + k] = _mm512_shuffle_i32x4(x1, x3, 0xdd);
  }
}

}  // namespace

void blocksAvx512(std::uint32_t* const* states, const unsigned char* const* data, std::size_t lanes,
                  std::size_t blocks) {
  constexpr std::size_t kWidth = 16;
  // Lanes beyond the callers' repeat lane 0's bytes into a scratch state.
  alignas(64) std::uint32_t words[4][kWidth];
  const unsigned char* p[kWidth];
  for (std::size_t j = 0; j < kWidth; ++j) {
    p[j] = data[j < lanes ? j : 0];
    for (int k = 0; k < 4; ++k) words[k][j] = states[j < lanes ? j : 0][k];
  }
  __m512i a = _mm512_load_si512(words[0]);
  __m512i b = _mm512_load_si512(words[1]);
  __m512i c = _mm512_load_si512(words[2]);
  __m512i d = _mm512_load_si512(words[3]);
  for (std::size_t n = 0; n < blocks; ++n) {
    __m512i w[16];
    transpose(p, 64 * n, w);
    block<Avx512>(a, b, c, d, w);
  }
  _mm512_store_si512(words[0], a);
  _mm512_store_si512(words[1], b);
  _mm512_store_si512(words[2], c);
  _mm512_store_si512(words[3], d);
  for (std::size_t j = 0; j < lanes; ++j) {
    for (int k = 0; k < 4; ++k) states[j][k] = words[k][j];
  }
}

}  // namespace zv::md5::lanes_detail
