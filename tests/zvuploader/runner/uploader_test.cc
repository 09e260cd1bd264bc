/*
 * Runs the upload engine from end to end against a fake upload service and checks what the
 * service, the stored job and the event tracking hold afterwards. The fixture starts the service
 * and opens a job repository in a temp folder; a test writes local files, builds a job from them,
 * wraps it in an uploader and calls Upload. Faults are laid on the service before a run to force
 * retries, refusals or delays. Two tests start this same binary again as a child process, steered
 * by an environment variable. The last two tests need no service.
 */
#include "zvuploader/runner/uploader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "fakes/upload_service.h"
#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/repo.h"
#include "zvuploader/runner/internal.h"
#include "zvuploader/testutil/clocks.h"
#include "zvuploader/testutil/held_log.h"
#include "zvuploader/testutil/testutil.h"
#include "zvuploader/upload/upload.h"

namespace zv::zvuploader::runner {
namespace {

using namespace std::chrono_literals;
namespace drovan = client::drovan;

constexpr char kProject[] = "rfranklin/demo";

// The i / 251 term keeps the bytes from repeating every 256, so parts stored in the wrong order
// are noticed: with parts of 4096 bytes and seed 0, the first part begins with 0 and the second
// with 4096 / 251 = 16. The seed shifts all bytes alike, modulo 256.
std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251 + static_cast<std::size_t>(seed)) & 0xff);
  return s;
}

// Keeps events in memory and counts the syncs. The engine's calls take the lock; the tests read
// the fields without it, which holds as long as they do so after Upload has returned.
class RecordingTracking : public TrackingService {
 public:
  errors::Error Enqueue(const std::string& type, const std::map<std::string, std::string>& context) override {
    std::lock_guard lock(mx);
    events.push_back({type, context});
    return nullptr;
  }
  errors::Error Sync(std::stop_token) override {
    std::lock_guard lock(mx);
    ++syncs;
    return nullptr;
  }
  std::mutex mx;
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;
  int syncs = 0;
};

struct JobShape {
  std::vector<std::string> files;  // relative to the local folder
  std::int64_t workers = 2;
  // With zero the parts follow the size set at the service, which is how the tests choose it.
  std::int64_t partSize = 0;
  std::int64_t speedLimit = 0;
  std::string folder = "uploads";
};

class UploaderTest : public ::testing::Test {
 protected:
  // Jobs are dated an hour ahead of the wall clock. A file counts as changed when its times lie
  // after the job's, so files written just before the build stay clear of that check.
  UploaderTest() : repoClock(std::chrono::system_clock::now() + 1h) {}
  void SetUp() override {
    service.addProject(kProject);
    service.start();
    client = drovan::Client::NewWithTimeout(service.baseUrl() + "/v1", 20s,
                                            {drovan::WithAuthToken(std::string(fakes::kDefaultToken))});
    auto store = fsadapter::FsAdapter::New(repoDir.path());
    ASSERT_TRUE(store);
    adapter = *store;
    auto r = jobrepo::Repo::Open(adapter, {}, repoClock);
    ASSERT_TRUE(r);
    repo = std::make_unique<jobrepo::Repo>(std::move(*r));
  }

  std::string path(const std::string& rel) { return local / rel; }
  void write(const std::string& rel, const std::string& bytes) { testutil::writeFile(path(rel), bytes); }

  // Turns the relative names into paths below the local folder and stores a job for them. The
  // counter gives each job a new name, so a test can build several in one repository.
  std::shared_ptr<jobrepo::Job> build(const JobShape& shape, std::vector<std::string> paths = {}) {
    auto b = repo->NewJobBuilder("job" + std::to_string(++jobs), kProject, shape.folder, "overwrite", "zv upload start", std::nullopt, "default",
                                 shape.partSize, shape.speedLimit);
    EXPECT_TRUE(b) << errors::message(b.error());
    if (paths.empty()) {
      for (const auto& f : shape.files) paths.push_back(path(f));
    }
    EXPECT_EQ((*b)->ImportFilepaths(paths, {}), nullptr);
    (*b)->SetUploadWorkers(shape.workers);
    auto job = (*b)->Build();
    EXPECT_TRUE(job) << errors::message(job.error());
    return *job;
  }

  std::unique_ptr<Uploader> uploader(std::shared_ptr<jobrepo::Job> job, Seams seams = {}) {
    // A clock brought by the test wins. The fixture's clock is passed by address, so an uploader
    // must not outlive the fixture.
    if (!seams.clock) seams.clock = &retryClock;
    auto u = Uploader::New(std::move(job), *client->UploadService, tracking, std::move(seams));
    EXPECT_TRUE(u) << errors::message(u.error());
    return u ? std::move(*u) : nullptr;
  }

  // Loads the job again from the repository, so the answer is what was stored and not what the
  // given object remembers. An error text takes the place of the status and makes the comparison
  // fail readably.
  std::string status(const std::shared_ptr<jobrepo::Job>& job) {
    auto again = repo->Job(job->ID());
    auto s = (*again)->Status();
    return s ? *s : errors::message(s.error());
  }

  // The marker tells a file the service does not have from one stored with no bytes.
  std::string stored(const std::string& remote) {
    auto f = service.file(kProject, remote);
    return f ? f->bytes : "<missing>";
  }

  // Members are destroyed from last to first, so the repository goes before the adapter and the
  // clock it was opened with, and the client before the service it talks to.
  fakes::FakeUploadService service;
  std::shared_ptr<drovan::Client> client;
  testutil::TempDir repoDir;
  testutil::TempDir local;
  clock::ManualClock repoClock;
  testutil::JumpClock retryClock;
  // Kept beside the repository so that a test can open a second one on the same store with another
  // clock.
  std::shared_ptr<fsadapter::FsAdapter> adapter;
  std::unique_ptr<jobrepo::Repo> repo;
  std::shared_ptr<RecordingTracking> tracking = std::make_shared<RecordingTracking>();
  int jobs = 0;
};

TEST_F(UploaderTest, ACompleteRunMarksTheJobDoneAndSendsTheEvent) {
  service.setPartSize(4096);
  write("a.bin", pattern(10000, 1));
  write("sub/b.bin", pattern(5000, 2));
  write("sub/c.bin", "");
  auto job = build({.files = {"a.bin", "sub"}, .workers = 3});
  auto u = uploader(job);
  // An empty stop token can't ask for a stop, so the run goes on to its own end.
  ASSERT_EQ(u->Upload({}), nullptr);
  EXPECT_EQ(status(job), "done");
  EXPECT_EQ(stored("uploads/a.bin"), pattern(10000, 1));
  EXPECT_EQ(stored("uploads/sub/b.bin"), pattern(5000, 2));
  EXPECT_EQ(stored("uploads/sub/c.bin"), "");
  EXPECT_EQ(u->Progress->Get(), (std::pair<std::int64_t, std::int64_t>{15000, 15000}));
  const auto s = job->Statistics();
  EXPECT_EQ(s.SuccessfulUploads, 3);
  // 10000 bytes in parts of 4096 make 3 parts, 5000 bytes make 2, and the empty file adds none,
  // though it still counts as a successful upload.
  EXPECT_EQ(s.NumParts, 5);
  EXPECT_EQ(s.NumPartsSuccess, 5);
  ASSERT_EQ(tracking->events.size(), 1u);
  EXPECT_EQ(tracking->events[0].first, "upload_job_done");
  EXPECT_EQ(tracking->events[0].second.at("num_success"), "3");
  EXPECT_EQ(tracking->events[0].second.at("num_parts_success"), "5");
  EXPECT_EQ(tracking->events[0].second.size(), 9u);
  EXPECT_EQ(tracking->syncs, 1);
}

TEST_F(UploaderTest, RetriedPartsAreCountedAndTheRunCompletes) {
  service.setPartSize(4096);
  write("a.bin", pattern(8192));
  // The fault covers the first two storage requests, beginning with the first; later ones go
  // through.
  service.storage().addFault(1, fakes::Fault::reset(), 2);
  auto job = build({.files = {"a.bin"}, .workers = 1});
  ASSERT_EQ(uploader(job)->Upload({}), nullptr);
  EXPECT_EQ(stored("uploads/a.bin"), pattern(8192));
  const auto s = job->Statistics();
  // One worker: part 1 fails and goes back behind part 2, which fails too.
  EXPECT_EQ(s.PartRetries, 2);
  // A part that succeeds after a retry is counted here and not in NumPartsSuccess, so the two
  // numbers add up to the parts that went through.
  EXPECT_EQ(s.NumPartsSuccessRetry, 2);
  EXPECT_EQ(s.NumPartsSuccess, 0);
  EXPECT_EQ(s.NumParts, 2);
  EXPECT_EQ(status(job), "done");
}

TEST_F(UploaderTest, AGivenUpFileLeavesTheJobPausedAndAResumeRetriesIt) {
  // 3000 bytes fit into a single part, so the six refusals below can all fall on one file and use
  // up its attempts.
  service.setPartSize(4096);
  write("good.bin", pattern(3000, 1));
  write("bad.bin", pattern(3000, 2));
  // Every PUT of the first file's one part is refused: six attempts.
  service.storage().addFault(1, fakes::Fault::with(fakes::storageError(500, "InternalError", "broken")), 6);
  auto job = build({.files = {"bad.bin", "good.bin"}, .workers = 1});
  errors::Error err = uploader(job)->Upload({});
  ASSERT_TRUE(errors::Is(err, ErrFilesFailed)) << errors::message(err);
  EXPECT_EQ(errors::message(err), "1 file failed to upload: the job stays paused for a resume");
  EXPECT_EQ(status(job), "paused");
  EXPECT_EQ(stored("uploads/good.bin"), pattern(3000, 1));
  EXPECT_EQ(stored("uploads/bad.bin"), "<missing>");
  EXPECT_TRUE(tracking->events.empty());
  // The given-up upload was cancelled at the service.
  bool aborted = false;
  for (const auto& e : service.journal()) aborted = aborted || e.method == "DELETE";
  EXPECT_TRUE(aborted);

  // The faults must go before the resume. The job is loaded anew from the repository, so the
  // second run knows just what the first one stored.
  service.clearFaults();
  auto resumed = repo->Job(job->ID());
  ASSERT_TRUE(resumed);
  ASSERT_EQ(uploader(*resumed)->Upload({}), nullptr);
  EXPECT_EQ(stored("uploads/bad.bin"), pattern(3000, 2));
  EXPECT_EQ(status(*resumed), "done");
}

TEST_F(UploaderTest, WhatAServiceRefusalMeansForTheRun) {
  struct Case {
    const char* name;
    fakes::Answer answer;
    int times;           // calls refused: retried kinds are refused all five times
    bool runEnds;        // a fatal refusal
    std::string status;  // of the job afterwards
    std::int64_t skipped, successful;
  };
  // One worker takes the files in turn, so the refusals meet the first file opened. Both 409
  // answers carry the same code, so the message alone decides between a skipped file and one
  // counted as successful. The 401 ends the run before the second file is sent, which leaves 0
  // successes; the 400 costs one file and the other still arrives.
  const std::vector<Case> cases = {
      {"skipped", fakes::serviceError(409, "Conflict", "file skipped: exists"), 1, false, "done", 1, 1},
      {"already-uploaded", fakes::serviceError(409, "Conflict", "file already uploaded"), 1, false, "done", 0, 2},
      {"unauthorized", fakes::serviceError(401, "Unauthorized", "token expired"), 5, true, "paused", 0, 0},
      {"bad-request", fakes::serviceError(400, "BadRequest", "bad name"), 5, false, "paused", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refusals left over from one case must not reach the next.
    service.clearFaults();
    // A folder per case keeps the names apart at the service, where files of earlier cases remain.
    write(std::string(c.name) + "/one", "1");
    write(std::string(c.name) + "/two", "2");
    auto job = build({.files = {std::string(c.name)}, .workers = 1});
    service.addFault("InitUpload", 1, fakes::Fault::with(c.answer), c.times);
    errors::Error err = uploader(job)->Upload({});
    if (c.runEnds) {
      EXPECT_TRUE(errors::message(err).starts_with("fatal drovan error: uploading '")) << errors::message(err);
    } else if (c.status == "paused") {
      EXPECT_TRUE(errors::Is(err, ErrFilesFailed)) << errors::message(err);
    } else {
      EXPECT_EQ(err, nullptr) << errors::message(err);
    }
    EXPECT_EQ(status(job), c.status);
    EXPECT_EQ(job->Statistics().Skipped, c.skipped);
    EXPECT_EQ(job->Statistics().SuccessfulUploads, c.successful);
  }
}

TEST_F(UploaderTest, AnEmptyJobIsDoneAtOnce) {
  // Writing a file creates its parent folder; removing the file leaves that folder empty.
  testutil::writeFile(path("empty/.keep"), "");
  std::filesystem::remove(path("empty/.keep"));
  auto job = build({.files = {"empty"}, .workers = 1});
  ASSERT_EQ(uploader(job)->Upload({}), nullptr);
  EXPECT_EQ(status(job), "done");
  ASSERT_EQ(tracking->events.size(), 1u);
  EXPECT_EQ(tracking->events[0].second.at("num_success"), "0");
  EXPECT_EQ(tracking->events[0].second.at("proc_speed"), "0");
  bool made = false;
  for (const auto& e : service.journal()) made = made || (e.method == "POST" && e.path() == "/v1/directory");
  EXPECT_TRUE(made) << "the empty folder becomes a folder at the service";
}

TEST_F(UploaderTest, FilesChangedSinceTheJobWasBuiltFail) {
  write("late.bin", "late");
  write("fine.bin", "fine");
  auto job = build({.files = {"late.bin", "fine.bin"}, .workers = 1});
  // Modified an hour and a minute after the job was built.
  const auto later = std::chrono::system_clock::now() + 61min;
  // The access time is left alone and the modification time set. The job carries a time one hour
  // ahead of the wall clock, so 61 minutes put the file about a minute past it, while its change
  // time stays before the job's.
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {std::chrono::system_clock::to_time_t(later), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("late.bin").c_str(), times, 0), 0);
  errors::Error err = uploader(job)->Upload({});
  EXPECT_TRUE(errors::Is(err, ErrFilesFailed));
  EXPECT_EQ(stored("uploads/fine.bin"), "fine");
  EXPECT_EQ(stored("uploads/late.bin"), "<missing>");
  EXPECT_EQ(job->Statistics().FailedUploads, 1);
}

// A file rewritten after the job was built, its old modification time put
// back (as cp -p, rsync -t and tar x do): its change time tells.
TEST_F(UploaderTest, AFileRewrittenWithItsOldTimesFails) {
  write("kept.bin", "old bytes");
  // This job has to be dated in the past: the kernel sets a file's change time to the present,
  // which lies after an hour ago but before the fixture's clock.
  clock::ManualClock anHourAgo(std::chrono::system_clock::now() - 1h);
  auto early = jobrepo::Repo::Open(adapter, {}, anHourAgo);
  ASSERT_TRUE(early);
  auto b = early->NewJobBuilder("early", kProject, "uploads", "overwrite", "zv upload start", std::nullopt, "default",
                                0, 0);
  ASSERT_TRUE(b);
  ASSERT_EQ((*b)->ImportFilepaths({path("kept.bin")}, {}), nullptr);
  (*b)->SetUploadWorkers(1);
  auto job = (*b)->Build();
  ASSERT_TRUE(job);
  const auto before = std::chrono::system_clock::now() - 2h;
  const struct timespec times[2] = {{std::chrono::system_clock::to_time_t(before), 0},
                                    {std::chrono::system_clock::to_time_t(before), 0}};
  write("kept.bin", "new bytes");
  // The call can set access and modification times but not the change time, which it moves to now.
  // The modification time, two hours back, is older than the job and gives nothing away.
  ASSERT_EQ(::utimensat(AT_FDCWD, path("kept.bin").c_str(), times, 0), 0);
  errors::Error err = uploader(*job)->Upload({});
  EXPECT_TRUE(errors::Is(err, ErrFilesFailed)) << errors::message(err);
  EXPECT_EQ(stored("uploads/kept.bin"), "<missing>");
}

TEST_F(UploaderTest, AFileChangedDuringItsUploadIsNotCompleted) {
  write("moving.bin", pattern(6000));
  auto job = build({.files = {"moving.bin"}, .workers = 1});
  const std::string moving = path("moving.bin");
  Seams seams;
  // The hook receives content that has already been opened, so the file grows from 6000 to 7000
  // bytes between opening and sending. The default creator then does the real work. The path is
  // captured by value because the hook is handed over to the uploader.
  seams.createUploadUnit = [moving](std::shared_ptr<file::Content> content, drovan::UploadService& svc,
                                    const std::string& name, const std::string& jobID, const std::string& projectID,
                                    std::vector<file::Option> options) {
    // The file grows once its upload has begun.
    testutil::writeFile(moving, pattern(7000));
    return defaultUploadUnitCreator()(std::move(content), svc, name, jobID, projectID, std::move(options));
  };
  // The engine's loggers are process-wide: the sink outlives this test.
  struct Sink {
    std::mutex mx;
    std::vector<std::string> lines;
  };
  auto sink = std::make_shared<Sink>();
  auto u = uploader(job, seams);
  // The lambda holds its own reference to the sink, so a line logged after this test still finds
  // it alive.
  u->SetLogger([sink](logging::Level, std::string_view line) {
    std::lock_guard lock(sink->mx);
    sink->lines.emplace_back(line);
  });
  errors::Error err = u->Upload({});
  std::vector<std::string> lines;
  {
    // Copied under the lock, so the search below runs on lines that no other thread can be adding
    // to.
    std::lock_guard lock(sink->mx);
    lines = sink->lines;
  }
  EXPECT_TRUE(errors::Is(err, ErrFilesFailed));
  EXPECT_EQ(stored("uploads/moving.bin"), "<missing>");
  bool named = false;
  for (const auto& l : lines) named = named || l.find("'" + moving + "' changed during its upload") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(UploaderTest, StorageNeverSeesMoreRequestsThanWorkers) {
  service.setPartSize(2048);
  service.storage().setKeepBytes(false);
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back("f" + std::to_string(i));
    write(files.back(), pattern(8192, i));
  }
  // The delay keeps requests open long enough to overlap; without it a surplus request could slip
  // by unseen.
  service.storage().addFault(1, fakes::Fault::delayed(20ms), 1000);
  // The smaller number runs first, so a peak carried over from it could not break the second
  // bound.
  for (int n : {1, 3}) {
    service.clearJournal();
    auto job = build({.files = files, .workers = n});
    ASSERT_EQ(uploader(job)->Upload({}), nullptr);
    EXPECT_LE(service.storage().maxInFlight(), n);
    EXPECT_GE(service.storage().maxInFlight(), 1);
  }
}

TEST_F(UploaderTest, CancellingPausesTheJobAndAResumeContinuesTheSameUploads) {
  service.setPartSize(2048);
  write("a.bin", pattern(20000, 3));
  write("b.bin", pattern(20000, 4));
  // 20000 bytes make 10 parts of 2048 at most, so two files give 20 parts. At 30 ms each over two
  // workers the run lasts about 300 ms, which leaves time to stop it midway.
  service.storage().addFault(1, fakes::Fault::delayed(30ms), 1000);
  auto job = build({.files = {"a.bin", "b.bin"}, .workers = 2});
  std::stop_source stop;
  auto u = uploader(job);
  // The task uses stop and u by reference. Both are declared before the future, whose destructor
  // waits for the task, so they outlive it even when an assertion leaves the test early.
  auto run = std::async(std::launch::async, [&] { return u->Upload(stop.get_token()); });
  while (u->Progress->Get().first < 4096) std::this_thread::sleep_for(5ms);
  const auto cancelled = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 5s);
  errors::Error err = run.get();
  // Which of the two errors comes back depends on where the stop catches the run; both mean that
  // it was interrupted.
  EXPECT_TRUE(errors::Is(err, upload::ErrUploadPaused) || cancel::isCanceled(err)) << errors::message(err);
  EXPECT_EQ(status(job), "paused");
  EXPECT_EQ(job->Statistics().FailedUploads, 0);
  // The first uploader is gone before a second one takes up the same stored job.
  u.reset();

  service.clearFaults();
  auto resumed = repo->Job(job->ID());
  ASSERT_EQ(uploader(*resumed)->Upload({}), nullptr);
  EXPECT_EQ(stored("uploads/a.bin"), pattern(20000, 3));
  EXPECT_EQ(stored("uploads/b.bin"), pattern(20000, 4));
  std::set<std::string> inits;
  int initCalls = 0;
  for (const auto& e : service.journal()) {
    if (e.method == "POST" && e.path() == "/v1/upload") ++initCalls;
  }
  EXPECT_EQ(initCalls, 4) << "each file opened once per run, the same upload taken up";
}

TEST_F(UploaderTest, TheSpeedLimitHoldsForTheWholeJob) {
  constexpr std::int64_t MiB = 1 << 20;
  service.setPartSize(8 * MiB);
  service.storage().setKeepBytes(false);
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back("big" + std::to_string(i));
    write(files.back(), std::string(10 * MiB, static_cast<char>('a' + i)));
  }
  auto job = build({.files = files, .workers = 4, .speedLimit = 10 * MiB});
  const auto start = retryClock.now();
  ASSERT_EQ(uploader(job)->Upload({}), nullptr);
  // 100 MiB at 10 MiB/s with one second's burst: about 9 seconds of the clock.
  const double seconds = std::chrono::duration<double>(retryClock.now() - start).count();
  // The burst covers the first 10 MiB and the other 90 take 9 seconds, inside the accepted range
  // of 8.91 to 10.89. A limit kept separately by the four workers would end far below it.
  EXPECT_NEAR(seconds, 9.9, 0.99);
}

// One run of a stored job: "<service url>\n<store folder>\n<job id>"; the
// exit status of the process that runs it.
int resumeRun(const std::string& given) {
  // Without any line break, first is npos and first + 1 wraps to 0, so the second search fails too
  // and the check below catches both cases.
  const auto first = given.find('\n'), second = given.find('\n', first + 1);
  if (second == std::string::npos) return 9;
  auto c = drovan::Client::NewWithTimeout(given.substr(0, first) + "/v1", 20s,
                                          {drovan::WithAuthToken(std::string(fakes::kDefaultToken))});
  auto store = fsadapter::FsAdapter::New(given.substr(first + 1, second - first - 1));
  auto r = jobrepo::Repo::Open(*store);
  if (!r) return 10;
  auto j = r->Job(given.substr(second + 1));
  if (!j) return 11;
  auto u = Uploader::New(*j, *c->UploadService, nullptr);
  if (!u) return 12;
  return (*u)->Upload({}) ? 13 : 0;
}

// A process killed at any point leaves a job that a new process resumes to
// the same bytes, without sending a reported part again, and with exact
// counts once it is done. With ZV_KILL_TEST_SHIM naming the library that
// slows every flush to disk by 5 ms (bench/slow_flush.cc), the runs also
// take a job of 1500 small files through 20 kills, as bench/run does.
TEST_F(UploaderTest, AKilledRunIsResumedByAnotherProcess) {
  // In the processes this test starts: run the job given and end.
  if (const char* given = std::getenv("ZV_TEST_RESUME_RUN")) std::_Exit(resumeRun(given));
  const char* shim = std::getenv("ZV_KILL_TEST_SHIM");
  constexpr int kRandom = -1;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::int64_t workers;
    // Each run is killed once this many parts have been reported since the
    // job was built, or, for kRandom, at a random instant of its first
    // `randomMs` milliseconds; the run after the last kill ends the job.
    std::vector<int> kills;
    // Read for random kills; the cases that count parts leave it at 0.
    int randomMs = 0;
    // Such a case loads the shim into the child and gets no storage delay, since the flushes slow
    // it down already.
    bool slowed = false;
  };
  auto smallFiles = [](int n) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i) files.emplace_back("s" + std::to_string(i) + ".txt", pattern(4096, i));
    return files;
  };
  // Both files make 4 parts, the last one of y.bin holding 100 bytes. With 8 parts in all, kills
  // after 1, 3 and 5 fall before the end.
  const std::vector<std::pair<std::string, std::string>> large = {{"x.bin", pattern(16384 * 4, 5)},
                                                                  {"y.bin", pattern(16384 * 3 + 100, 6)}};
  std::vector<Case> cases = {
      {"after 1 part", large, 2, {1}},
      {"after 3 parts", large, 2, {3}},
      {"after 5 parts", large, 2, {5}},
      {"small files, 5 kills", smallFiles(60), 4, std::vector<int>(5, kRandom), 120},
  };
  if (shim) {
    cases.push_back({"1500 small files, 20 kills, slow flush", smallFiles(1500), 8, std::vector<int>(20, kRandom), 900,
                     true});
  }
  const unsigned seed = std::random_device{}();
  // The seed is printed with a failure, so the kill times that were drawn can be drawn again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  service.setPartSize(16384);
  service.storage().setKeepBytes(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearJournal();
    service.clearFaults();
    // Slow enough that a kill finds the run under way.
    if (!c.slowed) service.storage().addFault(1, fakes::Fault::delayed(c.kills[0] == kRandom ? 5ms : 40ms), 100000);
    // The position of the case in the list gives each one its own folder, locally and at the
    // service.
    const std::string folder = "kill-" + std::to_string(&c - cases.data());
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
      write(folder + "/" + name, bytes);
      names.push_back(folder + "/" + name);
    }
    auto job = build({.files = names, .workers = c.workers, .folder = folder});
    const std::string id = job->ID();
    // The parent lets go of the job before a child process opens the same one from the store.
    job.reset();
    // The child is this same binary with a filter for this one test. The fixture is set up there
    // too, but the test body ends at its first check of the environment, and the run talks to the
    // parent's service through the URL it was given.
    const std::vector<std::string> run = {"/proc/self/exe", "--gtest_filter=UploaderTest.AKilledRunIsResumedByAnotherProcess"};
    std::vector<std::string> runEnv = {"ZV_TEST_RESUME_RUN=" + service.baseUrl() + "\n" + repoDir.path() + "\n" + id};
    if (c.slowed) runEnv.push_back(std::string("LD_PRELOAD=") + shim);
    // Collects the parts whose report the service accepted. A set counts a part once, however
    // often it was reported, and the journal was cleared before the job was built.
    auto reportedNow = [&] {
      std::set<std::string> done;
      for (const auto& e : service.journal()) {
        if (e.method == "PUT" && e.status == 200) done.insert(e.path());
      }
      return done;
    };
    // Storage writes by object, "/bucket/<id>/<n>".
    auto putsNow = [&] {
      std::map<std::string, int> puts;
      for (const auto& r : service.storage().journal()) {
        // The query is cut off so that repeated writes of one object fall under the same key,
        // whatever their parameters.
        if (r.status == 200) ++puts[r.target.substr(0, r.target.find('?'))];
      }
      return puts;
    };
    // "/v1/upload/<id>/part/<n>" names the object "/bucket/<id>/<n>".
    auto objectOf = [](const std::string& part) {
      // For /v1/upload/u7/part/3 the rest is u7/part/3; its first piece and its last give
      // /bucket/u7/3.
      const auto rest = part.substr(std::string("/v1/upload/").size());
      return "/bucket/" + rest.substr(0, rest.find('/')) + "/" + rest.substr(rest.rfind('/') + 1);
    };
    // For each part reported before a kill: its storage writes by then.
    std::map<std::string, int> putsWhenReported;
    bool finished = false;
    for (int kill : c.kills) {
      testutil::Child killed(run, runEnv);
      const auto at = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(std::uniform_int_distribution<int>(1, std::max(1, c.randomMs))(random));
      // Polls until the kill is due or the child has ended by itself, whichever comes first.
      while (!killed.ended()) {
        if (kill == kRandom ? std::chrono::steady_clock::now() >= at
                            : reportedNow().size() >= static_cast<std::size_t>(kill)) {
          break;
        }
        std::this_thread::sleep_for(1ms);
      }
      killed.kill();
      // A killed child does not report 0, so 0 means that the run was through before the kill
      // reached it. No further kills follow then, nor the final run.
      finished = killed.wait() == 0;
      const auto puts = putsNow();
      for (const auto& part : reportedNow()) {
        const std::string object = objectOf(part);
        const auto it = puts.find(object);
        // emplace leaves an existing entry alone, so an object keeps its count from the first kill
        // after its report. A later run that sent it again would raise the final count above that.
        // A missing object enters as 0 and fails the check for at least one write.
        putsWhenReported.emplace(object, it == puts.end() ? 0 : it->second);
      }
      if (finished) break;
    }
    service.clearFaults();
    if (!finished) {
      testutil::Child last(run, runEnv);
      ASSERT_EQ(last.wait(), 0);
    }
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(stored(folder + "/" + name), bytes) << name;
    // A part reported before a kill never went to storage again; before its
    // report, each run that was killed may have sent it.
    auto puts = putsNow();
    for (const auto& [object, before] : putsWhenReported) {
      EXPECT_GE(before, 1) << object;
      // Equality is the point here: a run may repeat parts that were sent but not yet reported,
      // and those are not in this map.
      EXPECT_EQ(puts[object], before) << object;
    }
    auto done = repo->Job(id);
    ASSERT_TRUE(done) << errors::message(done.error());
    EXPECT_EQ((*done)->Status().value(), "done");
    const jobrepo::Statistics stats = (*done)->Statistics();
    // A file finished in one run must not be counted again by the next, so the sum over all runs
    // equals the number of files.
    EXPECT_EQ(stats.SuccessfulUploads, static_cast<std::int64_t>(c.files.size()));
    EXPECT_EQ(stats.FailedUploads, 0);
    EXPECT_EQ(stats.Skipped, 0);
  }
}

// A task worker that meets an exception is a fault of the program: the
// process ends with status 2 once the line that says so is in the log file.
TEST_F(UploaderTest, AWorkerFaultEndsTheProcessOnceItsLineIsLogged) {
  // In the process this test starts: the run that faults, its log in the file given.
  if (const char* logPath = std::getenv("ZV_TEST_FAULT_LOG")) {
    // Static, so the log stays alive for the logging that was given its address, beyond the end of
    // this block.
    static testutil::LogWrittenAtClose log(logPath);
    logging::setFileOutput(&log);
    write("a.bin", pattern(100));
    Seams seams;
    // Throws in place of creating the upload unit, which puts the exception into the worker that
    // handles the file.
    seams.createUploadUnit = [](std::shared_ptr<file::Content>, drovan::UploadService&, const std::string&,
                                const std::string&, const std::string&,
                                std::vector<file::Option>) -> errors::Result<std::unique_ptr<uploadUnit>> {
      throw std::runtime_error("unit table gone");
    };
    auto u = uploader(build({.files = {"a.bin"}, .workers = 1}), seams);
    u->SetLogger([](logging::Level level, std::string_view line) { logging::write(level, line); });
    // Reached when the fault did not end the process. Neither 3 nor 4 can be mistaken for the 2
    // that the parent expects.
    std::_Exit(u->Upload({}) ? 3 : 4);
  }
  testutil::TempDir logs;
  const std::string logPath = logs / "zv.log";
  testutil::Child run({"/proc/self/exe", "--gtest_filter=UploaderTest.AWorkerFaultEndsTheProcessOnceItsLineIsLogged"},
                      {"ZV_TEST_FAULT_LOG=" + logPath});
  EXPECT_EQ(run.wait(), 2);
  // The line break belongs to the search, so a line that was cut short would not pass.
  EXPECT_NE(testutil::readFile(logPath).find("task worker panic caught: unit table gone\n"), std::string::npos)
      << testutil::readFile(logPath);
}

TEST(Metrics, PartOutcomesBecomeCounters) {
  // Records the part calls in the order they arrive and answers them with the chosen error; the
  // other methods return fixed values.
  struct CountingJob : job {
    std::vector<std::string> calls;
    errors::Error fail;
    errors::Error note(const char* what) {
      calls.push_back(what);
      return fail;
    }
    errors::Error Start() override { return nullptr; }
    errors::Result<std::shared_ptr<task>> NextTask() override { return jobrepo::ErrJobAlreadyDone; }
    errors::Error Done() override { return nullptr; }
    errors::Error Stop() override { return nullptr; }
    const jobrepo::Info& Info() const override { return info; }
    jobrepo::Statistics Statistics() override { return {}; }
    std::string ID() const override { return "j"; }
    errors::Error BytesProcessed(std::int64_t) override { return nullptr; }
    errors::Error BytesUploaded(std::int64_t) override { return nullptr; }
    errors::Error PartRetry() override { return note("retry"); }
    errors::Error PartProcessed() override { return note("processed"); }
    errors::Error PartSuccess() override { return note("success"); }
    errors::Error PartSuccessRetry() override { return note("success-retry"); }
    errors::Error PartFailed() override { return note("failed"); }
    errors::Error PartFailedRetry() override { return note("failed-retry"); }
    jobrepo::Info info;
  };
  auto j = std::make_shared<CountingJob>();
  metrics m(j);
  // Retries are counted per upload and part. Part 1 had none and ends as a plain success, part 2
  // had two and ends as success-retry, part 3 ends as failed-retry and part 4 as failed. Whatever
  // the outcome, an ended part is also noted as processed.
  m.PartSuccess("u", 1);
  m.PartRetried("u", 2);
  m.PartRetried("u", 2);
  m.PartSuccess("u", 2);
  m.PartRetried("u", 3);
  m.PartFailed("u", 3);
  m.PartFailed("u", 4);
  m.PartSuccess("u", 2);  // the count went with the part's end
  EXPECT_EQ(j->calls, (std::vector<std::string>{"success", "processed", "retry", "retry", "success-retry",
                                                "processed", "retry", "failed-retry", "processed", "failed",
                                                "processed", "success", "processed"}));
  j->fail = errors::New("disk full");
  j->calls.clear();
  // The first call fails and the second is made all the same, so an error from one counter does
  // not hold back the other.
  m.PartSuccess("u", 9);  // failures are only logged
  EXPECT_EQ(j->calls, (std::vector<std::string>{"success", "processed"}));
}

TEST(Storage, OpensFilesAndFolders) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "f.txt", "hello");
  std::filesystem::create_directories(dir / "empty");
  // A folder that holds nothing but a dot file must not count as empty.
  testutil::writeFile(dir / "hidden/.dot", "");
  auto s = defaultStorage();
  auto f = s->Open(dir / "f.txt");
  ASSERT_TRUE(f);
  EXPECT_FALSE((*f)->IsDir());
  EXPECT_EQ((*f)->Size(), 5);
  EXPECT_EQ((*f)->Name(), "f.txt");
  char buf[8];
  // Asks for 8 bytes from offset 1 of a 5-byte file. The 4 bytes there and the end of input come
  // back in the same answer, so a caller has to use the count even when an error is set.
  auto r = (*f)->ReadAt(buf, 8, 1);
  EXPECT_EQ(std::string(buf, r.count), "ello");
  EXPECT_TRUE(fsutil::isEndOfInput(r.err));
  auto empty = s->Open(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->IsDir());
  EXPECT_TRUE((*empty)->IsEmpty());
  auto hidden = s->Open(dir / "hidden");
  EXPECT_FALSE((*hidden)->IsEmpty());
  auto missing = s->Open(dir / "nope");
  EXPECT_TRUE(fsutil::isNotExist(missing.error()));
}

}  // namespace
}  // namespace zv::zvuploader::runner
