/*
 * Runs upload jobs against a store on disk and checks both what the calls return and the bytes
 * left in the store's files. The fixture builds a job of three small files; a test then starts it,
 * takes tasks with NextTask, ends them with Success, Fail or Skip, and closes the run with Stop,
 * Done, Abort or Remove. A second Job object for the same ID shows what reached the disk, as
 * against what the first holds in memory. Child processes play runners that are killed or hold the
 * job elsewhere, and store subclasses fail writes, cut them off by ending the process, or count
 * reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/jobrepo/jobtest.h"

namespace zv::zvuploader::jobrepo {
namespace {

using jobtest::RepoTest;
using testutil::Child;
using testutil::readFile;

// Gives each test a built job that has not been started, with three files of 5 bytes each, so a
// job size of 15; the expected counts and paths below rest on these numbers.
class JobTest : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    repo = std::make_unique<Repo>(open());
    job = built(*repo, "three", {"a.txt", "b.txt", "c.txt"}, "12345");
    ASSERT_TRUE(job);
  }
  // Reads the raw file, so the result begins with the "0" line that the store puts before a value.
  // Values given to store->Set go without it.
  std::string stored(const std::string& key) { return readFile(file(job->ID(), key)); }
  // The full local path as the log lines show it, while a task's own Path is relative to its Root.
  std::string path(const std::string& name) { return local / ("three/" + name); }

  std::unique_ptr<Repo> repo;
  std::shared_ptr<Job> job;
};

TEST_F(JobTest, StartTakesAPendingJob) {
  ASSERT_EQ(job->Start(), nullptr);
  EXPECT_EQ(stored("status"), "0\nactive");
  EXPECT_TRUE(log.has("INFO Job " + job->ID() + " started"));
  // A refused second Start must leave the running job as it was, so the status is read again after
  // it.
  EXPECT_EQ(job->Start(), ErrJobAlreadyStarted);
  EXPECT_EQ(*job->Status(), "active");
  // A separate object for the same job must also see it as active, not paused, because its runner
  // is in this same process.
  auto other = repo->Job(job->ID());
  EXPECT_EQ((*other)->Start(), ErrJobAlreadyStarted);
  EXPECT_EQ(*(*other)->Status(), "active");
}

TEST_F(JobTest, StartRefusals) {
  // This job has a builder but Build is never called on it, so it is not yet pending and cannot
  // start.
  auto b = builder(*repo, "building");
  auto building = repo->Job(b->ID());
  EXPECT_EQ((*building)->Start(), ErrNotAllowed);
  ASSERT_EQ(job->Start(), nullptr);
  ASSERT_EQ(job->Done(), nullptr);
  EXPECT_EQ(job->Start(), ErrJobAlreadyDone);
  EXPECT_EQ(errors::message(ErrJobAlreadyDone), "job already done");
  EXPECT_EQ(errors::message(ErrJobAlreadyStarted), "job already started");
  EXPECT_EQ(errors::message(ErrNotAllowed), "not allowed");
  EXPECT_EQ(errors::message(ErrJobNotFound), "job not found");
  // Not started: nothing to hand out or finish.
  auto fresh = built(*repo, "fresh", {"x"});
  EXPECT_EQ(fresh->NextTask().error(), ErrNotAllowed);
  EXPECT_EQ(fresh->Done(), ErrNotAllowed);
}

TEST_F(JobTest, TasksAreHandedOutInOrderAndTrackedInTheState) {
  ASSERT_EQ(job->Start(), nullptr);
  std::vector<Task> tasks;
  for (int i = 1; i <= 3; ++i) {
    auto task = job->NextTask();
    ASSERT_TRUE(task) << errors::message(task.error());
    EXPECT_EQ(task->Index, i);
    EXPECT_FALSE(task->IsDir);
    EXPECT_EQ(task->Root, local / "three");
    tasks.push_back(*task);
  }
  // The pointer is the index of the last task handed out, and the map holds the tasks in flight
  // under their index. After three calls the pointer is 3 and entries 1, 2 and 3 are open.
  EXPECT_EQ(stored("state"),
            "0\n{\"pointer\":3,\"tasks\":{\"1\":{\"upload_id\":\"\"},\"2\":{\"upload_id\":\"\"},\"3\":{\"upload_id\":\"\"}}}");
  // The end of the list is reported even though three tasks are still in flight: the error speaks
  // of handing out, not of finishing. Asking again gives the same answer.
  EXPECT_EQ(job->NextTask().error(), ErrJobAlreadyDone);
  EXPECT_EQ(job->NextTask().error(), ErrJobAlreadyDone);
  // Success takes entry 2 out of the map and leaves the pointer at 3, so a resume will not hand
  // that task out again.
  ASSERT_EQ(tasks[1].Success(), nullptr);
  EXPECT_EQ(stored("state"), "0\n{\"pointer\":3,\"tasks\":{\"1\":{\"upload_id\":\"\"},\"3\":{\"upload_id\":\"\"}}}");
  tasks[0].upload.UploadID = "up-1";
  ASSERT_EQ(tasks[0].Update(), nullptr);
  EXPECT_EQ(stored("state"), "0\n{\"pointer\":3,\"tasks\":{\"1\":{\"upload_id\":\"up-1\"},\"3\":{\"upload_id\":\"\"}}}");
  // Task 2 has left the map, so there is no entry to update; a late Update must not bring it back.
  EXPECT_EQ(tasks[1].Update(), ErrJobNotFound);
  // A failed task stays in flight for the next run.
  ASSERT_EQ(tasks[0].Fail(), nullptr);
  // Skip removes its entry as Success does, whereas the Fail above kept entry 1 together with its
  // upload id.
  ASSERT_EQ(tasks[2].Skip(), nullptr);
  EXPECT_EQ(stored("state"), "0\n{\"pointer\":3,\"tasks\":{\"1\":{\"upload_id\":\"up-1\"}}}");
  Statistics want;
  want.SuccessfulUploads = 1;
  want.FailedUploads = 1;
  want.Skipped = 1;
  EXPECT_EQ(job->Statistics(), want);
  // A new Job object has no counts of its own in memory, so this shows that they were written to
  // the store.
  EXPECT_EQ(repo->Job(job->ID()).value()->Statistics(), want);
  for (const std::string& line : std::vector<std::string>{"File upload started: " + path("a.txt"), "File upload success: " + path("b.txt"),
        "File upload failed: " + path("a.txt"), "File upload skipped: " + path("c.txt")}) {
    EXPECT_TRUE(log.has("INFO " + line)) << line;
  }
  // Done is accepted although the failed task 1 is still in the map.
  ASSERT_EQ(job->Done(), nullptr);
  EXPECT_EQ(stored("status"), "0\ndone");
  EXPECT_TRUE(log.has("INFO Job " + job->ID() + " done"));
}

// The failed count is the last run's: a resume hands the failed file out
// again and counts afresh.
TEST_F(JobTest, AFailedFileIsCountedForItsRunAndTriedAgain) {
  ASSERT_EQ(job->Start(), nullptr);
  for (int i = 1; i <= 3; ++i) {
    auto task = job->NextTask();
    ASSERT_TRUE(task);
    // Only task 2 fails, so the run ends with two successes, one failure and entry 2 left in
    // flight.
    ASSERT_EQ(i == 2 ? task->Fail() : task->Success(), nullptr);
  }
  ASSERT_EQ(job->Stop(), nullptr);
  auto reread = repo->Job(job->ID());
  EXPECT_EQ((*reread)->Statistics().FailedUploads, 1);
  ASSERT_EQ((*reread)->Start(), nullptr);
  // Start sets the failed count back to 0 while the successes stay. The next check reads it
  // through a fresh object, since the reset must reach the disk too.
  EXPECT_EQ((*reread)->Statistics().FailedUploads, 0);
  EXPECT_EQ(repo->Job(job->ID()).value()->Statistics().FailedUploads, 0);
  auto again = (*reread)->NextTask();
  ASSERT_TRUE(again);
  // The pointer already stands at 3, so this task can only come from the entries in flight.
  EXPECT_EQ(again->Index, 2);
  ASSERT_EQ(again->Success(), nullptr);
  EXPECT_EQ((*reread)->NextTask().error(), ErrJobAlreadyDone);
  // Two successes of the first run and one of the second make 3: only the failed count starts
  // afresh.
  EXPECT_EQ((*reread)->Statistics().SuccessfulUploads, 3);
}

// A store that ends the process just before one write: a kill between the
// two writes of a task's outcome.
class DyingStore : public fsadapter::FsAdapter {
 public:
  using FsAdapter::FsAdapter;
  std::string dieBefore;  // the key whose next write never happens
  // _Exit runs no destructors, so nothing gets tidied up or written on the way out, much as in a
  // kill. Code 9 differs from the codes 1 to 3 that the child returns, so the parent can tell this
  // end from the others.
  errors::Error Set(const std::string& s, const std::string& k, std::string_view v) override {
    if (k == dieBefore) std::_Exit(9);
    return FsAdapter::Set(s, k, v);
  }
  // Both ways of writing are covered, so that the process ends whichever one the job uses for the
  // key.
  errors::Error SetUnsynced(const std::string& s, const std::string& k, std::string_view v) override {
    if (k == dieBefore) std::_Exit(9);
    return FsAdapter::SetUnsynced(s, k, v);
  }
};

// Killed between a file's outcome and its count, at any of the two writes,
// the resumed job ends with exact counts.
TEST_F(JobTest, AKillBetweenAnOutcomeAndItsCountLosesNothing) {
  enum class Outcome { Success, Skip };
  struct Case {
    const char* name;
    Outcome second;             // of task 2, cut off by the kill
    std::int64_t uploaded, skipped;  // once every task has ended
    std::string state;           // what the kill left
  };
  // Success writes the state before the count, Skip the count before the state, so each case dies
  // at its second write. For the success, 3 handed out less 1 in flight makes 2 ended, though only
  // 1 was counted; with task 3 the total must be 3. For the skip, task 2 is already counted and
  // comes back, and must still count once.
  const std::vector<Case> cases = {
      // The state lost task 2, its count was not written.
      {"success", Outcome::Success, 3, 0, "{\"pointer\":3,\"tasks\":{\"3\":{\"upload_id\":\"\"}}}"},
      // Task 2 counted as skipped and still in flight: the resume skips it again.
      {"skip", Outcome::Skip, 2, 1,
       "{\"pointer\":3,\"tasks\":{\"2\":{\"upload_id\":\"\"},\"3\":{\"upload_id\":\"\"}}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = built(*repo, c.name, {"a", "b", "c"});
    Child runner([&] {
      auto dying = std::make_shared<DyingStore>(dir.path());
      auto own = *Repo::Open(dying)->Job(j->ID());
      if (own->Start()) return 1;
      auto t1 = own->NextTask(), t2 = own->NextTask(), t3 = own->NextTask();
      if (!t1 || !t2 || !t3 || t1->Success()) return 2;
      // Set only after task 1 has ended in full, so that the kill falls on the second write of
      // task 2's outcome and on nothing earlier.
      dying->dieBefore = c.second == Outcome::Success ? "statistics" : "state";
      (void)(c.second == Outcome::Success ? t2->Success() : t2->Skip());
      return 3;
    });
    // Any other code means that a step in the child failed or that the awaited write never came.
    ASSERT_EQ(runner.wait(), 9);
    EXPECT_EQ(readFile(file(j->ID(), "state")), "0\n" + c.state);

    auto resumed = *repo->Job(j->ID());
    ASSERT_EQ(resumed->Start(), nullptr);
    while (true) {
      auto task = resumed->NextTask();
      if (!task) break;
      // Task 2 is skipped again if it was skipped before the kill; whatever else comes back
      // succeeds.
      ASSERT_EQ(task->Index == 2 && c.second == Outcome::Skip ? task->Skip() : task->Success(), nullptr);
    }
    ASSERT_EQ(resumed->Done(), nullptr);
    const Statistics stats = repo->Job(j->ID()).value()->Statistics();
    EXPECT_EQ(stats.SuccessfulUploads, c.uploaded);
    EXPECT_EQ(stats.Skipped, c.skipped);
  }
}

// A paused job's counts as status shows them, before any resume.
TEST_F(JobTest, APausedJobsCountsAreRepairedWhenRead) {
  ASSERT_EQ(job->Start(), nullptr);
  auto t1 = job->NextTask(), t2 = job->NextTask();
  ASSERT_EQ(t1->Success(), nullptr);
  ASSERT_EQ(t2->Success(), nullptr);
  ASSERT_EQ(job->Stop(), nullptr);
  // What a kill after the second outcome's state write leaves.
  Statistics cut;
  // The state says two tasks were handed out and none is in flight, so two have ended; a stored
  // count of 1 is one short.
  cut.SuccessfulUploads = 1;
  ASSERT_EQ(store->Set(job->ID(), "statistics", encodeStatistics(cut)), nullptr);
  auto paused = *repo->Job(job->ID());
  // The missing success is worked out from the state and added in this object's memory only.
  ASSERT_EQ(paused->RepairCounts(), nullptr);
  EXPECT_EQ(paused->Statistics().SuccessfulUploads, 2);
  // Not ours: the disk is left to the next run.
  EXPECT_EQ(repo->Job(job->ID()).value()->Statistics().SuccessfulUploads, 1);
}

TEST_F(JobTest, AnOutcomeCountsOnce) {
  ASSERT_EQ(job->Start(), nullptr);
  auto task = job->NextTask();
  ASSERT_EQ(task->Success(), nullptr);
  // The first Success removed the entry, so a second outcome finds no task and must not touch the
  // counts.
  EXPECT_EQ(task->Success(), ErrJobNotFound);
  EXPECT_EQ(task->Fail(), ErrJobNotFound);
  EXPECT_EQ(job->Statistics().SuccessfulUploads, 1);
  EXPECT_EQ(job->Statistics().FailedUploads, 0);
}

TEST_F(JobTest, FolderTasksLogAndCountNothing) {
  // Writing a file and removing it leaves its parent folders behind, which gives an empty folder
  // to import.
  testutil::writeFile(local / "tree/empty/.keep", "");
  std::filesystem::remove(local / "tree/empty/.keep");
  auto b = builder(*repo, "folders");
  ASSERT_EQ(b->ImportFilepaths({local / "tree"}, {}), nullptr);
  auto folders = *b->Build();
  ASSERT_EQ(folders->Start(), nullptr);
  auto task = folders->NextTask();
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->IsDir);
  EXPECT_EQ(task->Path, "tree/empty");
  ASSERT_EQ(task->Success(), nullptr);
  EXPECT_EQ(folders->Statistics(), Statistics{});
  const std::string where = local / "tree/empty";
  EXPECT_TRUE(log.has("INFO Creating directory started: " + where));
  EXPECT_TRUE(log.has("INFO Creating directory success: " + where));
  // No statistics file at all shows that neither Start nor the folder's Success wrote any counts.
  EXPECT_FALSE(std::filesystem::exists(file(folders->ID(), "statistics")));
}

// A runner killed mid-job: the tasks in flight come back first, with the
// upload ids recorded for them, then the list goes on.
TEST_F(JobTest, AKilledRunIsResumedFromWhatIsStored) {
  Child runner([&] {
    auto own = fsadapter::FsAdapter::New(dir.path());
    auto r = Repo::Open(*own);
    auto j = *r->Job(job->ID());
    if (j->Start()) return 1;
    auto t1 = j->NextTask(), t2 = j->NextTask(), t3 = j->NextTask();
    if (!t1 || !t2 || !t3) return 2;
    t1->upload.UploadID = "upload-of-a";
    if (t1->Update() || t2->Success()) return 3;
    // Signals only after the id of task 1 and the success of task 2 have been stored, so the kill
    // cannot cut those writes off. The pause then keeps the process, and with it the job, alive
    // until the kill.
    Child::signal();
    ::pause();
    return 0;
  });
  ASSERT_EQ(runner.await(), '.');
  runner.kill();
  runner.wait();

  auto resumed = repo->Job(job->ID());
  ASSERT_TRUE(resumed);
  // Nobody wrote "paused": a job left active reads as paused once its runner is gone.
  EXPECT_EQ(*(*resumed)->Status(), "paused");
  ASSERT_EQ((*resumed)->Start(), nullptr);
  EXPECT_TRUE(log.has("INFO Job " + job->ID() + " resumed"));
  // Keyed by index, so the test does not depend on the order in which the tasks in flight come
  // back.
  std::map<std::int64_t, std::string> again;
  for (int i = 0; i < 2; ++i) {
    auto task = (*resumed)->NextTask();
    ASSERT_TRUE(task) << errors::message(task.error());
    again[task->Index] = task->upload.UploadID;
  }
  // Task 1 returns with its recorded id and task 3 with an empty one, as it was never updated.
  // Task 2 was finished and must not appear.
  EXPECT_EQ(again, (std::map<std::int64_t, std::string>{{1, "upload-of-a"}, {3, ""}}));
  EXPECT_EQ((*resumed)->NextTask().error(), ErrJobAlreadyDone);
  EXPECT_TRUE(log.has("INFO File upload resumed: " + path("a.txt")));
  EXPECT_EQ((*resumed)->Statistics().SuccessfulUploads, 1);
}

// Killed at any point of a run, a job loses no task: each is finished in
// the killed run or handed out again by the resume.
TEST_F(JobTest, NoTaskIsLostWhereverTheRunnerIsKilled) {
  // Added to an index to mark the note made before Success. Indexes 1 to 12 travel as bytes 1 to
  // 12 and their marks as 65 to 76, so one byte carries either kind.
  constexpr char kFinishing = 64;
  auto big = built(*repo, "big", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"});
  for (int killAfter : {0, 1, 3, 7, 12}) {
    SCOPED_TRACE(killAfter);
    // The same job serves each round, so its status and state are put back to those of a job that
    // has not run.
    ASSERT_EQ(store->Set(big->ID(), "status", "pending"), nullptr);
    store->Del(big->ID(), "state");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Child runner([&] {
      ::close(fds[0]);
      auto own = fsadapter::FsAdapter::New(dir.path());
      auto j = *Repo::Open(*own)->Job(big->ID());
      if (j->Start()) return 1;
      for (int n = 0;; ++n) {
        // The child does not stop here but works on, so the kill lands at some point after
        // killAfter finished tasks. With 12 the signal comes after the last task, just before
        // NextTask reports the end.
        if (n == killAfter) Child::signal();
        auto task = j->NextTask();
        if (!task) return task.error() == ErrJobAlreadyDone ? 0 : 2;
        task->upload.UploadID = "u" + std::to_string(task->Index);
        if (task->Update() || j->BytesUploaded(5) || j->PartProcessed()) return 3;
        // A kill between the task's success and the note of it leaves the
        // task finished but unnoted: note it as finishing first.
        char finishing = static_cast<char>(task->Index + kFinishing);
        // Bytes in the pipe outlive the killed child, so the parent can still read how far it
        // came.
        if (::write(fds[1], &finishing, 1) != 1) return 4;
        if (task->Success()) return 3;
        char index = static_cast<char>(task->Index);
        if (::write(fds[1], &index, 1) != 1) return 4;
      }
    });
    ::close(fds[1]);
    ASSERT_EQ(runner.await(), '.');
    runner.kill();
    runner.wait();
    std::set<std::int64_t> seen, finishing;
    char index;
    // The loop ends at end of file, which comes only when no write end is open: the child is gone
    // and the parent has closed its own copy above.
    while (::read(fds[0], &index, 1) == 1) {
      if (index >= kFinishing) {
        finishing.insert(index - kFinishing);
      } else {
        seen.insert(index);
        // The second note confirms the success, so the task is no longer in doubt.
        finishing.erase(index);
      }
    }
    ::close(fds[0]);
    // The one task cut off while it finished may be done or handed out again.
    ASSERT_LE(finishing.size(), 1u);
    // Whether the cut-off Success reached the disk cannot be known here. Counting the task as seen
    // gives 12 either way, as the set ignores it if it is handed out again.
    seen.insert(finishing.begin(), finishing.end());

    auto resumed = repo->Job(big->ID());
    ASSERT_TRUE(resumed) << errors::message(resumed.error());
    ASSERT_EQ((*resumed)->Start(), nullptr);
    while (true) {
      auto task = (*resumed)->NextTask();
      if (!task) {
        EXPECT_EQ(task.error(), ErrJobAlreadyDone);
        break;
      }
      // The id is empty when the kill came between NextTask and Update, or when the task was never
      // handed out before.
      if (!task->upload.UploadID.empty()) {
        EXPECT_EQ(task->upload.UploadID, "u" + std::to_string(task->Index));
      }
      seen.insert(task->Index);
      ASSERT_EQ(task->Success(), nullptr);
    }
    // Gives up this process's hold on the job, so that the child of the next round can start it.
    ASSERT_EQ((*resumed)->Stop(), nullptr);
    // Twelve different indexes: each task was finished by the child, cut off while finishing, or
    // handed out again.
    EXPECT_EQ(seen.size(), 12u);
  }
}

TEST_F(JobTest, NoTaskListMeansNothingToDo) {
  ASSERT_EQ(store->Del(job->ID(), "tasks"), nullptr);
  ASSERT_EQ(job->Start(), nullptr);
  EXPECT_EQ(job->NextTask().error(), ErrJobAlreadyDone);
}

TEST_F(JobTest, CountersAndTheRunningClock) {
  ASSERT_EQ(job->Start(), nullptr);
  for (int i = 0; i < 3; ++i) {
    // The job's clock must be asleep before time moves on, or the step could pass before it has
    // begun to wait and the second would be lost.
    clock.waitForSleepers(1);
    clock.advance(std::chrono::seconds(1));
  }
  // Once the clock sleeps again it has dealt with the third second, so the figures below are
  // settled.
  clock.waitForSleepers(1);
  ASSERT_EQ(job->BytesUploaded(1000000), nullptr);
  Statistics s = job->Statistics();
  EXPECT_EQ(s.UploadedSize, 1000000);
  EXPECT_EQ(s.RunningTime, 3000000000);
  // 1000000 bytes in 3 seconds is 333333.3 a second, and the speed is rounded up.
  EXPECT_EQ(s.UploadSpeed, 333334);
  // Seconds already taken are not counted twice.
  ASSERT_EQ(job->BytesUploaded(0), nullptr);
  EXPECT_EQ(job->Statistics().RunningTime, 3000000000);

  // Processed bytes stop at the job's size (15); uploaded bytes do not.
  ASSERT_EQ(job->BytesProcessed(10), nullptr);
  // 10 and 10 would make 20, but the count is held at 15.
  ASSERT_EQ(job->BytesProcessed(10), nullptr);
  EXPECT_EQ(job->Statistics().ProcessedSize, 15);
  // One call of each, and a second PartProcessed below, so num_parts becomes 2 and the other
  // counters 1. Distinct fields that moved together would show in the stored text.
  for (auto op : {&Job::PartRetry, &Job::PartProcessed, &Job::PartSuccess, &Job::PartSuccessRetry, &Job::PartFailed,
                  &Job::PartFailedRetry}) {
    ASSERT_EQ(((*job).*op)(), nullptr);
  }
  ASSERT_EQ(job->PartProcessed(), nullptr);
  EXPECT_EQ(stored("statistics"),
            "0\n{\"successful_uploads\":0,\"failed_uploads\":0,\"skipped\":0,\"uploaded_size\":1000000,"
            "\"processed_size\":15,\"upload_speed\":333334,\"part_retries\":1,\"num_parts\":2,\"num_parts_success\":1,"
            "\"num_parts_success_retry\":1,\"num_parts_failed\":1,\"num_parts_failed_retry\":1,\"running_time\":"
            "3000000000}");
  // The clock stops with the run.
  ASSERT_EQ(job->Stop(), nullptr);
  // Five seconds pass while the job is stopped. The running time must still be 3 seconds after the
  // new start, neither grown by the pause nor set back to 0.
  clock.advance(std::chrono::seconds(5));
  ASSERT_EQ(job->Start(), nullptr);
  clock.waitForSleepers(1);
  ASSERT_EQ(job->BytesUploaded(1), nullptr);
  EXPECT_EQ(job->Statistics().RunningTime, 3000000000);
}

TEST_F(JobTest, CountersFromManyThreadsAllReachTheDisk) {
  ASSERT_EQ(job->Start(), nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        job->BytesUploaded(3);
        job->PartProcessed();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Read through a new object, so the sums must be on disk by the time the threads' calls have
  // returned: 4 threads with 10 rounds of 3 bytes make 120 bytes and 40 parts.
  auto reread = repo->Job(job->ID());
  EXPECT_EQ((*reread)->Statistics().UploadedSize, 120);
  EXPECT_EQ((*reread)->Statistics().NumParts, 40);
}

TEST_F(JobTest, BytesProcessedNeedsTheInfo) {
  ASSERT_EQ(job->Start(), nullptr);
  // Removed after Start and before the first BytesProcessed, which is the call that needs the
  // job's size from the info.
  ASSERT_EQ(store->Del(job->ID(), "info"), nullptr);
  errors::Error err = job->BytesProcessed(1);
  // rfind from position 0 checks the prefix only. The cause stays in the wrapped error, so
  // isNotExist still recognises it.
  EXPECT_EQ(errors::message(err).rfind("cannot read job info: ", 0), 0u) << errors::message(err);
  EXPECT_TRUE(fsutil::isNotExist(err));
}

// A store whose writes of one key fail.
class FailingStore : public fsadapter::FsAdapter {
 public:
  using FsAdapter::FsAdapter;
  std::string failing;
  errors::Error Set(const std::string& s, const std::string& k, std::string_view v) override {
    if (k == failing) return errors::New("disk full");
    return FsAdapter::Set(s, k, v);
  }
  errors::Error SetUnsynced(const std::string& s, const std::string& k, std::string_view v) override {
    if (k == failing) return errors::New("disk full");
    return FsAdapter::SetUnsynced(s, k, v);
  }
};

TEST_F(JobTest, AFailedWriteKeepsTheCountInMemory) {
  auto failing = std::make_shared<FailingStore>(dir.path());
  auto r = Repo::Open(failing, {}, clock);
  auto j = *r->Job(job->ID());
  ASSERT_EQ(j->Start(), nullptr);
  failing->failing = "statistics";
  EXPECT_EQ(errors::message(j->PartRetry()), "disk full");
  // The failed write is reported, yet the count stays at 1 in memory. The next PartRetry that gets
  // through stores 2, so the first one is not lost.
  EXPECT_EQ(j->Statistics().PartRetries, 1);
  failing->failing = "state";
  // Unlike a counter, a hand-out that could not be stored is taken back, or the task would be
  // passed over.
  EXPECT_EQ(errors::message(j->NextTask().error()), "disk full");
  failing->failing.clear();
  ASSERT_EQ(j->PartRetry(), nullptr);
  EXPECT_EQ(repo->Job(job->ID()).value()->Statistics().PartRetries, 2);
  // The task whose hand-out failed is handed out by the next call.
  EXPECT_EQ(j->NextTask()->Index, 1);
}

// A store that counts the reads of the job's info.
class InfoCountingStore : public fsadapter::FsAdapter {
 public:
  using FsAdapter::FsAdapter;
  std::atomic<int> infoReads{0};
  errors::Result<std::string> Get(const std::string& s, const std::string& k) override {
    if (k == "info") ++infoReads;
    return FsAdapter::Get(s, k);
  }
};

TEST_F(JobTest, ProcessedBytesReadTheJobsSizeOnce) {
  // Every part of every file reports its bytes under the job's lock: the
  // size they stop at must not cost a read of the store each time.
  auto counting = std::make_shared<InfoCountingStore>(dir.path());
  auto j = *Repo::Open(counting, {}, clock)->Job(job->ID());
  ASSERT_EQ(j->Start(), nullptr);
  // Twenty calls of 1 byte also run past the job's size, so the count must stop at 15 with no
  // second read of the info.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(j->BytesProcessed(1), nullptr);
  EXPECT_EQ(counting->infoReads.load(), 1);
  EXPECT_EQ(j->Statistics().ProcessedSize, 15);
  EXPECT_EQ(repo->Job(job->ID()).value()->Statistics().ProcessedSize, 15);
}

// A store that counts the reads of the job's state and fails its writes on demand.
class StateWatchingStore : public fsadapter::FsAdapter {
 public:
  using FsAdapter::FsAdapter;
  int stateReads = 0;
  bool failWrites = false;
  errors::Result<std::string> Get(const std::string& s, const std::string& k) override {
    if (k == "state") ++stateReads;
    return FsAdapter::Get(s, k);
  }
  // Only Set is overridden, so failWrites reaches just the state writes that go through it; Update
  // and Success below both do.
  errors::Error Set(const std::string& s, const std::string& k, std::string_view v) override {
    if (k == "state" && failWrites) return errors::New("disk full");
    return FsAdapter::Set(s, k, v);
  }
};

// The owner of a running job reads its state once and goes on from what it
// wrote; a write that failed changes neither the disk nor what comes next.
TEST_F(JobTest, TheOwnerKeepsTheStateItWrote) {
  auto watched = std::make_shared<StateWatchingStore>(dir.path());
  auto j = *Repo::Open(watched, {}, clock)->Job(job->ID());
  ASSERT_EQ(j->Start(), nullptr);
  auto t1 = j->NextTask(), t2 = j->NextTask();
  ASSERT_TRUE(t1 && t2);
  const std::string handedOut = "0\n{\"pointer\":2,\"tasks\":{\"1\":{\"upload_id\":\"\"},\"2\":{\"upload_id\":\"\"}}}";
  ASSERT_EQ(stored("state"), handedOut);

  watched->failWrites = true;
  t1->upload.UploadID = "up-1";
  EXPECT_EQ(errors::message(t1->Update()), "disk full");
  // The state write comes first in Success, so when it fails the success is not counted and the
  // task stays in flight.
  EXPECT_EQ(errors::message(t2->Success()), "disk full");
  EXPECT_EQ(stored("state"), handedOut);
  EXPECT_EQ(j->Statistics().SuccessfulUploads, 0);

  watched->failWrites = false;
  // This hand-out writes the state again after the two failures. Entry 1 must still lack "up-1"
  // and entry 2 must still be there, which shows that the failed changes were dropped from memory
  // as well.
  auto t3 = j->NextTask();
  ASSERT_TRUE(t3);
  EXPECT_EQ(stored("state"),
            "0\n{\"pointer\":3,\"tasks\":{\"1\":{\"upload_id\":\"\"},\"2\":{\"upload_id\":\"\"},\"3\":{\"upload_id\":\"\"}}}");
  // A failed outcome does not use the task up: the same objects can try again, and t1 still
  // carries its new id for Update.
  ASSERT_EQ(t2->Success(), nullptr);
  ASSERT_EQ(t1->Update(), nullptr);
  EXPECT_EQ(stored("state"),
            "0\n{\"pointer\":3,\"tasks\":{\"1\":{\"upload_id\":\"up-1\"},\"3\":{\"upload_id\":\"\"}}}");
  EXPECT_EQ(watched->stateReads, 1);

  // A resume reads it afresh, also in the same process.
  ASSERT_EQ(j->Stop(), nullptr);
  // Changed through another store object while the job is stopped, so the owner can learn of it
  // only by reading the state again.
  ASSERT_EQ(store->Set(job->ID(), "state", "{\"pointer\":3,\"tasks\":{\"3\":{\"upload_id\":\"up-3\"}}}"), nullptr);
  ASSERT_EQ(j->Start(), nullptr);
  EXPECT_EQ(watched->stateReads, 2);
  auto again = j->NextTask();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Index, 3);
  EXPECT_EQ(again->upload.UploadID, "up-3");
  ASSERT_EQ(again->Success(), nullptr);
  EXPECT_EQ(stored("state"), "0\n{\"pointer\":3,\"tasks\":{}}");
  EXPECT_EQ(j->NextTask().error(), ErrJobAlreadyDone);
}

TEST_F(JobTest, StopLeavesAPausedJob) {
  ASSERT_EQ(job->Start(), nullptr);
  ASSERT_EQ(job->Stop(), nullptr);
  EXPECT_TRUE(log.has("INFO Job " + job->ID() + " stopped"));
  // The file still says "active" after a stop; paused is worked out from the fact that nobody runs
  // the job, which the child below confirms from another process.
  EXPECT_EQ(stored("status"), "0\nactive");
  Child other([&] {
    auto own = fsadapter::FsAdapter::New(dir.path());
    auto j = *Repo::Open(*own)->Job(job->ID());
    auto status = j->Status();
    return status && *status == "paused" ? 0 : 1;
  });
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(job->Done(), ErrNotAllowed);
  // A second Stop has no run left to end and reports a not-exist error.
  EXPECT_TRUE(fsutil::isNotExist(job->Stop()));
}

TEST_F(JobTest, AbortAndRemoveByStatus) {
  struct Case {
    const char* name;
    std::function<void(Job&)> prepare;
    // The expected result of each call; nullptr means that the job is deleted.
    errors::Error abort;
    errors::Error remove;
  };
  // Leaves the job running in this process: its own runner may remove it but not abort it.
  auto run = [](Job& j) { ASSERT_EQ(j.Start(), nullptr); };
  auto runAndStop = [](Job& j) {
    ASSERT_EQ(j.Start(), nullptr);
    ASSERT_EQ(j.Stop(), nullptr);
  };
  auto finish = [](Job& j) {
    ASSERT_EQ(j.Start(), nullptr);
    ASSERT_EQ(j.Done(), nullptr);
  };
  const std::vector<Case> cases = {
      {"pending", [](Job&) {}, ErrNotAllowed, ErrNotAllowed},
      {"paused", runAndStop, nullptr, nullptr},
      {"done", finish, ErrNotAllowed, nullptr},
      {"active here", run, ErrNotAllowed, nullptr},
  };
  for (const auto& c : cases) {
    for (bool byAbort : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (byAbort ? " abort" : " remove"));
      // Each combination gets a job of its own, because a call that succeeds deletes it.
      auto j = built(*repo, std::string(c.name) + (byAbort ? "-a" : "-r"), {"f"});
      c.prepare(*j);
      const errors::Error got = byAbort ? j->Abort().error() : j->Remove();
      const errors::Error want = byAbort ? c.abort : c.remove;
      EXPECT_EQ(got, want) << errors::message(got);
      // A refused call must leave the job's folder in place, and an accepted one must leave
      // nothing of it.
      EXPECT_EQ(std::filesystem::exists(dir / j->ID()), want != nullptr);
      if (!want) {
        EXPECT_TRUE(log.has("INFO Job " + j->ID() + " removed"));
      }
    }
  }
  auto b = builder(*repo, "still-building");
  EXPECT_EQ((*repo->Job(b->ID()))->Remove(), ErrNotAllowed);
  EXPECT_EQ((*repo->Job(b->ID()))->Abort().error(), ErrNotAllowed);
}

TEST_F(JobTest, RemoveOfAJobRunningElsewhereIsRefused) {
  Child runner([&] {
    auto own = fsadapter::FsAdapter::New(dir.path());
    auto j = *Repo::Open(*own)->Job(job->ID());
    if (j->Start()) return 1;
    Child::signal();
    ::pause();
    return 0;
  });
  ASSERT_EQ(runner.await(), '.');
  // Remove is refused because another process holds the job, whereas Abort turns away any job that
  // is not paused.
  EXPECT_EQ(job->Remove(), ErrJobAlreadyStarted);
  EXPECT_EQ(job->Abort().error(), ErrNotAllowed);
  EXPECT_TRUE(std::filesystem::exists(dir / job->ID()));
}

// The uploads in flight of a job whose state is damaged are lost, the job
// is not: it can still be deleted.
TEST_F(JobTest, AbortOfAJobWithADamagedState) {
  ASSERT_EQ(job->Start(), nullptr);
  ASSERT_EQ(job->Stop(), nullptr);
  // JSON cut off in the middle, so the entries in flight cannot be decoded.
  ASSERT_EQ(store->Set(job->ID(), "state", "{\"pointer\":"), nullptr);
  auto inFlight = job->Abort();
  ASSERT_TRUE(inFlight) << errors::message(inFlight.error());
  EXPECT_TRUE(inFlight->empty());
  EXPECT_FALSE(std::filesystem::exists(dir / job->ID()));
  EXPECT_TRUE(log.has("WARN Job " + job->ID() + ": uploads in flight unknown: decoding state: invalid JSON"));
}

TEST_F(JobTest, AbortReturnsTheUploadsInFlight) {
  ASSERT_EQ(job->Start(), nullptr);
  auto t1 = job->NextTask(), t2 = job->NextTask();
  t1->upload.UploadID = "u-1";
  ASSERT_EQ(t1->Update(), nullptr);
  ASSERT_EQ(job->Stop(), nullptr);
  auto inFlight = job->Abort();
  ASSERT_TRUE(inFlight) << errors::message(inFlight.error());
  // Task 2 never got an upload id but is returned all the same, with an empty one. The map has to
  // be read before the deletion, which takes the state with it.
  EXPECT_EQ(*inFlight, (std::map<std::int64_t, Upload>{{1, Upload{"u-1"}}, {2, Upload{""}}}));
  EXPECT_FALSE(std::filesystem::exists(dir / job->ID()));
}

// A store that lets a test act at the moment a space is deleted.
class DeleteWatchingStore : public fsadapter::FsAdapter {
 public:
  using FsAdapter::FsAdapter;
  std::function<void()> beforeDelete;
  errors::Error DelSpace(const std::string& space) override {
    // Runs before the deletion itself, so the job's files are still there for whatever the hook
    // tries.
    if (beforeDelete) beforeDelete();
    return FsAdapter::DelSpace(space);
  }
};

// Between the check of a paused job and its deletion, no other process can
// resume it.
TEST_F(JobTest, DeletingHoldsTheJobAgainstAResumeElsewhere) {
  for (bool byAbort : {true, false}) {
    SCOPED_TRACE(byAbort ? "abort" : "remove");
    auto j = built(*repo, byAbort ? "abort" : "remove", {"f"});
    ASSERT_EQ(j->Start(), nullptr);
    ASSERT_EQ(j->Stop(), nullptr);
    auto watched = std::make_shared<DeleteWatchingStore>(dir.path());
    auto r = Repo::Open(watched, {}, clock);
    auto victim = *r->Job(j->ID());
    int resumes = 0;
    // Called from inside Abort or Remove. Another process tries to start the job at that moment
    // and must be told that it is already started, although it was paused.
    watched->beforeDelete = [&] {
      Child resumer([&] {
        auto own = fsadapter::FsAdapter::New(dir.path());
        auto other = *Repo::Open(*own)->Job(j->ID());
        return other->Start() == ErrJobAlreadyStarted ? 0 : 1;
      });
      EXPECT_EQ(resumer.wait(), 0);
      ++resumes;
    };
    if (byAbort) {
      EXPECT_TRUE(victim->Abort().ok());
    } else {
      EXPECT_EQ(victim->Remove(), nullptr);
    }
    // Shows that the hook really ran, once; without this the test would also pass if the resume
    // had never been tried.
    EXPECT_EQ(resumes, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / j->ID()));
  }
}

}  // namespace
}  // namespace zv::zvuploader::jobrepo
