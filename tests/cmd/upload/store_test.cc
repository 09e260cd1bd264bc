// upload status and upload delete over jobs written straight into the job
// store, and the clean-up of expired jobs that status, resume and start run
// first: golden output with its escapes, and what reached the upload service.
#include <filesystem>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cmd/upload/upload_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// The same instant as the default createdAt of StoredJob, so jobs dated from it by an offset sort
// predictably. Tests state the offsets in seconds: kBase plus 3000 is fifty minutes later,
// 10:20:12, which the status sheet prints as 10:20.
const clock::TimePoint kBase = clock::TimePoint(std::chrono::seconds(1626773412));  // 20.07.2021 09:30:12 UTC

// Sizes are in bytes and speed in bytes per second, so a speed of 2048 is shown as 2.00 KiBps.
// Fields not set here keep their defaults, which is why the sheet shows no skipped and no failed
// files.
jobrepo::Statistics stats(std::int64_t ok, std::int64_t processed, std::int64_t speed) {
  jobrepo::Statistics s;
  s.SuccessfulUploads = ok;
  s.ProcessedSize = processed;
  s.UploadSpeed = speed;
  return s;
}

class UploadStoreTest : public UploadTest {
 protected:
  // Four jobs, one in each shown state, stored out of their creation order.
  void addFourJobs() {
    // Storage order and name order are both alpha, beta, delta, gamma, while the creation offsets
    // 1000, 2000, 3000 and 4000 belong to gamma, alpha, beta and delta. A listing that sorted by
    // name or not at all would therefore fail the golden text.
    addJob({.name = "alpha", .status = "done", .stats = stats(1, 4, 2048), .createdAt = kBase + std::chrono::seconds(2000)});
    // Two files of 1024 bytes make 2048 in total. With 1024 processed at 512 per second the job
    // stands at 50% and has 1024 / 512 = 2 seconds left, the figures that both the list and the
    // sheet expect.
    addJob({.name = "beta",
            .status = "paused",
            .stats = stats(1, 1024, 512),
            .files = {"a.txt", "b.txt"},
            .content = std::string(1024, 'b'),
            .createdAt = kBase + std::chrono::seconds(3000)});
    addJob({.name = "delta", .status = "pending", .createdAt = kBase + std::chrono::seconds(4000)});
    // Paused and running jobs are both stored as "active"; what sets this one apart is the lock
    // that addJob takes and keeps in holders until the fixture is destroyed.
    addJob({.name = "gamma", .status = "running", .createdAt = kBase + std::chrono::seconds(1000)});
  }
};

TEST_F(UploadStoreTest, StatusListsEveryJobOldestFirst) {
  addFourJobs();
  RunResult r = run({"upload", "status"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // The comparison is exact, down to padding and the trailing spaces of each row. Jobs without
  // their own content hold the four bytes "data", hence 4.00B. Only beta gets an estimate: gamma
  // and delta have no speed yet, and alpha is finished.
  EXPECT_EQ(visible(r.out),
            "\\e[2mUpload job name\\e[0m  \\e[2mStatus\\e[0m                 \\e[2mProcessed\\e[0m  "
            "\\e[2mAverage speed\\e[0m  \\e[2mEstimated time\\e[0m  \n"
            "                                                                                  \n"
            "\\e[mgamma\\e[0m            \\e[34;1mRUNNING\\e[0m          \\e[m0% (0.00/4.00B)\\e[0m            "
            "\\e[mN/A\\e[0m  \\e[mN/A\\e[0m  \n"
            "\\e[malpha\\e[0m            \\e[1mCOMPLETED\\e[0m      \\e[m100% (4.00/4.00B)\\e[0m     "
            "\\e[m2.00 KiBps\\e[0m  \\e[mN/A\\e[0m  \n"
            "\\e[mbeta\\e[0m             \\e[1mPAUSED\\e[0m        \\e[m50% (1.00/2.00KiB)\\e[0m     "
            "\\e[m512.00 Bps\\e[0m  \\e[m2s\\e[0m  \n"
            "\\e[mdelta\\e[0m            \\e[34;1mINITIALIZING\\e[0m     \\e[m0% (0.00/4.00B)\\e[0m            "
            "\\e[mN/A\\e[0m  \\e[mN/A\\e[0m  \n");
  EXPECT_EQ(r.err, "");
  // Status talks to no service.
  EXPECT_TRUE(platform.journal().empty());
  EXPECT_TRUE(service.journal().empty());
}

// No addJob runs here, so the command starts without a jobs folder. With no rows to fit, each
// column shrinks to its heading, and the blank line that follows the header in a filled list is
// absent too.
TEST_F(UploadStoreTest, StatusOfNoJobsIsTheHeaderAlone) {
  RunResult r = run({"upload", "status"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(visible(r.out),
            "\\e[2mUpload job name\\e[0m  \\e[2mStatus\\e[0m  \\e[2mProcessed\\e[0m  \\e[2mAverage speed\\e[0m  "
            "\\e[2mEstimated time\\e[0m  \n");
}

// Upload commands started at once on a HOME without the jobs folder each
// find it made, whichever of them made it: round after round of commands
// racing on a fresh folder, every one ends well.
TEST_F(UploadStoreTest, CommandsStartedAtOnceAllFindTheJobsFolderMade) {
  constexpr int kRuns = 6;
  // Caps the time spent, not the correctness: the clock is read before each round, so a round that
  // has begun runs to its end, and a slow machine just does fewer than 30.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 1; round <= 30 && std::chrono::steady_clock::now() < until; ++round) {
    // Removes only the innermost folder, so from the second round on the race is over making that
    // one, its parents being there already.
    std::filesystem::remove_all(sandbox.path(kUploads));
    // Sized up front so that each thread writes its own element and the vector never reallocates;
    // that is what lets the threads go without a mutex.
    std::vector<RunResult> results(kRuns);
    std::latch ready(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
      // The index is captured by value because the loop variable moves on while the thread runs;
      // the rest is captured by reference and outlives the threads, which are joined within the
      // round.
      runs.emplace_back([&, i] {
        // Holds each thread until all six have arrived, so that the commands start as close
        // together as possible instead of in the order the threads were created.
        ready.arrive_and_wait();
        results[i] = run({"upload", "status"});
      });
    }
    // Joining comes before any ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the whole process.
    for (auto& t : runs) t.join();
    for (const auto& r : results) ASSERT_TRUE(r.exited(0)) << "round " << round << ": " << r.describe();
    ASSERT_EQ(sandbox.fileMode(kUploads), 0700u);
  }
}

TEST_F(UploadStoreTest, StatusSheetOfOneJob) {
  addFourJobs();
  RunResult r = run({"upload", "status", "beta"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // The values follow from beta's stored state: two files less one uploaded leaves one remaining,
  // and the command line is the text addJob gave the job builder. The label ETA has no colon,
  // unlike the others.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Upload job name:", "beta"},
      {"Status:", "PAUSED"},
      {"Log file path:", sandbox.path(kLogFile)},
      {"Time submitted:", "20.07.2021 10:20"},
      {"Command:", "zv upload start --destination rfranklin/genomics/runs data/beta"},
      {"Total files:", "2"},
      {"Total size:", "2.00 KiB"},
      {"# uploaded:", "1"},
      {"# skipped:", "0"},
      {"# failed:", "0"},
      {"# remaining:", "1"},
      {"% processed:", "50%"},
      {"Average upload speed:", "512.00 Bps"},
      {"ETA", "2s"},
  };
  std::string want;
  for (const auto& [label, value] : rows) {
    // 21 is the length of the longest label, "Average upload speed:", which gets no padding. A
    // longer label must raise this number, since the unsigned subtraction would wrap round and ask
    // for an impossibly long string.
    want += "\\e[2m" + label + "\\e[0m" + std::string(21 - label.size(), ' ') + "  \\e[m" + value + "\\e[0m  \n";
  }
  EXPECT_EQ(visible(r.out), want);
}

TEST_F(UploadStoreTest, StatusSheetEdgeValues) {
  // An empty file: nothing to process is all processed; a finished job has no ETA.
  addJob({.name = "empty", .status = "done", .stats = stats(1, 0, 100), .content = ""});
  RunResult r = run({"upload", "status", "empty"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_TRUE(contains(visible(r.out), "\\e[2m% processed:\\e[0m           \\e[m100%\\e[0m  \n")) << r.out;
  EXPECT_TRUE(contains(visible(r.out), "\\e[2mAverage upload speed:\\e[0m  \\e[m100.00 Bps\\e[0m  \n")) << r.out;
  EXPECT_TRUE(contains(visible(r.out), "\\e[2mETA\\e[0m                    \\e[mN/A\\e[0m  \n")) << r.out;
  EXPECT_TRUE(contains(visible(r.out), "\\e[2mStatus:\\e[0m                \\e[mCOMPLETED\\e[0m  \n")) << r.out;
}

// All four stored jobs are readable, so the search can say for certain that the name is missing. A
// store with unreadable info gets a different failure, tested further down.
TEST_F(UploadStoreTest, StatusOfAnUnknownName) {
  addFourJobs();
  RunResult r = run({"upload", "status", "nosuch"});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, failure("Paused upload job not found"));
}

TEST_F(UploadStoreTest, ExpiredJobsGoBeforeStatusLists) {
  // Finished and paused jobs 30 days old go; running and pending ones stay
  // whatever their age, and so do younger jobs.
  const auto old = std::chrono::hours(24 * 30 + 1);
  const std::string doneOld = addJob({.name = "done-old", .status = "done", .age = old});
  // The status is left at its default, paused, and the job has an open upload, so expiry has
  // something to cancel at the service.
  const std::string pausedOld = addJob({.name = "paused-old", .inFlight = {{1, "up-old"}}, .age = old});
  const std::string runningOld = addJob({.name = "running-old", .status = "running", .age = old});
  const std::string pendingOld = addJob({.name = "pending-old", .status = "pending", .age = old});
  const std::string doneYoung = addJob({.name = "done-young", .status = "done", .age = std::chrono::hours(24 * 29)});
  RunResult r = run({"upload", "status"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_FALSE(jobExists(doneOld));
  EXPECT_FALSE(jobExists(pausedOld));
  EXPECT_TRUE(jobExists(runningOld));
  EXPECT_TRUE(jobExists(pendingOld));
  EXPECT_TRUE(jobExists(doneYoung));
  EXPECT_FALSE(contains(r.out, "done-old"));
  EXPECT_TRUE(contains(r.out, "done-young"));
  // The paused job's open upload is cancelled under its profile.
  EXPECT_EQ(serviceRequests("DELETE"), std::vector<std::string>{"DELETE /v1/upload/up-old " + std::string(kDefaultToken)});
}

TEST_F(UploadStoreTest, DeleteOfEachState) {
  const std::string done = addJob({.name = "done", .status = "done"});
  const std::string running = addJob({.name = "running", .status = "running"});
  const std::string pending = addJob({.name = "pending", .status = "pending"});
  // Here err is the whole of standard error, compared exactly, and status is the exit code.
  struct Case {
    std::string name;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"done", "", 0},
      {"running", failure("Cannot delete running upload job"), 1},
      {"pending", failure("Cannot delete running upload job"), 1},
      {"nosuch", failure("Upload job not found"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run({"upload", "delete", c.name});
    EXPECT_TRUE(r.exited(c.status)) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(jobExists(done));
  EXPECT_TRUE(jobExists(running));
  EXPECT_TRUE(jobExists(pending));
  EXPECT_TRUE(contains(logText(), "Job done removed")) << logText();
  // None of these jobs has an upload in flight, so even the successful delete has nothing to
  // cancel.
  EXPECT_TRUE(service.journal().empty());
}

TEST_F(UploadStoreTest, DeleteOfAPausedJobAbortsItsUploadsUnderItsOwnProfile) {
  // The expected requests carry this token, so a delete that used the default profile's
  // credentials instead of the job's own would not match.
  platform.setToken(kSecondToken);
  // Task 2 has an empty upload id, so there is nothing to cancel for it: of three tasks only 1 and
  // 3 lead to a DELETE.
  const std::string id = addJob({.name = "paused", .profile = "second", .inFlight = {{1, "up-1"}, {2, ""}, {3, "up-3"}}});
  RunResult r = run({"upload", "delete", "paused"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(jobExists(id));
  const std::string token = kSecondToken;
  EXPECT_EQ(serviceRequests("DELETE"),
            (std::vector<std::string>{"DELETE /v1/upload/up-1 " + token, "DELETE /v1/upload/up-3 " + token}));
}

TEST_F(UploadStoreTest, DeleteOfAPausedJobWhoseProfileIsGone) {
  // The credentials file has only "default" and "second". Without a client up-1 cannot be
  // cancelled, yet the job is still removed and the command succeeds; the log alone tells of it.
  const std::string id = addJob({.name = "orphan", .profile = "gone", .inFlight = {{1, "up-1"}}});
  RunResult r = run({"upload", "delete", "orphan"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_FALSE(jobExists(id));
  EXPECT_TRUE(service.journal().empty());
  EXPECT_TRUE(contains(logText(), "fetching drovan client failed: The credentials profile (gone) could not be found"))
      << logText();
}

TEST_F(UploadStoreTest, DeleteAllTakesFinishedAndPausedJobsOfAnyAge) {
  const std::string done = addJob({.name = "done", .status = "done"});
  const std::string paused = addJob({.name = "paused", .inFlight = {{1, "up-1"}}});
  const std::string second = addJob({.name = "paused2", .inFlight = {{1, "up-2"}}});
  const std::string running = addJob({.name = "running", .status = "running"});
  const std::string pending = addJob({.name = "pending", .status = "pending"});
  RunResult r = run({"upload", "delete", "--all"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(jobExists(done));
  EXPECT_FALSE(jobExists(paused));
  EXPECT_FALSE(jobExists(second));
  EXPECT_TRUE(jobExists(running));
  EXPECT_TRUE(jobExists(pending));
  // Two paused jobs of one profile: one client, so one GET of the user.
  int users = 0;
  // Adds one for each match, the comparison counting as 0 or 1.
  for (const auto& e : platform.journal()) users += e.target == "/v2/user";
  EXPECT_EQ(users, 1);
  EXPECT_EQ(serviceRequests("DELETE").size(), 2u);

  // Running and pending jobs are still in the store; finding none it may delete is no error.
  RunResult again = run({"upload", "delete", "--all"});
  EXPECT_TRUE(again.exited(0)) << again.describe();
}

// Jobs that cannot be read stand in nobody's way: every command passes over
// them with one warning naming the folder, and delete removes them, by name
// where the info is readable and with --all, except a job of a newer version.
TEST_F(UploadStoreTest, JobsThatCannotBeReadBlockNoOther) {
  // One stored key of an otherwise sound paused job is overwritten with value. The job's info
  // stays intact, so it can still be found by name.
  struct Damage {
    const char* name;
    const char* key;
    const char* value;
    bool stays;  // after delete --all
  };
  const Damage damages[] = {
      {"bad-statistics", "statistics", "garbage", false},
      {"newer", "version", "99", true},
      {"letters", "version", "abc", false},
      {"zero", "version", "0", false},
  };
  std::map<std::string, std::string> ids;
  for (const auto& d : damages) {
    ids[d.name] = addJob({.name = d.name});
    ASSERT_EQ(store()->Set(ids[d.name], d.key, d.value), nullptr);
  }
  ids["bad-state"] = addJob({.name = "bad-state", .inFlight = {{1, "up-1"}}});
  // Replaces the state that held up-1 with cut-off JSON. Status does list this job, unlike those
  // in the table, so it is kept out of damages and checked on its own.
  ASSERT_EQ(store()->Set(ids["bad-state"], "state", "{\"tasks\":"), nullptr);
  addJob({.name = "fine", .status = "pending"});
  // Stops before the reason, which differs from one kind of damage to the next. The name must
  // already be in ids, or operator[] would add an empty entry and the path would be wrong.
  auto warning = [&](const std::string& name) {
    return "zv: WARNING: Skipping upload job folder " + sandbox.path(kUploads) + "/" + ids[name] + ": ";
  };
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };

  RunResult status = run({"upload", "status"});
  ASSERT_TRUE(status.exited(0)) << status.describe();
  EXPECT_TRUE(contains(status.out, "fine")) << status.out;
  EXPECT_TRUE(contains(status.out, "bad-state")) << status.out;
  for (const auto& d : damages) {
    // Exactly one: reading the store more than once in a run must not repeat the warning.
    EXPECT_EQ(count(status.err, warning(d.name)), 1u) << d.name << "\n" << status.err;
    EXPECT_FALSE(contains(status.out, d.name)) << d.name;
  }
  EXPECT_TRUE(contains(status.err, warning("newer") + "store version 99: written by a newer version of the program\n"))
      << status.err;

  struct ByName {
    const char* name;
    int status;
    std::string err;  // standard error ends with it
    bool stays;
  };
  const ByName byName[] = {
      {"bad-statistics", 0, "", false},
      {"bad-state", 0, "", false},
      {"newer", 1, failure("Cannot delete upload job of a newer version"), true},
  };
  for (const auto& c : byName) {
    SCOPED_TRACE(c.name);
    RunResult r = run({"upload", "delete", c.name});
    EXPECT_TRUE(r.exited(c.status)) << r.describe();
    // Warnings about the other damaged jobs may come first, so only the end is compared. An empty
    // err matches whatever was printed, leaving the exit code and the folder to decide.
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    EXPECT_EQ(jobExists(ids[c.name]), c.stays);
  }
  // The damaged paused job's upload was in its lost state: nothing to cancel.
  EXPECT_TRUE(serviceRequests("DELETE").empty());

  // Takes what the deletes by name left, letters and zero; bad-statistics is already gone, which
  // suits its stays of false just as well.
  RunResult all = run({"upload", "delete", "--all"});
  ASSERT_TRUE(all.exited(0)) << all.describe();
  for (const auto& d : damages) EXPECT_EQ(jobExists(ids[d.name]), d.stays) << d.name;
  // The refused job keeps its version file as the test left it, so neither delete altered it on
  // the way.
  EXPECT_EQ(sandbox.readFile(std::string(kUploads) + "/" + ids["newer"] + "/version"), "0\n99");
}

// A name search that finds nothing fails, naming the folder of a job whose
// info cannot be read, rather than saying that the job does not exist.
TEST_F(UploadStoreTest, ANameSearchNamesTheJobItCannotRead) {
  const std::string broken = addJob({.name = "broken"});
  // Unlike the damage in the previous test this hits the info, where the name is kept, so no
  // search can tell whether this is the job asked for.
  ASSERT_EQ(store()->Set(broken, "info", "not json"), nullptr);
  const std::string named = "zv: WARNING: cannot read the info of upload job folder " + sandbox.path(kUploads) +
                            "/" + broken + ": decoding info: invalid JSON\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"upload", "status", "broken"}, named + failure("Cannot read upload jobs folder")},
      {{"upload", "delete", "broken"}, named + failure("Cannot read upload jobs folder")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    RunResult r = run(c.args);
    EXPECT_TRUE(r.exited(1)) << r.describe();
    // Compared in full: the warning, then the failure, and nothing else.
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(jobExists(broken));
  // Without a name there is nothing to miss, so the same broken job is merely skipped with a
  // warning and the command succeeds.
  RunResult all = run({"upload", "status"});
  ASSERT_TRUE(all.exited(0)) << all.describe();
  EXPECT_TRUE(contains(all.err, "Skipping upload job folder " + sandbox.path(kUploads) + "/" + broken +
                                    ": cannot read its info: decoding info: invalid JSON"))
      << all.err;
}

// No job was ever stored, so the jobs folder does not exist beforehand either; that must pass in
// silence.
TEST_F(UploadStoreTest, DeleteAllOfAnEmptyStore) {
  RunResult r = run({"upload", "delete", "--all"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace zv::cmd::blackbox
