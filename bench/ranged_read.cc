// The client side of the ranged read benchmark, alone in its process: reads
// a file's content through the download handle's readAt from several threads
// at once, each thread its own slice in reads of a part each. With --check
// every byte is compared with the benchmark's pattern; the timed runs only
// read. Each thread first touches its buffer, as a reader that keeps its
// buffers for a long download has long done, and waits for the others; with
// --prep FILE the milliseconds until every buffer was touched go to FILE, so
// that the benchmark can leave them out (curl, writing to /dev/null, has no
// such buffers). The exit status says whether every read was whole.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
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
    std::fprintf(stderr, "usage: %s URL SIZE THREADS PART [--check] [--prep FILE]\n", argv[0]);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string url = argv[1];
  const std::int64_t size = std::strtoll(argv[2], nullptr, 10);
  const int threads = std::atoi(argv[3]);
  const std::int64_t part = std::strtoll(argv[4], nullptr, 10);
  bool check = false;
  std::string prepFile;
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") check = true;
    if (arg == "--prep" && i + 1 < argc) prepFile = argv[++i];
  }
  if (size <= 0 || threads <= 0 || part <= 0) return 2;

  const tarnvale::restDownloadInfo handle("", url, size, nullptr);
  std::vector<std::string> failures(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  const std::int64_t slice = (size + threads - 1) / threads;
  std::latch touched(threads), go(1);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(part)]);
      std::memset(buffer.get(), 0, static_cast<std::size_t>(part));
      touched.count_down();
      go.wait();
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
  touched.wait();
  const double prepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  go.count_down();
  for (auto& w : workers) w.join();
  int status = 0;
  if (!prepFile.empty()) {
    FILE* out = std::fopen(prepFile.c_str(), "w");
    if (!out || std::fprintf(out, "%.3f\n", prepMs) < 0 || std::fclose(out) != 0) {
      std::fprintf(stderr, "ranged read: cannot write %s\n", prepFile.c_str());
      status = 1;
    }
  }
  for (const auto& f : failures) {
    if (f.empty()) continue;
    std::fprintf(stderr, "ranged read: %s\n", f.c_str());
    status = 1;
  }
  return status;
}
