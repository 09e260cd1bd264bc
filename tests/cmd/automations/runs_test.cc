// The automation run commands against the fake platform: the runs listing
// with its query and paging, get, update, state, stop, start with its
// parameter file, rerun, and the stored and live log.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/automations/runs_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Checks the commands that list, read, rename and stop runs, and the one that prints a run's
// state. Each test fills a table of cases, and runCase of the fixture plays every case against a
// new fake platform with six seeded runs, three to a page. Because the whole request journal is
// compared, a case proves both what was asked and what was not asked, such as a second page or a
// stop under dry-run. The expected rows are shared between tests, so a change to the seed shows in
// several of them.
const std::string kUser = "GET /v2/user";
// runPath and the listing's requests are built on this, so it has to be initialised before any
// constant that uses it.
const std::string kRunsPath = "/v2/automation/runs";
const std::string kQCPkg = "6a1d3b2c-4e5f-4a7b-9c8d-0e1f2a3b4c5d";

// rest brings its own slash: runPath(id, "/state") ends in "/state", and without it the path is
// the run itself. The id goes in unescaped.
std::string runPath(const std::string& id, const std::string& rest = "") { return kRunsPath + "/" + id + rest; }

// A text line: every value followed by a TAB.
std::string line(const std::vector<std::string>& values) {
  // A row has sixteen values, and blanks have to be passed as empty strings to keep the later
  // columns in place.
  std::string out;
  for (const auto& v : values) out += v + "\t";
  return out + "\n";
}

// The seeded runs as the listing's text form shows them, newest first.
const std::vector<std::string> kListed = {
    line({kLiveRun, "QC live", "Nightly QC", "1.1.0", "threshold=0.7", "", "zv_execution_mode=aws",
          "2024-06-04T09:00:00Z", "2024-06-04T09:00:05Z", "", "", "rfranklin", "RUNNING", "", "",
          "rfranklin/genomics"}),
    line({kDoneRun, "Nightly QC 2024-06-03", "Nightly QC", "1.1.0", "samples=[s1 s2],threshold=0.5",
          "report=qc.html", "", "2024-06-03T02:00:00Z", "2024-06-03T02:00:04Z", "2024-06-03T02:31:10Z", "",
          "rfranklin", "COMPLETED", "", "", "rfranklin/genomics"}),
    line({kFailedRun, "Fastq import", "Fastq import <&>", "2.0.0", "", "", "", "2024-06-02T12:00:00Z",
          "2024-06-02T12:00:02Z", "2024-06-02T12:05:00Z", kStoppedRun, "alice", "FAILED", "", "",
          "rfranklin/genomics"}),
    line({kStoppedRun, "Fastq import", "Fastq import <&>", "2.0.0", "", "", "zv_execution_mode=aws",
          "2024-06-02T11:00:00Z", "2024-06-02T11:00:02Z", "2024-06-02T11:20:00Z", "", "alice", "STOPPED", "", "",
          "rfranklin/genomics"}),
    line({kLocalRunning, "Nightly QC 2024-06-01", "Nightly QC", "1.1.0", "", "", "", "2024-06-01T02:00:00Z",
          "2024-06-01T02:00:03Z", "", "", "rfranklin", "RUNNING", "", "", "rfranklin/genomics"}),
    line({kOtherMode, "QC elsewhere", "Nightly QC", "1.1.0", "", "", "zv_execution_mode=gcp", "2024-05-31T02:00:00Z",
          "2024-05-31T02:00:03Z", "", "", "rfranklin", "RUNNING", "", "", ""}),
};

// Takes the rows from up to but not including to, so listed(0, 2) is the two newest and listed(4,
// 6) the two oldest. The index is not checked, and to may be 6 at most.
std::string listed(std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += kListed[i];
  return out;
}

// The finished run as get shows it: with its message.
const std::string kDoneText =
    line({kDoneRun, "Nightly QC 2024-06-03", "Nightly QC", "1.1.0", "samples=[s1 s2],threshold=0.5", "report=qc.html",
          "", "2024-06-03T02:00:00Z", "2024-06-03T02:00:04Z", "2024-06-03T02:31:10Z", "", "rfranklin", "COMPLETED",
          "Finished", "", "rfranklin/genomics"});

// Has no members of its own; the platform, the sandbox and the checks come from runCase.
class RunsTest : public RunCommandTest {};

// Works through how --limit, --offset and --all combine with pages of three. With six runs seeded,
// a full listing takes two requests, and a listing that fits on its first page takes one.
TEST_F(RunsTest, List) {
  // Compared as a whole line in the failing rows, so the order of the flags counts as much as
  // their names.
  const std::string useLine =
      "zv automations runs list [--name <name_value>] [--automation-id <automation-id_value>] "
      "[--package-id <package-id_value>] [--status <status_value>] [--created-by <created-by_value>] "
      "[--created-from <created-from_value>] [--created-to <created-to_value>] [--order-by <order-by_value>] "
      "[--reverse] [--limit <limit_value>] [--offset <offset_value>] [--all]";
  // The command's own parameters stand in alphabetical order, and the default limit and ordering
  // are sent even when no flag was typed.
  const std::string first = "GET " + kRunsPath + "?limit=25&order=desc&order_by=creation_time";
  // The request for the second page puts offset and limit last and carries the page size of 3, not
  // the 25 asked for. The platform is thus not told the overall limit again, and keeping to it is
  // up to the command.
  const std::string second = "GET " + kRunsPath + "?order=desc&order_by=creation_time&offset=3&limit=3";
  // A limit of 2 is met by the first page, so nothing more is read. Limits of 0 and 150 and --all
  // send no limit, and --all drops the offset as well. Offset 4 leaves two of six runs, which one
  // page holds. Negative numbers are refused after the user request but before any listing, the
  // limit first. When the second page fails, the three runs already received are not printed. An
  // empty result prints nothing as text but still a header as a table.
  const std::vector<Case> cases = {
      {.name = "without flags: 25 runs, newest first, over pages",
       .args = {"automations", "runs", "list"},
       .out = listed(0, 6),
       .requests = {kUser, first, second}},
      {.name = "a limit the first page holds reads no second page",
       .args = {"automations", "runs", "list", "--limit", "2"},
       .out = listed(0, 2),
       .requests = {kUser, "GET " + kRunsPath + "?limit=2&order=desc&order_by=creation_time"}},
      {.name = "a limit of 150 is not sent; the pages are read to the end",
       .args = {"automations", "runs", "list", "--limit", "150"},
       .out = listed(0, 6),
       .requests = {kUser, "GET " + kRunsPath + "?order=desc&order_by=creation_time", second}},
      {.name = "all drops limit and offset",
       .args = {"automations", "runs", "list", "--all", "--limit", "1", "--offset", "2"},
       .out = listed(0, 6),
       .requests = {kUser, "GET " + kRunsPath + "?order=desc&order_by=creation_time", second}},
      {.name = "a limit of 0 alone keeps the offset",
       .args = {"automations", "runs", "list", "--limit", "0", "--offset", "4"},
       .out = listed(4, 6),
       .requests = {kUser, "GET " + kRunsPath + "?offset=4&order=desc&order_by=creation_time"}},
      {.name = "reverse asks for ascending order; the filters travel as typed",
       .args = {"automations", "runs", "list", "--reverse", "--status", "running", "--created-by", "rfranklin",
                "--name", "QC live", "--created-from", "2024-06-01", "--created-to", "now", "--order-by", "status",
                "--automation-id", "x", "--package-id", "y"},
       .requests = {kUser, "GET " + kRunsPath +
                               "?automation_id=x&created_by=rfranklin&created_from=2024-06-01&created_to=now&limit=25"
                               "&name=QC+live&order=asc&order_by=status&package_id=y&status=running"}},
      {.name = "a negative limit",
       .args = {"automations", "runs", "list", "--limit", "-1"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = "limit must be greater then 0",
       .usage = useLine},
      {.name = "a negative offset",
       .args = {"automations", "runs", "list", "--offset", "-5"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = "offset must be greater then 0",
       .usage = useLine},
      {.name = "the limit is checked before the offset, and before --all",
       .args = {"automations", "runs", "list", "--limit", "-1", "--offset", "-5", "--all"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = "limit must be greater then 0",
       .usage = useLine},
      {.name = "json: one record a line, no message, details and memory limit null",
       .args = {"automations", "runs", "list", "--limit", "1", "--offset", "2", "--output", "json"},
       .out = std::string(R"({"id":")") + kFailedRun +
              R"(","name":"Fastq import","automation":{"id":"7d9f2c1e-8b4a-4e6d-a3c5-1f2e3d4c5b6a",)"
              R"("name":"Fastq import \u003c\u0026\u003e","owner":"rfranklin","created_by":"rfranklin",)"
              R"("created_on":"2024-05-02T08:00:00.25Z","modified_by":"rfranklin","modified_on":"2024-05-02T08:00:00Z",)"
              R"("billing_group":"7c9e6679-7425-40de-944b-e07fc1f90ae7","archived":false,"memory_limit":null,)"
              R"("project_based":false},"package":{"id":"8c3f5d4e-6a7b-4c9d-be0f-2a3b4c5d6e7f",)"
              R"("automation":"7d9f2c1e-8b4a-4e6d-a3c5-1f2e3d4c5b6a","version":"2.0.0",)"
              R"("location":"65f1c0de2b9e4a0011aa0003","created_by":"rfranklin","created_on":"2024-05-03T12:00:00.125Z",)"
              R"("archived":false,"custom_url":"","schema":{"a":[true,null],"b":1},"memory_limit":1500,"python":"3.10"},)"
              R"("inputs":{},"outputs":{},"settings":{},"created_on":"2024-06-02T12:00:00Z",)"
              R"("start_time":"2024-06-02T12:00:02Z","end_time":"2024-06-02T12:05:00Z","resumed_from":")" +
              kStoppedRun +
              R"(","created_by":"alice","status":"FAILED","execution_details":null,"memory_limit":null,)"
              R"("project_id":"rfranklin/genomics"})"
              "\n",
       .requests = {kUser, "GET " + kRunsPath + "?limit=1&offset=2&order=desc&order_by=creation_time"}},
      {.name = "table of an empty listing: the header alone",
       .args = {"automations", "runs", "list", "--status", "none", "--output", "table"},
       .out = cellTable({{"Run ID", "Name", "Automation", "Version", "Created by", "Created on", "End time", "Status",
                          "Project ID"}}) + "\n",
       .requests = {kUser, "GET " + kRunsPath + "?limit=25&order=desc&order_by=creation_time&status=none"}},
      {.name = "a later page that fails fails the listing, nothing printed",
       .args = {"automations", "runs", "list"},
       .out = "\n",
       .requests = {kUser, first, second},
       .status = 1,
       .err = failed("Failed to list automation runs Busy."),
       .usage = useLine,
       .arrange = [](FakePlatform& f) { f.failPage("automation/runs", 2, Answer::error(503, 503, "Busy.")); }},
      {.name = "the group takes no words",
       .args = {"automations", "runs", "show"},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help automations runs' for usage.\n"},
  };
  // Each call starts a new platform, so the page made to fail in one row does not affect the next.
  for (const auto& c : cases) runCase(c);
}

// Reading and renaming share the check of the run id, which comes before any request: an id in
// upper case or "../x" leaves the journal empty. An id of the right form that is unknown does go
// out, and the platform's message is quoted after the command's own.
TEST_F(RunsTest, GetAndUpdate) {
  // Expected by both ways of naming the run, as an argument and through the configured key.
  const std::string get = "GET " + runPath(kDoneRun);
  // The message column separates these rows from the listing: the failed run shows "Out of memory"
  // here and a blank there. An update without a name sends an empty object instead of an empty
  // name, so the run keeps "Fastq import". Its dry-run flag holds nothing back, which the PATCH in
  // the journal shows.
  const std::vector<Case> cases = {
      {.name = "get: sixteen values, the message and memory limit included",
       .args = {"automations", "runs", "get", kDoneRun},
       .out = kDoneText,
       .requests = {kUser, get}},
      {.name = "get from the configured key",
       .args = {"automations", "runs", "get"},
       .out = kDoneText,
       .requests = {kUser, get},
       .env = {{"ZV_ARGS.AUTOMATION_RUN", kDoneRun}}},
      {.name = "get of an id in upper case",
       .args = {"automations", "runs", "get", "4D2F7A1B-0C3E-4D9F-B2A4-6E8C0F1D3B52"},
       .status = 1,
       .err = refused("Invalid automation run ID `4D2F7A1B-0C3E-4D9F-B2A4-6E8C0F1D3B52`.")},
      {.name = "get of a run the platform does not know",
       .args = {"automations", "runs", "get", kUnknown},
       .out = "\n",
       .requests = {kUser, "GET " + runPath(kUnknown)},
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation run `") + kUnknown + "`. Automation run not found."),
       .usage = "zv automations runs get <automation_run_id>"},
      {.name = "update renames and prints the run the platform returns",
       .args = {"automations", "runs", "update", "--run-id", kFailedRun, "--name", "Retry <1>"},
       .out = line({kFailedRun, "Retry <1>", "Fastq import <&>", "2.0.0", "", "", "", "2024-06-02T12:00:00Z",
                    "2024-06-02T12:00:02Z", "2024-06-02T12:05:00Z", kStoppedRun, "alice", "FAILED", "Out of memory",
                    "", "rfranklin/genomics"}),
       .requests = {kUser, "PATCH " + runPath(kFailedRun) + R"( {"name":"Retry <1>"})"}},
      {.name = "update without a name sends none, with dry-run all the same",
       .args = {"automations", "runs", "update", "--run-id", kFailedRun, "--dryrun"},
       .out = line({kFailedRun, "Fastq import", "Fastq import <&>", "2.0.0", "", "", "", "2024-06-02T12:00:00Z",
                    "2024-06-02T12:00:02Z", "2024-06-02T12:05:00Z", kStoppedRun, "alice", "FAILED", "Out of memory",
                    "", "rfranklin/genomics"}),
       .requests = {kUser, "PATCH " + runPath(kFailedRun) + " {}"}},
      {.name = "update of a run id that is no UUID",
       .args = {"automations", "runs", "update", "--run-id", "../x"},
       .status = 1,
       .err = refused("Invalid automation run ID `../x`.")},
  };
  // Renaming a run in one row cannot be seen by the next, where the same run has its seeded name
  // again.
  for (const auto& c : cases) runCase(c);
}

// A run's inputs, outputs and settings and its files' metadata as the
// platform wrote their numbers: exactly so in JSON, by their values in text.
TEST_F(RunsTest, NumbersAsWritten) {
  // A run with few members, so the output also shows what stands in for the missing ones.
  // threshold comes before n, to be sorted on the way out, and the file under execution_details
  // has a number inside its metadata.
  const std::string run = std::string(R"({"id":")") + kDoneRun + R"(","name":"n","status":"COMPLETED",)"
                          R"("inputs":{"threshold":2.50,"n":1E+12},"outputs":{"score":-0},"settings":{"ratio":1.0},)"
                          R"("execution_details":{"report":{"id":"f1","size":7,"metadata":{"reads":1E+12}}}})";
  // The text is captured by copy, so the function does not depend on the life of the local string.
  const auto answerAsWritten = [run](FakePlatform& f) {
    // Replaces the answer to the first request below the runs path, which is the get itself; the
    // user request before it does not match the path. Sending the text as it stands keeps 2.50 and
    // 1E+12 from being rewritten by the fake.
    f.failRequest(1, Answer::verbatim(200, run), "/v2/automation/runs/");
  };
  // The two forms treat gaps differently. JSON writes null for the automation, package and memory
  // limit, the zero time 0001-01-01T00:00:00Z for the dates, and leaves out resumed_from and
  // project_id; text leaves all of these blank. Numbers keep their spelling in JSON, but in text
  // -0 is 0 and 1.0 is 1.
  const std::vector<Case> cases = {
      {.name = "get, json",
       .args = {"automations", "runs", "get", kDoneRun, "--output", "json"},
       .out = std::string(R"({"id":")") + kDoneRun + R"(","name":"n","automation":null,"package":null,)"
              R"("inputs":{"n":1E+12,"threshold":2.50},"outputs":{"score":-0},"settings":{"ratio":1.0},)"
              R"("created_on":"0001-01-01T00:00:00Z","start_time":"0001-01-01T00:00:00Z",)"
              R"("end_time":"0001-01-01T00:00:00Z","created_by":"","status":"COMPLETED",)"
              R"("execution_details":{"report":{"href":"","id":"f1","name":"","project":"","created_on":"",)"
              R"("modified_on":"","type":"","parent":"","size":7,"metadata":{"reads":1E+12},"tags":null,)"
              R"("origin":{"task":""},"storage":{"type":"","location":"","volume":""}}},"memory_limit":null})"
              "\n",
       .requests = {kUser, "GET " + runPath(kDoneRun)},
       .arrange = answerAsWritten},
      {.name = "get, text",
       .args = {"automations", "runs", "get", kDoneRun},
       .out = line({kDoneRun, "n", "", "", "n=1e+12,threshold=2.5", "score=0", "ratio=1", "", "", "", "", "",
                    "COMPLETED", "", "", ""}),
       .requests = {kUser, "GET " + runPath(kDoneRun)},
       .arrange = answerAsWritten},
  };
  // Both rows are given the same answer, so any difference between them comes from the output
  // form.
  for (const auto& c : cases) runCase(c);
}

// Both commands read the run first and go on only if that succeeds. The dry run ends after this
// read, so an unknown run is still reported under --dryrun, while a known one gets neither the
// state request nor the stop.
TEST_F(RunsTest, StateAndStop) {
  const std::string doc =
      "{\n    \"alpha\": [\n        1,\n        2.50\n    ],\n    \"counts\": {\n        \"failed\": 0,\n"
      "        \"passed\": 2\n    },\n    \"note\": \"\\u003cok\\u003e \\u0026 done\",\n    \"step\": \"done\"\n}\n";
  // State prints the same document whatever --output says, and stop prints its one line even for
  // json. A refused stop has already passed the read, so the journal holds both requests, yet the
  // "Stopping" line is absent and a blank line stands in its place. A missing run id is reported
  // before anything is sent.
  const std::vector<Case> cases = {
      {.name = "state: keys sorted, four blanks a level",
       .args = {"automations", "state", kDoneRun},
       .out = doc,
       .requests = {kUser, "GET " + runPath(kDoneRun), "GET " + runPath(kDoneRun, "/state")}},
      {.name = "state ignores the output form",
       .args = {"automations", "state", kDoneRun, "--output", "json"},
       .out = doc,
       .requests = {kUser, "GET " + runPath(kDoneRun), "GET " + runPath(kDoneRun, "/state")}},
      {.name = "state with dry-run reads the run only",
       .args = {"automations", "state", kDoneRun, "--dryrun", "--output", "table"},
       .out = "Automation run state\n",
       .requests = {kUser, "GET " + runPath(kDoneRun)}},
      {.name = "state of an unknown run",
       .args = {"automations", "state", kUnknown, "--dryrun"},
       .out = "\n",
       .requests = {kUser, "GET " + runPath(kUnknown)},
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation run `") + kUnknown + "`. Automation run not found."),
       .usage = "zv automations state <automation_run_id>"},
      {.name = "state without a run id",
       .args = {"automations", "state"},
       .status = 1,
       .err = missing("Missing argument: `automation_run_id`. ", "zv automations state <automation_run_id>")},
      {.name = "stop",
       .args = {"automations", "stop", kLiveRun, "--output", "json"},
       .out = std::string("Stopping automation run ") + kLiveRun + "\n",
       .requests = {kUser, "GET " + runPath(kLiveRun), "POST " + runPath(kLiveRun, "/actions/stop") + " {}"}},
      {.name = "stop with dry-run sends no stop",
       .args = {"automations", "stop", kLiveRun, "--dryrun"},
       .out = std::string("Stopping automation run ") + kLiveRun + "\n",
       .requests = {kUser, "GET " + runPath(kLiveRun)}},
      {.name = "a stop the platform refuses",
       .args = {"automations", "stop", kDoneRun},
       .out = "\n",
       .requests = {kUser, "GET " + runPath(kDoneRun), "POST " + runPath(kDoneRun, "/actions/stop") + " {}"},
       .status = 1,
       .err = failed(std::string("Failed to stop automation run `") + kDoneRun + "`. The automation run is not running."),
       .usage = "zv automations stop <automation_run_id>"},
  };
  // A stop changes the run on the fake, so the rows that use the same live run depend on each call
  // having a platform of its own.
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
