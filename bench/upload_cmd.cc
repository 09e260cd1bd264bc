// `zv upload start` as a whole process, its progress view on a
// pseudo-terminal, against the upload engine as a whole process of its own
// (bench/upload_run.cc: the job built and uploaded, its usage event queued
// and sent, nothing else) on the same
// data and the same fake upload service: one large file (ZV_UPLOAD_BENCH_MIB,
// 2048 by default) and a folder of ZV_UPLOAD_BENCH_FILES files of 4 KiB
// (10000 by default), the engine benchmark's data, in the temporary folder
// (on disk, with the job stores). Both run in every round, each first every
// other round, so that the machine's load falls on both; the figure is the median of the
// per-round ratios (command / engine) with their 25th to 75th percentile,
// which should stay within 1.05. The exit status is 1 only when something
// failed.
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/upload_service.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zv;

constexpr std::size_t kSmallBytes = 4096;

long envOr(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && std::atol(v) > 0 ? std::atol(v) : fallback;
}

int workers() {
  cpu_set_t set;
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(n, 1, 8);
}

struct Run {
  double seconds = -1;  // the whole process; -1 when it failed
  double cpu = 0;
};

double cpuOf(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One engine process over a fresh job of path, with the command's worker
// count and default part size.
Run engineRun(const std::string& runner, const std::string& url, const fs::path& home, const std::string& path,
              int round) {
  const fs::path dir = home / ("engine-" + std::to_string(round));
  fs::create_directories(dir / "uploads");
  const std::string job = "engine" + std::to_string(round);
  std::vector<std::string> args = {runner, url, (dir / "uploads").string(), job, std::to_string(workers()), "0",
                                   (dir / "result").string(), path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run run;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // A session of its own, as the command must have to own its terminal:
    // the kernel shares the CPU out by session, and the engine sharing the
    // fake service's measured up to a fifth less CPU than in a session apart.
    ::setsid();
    ::setenv("ZV_UPLOAD_RUN_QUEUE", dir.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the engine ended with %d\n", status);
    return run;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu = cpuOf(usage);
  return run;
}

// One `zv upload start` of path on a terminal of its own, timed as the
// engine is: from the fork to the end of the process, its CPU time the
// process's own.
Run commandRun(const std::string& zv, const fs::path& home, const std::string& path, int round) {
  const char* p = std::getenv("PATH");
  const bench::TerminalRun t = bench::runOnTerminal(
      {zv, "upload", "start", "--destination", "rfranklin/genomics/runs", "--overwrite", "--name",
       "cmd" + std::to_string(round), path},
      {"HOME=" + home.string(), std::string("PATH=") + (p ? p : "/usr/bin:/bin"), "TERM=xterm",
       "ZV_LOG_FILE_DISABLE=1"},
      home.string());
  return Run{t.seconds, t.cpu};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ZV UPLOAD_RUN [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string zv = argv[1], runner = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const long mib = envOr("ZV_UPLOAD_BENCH_MIB", 2048);
  const long files = envOr("ZV_UPLOAD_BENCH_FILES", 10000);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  const fs::path home = fs::temp_directory_path() / ("zv-upload-cmd-bench-" + std::to_string(::getpid()));
  bench::UploadFake fake;
  auto& service = fake.service;
  service.addProject("bench/project");  // the engine process's
  bench::writeProfile(home, fake.platform.endpoint());

  const fs::path big = home / "big.bin", small = home / "small";
  {
    std::vector<char> chunk(1 << 20);
    std::mt19937_64 random(7);
    std::ofstream out(big, std::ios::binary);
    for (long i = 0; i < mib; ++i) {
      for (auto& c : chunk) c = static_cast<char>(random());
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    fs::create_directories(small);
    for (long i = 0; i < files; ++i) {
      std::ofstream(small / ("f" + std::to_string(i) + ".txt")) << std::string(kSmallBytes, static_cast<char>('a' + i % 26));
    }
  }
  // A job's creation time must come after its files' modification times.
  ::sleep(1);

  int status = 0;
  const std::string bigLabel = std::to_string(mib) + " MiB file", smallLabel = std::to_string(files) + " files of 4 KiB";
  for (const auto& [label, path] : {std::pair{bigLabel, big.string()}, std::pair{smallLabel, small.string()}}) {
    std::vector<double> engine, engineCpu, command, commandCpu, ratios;
    const std::string loadBefore = bench::loadAverage();
    for (int r = 0; r < rounds; ++r) {
      const int id = r + (path == big.string() ? 0 : 1000);
      // Each goes first every other round, and each starts on a disk with
      // nothing left to write back: the job stores flush at every task, so
      // the one after would otherwise pay for the write-back of the one
      // before (with an odd count of rounds, the command in most of them).
      Run e, c;
      auto runEngine = [&] {
        ::sync();
        e = engineRun(runner, service.baseUrl(), home, path, id);
      };
      auto runCommand = [&] {
        ::sync();
        c = commandRun(zv, home, path, id);
      };
      if (r % 2 == 0) {
        runEngine();
        runCommand();
      } else {
        runCommand();
        runEngine();
      }
      if (e.seconds < 0 || c.seconds < 0) {
        status = 1;
        continue;
      }
      engine.push_back(e.seconds);
      engineCpu.push_back(e.cpu);
      command.push_back(c.seconds);
      commandCpu.push_back(c.cpu);
      ratios.push_back(c.seconds / e.seconds);
    }
    std::printf("upload start, %s (%d rounds; load %s, after %s)\n", label.c_str(), rounds, loadBefore.c_str(),
                bench::loadAverage().c_str());
    if (ratios.empty()) continue;
    std::printf("  engine process  %8.2f s, cpu %7.2f s\n", bench::median(engine), bench::median(engineCpu));
    std::printf("  zv upload start %8.2f s, cpu %7.2f s\n", bench::median(command), bench::median(commandCpu));
    if (path == small.string()) {
      std::printf("  cpu per file    engine %.3f ms, command %.3f ms\n", bench::median(engineCpu) * 1e3 / files,
                  bench::median(commandCpu) * 1e3 / files);
    }
    std::printf("  command/engine  %s  %s (bar: 1.05)\n", bench::spread(ratios).c_str(),
                bench::verdict(!ratios.empty() && bench::median(ratios) <= 1.05));
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return status;
}
