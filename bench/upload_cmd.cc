// `zv upload start` as a whole process, its progress view on a
// pseudo-terminal, against the upload engine run in this process on the same
// data and the same fake upload service: a 2 GiB file and 10,000 small files.
// Rounds alternate between the two so that the machine's load falls on both;
// the figure is the median of the per-round ratios (command / engine), which
// should stay within 1.05. The exit status is 1 only when something failed.
#include <sched.h>
#include <sys/stat.h>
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

#include "cmd/upload/pty_run.h"
#include "fakes/fake_platform.h"
#include "fakes/upload_service.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"
#include "zvuploader/jobrepo/repo.h"
#include "zvuploader/tracking/tracking.h"
#include "zvuploader/zvuploader/uploader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zv;

int workers() {
  cpu_set_t set;
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(n, 1, 8);
}

// One run of the engine over a fresh job of path; seconds, or -1.
double engineRun(fakes::FakeUploadService& service, const fs::path& home, const std::string& path, int round) {
  const fs::path dir = home / ("engine-" + std::to_string(round));
  fs::create_directories(dir / "uploads");
  auto store = zvuploader::fsadapter::FsAdapter::New((dir / "uploads").string());
  auto cache = zvuploader::fsadapter::FsAdapter::New(dir.string());
  if (!store || !cache) return -1;
  auto repo = zvuploader::jobrepo::Repo::Open(*store);
  if (!repo) return -1;
  const auto start = Clock::now();
  auto builder = repo->NewJobBuilder("engine" + std::to_string(round), "rfranklin/genomics", "runs", "overwrite",
                                     "bench", std::nullopt, "default", 0, 0);
  if (!builder || (*builder)->ImportFilepaths({path}, {})) return -1;
  (*builder)->SetUploadWorkers(workers());
  auto job = (*builder)->Build();
  if (!job) return -1;
  auto client = client::drovan::Client::NewWithTimeout(service.baseUrl() + "/v1", std::chrono::seconds(20),
                                                       {client::drovan::WithAuthToken(std::string(fakes::kDefaultToken))});
  auto queue = std::make_shared<zvuploader::tracking::Tracking>(zvuploader::tracking::Tracking::New(*cache, client));
  auto uploader = zvuploader::Uploader::New(*job, *client->UploadService, zvuploader::trackingOf(queue));
  if (!uploader || (*uploader)->Upload({})) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One `zv upload start` of path on a terminal; seconds, or -1.
double commandRun(const std::string& zv, const fs::path& home, const std::string& path, int round) {
  const char* p = std::getenv("PATH");
  const auto start = Clock::now();
  cmd::blackbox::PtyRun run(zv,
                            {"upload", "start", "--destination", "rfranklin/genomics/runs", "--overwrite", "--name",
                             "cmd" + std::to_string(round), path},
                            {"HOME=" + home.string(), std::string("PATH=") + (p ? p : "/usr/bin:/bin"),
                             "TERM=xterm", "ZV_LOG_FILE_DISABLE=1"},
                            home.string());
  const int status = run.wait(std::chrono::minutes(20));
  if (status != 0) {
    const std::string screen = run.output();
    std::fprintf(stderr, "zv ended with %d: %s\n", status, screen.substr(screen.size() > 2000 ? screen.size() - 2000 : 0).c_str());
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ZV [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string zv = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path home = fs::temp_directory_path() / ("zv-upload-bench-" + std::to_string(::getpid()));
  fs::create_directories(home / ".tarnvale");
  ::chmod((home / ".tarnvale").c_str(), 0700);

  fakes::FakePlatform platform;
  platform.start();
  fakes::FakeUploadService service(&platform);
  service.storage().setKeepBytes(false);
  service.start();
  service.addProject("rfranklin/genomics");
  service.addFolder("rfranklin/genomics", "runs", "folder-runs");
  std::ofstream(home / ".tarnvale/credentials")
      << "[default]\napi_endpoint = " << platform.endpoint() << "\nauth_token = " << fakes::kDefaultToken << "\n";
  ::chmod((home / ".tarnvale/credentials").c_str(), 0600);

  // The data: one file of 2 GiB, and a folder of 10,000 files of 1 KiB.
  const fs::path big = home / "big.bin", small = home / "small";
  {
    std::vector<char> chunk(64 << 20);
    std::mt19937_64 random(7);
    for (auto& c : chunk) c = static_cast<char>(random());
    std::ofstream out(big, std::ios::binary);
    for (int i = 0; i < 32; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    fs::create_directories(small);
    for (int i = 0; i < 10000; ++i) std::ofstream(small / ("f" + std::to_string(i) + ".txt")) << std::string(1024, 'a' + i % 26);
  }

  int status = 0;
  for (const auto& [label, path] : {std::pair{"2 GiB file", big.string()}, std::pair{"10,000 files", small.string()}}) {
    std::vector<double> engine, command, ratios;
    for (int r = 0; r < rounds; ++r) {
      const int id = r + (label[0] == '2' ? 0 : 1000);
      const double e = engineRun(service, home, path, id);
      const double c = commandRun(zv, home, path, id);
      if (e < 0 || c < 0) {
        status = 1;
        continue;
      }
      engine.push_back(e);
      command.push_back(c);
      ratios.push_back(c / e);
    }
    std::printf("upload start, %s (%d rounds): engine %.2f s, command %.2f s, ratio %.3f (median of rounds)\n", label,
                rounds, median(engine), median(command), median(ratios));
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return status;
}
