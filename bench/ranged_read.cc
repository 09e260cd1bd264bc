// The client side of the ranged read benchmark, alone in its process: reads
// a file's content through the download handle's readAt from several threads
// at once, each thread its own slice in reads of a part each. With --check
// every byte is compared with the benchmark's pattern; the timed runs only
// read. Prints nothing; the exit status says whether every read was whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ranged_pattern.h"
#include "tarnvale/download_info.h"

using namespace zv;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s URL SIZE THREADS PART [--check]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const std::int64_t size = std::strtoll(argv[2], nullptr, 10);
  const int threads = std::atoi(argv[3]);
  const std::int64_t part = std::strtoll(argv[4], nullptr, 10);
  const bool check = argc > 5 && std::string(argv[5]) == "--check";
  if (size <= 0 || threads <= 0 || part <= 0) return 2;

  const tarnvale::downloadInfo handle("", url, size, nullptr);
  std::vector<std::string> failures(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  const std::int64_t slice = (size + threads - 1) / threads;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Left uninitialised, as a reader's buffer is: the reads fill it.
      std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(part)]);
      const std::int64_t end = std::min(size, (t + 1) * slice);
      for (std::int64_t offset = t * slice; offset < end; offset += part) {
        const auto want = static_cast<std::size_t>(std::min(part, end - offset));
        const auto got = handle.readAt(std::span<char>(buffer.get(), want), offset);
        if (got.err || got.count != want) {
          failures[t] = "read at " + std::to_string(offset) + ": " +
                        (got.err ? errors::message(got.err) : std::to_string(got.count) + " bytes");
          return;
        }
        if (check && !zv::bench::matchesPattern(buffer.get(), want, offset)) {
          failures[t] = "wrong bytes at " + std::to_string(offset);
          return;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  int status = 0;
  for (const auto& f : failures) {
    if (f.empty()) continue;
    std::fprintf(stderr, "ranged read: %s\n", f.c_str());
    status = 1;
  }
  return status;
}
