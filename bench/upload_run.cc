// The engine side of the upload benchmark, alone in its process so that its
// CPU time and peak memory are its own and not the fake service's: builds a
// job of the paths given and uploads it to the service at URL with WORKERS
// workers. Writes "<seconds> <CPU seconds> <start>" of the upload itself (the
// job's building left out; its start on the steady clock in nanoseconds,
// which every process shares) to RESULT; the exit status says whether the run ended
// with every file uploaded. With ZV_UPLOAD_RUN_QUEUE naming a folder, the run
// keeps its usage events there and sends them at its end, as the upload
// command's runs do.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"
#include "zvuploader/jobrepo/repo.h"
#include "zvuploader/runner/uploader.h"
#include "zvuploader/tracking/tracking.h"

namespace {

using namespace zv;

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int failed(const std::string& what) {
  std::fprintf(stderr, "upload run: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s URL REPO JOB WORKERS PART_BYTES RESULT PATH...\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1], repoDir = argv[2], name = argv[3], result = argv[6];
  const int workers = std::atoi(argv[4]);
  const std::int64_t partBytes = std::strtoll(argv[5], nullptr, 10);
  const std::vector<std::string> paths(argv + 7, argv + argc);

  auto client = client::drovan::Client::NewWithTimeout(url + "/v1", std::chrono::seconds(60),
                                                       {client::drovan::WithAuthToken(std::string(fakes::kDefaultToken))});
  auto store = zvuploader::fsadapter::FsAdapter::New(repoDir);
  if (!store) return failed(errors::message(store.error()));
  auto repo = zvuploader::jobrepo::Repo::Open(*store);
  if (!repo) return failed(errors::message(repo.error()));
  auto builder = repo->NewJobBuilder(name, "bench/project", "bench/" + name, "overwrite", "bench", std::nullopt,
                                     "default", partBytes, 0);
  if (!builder) return failed(errors::message(builder.error()));
  if (errors::Error err = (*builder)->ImportFilepaths(paths, {})) return failed(errors::message(err));
  (*builder)->SetUploadWorkers(workers);
  auto job = (*builder)->Build();
  if (!job) return failed(errors::message(job.error()));
  std::shared_ptr<zvuploader::runner::TrackingService> tracking;
  if (const char* queueDir = std::getenv("ZV_UPLOAD_RUN_QUEUE")) {
    auto cache = zvuploader::fsadapter::FsAdapter::New(queueDir);
    if (!cache) return failed(errors::message(cache.error()));
    tracking = zvuploader::runner::trackingOf(
        std::make_shared<zvuploader::tracking::Tracking>(zvuploader::tracking::Tracking::New(*cache, client)));
  }
  auto uploader = zvuploader::runner::Uploader::New(*job, *client->UploadService, tracking);
  if (!uploader) return failed(errors::message(uploader.error()));

  const double cpu0 = cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (errors::Error err = (*uploader)->Upload({})) return failed(errors::message(err));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuSeconds() - cpu0;
  FILE* out = std::fopen(result.c_str(), "w");
  const long long start = std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
  if (!out || std::fprintf(out, "%.6f %.6f %lld\n", seconds, cpu, start) < 0 || std::fclose(out) != 0) {
    return failed("cannot write " + result);
  }
  return 0;
}
