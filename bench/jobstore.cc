// Upload job store benchmark: builds a job of 250,000 empty files and hands
// out all its tasks. Reports the build against `find` listing the same tree
// plus `cat` writing the same bytes, the cost per task early and late in the
// hand-out, and the peak memory. Figures are reported, not enforced.
//
// usage: zv_bench_jobstore [folder] (default: /dev/shm when present, else TMPDIR)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/job.h"
#include "zvuploader/jobrepo/repo.h"

namespace {

using namespace zv::zvuploader;
using Clock = std::chrono::steady_clock;

// 500 folders of 500 files make the 250,000 tasks.
constexpr int kFolders = 500;
constexpr int kPerFolder = 500;
// How many tasks each of the two per-task averages covers, one early and one at the end.
constexpr int kWindow = 1000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The peak of this process alone, in KiB on Linux. It never falls, so a later reading includes
// what came before, and the find and cat child processes do not count.
long peakKiB() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Never returns, so callers can use a result right after checking it.
[[noreturn]] void fail(const std::string& what, const zv::errors::Error& err) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), zv::errors::message(err).c_str());
  std::exit(1);
}

// Wall time, including the start of the shell. A command that fails ends the benchmark, since its
// time would mean nothing.
double timeCommand(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
  // Reached without /dev/shm, and also when the argument is an empty string.
  if (base.empty()) base = std::filesystem::temp_directory_path().string();
  std::string work = base + "/zv-bench-jobstore-XXXXXX";
  // Replaces the X's inside work itself, so the paths below must be built from it after this call.
  if (!::mkdtemp(work.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  // The store sits beside the tree, not in it, so its own files are neither imported nor listed by
  // find.
  const std::string tree = work + "/tree", repoDir = work + "/uploads";
  std::filesystem::create_directories(repoDir);
  for (int d = 0; d < kFolders; ++d) {
    const std::string folder = tree + "/d" + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (int f = 0; f < kPerFolder; ++f) {
      std::FILE* out = std::fopen((folder + "/f" + std::to_string(f)).c_str(), "w");
      if (!out) return 1;
      std::fclose(out);
    }
  }
  // Zeroed first: if statfs fails, the type stays 0 and the line says disk.
  struct statfs fs{};
  ::statfs(work.c_str(), &fs);
  std::printf("job store (%d empty files in %s, %s)\n", kFolders * kPerFolder, base.c_str(),
              fs.f_type == 0x01021994 ? "tmpfs" : "disk");

  auto adapter = fsadapter::FsAdapter::New(repoDir);
  if (!adapter) fail("store", adapter.error());
  auto repo = jobrepo::Repo::Open(*adapter);
  if (!repo) fail("open", repo.error());

  // The time covers making the builder, the import and the build, but not opening the store.
  auto buildStart = Clock::now();
  auto builder = repo->NewJobBuilder("bench", "me/p", "", "SKIP", "bench", std::nullopt, "default", 5 << 20, 0);
  if (!builder) fail("builder", builder.error());
  if (auto err = (*builder)->ImportFilepaths({tree}, {})) fail("import", err);
  (*builder)->SetUploadWorkers(1);
  auto job = (*builder)->Build();
  if (!job) fail("build", job.error());
  const double build = seconds(Clock::now() - buildStart);
  // Read before the hand-out, because the peak could not be told apart afterwards.
  const long buildPeak = peakKiB();

  // The path needs the job's ID, and the file is the measure of how many bytes cat has to write.
  const std::string tasksFile = repoDir + "/" + (*job)->ID() + "/tasks";
  const double find = timeCommand("find '" + tree + "' > /dev/null");
  // The copy goes to the same file system as the store, so both writes meet the same medium.
  const double cat = timeCommand("cat '" + tasksFile + "' > '" + work + "/tasks.copy'");
  // The build reads every file's attributes for its size; find alone does not.
  const double findSizes = timeCommand("find '" + tree + "' -printf '%s\\n' > /dev/null");
  // A build of 1.5 s against 0.5 s for find and 0.1 s for cat gives a ratio of 2.5.
  std::printf("  build: %.2f s; find + cat of the same bytes (%.1f MB): %.2f s + %.2f s; ratio %.2f\n", build,
              std::filesystem::file_size(tasksFile) / 1e6, find, cat, build / (find + cat));
  std::printf("  find reading every size (-printf %%s) + cat: %.2f s; ratio %.2f\n", findSizes + cat,
              build / (findSizes + cat));

  if (auto err = (*job)->Start()) fail("start", err);
  const long total = static_cast<long>(kFolders) * kPerFolder;
  Clock::duration early{}, late{};
  auto handOutStart = Clock::now();
  // Counts from 1, so i is the number of the task. Each task is reported as done before the next
  // is asked for, so one at a time is in hand.
  for (long i = 1; i <= total; ++i) {
    auto start = Clock::now();
    auto task = (*job)->NextTask();
    if (!task) fail("next task " + std::to_string(i), task.error());
    if (auto err = task->Success()) fail("success", err);
    auto spent = Clock::now() - start;
    if (i > 1000 - kWindow / 2 && i <= 1000 + kWindow / 2) early += spent;
    if (i > total - kWindow) late += spent;
  }
  if ((*job)->NextTask().error() != jobrepo::ErrJobAlreadyDone) return 1;
  const double handOut = seconds(Clock::now() - handOutStart);
  // Microseconds per task: 0.02 s over 1000 tasks is 20 us. A ratio near 1 means that the cost
  // does not grow as the job goes on.
  const double perEarly = seconds(early) / kWindow * 1e6, perLate = seconds(late) / kWindow * 1e6;
  std::printf("  hand-out (next task and its outcome): %.1f s; per task around task 1,000: %.1f us, at task %ld: "
              "%.1f us; ratio %.2f\n",
              handOut, perEarly, total, perLate, perLate / perEarly);
  std::printf("  peak memory: %.1f MiB after the build, %.1f MiB after the hand-out\n", buildPeak / 1024.0,
              peakKiB() / 1024.0);
  (*job)->Stop();
  // With an error code, a failed removal neither throws nor changes the exit status.
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  return 0;
}
