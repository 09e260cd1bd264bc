/*
 * Runs job repositories in a temporary folder and checks what they leave on disk, what they answer
 * and what they log. Tests build jobs through the fixture or write raw keys through its store,
 * then read the folder back. Opening a repository also does the housekeeping, so a bare open() is
 * a step under test. Where a held lock or a dead program matters, a Child process plays the other
 * program: it signals when it is ready, await returns '.', and only then does the test go on. Its
 * lock ends with the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "lib/fsutil/fsutil.h"
#include "lib/uuid/uuid.h"
#include "zvuploader/jobrepo/jobtest.h"

namespace zv::zvuploader::jobrepo {
namespace {

using jobtest::RepoTest;
using testutil::Child;
using testutil::readFile;
using testutil::writeFile;

TEST_F(RepoTest, OpenOnAnEmptyFolderListsNoJobs) {
  Repo repo = open();
  auto jobs = repo.ListJobs();
  ASSERT_TRUE(jobs);
  EXPECT_TRUE(jobs->empty());
}

// Checks the files a new job consists of before anything is imported or built.
TEST_F(RepoTest, NewJobBuilderStoresALockedJobInInit) {
  Repo repo = open();
  auto b = repo.NewJobBuilder("night run", "me/project", "folder", "OVERWRITE", "zv upload start x",
                              std::vector<std::string>{"t1", "t<2>"}, "default", 5242880, 1000);
  ASSERT_TRUE(b) << errors::message(b.error());
  const std::string id = (*b)->ID();
  EXPECT_TRUE(uuid::isUUID(id)) << id;
  EXPECT_TRUE(log.has("INFO Creating new job: " + id));
  // The file holds a line "0" before the value. Raw reads see that line, while values handed to
  // the store's Set are given without it.
  EXPECT_EQ(readFile(file(id, "status")), "0\ninit");
  EXPECT_EQ(readFile(file(id, "version")), "0\n2");
  // Files, size and workers are still 0 because nothing has been imported. The half second of
  // july20() is kept as ".5", and the markup in the tag "t<2>" is stored unescaped.
  EXPECT_EQ(readFile(file(id, "info")),
            "0\n{\"name\":\"night run\",\"project\":\"me/project\",\"folder\":\"folder\",\"conflict_resolution\":"
            "\"OVERWRITE\",\"command\":\"zv upload start x\",\"files\":0,\"size\":0,\"created_at\":\"2021-07-20T09:"
            "30:12.5Z\",\"profile\":\"default\",\"part_size\":5242880,\"upload_workers\":0,\"speed_limit\":1000,"
            "\"tags\":[\"t1\",\"t<2>\"]}");
  // A second adapter on the same folder stands for another user of the repository. Its Protect
  // fails with an "exists" error, which shows that the builder holds the lock.
  fsadapter::FsAdapter other(dir.path());
  EXPECT_TRUE(fsutil::isExist(other.Protect(id, "lock")));

  auto job = repo.Job(id);
  ASSERT_TRUE(job);
  EXPECT_EQ(*(*job)->Status(), "init");
  // The job being built is not removed by housekeeping in this process either.
  open();
  EXPECT_TRUE(std::filesystem::exists(file(id, "status")));
}

TEST_F(RepoTest, NamesAreUniqueAndDefaultToTheLocalTime) {
  Repo repo = open();
  auto first = builder(repo, "");
  ASSERT_TRUE(first);
  auto info = repo.Job(first->ID()).value()->Info();
  ASSERT_TRUE(info);
  // The fixed time 09:30:12.5 gives 093012: the name goes down to whole seconds only.
  EXPECT_EQ(info->Name, "Tue_20Jul2021_093012");
  EXPECT_EQ(info->Name.size(), 20u);
  // The clock stands still, so an empty name yields the same default again and is refused just
  // like the name spelled out. The first job is not built yet, so unfinished jobs already count as
  // taking their name.
  for (const std::string& name : {std::string(""), std::string("Tue_20Jul2021_093012")}) {
    auto again = repo.NewJobBuilder(name, "p", "f", "SKIP", "c", std::nullopt, "default", 1, 0);
    ASSERT_FALSE(again);
    EXPECT_EQ(errors::message(again.error()), "job name is not unique");
  }
  // One second on, the default name differs and is free again.
  clock.advance(std::chrono::seconds(1));
  auto later = builder(repo, "");
  ASSERT_TRUE(later);
  EXPECT_EQ(repo.Job(later->ID()).value()->Info()->Name, "Tue_20Jul2021_093013");
}

TEST_F(RepoTest, ABuiltJobIsPendingWithItsCounts) {
  Repo repo = open();
  auto job = built(repo, "two", {"a.txt", "b.txt"}, "12345");
  ASSERT_TRUE(job);
  EXPECT_EQ(*job->Status(), "pending");
  auto info = job->Info();
  EXPECT_EQ(info->Files, 2);
  // Two files of five bytes each, "12345", make the 10 bytes that the log line also reports.
  EXPECT_EQ(info->Size, 10);
  EXPECT_EQ(info->UploadWorkers, 2);
  EXPECT_EQ(*job->CountTasks(), 2);
  EXPECT_EQ(job->Statistics(), Statistics{});
  EXPECT_TRUE(log.has("INFO Job created with 2 files (10 bytes) to upload"));
  // Never started: no counters yet, so the age is that of "status".
  EXPECT_FALSE(std::filesystem::exists(file(job->ID(), "statistics")));
  // Sets the access and the modification time of the status file to a known moment, which Age must
  // return.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file(job->ID(), "status").c_str(), times, 0), 0);
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*job->Age()), 1600000000);
  // Protect gives no error here, so the finished build has let go of the lock and a runner can
  // take it.
  auto other = fsadapter::FsAdapter(dir.path());
  EXPECT_EQ(other.Protect(job->ID(), "lock"), nullptr);
}

TEST_F(RepoTest, StatisticsAreThoseStored) {
  Repo repo = open();
  auto job = built(repo, "j", {"a"});
  // Holds only some of the fields and one unknown key: fields left out must read as zero and the
  // unknown one must do no harm.
  ASSERT_EQ(store->Set(job->ID(), "statistics",
                       "{\"successful_uploads\":3,\"uploaded_size\":700,\"running_time\":2000000000,\"unknown\":1}"),
            nullptr);
  // The job is opened again after the write, so the check does not depend on what the first handle
  // may have read before.
  auto opened = repo.Job(job->ID());
  ASSERT_TRUE(opened);
  Statistics want;
  want.SuccessfulUploads = 3;
  want.UploadedSize = 700;
  want.RunningTime = 2000000000;
  EXPECT_EQ((*opened)->Statistics(), want);
  // A well-formed id without a folder must give an error that isNotExist recognises, so a caller
  // can tell a missing job from an unreadable one.
  auto missing = repo.Job("00000000-0000-4000-8000-000000000000");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(fsutil::isNotExist(missing.error()));
}

// Housekeeping removes builds whose process is gone and skips, with a
// WARN line naming it, every job it cannot read.
TEST_F(RepoTest, HousekeepingRemovesLeftOversAndSkipsWhatItCannotRead) {
  // Nests 600 objects, past the limit of 512. The text is otherwise well-formed, so the depth
  // alone makes it fail.
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "{\"a\":";
  deep += "1" + std::string(600, '}');
  struct Case {
    const char* id;
    std::map<std::string, std::string> keys;  // stored raw values
    bool stays;
    std::string warning;  // "" for none
  };
  // A job with no lock held is removed when its status is init or missing. A job without a version
  // stays and causes no warning. The unreadable ones stay even when their status is init: a folder
  // that cannot be understood, or that a newer program wrote, must not be deleted as a left-over.
  const std::vector<Case> cases = {
      {"left-over", {{"version", "2"}, {"status", "init"}}, false, ""},
      {"no-status", {{"version", "2"}}, false, ""},
      {"no-version", {{"status", "init"}}, true, ""},
      {"pending", {{"version", "2"}, {"status", "pending"}}, true, ""},
      {"done", {{"version", "2"}, {"status", "done"}}, true, ""},
      {"letters", {{"version", "abc"}, {"status", "init"}}, true,
       "decoding version string (abc) to number failed"},
      {"newer", {{"version", "3"}, {"status", "init"}}, true,
       "store version 3: written by a newer version of the program"},
      {"zero", {{"version", "0"}, {"status", "pending"}}, true,
       "persistence migration failed: unknown 'from' version: 0"},
      {"bad-statistics", {{"version", "2"}, {"status", "init"}, {"statistics", "{"}}, true,
       "decoding statistics: invalid JSON"},
      {"deep-statistics", {{"version", "2"}, {"status", "init"}, {"statistics", deep}}, true,
       "decoding statistics: nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    for (const auto& [key, value] : c.keys) ASSERT_EQ(store->Set(c.id, key, value), nullptr);
  }
  // A build still running in another process keeps its job.
  ASSERT_EQ(store->Set("building", "version", "2"), nullptr);
  ASSERT_EQ(store->Set("building", "status", "init"), nullptr);
  // The child makes its own adapter, so the lock belongs to its process, and signals only once it
  // holds the lock. Were the parent to open the repository earlier, "building" would look left
  // over.
  Child builder([&] {
    fsadapter::FsAdapter own(dir.path());
    if (own.Protect("building", "lock")) return 1;
    Child::signal();
    ::pause();
    return 0;
  });
  ASSERT_EQ(builder.await(), '.');

  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(std::filesystem::exists(dir / c.id), c.stays);
    if (!c.warning.empty()) {
      EXPECT_TRUE(log.has("WARN Skipping upload job folder " + std::string(dir / c.id) + ": " + c.warning));
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "building"));
  // Every line logged so far must be a skip warning, so removing left-overs is silent and the jobs
  // that stay without a warning are not mentioned. rfind at position 0 tests for a prefix.
  for (const auto& line : log.lines()) EXPECT_EQ(line.rfind("WARN Skipping upload job folder ", 0), 0u) << line;
  // Killing the child frees the lock without any clean-up of the job, as a crash would. The same
  // folder that was kept a moment ago must now go. The wait makes sure the process has ended
  // before the next housekeeping.
  builder.kill();
  builder.wait();
  open();
  EXPECT_FALSE(std::filesystem::exists(dir / "building"));

  Repo repo = open();
  // Opening such a job directly is refused with ErrNewerVersion, which callers can test for, and
  // its version file is left as it was.
  auto newer = repo.Job("newer");
  ASSERT_FALSE(newer);
  EXPECT_TRUE(errors::Is(newer.error(), ErrNewerVersion));
  EXPECT_EQ(errors::message(newer.error()), "store version 3: written by a newer version of the program");
  EXPECT_EQ(readFile(dir / "newer/version"), "0\n3");
}

TEST_F(RepoTest, OpeningMigratesVersionOneJobs) {
  // Version 1 statistics have no processed size. The migration takes it from the uploaded size, so
  // 500 appears in both fields, and the whole record is written out with the remaining counters at
  // 0.
  ASSERT_EQ(store->Set("old", "version", "1"), nullptr);
  ASSERT_EQ(store->Set("old", "status", "active"), nullptr);
  ASSERT_EQ(store->Set("old", "statistics", "{\"uploaded_size\":500}"), nullptr);
  Repo repo = open();
  EXPECT_EQ(readFile(dir / "old/version"), "0\n2");
  EXPECT_EQ(readFile(dir / "old/statistics"),
            "0\n{\"successful_uploads\":0,\"failed_uploads\":0,\"skipped\":0,\"uploaded_size\":500,\"processed_size\":"
            "500,\"upload_speed\":0,\"part_retries\":0,\"num_parts\":0,\"num_parts_success\":0,\"num_parts_success_"
            "retry\":0,\"num_parts_failed\":0,\"num_parts_failed_retry\":0,\"running_time\":0}");
  EXPECT_EQ(repo.Job("old").value()->Statistics().ProcessedSize, 500);

  struct Case {
    std::int64_t from, to;
    std::string err;
  };
  // Equal versions are no work and no error. Unknown versions are refused on either side, and
  // going back from 2 to 1 is refused with a message of its own. An empty err means that migrate
  // returned no error.
  const std::vector<Case> cases = {
      {1, 2, ""},
      {2, 2, ""},
      {0, 2, "unknown 'from' version: 0"},
      {1, 3, "unknown 'to' version: 3"},
      {2, 1, "source version(2) greater than target version(1), possible outdated binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    EXPECT_EQ(errors::message(migrate(*store, "old", c.from, c.to)), c.err);
  }
  // Valid JSON but not an object, so the step itself fails. The message names the two versions and
  // not the cause.
  ASSERT_EQ(store->Set("old", "statistics", "[]"), nullptr);
  EXPECT_EQ(errors::message(migrate(*store, "old", 1, 2)), "migration from version 1 to version 2 failed");
}

// A name search that finds nothing while some job's info cannot be read
// fails naming that job's folder: the name sought may be its own. A new job
// is built all the same.
TEST_F(RepoTest, JobByNameFailsNamingAJobItCannotRead) {
  Repo repo = open();
  auto wanted = built(repo, "wanted", {"a"});
  // This job has no info at all. The search passes over it, so looking for "nobody" still ends in
  // a plain "does not exist".
  ASSERT_EQ(store->Set("unnamed", "version", "2"), nullptr);
  ASSERT_EQ(store->Set("unnamed", "status", "pending"), nullptr);
  auto alone = repo.JobByName("nobody");
  ASSERT_FALSE(alone);
  EXPECT_TRUE(fsutil::isNotExist(alone.error()));

  ASSERT_EQ(store->Set("broken", "version", "2"), nullptr);
  ASSERT_EQ(store->Set("broken", "status", "pending"), nullptr);
  // Now the info exists but cannot be read. The same search may no longer claim that the name does
  // not exist.
  ASSERT_EQ(store->Set("broken", "info", "not json"), nullptr);
  const std::string unreadable =
      "cannot read the info of upload job folder " + std::string(dir / "broken") + ": decoding info: invalid JSON";
  for (const auto& search : {repo.JobByName("nobody").error(), repo.JobIDByName("nobody").error()}) {
    EXPECT_FALSE(fsutil::isNotExist(search));
    EXPECT_EQ(errors::message(search), unreadable);
  }
  // A match is returned even though "broken" is still unreadable; the error appears only when
  // nothing was found.
  auto found = repo.JobByName("wanted");
  ASSERT_TRUE(found) << errors::message(found.error());
  EXPECT_EQ((*found)->ID(), wanted->ID());
  // Names are compared whole, so a trailing space makes another name.
  EXPECT_FALSE(repo.JobByName("wanted ").ok());

  EXPECT_TRUE(builder(repo, "another"));
  EXPECT_TRUE(log.has("WARN Skipping upload job folder " + std::string(dir / "broken") +
                      ": cannot read its info: decoding info: invalid JSON"));
  // Skipping the unreadable job does not weaken the check for unique names among the jobs that can
  // be read.
  EXPECT_EQ(errors::message(repo.NewJobBuilder("wanted", "p", "f", "skip", "c", std::nullopt, "default", 1, 0).error()),
            "job name is not unique");
}

// A job that cannot be opened is deleted whole, giving back the uploads its
// state still shows, unless a newer program wrote it or someone holds it.
TEST_F(RepoTest, RemoveDamaged) {
  struct Case {
    const char* id;
    std::map<std::string, std::string> keys;
    bool locked;
    std::string err;  // "" for removed
    std::map<std::int64_t, Upload> inFlight;
  };
  // The first job's state shows upload "u-2" in flight for task 2, which must be handed back so
  // that the caller still knows of it. In "bad-state" the state is unreadable, so the result is an
  // empty map and the job is removed all the same. The last two must be refused.
  const std::vector<Case> cases = {
      {"bad-statistics",
       {{"version", "2"}, {"statistics", "{"}, {"state", "{\"pointer\":2,\"tasks\":{\"2\":{\"upload_id\":\"u-2\"}}}"}},
       false, "", {{2, Upload{"u-2"}}}},
      {"bad-state", {{"version", "abc"}, {"state", "]"}}, false, "", {}},
      {"newer", {{"version", "99"}, {"statistics", "{"}}, false, "store version 99: written by a newer version of the program", {}},
      {"held", {{"version", "0"}}, true, "job already started", {}},
  };
  // Opened before the damaged jobs are written, so its housekeeping has not met them and only
  // RemoveDamaged acts on them.
  Repo repo = open();
  for (const auto& c : cases) {
    for (const auto& [key, value] : c.keys) ASSERT_EQ(store->Set(c.id, key, value), nullptr);
  }
  // Holds the lock of "held" from another process, which must make the removal fail with "job
  // already started".
  Child holder([&] {
    fsadapter::FsAdapter own(dir.path());
    if (own.Protect("held", "lock")) return 1;
    Child::signal();
    ::pause();
    return 0;
  });
  ASSERT_EQ(holder.await(), '.');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto removed = repo.RemoveDamaged(c.id);
    EXPECT_EQ(errors::message(removed.error()), c.err);
    // The folder must be gone exactly when no error is expected; a refused removal leaves it in
    // place.
    EXPECT_EQ(std::filesystem::exists(dir / c.id), !c.err.empty());
    if (removed) {
      EXPECT_EQ(*removed, c.inFlight);
      EXPECT_TRUE(log.has("INFO Job " + std::string(c.id) + " removed"));
    }
  }
  EXPECT_EQ(readFile(dir / "newer/version"), "0\n99");
}

TEST_F(RepoTest, StatusOfAJobWhoseRunnerWasKilled) {
  Repo repo = open();
  auto job = built(repo, "run", {"a"});
  Child runner([&] {
    auto own = fsadapter::FsAdapter::New(dir.path());
    auto r = Repo::Open(*own);
    auto j = r->Job(job->ID());
    // Start returns an error that is null on success, so the child signals only when the job is
    // really running.
    if (!j || (*j)->Start()) return 1;
    Child::signal();
    ::pause();
    return 0;
  });
  ASSERT_EQ(runner.await(), '.');
  EXPECT_EQ(*job->Status(), "active");
  EXPECT_EQ(readFile(file(job->ID(), "status")), "0\nactive");
  runner.kill();
  runner.wait();
  // Nothing in the test has written the status since it read "active" from the file. The answer
  // "paused" comes from the runner being gone, not from a clean stop.
  EXPECT_EQ(*job->Status(), "paused");
  // A stored word outside the known ones gives an error rather than some default status.
  ASSERT_EQ(store->Set(job->ID(), "status", "odd"), nullptr);
  EXPECT_EQ(errors::message(job->Status().error()), "unrecognized status");
}

// A store that runs a check after every write, to look at the repository
// from another process at each step of a build.
class WatchedStore : public fsadapter::FsAdapter {
 public:
  using FsAdapter::FsAdapter;
  // Empty until a test sets it, and an empty one is skipped. It runs after failed writes too,
  // since watch does not look at the error.
  std::function<void()> afterWrite;

  errors::Error MakeSpace(const std::string& space) override { return watch(FsAdapter::MakeSpace(space)); }
  errors::Error Set(const std::string& s, const std::string& k, std::string_view v) override {
    return watch(FsAdapter::Set(s, k, v));
  }
  errors::Error SetNX(const std::string& s, const std::string& k, std::string_view v) override {
    return watch(FsAdapter::SetNX(s, k, v));
  }
  errors::Error Protect(const std::string& s, const std::string& k) override { return watch(FsAdapter::Protect(s, k)); }
  errors::Error Unprotect(const std::string& s, const std::string& k) override {
    return watch(FsAdapter::Unprotect(s, k));
  }

 private:
  // The write is done as the argument of this call, so it has finished before the check runs. Its
  // error is passed on unchanged, so the builder sees the store's real answers.
  errors::Error watch(errors::Error err) {
    if (afterWrite) afterWrite();
    return err;
  }
};

// Housekeeping in another process after any step of a build never removes
// the job being built.
TEST_F(RepoTest, HousekeepingElsewhereNeverRemovesAJobBeingBuilt) {
  // The repository is opened before the hook is set, so the steps counted are those of the build
  // alone.
  auto watched = std::make_shared<WatchedStore>(dir.path());
  auto repo = Repo::Open(watched, {}, clock);
  ASSERT_TRUE(repo);
  int steps = 0;
  watched->afterWrite = [&] {
    ++steps;
    // Each write is followed by a full housekeeping in a child process, and the build stands still
    // until that has ended. The child uses a plain adapter, so its own writes do not set off the
    // hook again.
    Child keeper([&] {
      auto own = fsadapter::FsAdapter::New(dir.path());
      return Repo::Open(*own) ? 0 : 1;
    });
    EXPECT_EQ(keeper.wait(), 0);
  };
  testutil::writeFile(local / "a.txt", "abc");
  auto b = repo->NewJobBuilder("raced", "p", "f", "SKIP", "c", std::nullopt, "default", 1, 0);
  ASSERT_TRUE(b) << errors::message(b.error());
  ASSERT_EQ((*b)->ImportFilepaths({local / "a.txt"}, {}), nullptr);
  auto job = (*b)->Build();
  // Taken off before the checks, so that nothing done with the job from here on starts further
  // children.
  watched->afterWrite = nullptr;
  ASSERT_TRUE(job) << errors::message(job.error());
  // Guards against a test that passes because the hook hardly ran: at least six writes must have
  // been watched.
  EXPECT_GE(steps, 6);
  EXPECT_EQ(*(*job)->Status(), "pending");
  EXPECT_EQ(*(*job)->CountTasks(), 1);
}

// Leaves the interleaving to chance, where the test above fixes it step by step: one process opens
// the repository without pause while 30 jobs are built here.
TEST_F(RepoTest, BuildersRaceHousekeepingInAnotherProcess) {
  Repo repo = open();
  Child keeper([&] {
    auto own = fsadapter::FsAdapter::New(dir.path());
    Child::signal();
    while (true) {
      if (!Repo::Open(*own)) return 1;
    }
  });
  ASSERT_EQ(keeper.await(), '.');
  std::vector<std::shared_ptr<Job>> jobs;
  for (int i = 0; i < 30; ++i) {
    auto job = built(repo, "race" + std::to_string(i), {"a", "b", "c"});
    ASSERT_TRUE(job);
    jobs.push_back(job);
  }
  // Stopped before the checks, so they look at what the race left behind and not at a folder still
  // being worked on. Each job must be pending with all three of its tasks.
  keeper.kill();
  keeper.wait();
  for (auto& job : jobs) {
    EXPECT_EQ(*job->Status(), "pending");
    EXPECT_EQ(*job->CountTasks(), 3);
  }
}

// Builds of one name started at once in several processes: round after
// round, one of them makes the job and every other is refused.
TEST_F(RepoTest, BuildsOfOneNameAtOnceInSeveralProcessesMakeOneJob) {
  // kRefused is an exit code, distinct from 0 for the one that made the job and 1 for an
  // unexpected failure. That it equals the number of refused builders, 4 - 1, is a coincidence.
  constexpr int kBuilders = 4;
  constexpr int kRefused = 3;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Ends after 20 rounds or about three seconds, whichever comes first. Each round has its own
  // name, so a job from an earlier round cannot make every builder fail.
  for (int round = 1; round <= 20 && std::chrono::steady_clock::now() < until; ++round) {
    const std::string name = "twin" + std::to_string(round);
    // The pipe is the starting gun. Nothing is ever written to it: read returns 0 only once every
    // copy of the write end is closed, which is why each child closes its own copy first.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<Child>> builders;
    for (int i = 0; i < kBuilders; ++i) {
      builders.push_back(std::make_unique<Child>([&] {
        ::close(go[1]);
        // Opened first, so that no housekeeping of this round runs beside the builds:
        // a job whose builder has ended looks left over to it.
        auto own = fsadapter::FsAdapter::New(dir.path());
        auto repo = Repo::Open(*own);
        if (!repo) return 1;
        Child::signal();
        char c;
        if (::read(go[0], &c, 1) != 0) return 1;  // all go when the pipe closes
        auto b = repo->NewJobBuilder(name, "p", "f", "SKIP", "c", std::nullopt, "default", 1, 0);
        if (b) return 0;
        return errors::message(b.error()) == "job name is not unique" ? kRefused : 1;
      }));
    }
    // The parent closes its write end only after all four have signalled, so they are all waiting
    // with an open repository when they are let go.
    for (auto& b : builders) ASSERT_EQ(b->await(), '.');
    ::close(go[0]);
    ::close(go[1]);
    std::vector<int> outcomes;
    for (auto& b : builders) outcomes.push_back(b->wait());
    // Which process wins is open, so the exit codes are sorted before they are compared: one 0,
    // then three refusals.
    std::sort(outcomes.begin(), outcomes.end());
    ASSERT_EQ(outcomes, (std::vector<int>{0, kRefused, kRefused, kRefused})) << "round " << round;
  }
}

TEST_F(RepoTest, AnUnbuiltJobIsLetGoAndRemovedByTheNextHousekeeping) {
  Repo repo = open();
  std::string id;
  {
    auto b = builder(repo, "abandoned");
    ASSERT_TRUE(b);
    id = b->ID();
    // The path does not exist, so the import must fail. The builder is then dropped at the end of
    // the block without a Build.
    ASSERT_EQ(b->ImportFilepaths({local / "missing"}, {}) == nullptr, false);
  }
  // Dropping the builder leaves the folder behind but frees its lock. The next open() therefore
  // takes the job, still in init, for a left-over and removes it.
  EXPECT_TRUE(std::filesystem::exists(dir / id));
  open();
  EXPECT_FALSE(std::filesystem::exists(dir / id));
}

}  // namespace
}  // namespace zv::zvuploader::jobrepo
