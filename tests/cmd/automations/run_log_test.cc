// `zv automations log` against the fake platform: the stored log of a
// finished run over pages of log files, oldest first, cut to the last lines;
// the live log of a running one; names that would leave the folder; and the
// temporary folder gone afterwards.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/automations/runs_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Comes first in each expected request list here except for the malformed run id, which is refused
// before any call.
const std::string kUser = "GET /v2/user";
const std::string kUse = "zv automations log <automation_run_id> [--last <last_value>]";

// The run is fetched before any log, since its state and mode decide what follows: the stored log,
// the live log or nothing.
std::string runGet(const std::string& id) { return "GET /v2/automation/runs/" + id; }
// Good for pages 1 and 2 only: the first page is asked for without a query, and any other n gives
// the second. A page holds three files, so files 3, 2 and 1 are on the first and file 0 is on the
// second.
std::string logsPage(int n) {
  return "GET /v2/automation/runs/" + std::string(kDoneRun) + "/logs" + (n == 1 ? "" : "?offset=3&limit=3");
}
// The index runs from oldest to newest, the reverse of the order in which the platform lists the
// files; `first` is the file's id.
std::string fileGet(int i) { return "GET /v2/files/" + kLogFiles[i].first; }
// A download reads the file afresh, then its download information.
std::vector<std::string> dl(int i) { return {fileGet(i), "GET /v2/files/" + kLogFiles[i].first + "/download_info"}; }

// The content of the run's log file number i replaced.
void replaceLogFile(FakePlatform& f, int i, const std::string& content) {
  // Works on a copy of the stored record so that its other fields stay as seeded. The lookup is
  // dereferenced unchecked, so the file must already be there.
  json file = *f.record("files", kLogFiles[i].first);
  // The record states the size apart from the bytes, so the two are changed together.
  file["size"] = content.size();
  f.replaceRecord("files", kLogFiles[i].first, file);
  f.addFileContent(kLogFiles[i].first, content);
}

// The run's last log file given another name by the platform.
void renameLastLogFile(FakePlatform& f, const std::string& name) {
  // File 3 is the newest and heads the first page, so its name is met before any download. The
  // cases that use this expect no request beyond the first page and its file records.
  json file = *f.record("files", kLogFiles[3].first);
  file["name"] = name;
  f.replaceRecord("files", kLogFiles[3].first, file);
}

class RunLogTest : public RunCommandTest {};

// zv looks up all files of a page, then downloads from the newest back, and turns to the next page
// only while it still needs lines. The text is printed oldest first once everything is there, so a
// late failure leaves none of it on standard output.
TEST_F(RunLogTest, StoredLog) {
  // The start shared by the cases on the finished run. The three file records are fetched together
  // before the first download, so they appear even when a single line is wanted.
  const std::vector<std::string> firstPage = {kUser,      runGet(kDoneRun), logsPage(1), fileGet(3), fileGet(2),
                                              fileGet(1)};
  // Takes the first list by value, so firstPage stays unchanged for the next case.
  auto plus = [](std::vector<std::string> a, const std::vector<std::vector<std::string>>& more) {
    for (const auto& b : more) a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // File 3 holds line7 and line8. With `--last 3` it supplies two lines, so one more is taken from
  // file 2, and file 1 is not downloaded. In the case with blanks, line6 is that one line: the
  // blank line after it is not counted but still printed, empty. The name with U+202E would show
  // as `runtxt.log`, because that character reverses what follows it.
  const std::vector<Case> cases = {
      {.name = "every page, oldest first, files of the same name each printed",
       .args = {"automations", "log", kDoneRun},
       .out = "line1\nline2\nline3\nline4\nline5\nline6\nline7\nline8\n",
       .requests = plus(firstPage, {dl(3), dl(2), dl(1), {logsPage(2), fileGet(0)}, dl(0)})},
      {.name = "the last line: one file downloaded, nothing older fetched",
       .args = {"automations", "log", kDoneRun, "--last", "1"},
       .out = "line8\n",
       .requests = plus(firstPage, {dl(3)})},
      {.name = "the last three lines: the older file cut, the newer whole",
       .args = {"automations", "log", kDoneRun, "--last", "3"},
       .out = "line6\nline7\nline8\n",
       .requests = plus(firstPage, {dl(3), dl(2)})},
      {.name = "the older file cut: its blank lines at the end are not counted, and lose their blanks",
       .args = {"automations", "log", kDoneRun, "--last", "3"},
       .out = "line6\n\nline7\nline8\n",
       .requests = plus(firstPage, {dl(3), dl(2)}),
       .arrange = [](FakePlatform& f) { replaceLogFile(f, 2, "line5\n  line6  \n \t\n"); }},
      {.name = "more lines than the log holds: all of it",
       .args = {"automations", "log", kDoneRun, "--last", "100", "--output", "json"},
       .out = "line1\nline2\nline3\nline4\nline5\nline6\nline7\nline8\n",
       .requests = plus(firstPage, {dl(3), dl(2), dl(1), {logsPage(2), fileGet(0)}, dl(0)})},
      {.name = "dry-run fetches and prints nothing",
       .args = {"automations", "log", kDoneRun, "--dryrun"},
       .requests = {kUser, runGet(kDoneRun)}},
      {.name = "a run without log files prints nothing",
       .args = {"automations", "log", kFailedRun},
       .requests = {kUser, runGet(kFailedRun), "GET /v2/automation/runs/" + std::string(kFailedRun) + "/logs"}},
      {.name = "a finished run of mode aws has a stored log",
       .args = {"automations", "log", kStoppedRun},
       .requests = {kUser, runGet(kStoppedRun), "GET /v2/automation/runs/" + std::string(kStoppedRun) + "/logs"}},
      {.name = "a running run without a mode is local: its stored log",
       .args = {"automations", "log", kLocalRunning},
       .requests = {kUser, runGet(kLocalRunning), "GET /v2/automation/runs/" + std::string(kLocalRunning) + "/logs"}},
      {.name = "a running run of another mode prints nothing",
       .args = {"automations", "log", kOtherMode},
       .requests = {kUser, runGet(kOtherMode)}},
      {.name = "a platform name that would leave the folder",
       .args = {"automations", "log", kDoneRun},
       .out = "\n",
       .requests = firstPage,
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation run log `") + kDoneRun +
                     "`. Invalid file name `../escaped.log`: a downloaded file must stay inside its destination folder"),
       .usage = kUse,
       .arrange = [](FakePlatform& f) { renameLastLogFile(f, "../escaped.log"); }},
      {.name = "a platform name that shows as another one",
       .args = {"automations", "log", kDoneRun},
       .out = "\n",
       .requests = firstPage,
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation run log `") + kDoneRun +
                     "`. Invalid file name `run\u202egol.txt`: a downloaded file must stay inside its destination folder"),
       .usage = kUse,
       .arrange = [](FakePlatform& f) { renameLastLogFile(f, "run\u202egol.txt"); }},
      {.name = "a failed download prints nothing of the log",
       .args = {"automations", "log", kDoneRun},
       .out = "\n",
       .requests = plus(firstPage, {dl(3), dl(2)}),
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation run log `") + kDoneRun + "`. Gone."),
       .usage = kUse,
       .arrange = [](FakePlatform& f) {
         // Fails the second of the two requests for file 2, when file 3 has already been
         // downloaded.
         f.failRequest(1, Answer::error(404, 404, "Gone."), "/v2/files/" + kLogFiles[2].first + "/download_info");
       }},
      {.name = "a failing page of log files",
       .args = {"automations", "log", kDoneRun},
       .out = "\n",
       .requests = plus(firstPage, {dl(3), dl(2), dl(1), {logsPage(2)}}),
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation run log `") + kDoneRun + "`. Broken."),
       .usage = kUse,
       .arrange = [](FakePlatform& f) {
         // The second page fails after the three files of the first were downloaded, so file 0 is
         // never looked up.
         f.failPage(std::string("automation/runs/") + kDoneRun + "/logs", 2, Answer::error(500, 500, "Broken."));
       }},
      {.name = "an unknown run",
       .args = {"automations", "log", kUnknown},
       .out = "\n",
       .requests = {kUser, runGet(kUnknown)},
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation run `") + kUnknown + "`. Automation run not found."),
       .usage = kUse},
      {.name = "a run id that is no UUID",
       .args = {"automations", "log", "4D2F7A1B-0C3E-4D9F-B2A4-6E8C0F1D3B52"},
       .status = 1,
       .err = refused("Invalid automation run ID `4D2F7A1B-0C3E-4D9F-B2A4-6E8C0F1D3B52`.")},
  };
  // Changes made by one case must not reach the next: after file 2 has been replaced, the case
  // that follows expects its original lines again.
  for (const auto& c : cases) {
    const RunOutcome outcome = runCase(c);
    // Checked for the failing cases as well, so the temporary folder has to go on the error paths
    // too.
    EXPECT_TRUE(outcome.temps.empty()) << c.name << ": " << (outcome.temps.empty() ? "" : outcome.temps[0]);
  }
}

TEST_F(RunLogTest, AStoredLogOfAnySizeIsPrintedWithBoundedMemory) {
  // The fake makes the content range by range, so that the zv process,
  // forked from this one, starts small.
  static constexpr std::int64_t kSize = 96ll << 20;
  // kSize is static, so the lambda can use it without a capture. The runs are seeded first,
  // because the record changed next must exist.
  AutomationPlatform platform([](FakePlatform& fake) {
    seedRuns(fake);
    json file = *fake.record("files", kLogFiles[3].first);
    file["size"] = kSize;
    fake.replaceRecord("files", kLogFiles[3].first, file);
    fake.addPatternFileContent(kLogFiles[3].first, kSize);
  });
  Sandbox box(ZV_BINARY);
  box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  box.timeLimit = std::chrono::seconds(60);
  // Hides the fixture's Case inside this test, which drives the sandbox itself and does not go
  // through runCase.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string before;  // what comes before the large file's bytes
    std::int64_t from;   // the first of them printed
  };
  // The small output first: a later child starts from what this process then holds.
  const std::vector<Case> cases = {
      {"its last lines", {"automations", "log", kDoneRun, "--last", "2"}, "", kSize - 64},
      {"all of it", {"automations", "log", kDoneRun}, "line1\nline2\nline3\nline4\nline5\nline6\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runZv(box, c.args);
    ASSERT_TRUE(r.exited(0)) << r.err;
    // Must stop the test on a mismatch, since the substr calls below need at least this many
    // bytes. The whole log is 36 bytes of small files plus 100663296 of the large one; its last
    // two lines are 64 bytes.
    ASSERT_EQ(r.out.size(), c.before.size() + static_cast<std::size_t>(kSize - c.from));
    EXPECT_EQ(r.out.substr(0, c.before.size()), c.before);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 96 MiB, and through a view to
    // avoid another copy.
    EXPECT_TRUE(std::string_view(r.out).substr(c.before.size()) == FakePlatform::patternBytes(c.from, kSize - c.from));
#if !defined(__SANITIZE_ADDRESS__)
    // 64 << 10 KiB is 64 MiB, less than the 96 MiB file, so zv cannot pass by holding the log in
    // memory. AddressSanitizer adds memory of its own, which would make the limit meaningless.
    EXPECT_LT(r.maxRssKiB, 64 << 10);
#endif
  }
}

// Live lines are expected on standard error with nothing on standard output, and --dryrun does not
// hold them back, unlike the stored log.
TEST_F(RunLogTest, LiveLogOfARunningRun) {
  const std::string live = "GET /v2/automation/runs/" + std::string(kLiveRun) + "/live-logs";
  // With `--last` a single request reads from the end; without it zv follows the tokens from the
  // start. A failure here ends with status 255 and the bare message on standard output, unlike the
  // stored log's status 1.
  const std::vector<Case> cases = {
      {.name = "the last lines, in one request, on standard error",
       .args = {"automations", "log", kLiveRun, "--last", "2", "--dryrun"},
       .requests = {kUser, runGet(kLiveRun), live + "?limit=2&startFromHead=false"},
       .err = "sample 1 done\nsample 2 done\n"},
      {.name = "the whole live log, chunk after chunk, until its token stays",
       .args = {"automations", "log", kLiveRun},
       .requests = {kUser, runGet(kLiveRun), live, live + "?nextToken=t&startFromHead=true"},
       .err = "only chunk\n",
       .arrange = [](FakePlatform& f) {
         json run = *f.record("automation/runs", kLiveRun);
         // One chunk with token `t`: zv sends `t` back, gets the same token again and stops, so
         // there are two requests but the text is printed once.
         run["_live"] = {{{"log", "only chunk"}, {"token", "t"}}};
         f.replaceRecord("automation/runs", kLiveRun, run);
       }},
      {.name = "a failing live log goes to the command tree",
       .args = {"automations", "log", kLiveRun, "--last", "5"},
       .out = "Gateway.\n",
       .requests = {kUser, runGet(kLiveRun), live + "?limit=5&startFromHead=false"},
       .status = 255,
       .err = "Error: Gateway.",
       .usage = kUse,
       .arrange = [](FakePlatform& f) { f.failRequest(1, Answer::error(502, 502, "Gateway."), "/v2/automation/runs/" + std::string(kLiveRun) + "/live"); }},
  };
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
