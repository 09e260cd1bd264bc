// Upload engine benchmark against the fake upload service and its storage
// on 127.0.0.1: one large file (ZV_UPLOAD_BENCH_MIB, 2048 by default) in
// 64 MiB parts at 1, 4 and 8 parallel workers, then ZV_UPLOAD_BENCH_FILES
// files of 4 KiB (10000 by default) at 8 workers. Reports throughput, CPU
// seconds (MD5 included) and the peak resident size of each run. Figures
// are reported, not enforced.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fakes/upload_service.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/repo.h"
#include "zvuploader/zvuploader/uploader.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;
using namespace std::chrono_literals;

long envOr(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakKiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct Run {
  double seconds = 0;
  double cpu = 0;
  bool ok = false;
};

Run runJob(zvuploader::jobrepo::Repo& repo, zv::client::drovan::Client& client, const std::vector<std::string>& paths,
           int workers, std::int64_t partSize, const std::string& name) {
  auto b = repo.NewJobBuilder(name, "bench/project", "bench/" + name, "overwrite", "bench", std::nullopt, "default",
                              partSize, 0);
  if (!b) return {};
  if ((*b)->ImportFilepaths(paths, {})) return {};
  (*b)->SetUploadWorkers(workers);
  auto job = (*b)->Build();
  if (!job) return {};
  auto u = zvuploader::Uploader::New(*job, *client.UploadService, nullptr);
  if (!u) return {};
  const double cpu0 = cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  errors::Error err = (*u)->Upload({});
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = cpuSeconds() - cpu0;
  r.ok = !err;
  if (err) std::fprintf(stderr, "upload failed: %s\n", errors::message(err).c_str());
  return r;
}

}  // namespace

int main() {
  const long mib = envOr("ZV_UPLOAD_BENCH_MIB", 2048);
  const long files = envOr("ZV_UPLOAD_BENCH_FILES", 10000);
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path work = base / ("zv-upload-bench-" + std::to_string(::getpid()));
  fs::create_directories(work / "repo");
  fs::create_directories(work / "small");

  zv::fakes::FakeUploadService service;
  service.storage().setKeepBytes(false);
  service.start();
  auto client = zv::client::drovan::Client::NewWithTimeout(
      service.baseUrl() + "/v1", 20s, {zv::client::drovan::WithAuthToken(std::string(zv::fakes::kDefaultToken))});
  auto store = zvuploader::fsadapter::FsAdapter::New((work / "repo").string());
  auto repo = zvuploader::jobrepo::Repo::Open(*store, {}, clock::system());
  if (!store || !repo) return 1;

  // The job's creation time must come after the files' modification times.
  const std::string big = (work / "big.bin").string();
  {
    std::vector<char> chunk(1 << 20);
    std::mt19937_64 random(7);
    std::ofstream out(big, std::ios::binary);
    for (long i = 0; i < mib; ++i) {
      for (std::size_t j = 0; j + 8 <= chunk.size(); j += 8) {
        const auto v = random();
        std::memcpy(chunk.data() + j, &v, 8);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  std::vector<std::string> small;
  for (long i = 0; i < files; ++i) {
    const std::string p = (work / "small" / ("f" + std::to_string(i))).string();
    std::ofstream(p, std::ios::binary) << std::string(4096, static_cast<char>('a' + i % 26));
    small.push_back(p);
  }
  std::this_thread::sleep_for(1100ms);

  int status = 0;
  std::printf("one file of %ld MiB, 64 MiB parts\n", mib);
  for (int n : {1, 4, 8}) {
    Run r = runJob(*repo, *client, {big}, n, 64ll << 20, "big" + std::to_string(n));
    status |= r.ok ? 0 : 1;
    std::printf("  --parallel %d: %.2f s, %.0f MiB/s, %.2f CPU s, peak RSS %ld MiB\n", n, r.seconds,
                static_cast<double>(mib) / r.seconds, r.cpu, peakKiB() / 1024);
  }
  Run r = runJob(*repo, *client, {(work / "small").string()}, 8, 64ll << 20, "small");
  status |= r.ok ? 0 : 1;
  std::printf("%ld files of 4 KiB at --parallel 8: %.2f s, %.0f files/s, %.2f CPU s\n", files, r.seconds,
              static_cast<double>(files) / r.seconds, r.cpu);
  fs::remove_all(work);
  return status;
}
