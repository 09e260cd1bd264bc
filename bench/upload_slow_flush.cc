// `zv upload start --parallel 8` of many small files (ZV_FLUSH_BENCH_FILES,
// 1000 by default, of 4 KiB) on a terminal, against the fake upload
// service, with its home folder on a memory file system, as it is and with
// every fsync and fdatasync slowed by 5 ms (the preloaded shim of
// slow_flush.cc), as on a home folder on a network file system. With a
// baseline build of zv given, it runs too, both ways, in the same rounds.
// Every round runs each once, in an order that turns from round to round.
// The figures: the slowed run's files per second against the plain run's,
// by round (bar: 0.5 or more), and the plain run's time against the
// baseline's (bar: within 1.1). The exit status is 1 only when something
// failed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;

struct Program {
  std::string label;
  std::string zv;
  bool slowed;
  std::vector<double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ZV SHIM [BASELINE_ZV] [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string zv = argv[1], shim = fs::absolute(argv[2]).string();
  const std::string baseline = argc > 3 ? argv[3] : "";
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  const char* given = std::getenv("ZV_FLUSH_BENCH_FILES");
  const long files = given && std::atol(given) > 0 ? std::atol(given) : 1000;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  const fs::path memory = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path top = memory / ("zv-flush-bench-" + std::to_string(::getpid()));

  bench::UploadFake fake;

  const fs::path small = top / "small";
  fs::create_directories(small);
  for (long i = 0; i < files; ++i) {
    std::ofstream(small / ("f" + std::to_string(i) + ".txt")) << std::string(4096, static_cast<char>('a' + i % 26));
  }
  // A job's creation time must come after its files' modification times.
  ::sleep(1);

  std::vector<Program> programs = {{"zv", zv, false, {}}, {"zv, slowed flush", zv, true, {}}};
  if (!baseline.empty()) {
    programs.push_back({"baseline", baseline, false, {}});
    programs.push_back({"baseline, slowed flush", baseline, true, {}});
  }
  const char* path = std::getenv("PATH");
  int status = 0, run = 0;
  const std::string loadBefore = bench::loadAverage();
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      Program& p = programs[(k + static_cast<std::size_t>(r)) % programs.size()];
      // Each run starts from an empty program folder of its own.
      const fs::path home = top / ("home-" + std::to_string(++run));
      bench::writeProfile(home, fake.platform.endpoint());
      std::vector<std::string> env = {"HOME=" + home.string(), std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                      "TERM=xterm"};
      if (p.slowed) env.push_back("LD_PRELOAD=" + shim);
      const bench::TerminalRun t = bench::runOnTerminal(
          {p.zv, "upload", "start", "--destination", "rfranklin/genomics/runs", "--overwrite", "--parallel", "8",
           "--name", "run" + std::to_string(run), small.string()},
          env, home.string());
      std::error_code ec;
      fs::remove_all(home, ec);
      if (t.seconds < 0) {
        status = 1;
        continue;
      }
      p.seconds.push_back(t.seconds);
    }
  }
  std::printf("upload start, %ld files of 4 KiB, --parallel 8, home on %s (%d rounds; load %s, after %s)\n", files,
              memory.c_str(), rounds, loadBefore.c_str(), bench::loadAverage().c_str());
  for (const auto& p : programs) {
    if (p.seconds.empty()) continue;
    std::printf("  %-24s %7.2f s  %7.1f files/s\n", p.label.c_str(), bench::median(p.seconds),
                static_cast<double>(files) / bench::median(p.seconds));
  }
  // Per round: the slowed run's rate over the plain run's is the plain
  // run's time over the slowed one's.
  auto ratios = [&](const Program& over, const Program& under) {
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min(over.seconds.size(), under.seconds.size()); ++i) {
      out.push_back(over.seconds[i] / under.seconds[i]);
    }
    return out;
  };
  const auto kept = ratios(programs[0], programs[1]);
  if (!kept.empty()) {
    std::printf("  slowed/plain files/s    %s  %s (bar: 0.5 or more)\n", bench::spread(kept).c_str(),
                bench::verdict(bench::median(kept) >= 0.5));
  }
  if (programs.size() > 2) {
    const auto before = ratios(programs[2], programs[3]);
    if (!before.empty()) std::printf("  baseline slowed/plain   %s\n", bench::spread(before).c_str());
    const auto plain = ratios(programs[0], programs[2]);
    if (!plain.empty()) {
      std::printf("  plain time zv/baseline  %s  %s (bar: 1.1 or less)\n", bench::spread(plain).c_str(),
                  bench::verdict(bench::median(plain) <= 1.1));
    }
  }
  std::error_code ec;
  fs::remove_all(top, ec);
  return status;
}
