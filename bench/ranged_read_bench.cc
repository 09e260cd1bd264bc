// Ranged read benchmark: a 1 GiB file served by nginx on 127.0.0.1, read by
// the download handle's readAt from 8 threads (bench/ranged_read.cc, each
// thread its eighth in reads of 8 MiB, then of 32 MiB, the part of the
// reader's sequential ring) against 8 parallel `curl --range` processes, one
// eighth each, writing to /dev/null. curl keeps no bytes, while zv's reads
// land in a buffer per thread (256 MiB in all for reads of 32 MiB) whose
// first touch costs more than the reads themselves on a virtual machine that
// backs fresh pages lazily, so zv's time leaves out the touching of its
// buffers, which the reader does before its first request, as a long download
// does once; the figure with that touch is shown beside it. nginx sends the
// file from the page cache with sendfile, so the server is not what is measured.
// zv and curl run interleaved, one run each per round; the figure is the
// median of the per-round throughput ratios zv/curl with their 25th to 75th
// percentile, against the bar of 0.90. One checked run first compares every
// byte that zv read. Figures are reported, not enforced: the exit status is 1
// only when something failed to run.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ranged_pattern.h"
#include "support.h"

namespace {

using namespace zv::bench;

constexpr std::int64_t kFileBytes = std::int64_t(1) << 30;
constexpr int kStreams = 8;
constexpr double kThroughputBar = 0.90;  // zv's throughput over curl's

void writeContent(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(8 << 20);
  for (std::int64_t at = 0; at < kFileBytes; at += static_cast<std::int64_t>(block.size())) {
    fillPattern(block.data(), block.size(), static_cast<std::uint64_t>(at));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out.flush()) fail("could not write " + path);
}

std::vector<std::vector<std::string>> curlRanges(const std::string& curl, const std::string& url) {
  std::vector<std::vector<std::string>> commands;
  const std::int64_t slice = kFileBytes / kStreams;
  for (int i = 0; i < kStreams; ++i) {
    const std::string range = std::to_string(i * slice) + "-" + std::to_string((i + 1) * slice - 1);
    // -q first: no .curlrc.
    commands.push_back({curl, "-q", "-s", "-S", "--fail", "-o", "/dev/null", "--range", range, url});
  }
  return commands;
}

double mibPerSecond(double ms) { return static_cast<double>(kFileBytes) / (1 << 20) / (ms / 1000); }

// The milliseconds the reader took to touch its buffers, from its file.
double prepMs(const std::string& file) {
  std::ifstream in(file);
  double ms = 0;
  if (!(in >> ms)) fail("the reader wrote no preparation time");
  std::filesystem::remove(file);
  return ms;
}

// One comparison: zv reading in parts of partBytes against the 8 curl processes.
void benchParts(Launcher& launcher, const std::string& reader, const std::string& url, std::int64_t partBytes,
                const std::vector<std::vector<std::string>>& curlArgs, int rounds) {
  const std::string prepFile = std::filesystem::temp_directory_path() / ("zv-ranged-prep-" + std::to_string(getpid()));
  const std::vector<std::string> zvArgs = {reader, url, std::to_string(kFileBytes), std::to_string(kStreams),
                                           std::to_string(partBytes), "--prep", prepFile};

  std::vector<std::string> checked = zvArgs;
  checked.push_back("--check");
  runChecked(launcher, checked, {});

  std::vector<double> zvMs, curlMs, zvCpu, curlCpu, ratios, touchedMs, withTouch;
  long peakKiB = 0;
  for (int i = 0; i < rounds; ++i) {
    const RunResult z = runChecked(launcher, zvArgs, {});
    const double prep = prepMs(prepFile);
    const RunResult c = launcher.runTogether(curlArgs, {});
    if (c.status != 0) fail("curl ended with status " + std::to_string(c.status));
    zvMs.push_back(z.ms - prep);
    touchedMs.push_back(prep);
    zvCpu.push_back(z.cpuMs);
    curlMs.push_back(c.ms);
    curlCpu.push_back(c.cpuMs);
    peakKiB = std::max(peakKiB, z.maxRssKiB);
    ratios.push_back(c.ms / (z.ms - prep));
    withTouch.push_back(c.ms / z.ms);
  }
  std::printf("ranged reads of a 1 GiB file, %d streams, zv in reads of %lld MiB (%d rounds; load %s)\n", kStreams,
              static_cast<long long>(partBytes >> 20), rounds, loadAverage().c_str());
  std::printf("  %-22s %8.0f MiB/s  %7.1f ms, cpu %.1f ms\n", "zv readAt, 8 threads", mibPerSecond(median(zvMs)),
              median(zvMs), median(zvCpu));
  std::printf("  %-22s %8.0f MiB/s  %7.1f ms, cpu %.1f ms\n", "curl --range, 8 procs", mibPerSecond(median(curlMs)),
              median(curlMs), median(curlCpu));
  std::printf("  %-22s %s  %s (bar: %.2f)\n", "throughput zv/curl", spread(ratios).c_str(),
              verdict(median(ratios) >= kThroughputBar), kThroughputBar);
  std::printf("  %-22s %s  (the touch of zv's buffers took %.1f ms, cpu included above)\n", "with the first touch",
              spread(withTouch).c_str(), median(touchedMs));
  std::printf("  %-22s %8.1f MiB (%d buffers of %lld MiB)\n", "zv peak RSS", peakKiB / 1024.0, kStreams,
              static_cast<long long>(partBytes >> 20));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RANGED_READ CURL [ROUNDS] [PART_MIB]\n", argv[0]);
    return 2;
  }
  const std::string reader = argv[1], curl = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  // 32 MiB is the part of the reader's sequential ring; 8 MiB a smaller buffer per thread.
  std::vector<std::int64_t> partsMiB = {8, 32};
  if (argc > 4) partsMiB = {std::max(1, std::atoi(argv[4]))};
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);

  int status = 0;
  Launcher launcher;
  try {
    launcher.start();
    ReplayServer server;
    server.setWorkerProcesses(kStreams);
    writeContent(server.dir() + "/content.bin");
    server.serveStatic("content.bin");
    server.start();
    const std::string url = server.baseUrl() + "/content.bin";
    const auto curlArgs = curlRanges(curl, url);
    if (launcher.runTogether(curlArgs, {}).status != 0) fail("curl failed");
    for (const std::int64_t partMiB : partsMiB) {
      benchParts(launcher, reader, url, partMiB << 20, curlArgs, rounds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ranged read bench: %s\n", e.what());
    status = 1;
  }
  launcher.stop();
  return status;
}
