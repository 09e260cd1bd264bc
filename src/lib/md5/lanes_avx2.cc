// Eight messages at once in AVX2 registers. Built with -mavx2; called only
// once the CPU is known to have it. Nothing from the standard library here,
// so no shared inline code is built for AVX2.
#include <immintrin.h>

#include "lib/md5/kernels.h"
#include "lib/md5/rounds.h"

namespace zv::md5::lanes_detail {

namespace {

struct Avx2 {
  using V = __m256i;
  static V add(V x, V y) { return _mm256_add_epi32(x, y); }
  static V set1(std::uint32_t k) { return _mm256_set1_epi32(static_cast<int>(k)); }
  template <int S>
  static V rotl(V x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, S), _mm256_srli_epi32(x, 32 - S));
  }
  static V F(V b, V c, V d) { return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d))); }
  static V G(V b, V c, V d) { return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c))); }
  static V H(V b, V c, V d) { return _mm256_xor_si256(_mm256_xor_si256(b, c), d); }
  static V I(V b, V c, V d) {
    return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
  }
};

// Eight words of each of the eight blocks at p[j] + offset, word k of every lane in w[k].
inline void transpose(const unsigned char* const* p, std::size_t offset, __m256i* w) {
  __m256i r[8];
  for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p[j] + offset));
  __m256i t[8], u[8];
  for (int j = 0; j < 8; j += 2) {
    t[j] = _mm256_unpacklo_epi32(r[j], r[j + 1]);
    t[j + 1] = _mm256_unpackhi_epi32(r[j], r[j + 1]);
  }
  for (int j = 0; j < 8; j += 4) {
    u[j] = _mm256_unpacklo_epi64(t[j], t[j + 2]);
    u[j + 1] = _mm256_unpackhi_epi64(t[j], t[j + 2]);
    u[j + 2] = _mm256_unpacklo_epi64(t[j + 1], t[j + 3]);
    u[j + 3] = _mm256_unpackhi_epi64(t[j + 1], t[j + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    w[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    w[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

}  // namespace

void blocksAvx2(std::uint32_t* const* states, const unsigned char* const* data, std::size_t lanes,
                std::size_t blocks) {
  constexpr std::size_t kWidth = 8;
  // Lanes beyond the callers' repeat lane 0's bytes into a scratch state.
  alignas(32) std::uint32_t words[4][kWidth];
  const unsigned char* p[kWidth];
  for (std::size_t j = 0; j < kWidth; ++j) {
    p[j] = data[j < lanes ? j : 0];
    for (int k = 0; k < 4; ++k) words[k][j] = states[j < lanes ? j : 0][k];
  }
  __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[0]));
  __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[1]));
  __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[2]));
  __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[3]));
  for (std::size_t n = 0; n < blocks; ++n) {
    __m256i w[16];
    transpose(p, 64 * n, w);
    transpose(p, 64 * n + 32, w + 8);
    block<Avx2>(a, b, c, d, w);
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[0]), a);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[1]), b);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[2]), c);
  _mm256_store_si256(reinterpret_cast<__m256i*>(words[3]), d);
  for (std::size_t j = 0; j < lanes; ++j) {
    for (int k = 0; k < 4; ++k) states[j][k] = words[k][j];
  }
}

}  // namespace zv::md5::lanes_detail
