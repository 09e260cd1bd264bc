// The SIMD kernels behind Lanes, each in a file of its own built for its
// instruction set; only called once the CPU is known to have it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::md5::lanes_detail {

// Adds blocks 64-byte blocks to each of lanes states (at most the kernel's
// width; state j is four words, its blocks start at data[j]).
using Kernel = void (*)(std::uint32_t* const* states, const unsigned char* const* data, std::size_t lanes,
                        std::size_t blocks);

#if defined(__x86_64__)
void blocksAvx2(std::uint32_t* const* states, const unsigned char* const* data, std::size_t lanes,
                std::size_t blocks);
void blocksAvx512(std::uint32_t* const* states, const unsigned char* const* data, std::size_t lanes,
                  std::size_t blocks);
#endif

}  // namespace zv::md5::lanes_detail
