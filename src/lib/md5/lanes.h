// MD5 of several messages at once. One MD5 stream cannot go faster than its
// chain of steps, but independent messages can share the CPU's vector
// registers, one message per lane: 16 lanes with AVX-512, 8 with AVX2, and
// one after another on a CPU with neither. libcrypto has no such interface,
// so the lanes are our own; the digests are plain MD5, the same as Hasher's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::md5 {

class Lanes {
 public:
  enum class Kernel { Portable, Avx2, Avx512 };

  // The widest kernel this CPU runs.
  static Kernel best();
  static bool supported(Kernel kernel);
  // Messages one kernel call hashes together: 16, 8 or 1.
  static std::size_t widthOf(Kernel kernel);
  // The fewest messages that a kernel hashes in less CPU time than libcrypto
  // one after another: a call costs the same however many lanes it fills,
  // and each lane goes at a fraction of a lone digest's pace. Never for the
  // portable path (the largest size_t).
  static std::size_t leastWorth(Kernel kernel);

  // count messages, empty, hashed with kernel (which must be supported).
  explicit Lanes(std::size_t count, Kernel kernel = best());

  std::size_t size() const { return streams_.size(); }
  Kernel kernel() const { return kernel_; }

  // Appends chunks[i] to message i; chunks.size() must be size(). The lanes
  // move together as long as each has whole blocks to add; lengths may differ.
  void update(std::span<const std::string_view> chunks);
  // The raw digest (16 bytes) of message i; that message starts afresh.
  std::string digest(std::size_t i);

  // A message's digest so far: another Lanes (another thread's) may go on
  // with it where this one left it.
  struct Stream {
    std::array<std::uint32_t, 4> state;
    std::uint64_t length = 0;
    std::array<unsigned char, 64> tail{};
    std::size_t tailLength = 0;
    void reset();
  };
  const Stream& stream(std::size_t i) const { return streams_.at(i); }
  // Message i goes on from s.
  void resume(std::size_t i, const Stream& s) { streams_.at(i) = s; }

 private:
  void blocks(std::span<const unsigned char*> data, std::span<std::size_t> counts);

  Kernel kernel_;
  std::vector<Stream> streams_;
};

}  // namespace zv::md5
