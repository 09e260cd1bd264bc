// MD5 lanes against libcrypto on one thread: each round hashes the same
// messages (ZV_MD5_BENCH_MIB each, 64 by default, as many as a kernel has
// lanes) with libcrypto one after another, then with every kernel this CPU
// runs, in turn. The figures are GB/s of message bytes per CPU second of the
// thread (which load changes less than wall time) and the median of the
// per-round ratios to libcrypto with their 25th to 75th percentile.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/md5/lanes.h"
#include "lib/md5/md5.h"
#include "support.h"

namespace {

using namespace zv;
using md5::Lanes;

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const char* nameOf(Lanes::Kernel k) {
  switch (k) {
    case Lanes::Kernel::Avx512:
      return "lanes, AVX-512 (16)";
    case Lanes::Kernel::Avx2:
      return "lanes, AVX2 (8)";
    default:
      return "lanes, portable";
  }
}

// The bytes of n messages as the driver gives them: in pieces of 128 KiB.
std::string digestsWithLanes(Lanes::Kernel kernel, const std::string& message, std::size_t n) {
  constexpr std::size_t kPiece = 128 << 10;
  Lanes lanes(n, kernel);
  std::vector<std::string_view> chunks(n);
  for (std::size_t at = 0; at < message.size(); at += kPiece) {
    for (auto& c : chunks) c = std::string_view(message).substr(at, kPiece);
    lanes.update(chunks);
  }
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += lanes.digest(i);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
  const char* mib = std::getenv("ZV_MD5_BENCH_MIB");
  const std::size_t bytes = (mib && std::atol(mib) > 0 ? std::atol(mib) : 64) << 20;
  std::string message(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) message[i] = static_cast<char>(i * 2654435761u >> 13);

  auto hasher = md5::Hasher::make();
  if (!hasher) {
    std::fprintf(stderr, "md5 lanes bench: %s\n", errors::message(hasher.error()).c_str());
    return 1;
  }
  std::vector<Lanes::Kernel> kernels;
  for (auto k : {Lanes::Kernel::Portable, Lanes::Kernel::Avx2, Lanes::Kernel::Avx512}) {
    if (Lanes::supported(k)) kernels.push_back(k);
  }
  const std::string load = bench::loadAverage();
  std::vector<double> crypto;
  std::vector<std::vector<double>> rates(kernels.size()), ratios(kernels.size());
  for (int r = 0; r < rounds; ++r) {
    double t = threadSeconds();
    hasher->update(message);
    const std::string reference = hasher->digest();
    const double cryptoRate = static_cast<double>(bytes) / (threadSeconds() - t) / 1e9;
    crypto.push_back(cryptoRate);
    for (std::size_t k = 0; k < kernels.size(); ++k) {
      const std::size_t n = Lanes::widthOf(kernels[k]);
      t = threadSeconds();
      const std::string digests = digestsWithLanes(kernels[k], message, n);
      const double rate = static_cast<double>(bytes * n) / (threadSeconds() - t) / 1e9;
      if (digests.substr(0, 16) != reference) {
        std::fprintf(stderr, "md5 lanes bench: %s disagrees with libcrypto\n", nameOf(kernels[k]));
        return 1;
      }
      rates[k].push_back(rate);
      ratios[k].push_back(rate / cryptoRate);
    }
  }
  std::printf("MD5 on one thread, messages of %zu MiB (%d rounds; load %s, after %s)\n", bytes >> 20, rounds,
              load.c_str(), bench::loadAverage().c_str());
  std::printf("  %-24s %6.2f GB/s\n", "libcrypto, one message", bench::median(crypto));
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    std::printf("  %-24s %6.2f GB/s  x%s of libcrypto\n", nameOf(kernels[k]), bench::median(rates[k]),
                bench::spread(ratios[k]).c_str());
  }
  return 0;
}
