// The 64 steps of one MD5 block over any word type: a plain 32-bit word for
// the portable path, a vector of words (one per lane) for the SIMD kernels.
// O supplies add, rotl<S>, set1 and the four round functions F, G, H, I.
// Internal to the md5 package: each kernel's file instantiates it with its
// own O under its own instruction set.
#pragma once

#define ZV_MD5_STEP(fn, a, b, c, d, k, s, i) \
  a = O::add(b, O::template rotl<s>(O::add(O::add(a, O::fn(b, c, d)), O::add(O::set1(k), w[i]))))

namespace zv::md5::lanes_detail {

// Adds one block, its 16 message words in w, to the state (a, b, c, d).
template <class O, class V>
inline void block(V& sa, V& sb, V& sc, V& sd, const V* w) {
  V a = sa, b = sb, c = sc, d = sd;
  ZV_MD5_STEP(F, a, b, c, d, 0xd76aa478u, 7, 0);
  ZV_MD5_STEP(F, d, a, b, c, 0xe8c7b756u, 12, 1);
  ZV_MD5_STEP(F, c, d, a, b, 0x242070dbu, 17, 2);
  ZV_MD5_STEP(F, b, c, d, a, 0xc1bdceeeu, 22, 3);
  ZV_MD5_STEP(F, a, b, c, d, 0xf57c0fafu, 7, 4);
  ZV_MD5_STEP(F, d, a, b, c, 0x4787c62au, 12, 5);
  ZV_MD5_STEP(F, c, d, a, b, 0xa8304613u, 17, 6);
  ZV_MD5_STEP(F, b, c, d, a, 0xfd469501u, 22, 7);
  ZV_MD5_STEP(F, a, b, c, d, 0x698098d8u, 7, 8);
  ZV_MD5_STEP(F, d, a, b, c, 0x8b44f7afu, 12, 9);
  ZV_MD5_STEP(F, c, d, a, b, 0xffff5bb1u, 17, 10);
  ZV_MD5_STEP(F, b, c, d, a, 0x895cd7beu, 22, 11);
  ZV_MD5_STEP(F, a, b, c, d, 0x6b901122u, 7, 12);
  ZV_MD5_STEP(F, d, a, b, c, 0xfd987193u, 12, 13);
  ZV_MD5_STEP(F, c, d, a, b, 0xa679438eu, 17, 14);
  ZV_MD5_STEP(F, b, c, d, a, 0x49b40821u, 22, 15);
  ZV_MD5_STEP(G, a, b, c, d, 0xf61e2562u, 5, 1);
  ZV_MD5_STEP(G, d, a, b, c, 0xc040b340u, 9, 6);
  ZV_MD5_STEP(G, c, d, a, b, 0x265e5a51u, 14, 11);
  ZV_MD5_STEP(G, b, c, d, a, 0xe9b6c7aau, 20, 0);
  ZV_MD5_STEP(G, a, b, c, d, 0xd62f105du, 5, 5);
  ZV_MD5_STEP(G, d, a, b, c, 0x02441453u, 9, 10);
  ZV_MD5_STEP(G, c, d, a, b, 0xd8a1e681u, 14, 15);
  ZV_MD5_STEP(G, b, c, d, a, 0xe7d3fbc8u, 20, 4);
  ZV_MD5_STEP(G, a, b, c, d, 0x21e1cde6u, 5, 9);
  ZV_MD5_STEP(G, d, a, b, c, 0xc33707d6u, 9, 14);
  ZV_MD5_STEP(G, c, d, a, b, 0xf4d50d87u, 14, 3);
  ZV_MD5_STEP(G, b, c, d, a, 0x455a14edu, 20, 8);
  ZV_MD5_STEP(G, a, b, c, d, 0xa9e3e905u, 5, 13);
  ZV_MD5_STEP(G, d, a, b, c, 0xfcefa3f8u, 9, 2);
  ZV_MD5_STEP(G, c, d, a, b, 0x676f02d9u, 14, 7);
  ZV_MD5_STEP(G, b, c, d, a, 0x8d2a4c8au, 20, 12);
  ZV_MD5_STEP(H, a, b, c, d, 0xfffa3942u, 4, 5);
  ZV_MD5_STEP(H, d, a, b, c, 0x8771f681u, 11, 8);
  ZV_MD5_STEP(H, c, d, a, b, 0x6d9d6122u, 16, 11);
  ZV_MD5_STEP(H, b, c, d, a, 0xfde5380cu, 23, 14);
  ZV_MD5_STEP(H, a, b, c, d, 0xa4beea44u, 4, 1);
  ZV_MD5_STEP(H, d, a, b, c, 0x4bdecfa9u, 11, 4);
  ZV_MD5_STEP(H, c, d, a, b, 0xf6bb4b60u, 16, 7);
  ZV_MD5_STEP(H, b, c, d, a, 0xbebfbc70u, 23, 10);
  ZV_MD5_STEP(H, a, b, c, d, 0x289b7ec6u, 4, 13);
  ZV_MD5_STEP(H, d, a, b, c, 0xeaa127fau, 11, 0);
  ZV_MD5_STEP(H, c, d, a, b, 0xd4ef3085u, 16, 3);
  ZV_MD5_STEP(H, b, c, d, a, 0x04881d05u, 23, 6);
  ZV_MD5_STEP(H, a, b, c, d, 0xd9d4d039u, 4, 9);
  ZV_MD5_STEP(H, d, a, b, c, 0xe6db99e5u, 11, 12);
  ZV_MD5_STEP(H, c, d, a, b, 0x1fa27cf8u, 16, 15);
  ZV_MD5_STEP(H, b, c, d, a, 0xc4ac5665u, 23, 2);
  ZV_MD5_STEP(I, a, b, c, d, 0xf4292244u, 6, 0);
  ZV_MD5_STEP(I, d, a, b, c, 0x432aff97u, 10, 7);
  ZV_MD5_STEP(I, c, d, a, b, 0xab9423a7u, 15, 14);
  ZV_MD5_STEP(I, b, c, d, a, 0xfc93a039u, 21, 5);
  ZV_MD5_STEP(I, a, b, c, d, 0x655b59c3u, 6, 12);
  ZV_MD5_STEP(I, d, a, b, c, 0x8f0ccc92u, 10, 3);
  ZV_MD5_STEP(I, c, d, a, b, 0xffeff47du, 15, 10);
  ZV_MD5_STEP(I, b, c, d, a, 0x85845dd1u, 21, 1);
  ZV_MD5_STEP(I, a, b, c, d, 0x6fa87e4fu, 6, 8);
  ZV_MD5_STEP(I, d, a, b, c, 0xfe2ce6e0u, 10, 15);
  ZV_MD5_STEP(I, c, d, a, b, 0xa3014314u, 15, 6);
  ZV_MD5_STEP(I, b, c, d, a, 0x4e0811a1u, 21, 13);
  ZV_MD5_STEP(I, a, b, c, d, 0xf7537e82u, 6, 4);
  ZV_MD5_STEP(I, d, a, b, c, 0xbd3af235u, 10, 11);
  ZV_MD5_STEP(I, c, d, a, b, 0x2ad7d2bbu, 15, 2);
  ZV_MD5_STEP(I, b, c, d, a, 0xeb86d391u, 21, 9);
  sa = O::add(sa, a);
  sb = O::add(sb, b);
  sc = O::add(sc, c);
  sd = O::add(sd, d);
}

}  // namespace zv::md5::lanes_detail

#undef ZV_MD5_STEP
