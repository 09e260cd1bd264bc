/*
 * Hashes several MD5 messages side by side. An update first completes the partial block a stream
 * holds, counts the whole blocks in the rest of its chunk and keeps the remainder as the new tail;
 * the counted blocks then go in groups to a vector kernel, or one stream at a time through the
 * scalar path. A digest pads the tail and runs it through the scalar path. Between updates a tail
 * stays under 64 bytes, which the padding relies on.
 */
#include "lib/md5/lanes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "lib/md5/kernels.h"
#include "lib/md5/rounds.h"

namespace zv::md5 {

namespace {

struct Scalar {
  using V = std::uint32_t;
  static V add(V x, V y) { return x + y; }
  static V set1(V k) { return k; }
  template <int S>
  static V rotl(V x) {
    // S must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined.
    return (x << S) | (x >> (32 - S));
  }
  // Takes c where a bit of b is set and d where it is clear: with b all ones, d ^ (c ^ d) leaves
  // c.
  static V F(V b, V c, V d) { return d ^ (b & (c ^ d)); }
  static V G(V b, V c, V d) { return c ^ (d & (b ^ c)); }
  static V H(V b, V c, V d) { return b ^ c ^ d; }
  static V I(V b, V c, V d) { return c ^ (b | ~d); }
};

void scalarBlocks(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  for (std::size_t n = 0; n < blocks; ++n, data += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      const unsigned char* p = data + 4 * i;
      // Assembled byte by byte, so data needs no alignment and the words are little-endian on any
      // host.
      w[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    lanes_detail::block<Scalar>(state[0], state[1], state[2], state[3], w);
  }
}

// Null means there is no vector kernel, which sends every group in blocks() down the scalar path.
lanes_detail::Kernel kernelOf(Lanes::Kernel kernel) {
#if defined(__x86_64__)
  if (kernel == Lanes::Kernel::Avx512) return lanes_detail::blocksAvx512;
  if (kernel == Lanes::Kernel::Avx2) return lanes_detail::blocksAvx2;
#endif
  (void)kernel;
  return nullptr;
}

}  // namespace

bool Lanes::supported(Kernel kernel) {
  switch (kernel) {
    case Kernel::Portable:
      return true;
#if defined(__x86_64__)
    case Kernel::Avx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::Avx512:
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

Lanes::Kernel Lanes::best() {
  static const Kernel chosen = supported(Kernel::Avx512) ? Kernel::Avx512
                               : supported(Kernel::Avx2) ? Kernel::Avx2
                                                         : Kernel::Portable;
  return chosen;
}

std::size_t Lanes::widthOf(Kernel kernel) {
  switch (kernel) {
    case Kernel::Avx512:
      return 16;
    case Kernel::Avx2:
      return 8;
    default:
      return 1;
  }
}

std::size_t Lanes::leastWorth(Kernel kernel) {
  // As measured by bench/md5_lanes_bench: a lane at about 0.43 (AVX-512) and
  // 0.3 (AVX2) of libcrypto's pace.
  switch (kernel) {
    // 1 / 0.43 is about 2.3, so three lanes are the first to win; 1 / 0.3 is about 3.3, hence four
    // for AVX2.
    case Kernel::Avx512:
      return 3;
    case Kernel::Avx2:
      return 4;
    default:
      return std::numeric_limits<std::size_t>::max();
  }
}

void Lanes::Stream::reset() {
  state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  length = 0;
  // The tail's old bytes may stay, since only its first tailLength bytes are ever read.
  tailLength = 0;
}

// A kernel the CPU lacks falls back to the portable one instead of faulting on its first
// instruction.
Lanes::Lanes(std::size_t count, Kernel kernel) : kernel_(supported(kernel) ? kernel : Kernel::Portable) {
  streams_.resize(count);
  for (Stream& s : streams_) s.reset();
}

void Lanes::update(std::span<const std::string_view> chunks) {
  const std::size_t n = std::min(chunks.size(), streams_.size());
  std::vector<const unsigned char*> data(n);
  // Counts start at zero, so a lane that leaves the loop early is skipped by blocks().
  std::vector<std::size_t> counts(n);
  for (std::size_t i = 0; i < n; ++i) {
    Stream& s = streams_[i];
    auto p = reinterpret_cast<const unsigned char*>(chunks[i].data());
    std::size_t left = chunks[i].size();
    // An empty chunk (whose bytes may be a null pointer) adds nothing.
    if (left == 0) continue;
    s.length += left;
    // A block begun by an earlier chunk is completed first, on its own.
    if (s.tailLength > 0) {
      // With 50 bytes held and a chunk of 100, 14 complete the block; of the 86 left, 64 are
      // hashed from the chunk and 22 become the tail.
      const std::size_t take = std::min(left, 64 - s.tailLength);
      std::memcpy(s.tail.data() + s.tailLength, p, take);
      s.tailLength += take;
      p += take;
      left -= take;
      if (s.tailLength < 64) continue;
      // Must run before the tail is overwritten below and before blocks() adds the later bytes to
      // the same state.
      scalarBlocks(s.state.data(), s.tail.data(), 1);
      s.tailLength = 0;
    }
    data[i] = p;
    counts[i] = left / 64;
    s.tailLength = left % 64;
    if (s.tailLength > 0) std::memcpy(s.tail.data(), p + 64 * counts[i], s.tailLength);
  }
  blocks(data, counts);
}

// Consumes both arrays: data moves forward and counts fall to zero.
void Lanes::blocks(std::span<const unsigned char*> data, std::span<std::size_t> counts) {
  const lanes_detail::Kernel kernel = kernelOf(kernel_);
  const std::size_t width = widthOf(kernel_);
  std::vector<std::size_t> group;
  std::vector<std::uint32_t*> states;
  std::vector<const unsigned char*> from;
  for (;;) {
    // The lanes with blocks left, the longest first, so that lanes of like
    // lengths share kernel calls.
    group.clear();
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] > 0) group.push_back(i);
    }
    if (group.empty()) return;
    if (!kernel || group.size() == 1) {
      // One message alone goes faster through the portable path.
      for (std::size_t i : group) scalarBlocks(streams_[i].state.data(), data[i], counts[i]);
      return;
    }
    std::stable_sort(group.begin(), group.end(), [&](std::size_t x, std::size_t y) { return counts[x] > counts[y]; });
    group.resize(std::min(group.size(), width));
    // The shortest lane chosen sets the run, so no lane reads past its blocks and at least one
    // finishes per pass. Counts 5, 3, 3 run 3 together, then the first lane does its last 2 alone.
    std::size_t run = counts[group.back()];
    states.clear();
    from.clear();
    for (std::size_t i : group) {
      states.push_back(streams_[i].state.data());
      from.push_back(data[i]);
    }
    kernel(states.data(), from.data(), group.size(), run);
    for (std::size_t i : group) {
      data[i] += 64 * run;
      counts[i] -= run;
    }
  }
}

std::string Lanes::digest(std::size_t i) {
  Stream& s = streams_.at(i);
  // Taken before padding, which must not count towards the length.
  const std::uint64_t bits = s.length * 8;
  // The tail, 0x80, zeros to 56 mod 64, then the length in bits.
  const std::size_t padded = s.tailLength < 56 ? 64 : 128;
  unsigned char last[128] = {};
  std::memcpy(last, s.tail.data(), s.tailLength);
  last[s.tailLength] = 0x80;
  for (int b = 0; b < 8; ++b) last[padded - 8 + b] = static_cast<unsigned char>(bits >> (8 * b));
  scalarBlocks(s.state.data(), last, padded / 64);
  std::string out(16, '\0');
  for (int w = 0; w < 4; ++w) {
    // Low byte first: a word 0x67452301 comes out as 01 23 45 67.
    for (int b = 0; b < 4; ++b) out[4 * w + b] = static_cast<char>(s.state[w] >> (8 * b));
  }
  s.reset();
  return out;
}

}  // namespace zv::md5
