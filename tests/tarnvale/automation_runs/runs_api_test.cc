// The API client's automation runs against the fake platform: the listing's
// query and where it stops, the bodies of start, rerun and rename, the
// actions, the state document, the log text, the stored log pages and the
// live log with its pace.
#include <chrono>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "tarnvale/automation_run.h"
#include "tarnvale/automation_runs/runs_fixture.h"

namespace zv::tarnvale {
namespace {

using fakes::Answer;
using json = nlohmann::json;

// A clock that moves only by the sleeps asked of it, which it records.
class SleepRecorder final : public clock::Clock {
 public:
  clock::TimePoint now() override { return now_; }
  // Returns at once and ignores the stop token, so a test of polling takes no real time. The
  // duration is converted to the time point's own unit before it is added.
  bool sleepFor(clock::Duration d, std::stop_token) override {
    sleeps.push_back(d);
    now_ += std::chrono::duration_cast<clock::TimePoint::duration>(d);
    return true;
  }
  // Public, so that a test can check both how many sleeps were asked for and how long each was.
  std::vector<clock::Duration> sleeps;

 private:
  // Value-initialized, so the clock starts at its epoch and each run begins at the same time.
  clock::TimePoint now_{};
};

class RunsAPITest : public RunsAPIFixture {};

TEST_F(RunsAPITest, ListingQueryAndWhereItStops) {
  const std::string runs = "GET /v2/automation/runs";
  struct Case {
    std::string name;
    AutomationRunFilters filters;
    std::string firstTarget;
    std::size_t requests;
    std::vector<std::string> ids;
  };
  // Newest first, which is also the order when none is asked for: the descending case expects the
  // first two entries and the ascending one the last.
  const std::vector<std::string> all = {kLive,
                                        kDone,
                                        kFailed,
                                        "6f4b9c3d-2e5a-4fbb-94c6-8a0e2b3f5d74",
                                        "7a5cad4e-3f6b-4acc-a5d7-9b1f3c4a6e85",
                                        "8b6dbe5f-4a7c-4bdd-b6e8-ac2a4d5b7f96"};
  // Six runs at two a page take three requests. A limit of 3 needs two: page 1 gives two runs, and
  // page 2 gives two of which one is kept. An offset of 4 leaves two runs, which fit one page.
  // Query keys are sorted by name whatever order the filters are set in, and characters such as &
  // and # are escaped so that a value can't split the query.
  const std::vector<Case> cases = {
      {"a limit the first page fills asks for no second page",
       {.orderBy = "creation_time", .order = "desc", .limit = 2},
       runs + "?limit=2&order=desc&order_by=creation_time", 1, {all[0], all[1]}},
      {"a limit of 0 sends none and reads every page",
       {.limit = 0}, runs, 3, all},
      {"a limit of 100 or more is not sent; pages are read until the end",
       {.limit = 150}, runs, 3, all},
      {"a limit past the first page is cut on the page that reaches it",
       {.limit = 3}, runs + "?limit=3", 2, {all[0], all[1], all[2]}},
      {"an offset of 0 is not sent", {.offset = 0}, runs, 3, all},
      {"an offset above 0 is", {.offset = 4}, runs + "?offset=4", 1, {all[4], all[5]}},
      {"a negative limit reads everything", {.limit = -1}, runs, 3, all},
      {"every filter, encoded as a query value",
       {.name = "Fastq import", .automationID = "7d9f2c1e-8b4a-4e6d-a3c5-1f2e3d4c5b6a", .status = "failed",
        .createdBy = "alice", .createdFrom = "2024-06-01T00:00:00+01:00", .createdTo = "a&b=c#d"},
       runs + "?automation_id=7d9f2c1e-8b4a-4e6d-a3c5-1f2e3d4c5b6a&created_by=alice"
              "&created_from=2024-06-01T00%3A00%3A00%2B01%3A00&created_to=a%26b%3Dc%23d&name=Fastq+import&status=failed",
       1, {kFailed}},
      {"ascending order", {.orderBy = "creation_time", .order = "asc", .limit = 1},
       runs + "?limit=1&order=asc&order_by=creation_time", 1, {all[5]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    std::vector<std::string> ids;
    errors::Error err =
        user()->GetAutomationRuns(c.filters, [&ids](const AutomationRun& r) { ids.push_back(r.GetID()); });
    ASSERT_EQ(err, nullptr) << errors::message(err);
    EXPECT_EQ(ids, c.ids);
    const auto sent = requests();
    // Each case expects at least one request, so this fatal check also keeps front() off an empty
    // list. Only the first target is compared; later pages are just counted.
    ASSERT_EQ(sent.size(), c.requests);
    EXPECT_EQ(sent.front(), c.firstTarget);
  }
}

TEST_F(RunsAPITest, AFailingLaterPageFailsTheListing) {
  // Page 1 holds two runs and succeeds, so the callback has already seen both when the error comes
  // back. A caller can't take the runs it received as a complete listing.
  fake.failPage("automation/runs", 2, Answer::error(503, 503, "Busy."));
  // The first page is handed over, then the listing fails all the same.
  std::vector<std::string> handed;
  errors::Error err = user()->GetAutomationRuns(AutomationRunFilters{},
                                                [&handed](const AutomationRun& r) { handed.push_back(r.GetID()); });
  EXPECT_EQ(errors::message(err), "Busy.");
  EXPECT_EQ(handed.size(), 2u);
}

TEST_F(RunsAPITest, RecordAndEmbeddedObjects) {
  auto run = user()->GetAutomationRunByID(kDone);
  ASSERT_TRUE(run.ok()) << errors::message(run.error());
  // Refers to the record that run owns, so run has to stay in place while r is used.
  const AutomationRun& r = **run;
  EXPECT_EQ(r.GetName(), "Nightly QC 2024-06-03");
  EXPECT_EQ(r.GetStatus(), "COMPLETED");
  EXPECT_EQ(r.GetMessage(), "Finished");
  // The half second is kept in the text, not cut to whole seconds.
  EXPECT_EQ(utctime::rfc3339(r.GetEndTime()), "2024-06-03T02:31:10.5Z");
  EXPECT_EQ(r.GetInputs().text(), R"({"samples":["s1","s2"],"threshold":0.5})");
  EXPECT_TRUE(r.GetSettings().isObject());
  EXPECT_TRUE(r.GetExecutionDetails().empty());
  EXPECT_EQ(r.GetHref(), fake.baseUrl() + "/v2/automation/runs/" + kDone);
  ASSERT_NE(r.GetAutomation(), nullptr);
  EXPECT_EQ(r.GetAutomation()->GetName(), "Nightly QC");
  ASSERT_NE(r.GetPackage(), nullptr);
  EXPECT_EQ(r.GetPackage()->GetVersion(), "1.1.0");
  // The embedded objects have no transport: their requests fail unsent.
  fake.clearJournal();
  // A run from GetAutomationRunByID can make requests, but the automation and package inside it
  // can't. To act on them, they have to be fetched on their own.
  EXPECT_NE(r.GetAutomation()->Reload(), nullptr);
  EXPECT_NE(r.GetPackage()->Archive(), nullptr);
  EXPECT_TRUE(fake.journal().empty());

  // A sparse record shows what missing or odd fields turn into. The start time has a blank in
  // place of the T and no zone, so it isn't RFC 3339; it reads as the zero time and doesn't fail
  // the whole record.
  fake.addCollection("automation/runs",
                     {{{"id", "r1"},
                       {"start_time", "2024-06-03 02:00:00"},
                       {"memory_limit", 512},
                       {"execution_details", {{"report", {{"id", "f1"}, {"name", "report.html"}, {"size", 9}}}}}}});
  auto bare = user()->GetAutomationRunByID("r1");
  ASSERT_TRUE(bare.ok()) << errors::message(bare.error());
  // A missing embedded object is a null pointer, so callers must check before they follow it.
  EXPECT_EQ((*bare)->GetAutomation(), nullptr);
  EXPECT_EQ((*bare)->GetPackage(), nullptr);
  // Absent is a state of its own, different from an empty object; the start bodies tested below
  // depend on that difference.
  EXPECT_TRUE((*bare)->GetInputs().absent());
  EXPECT_TRUE((*bare)->GetStartTime().isZero());
  EXPECT_EQ((*bare)->GetMemoryLimit(), 512);
  const auto details = (*bare)->GetExecutionDetails();
  // Fatal on purpose, because at() below throws when the key is missing.
  ASSERT_EQ(details.count("report"), 1u);
  EXPECT_EQ(details.at("report").Name, "report.html");
  EXPECT_EQ(details.at("report").Size, 9);
}

// A value as the command line's decoder keeps it.
RawJSON kept(const char* text) {
  // Text that doesn't parse gives a default RawJSON and no error, so a typo in a test's literal
  // would show up only as a missing field in the body.
  auto value = RawJSON::parse(text);
  return value ? std::move(*value) : RawJSON();
}

TEST_F(RunsAPITest, BodiesOfStartRerunAndRename) {
  struct Case {
    std::string name;
    std::function<bool()> call;
    std::string request;
  };
  const std::string pkg = "6a1d3b2c-4e5f-4a7b-9c8d-0e1f2a3b4c5d";
  // Each call is wrapped to return a bool, so methods with different results fit one table. The
  // wrappers capture by reference, so pkg has to outlive them.
  const std::vector<Case> cases = {
      {"a start without inputs sends them as null",
       [&] { return user()->StartAutomationRun({.name = "n", .packageID = pkg}).ok(); },
       R"(POST /v2/automation/runs {"name":"n","package":")" + pkg + R"(","inputs":null})"},
      {"a start with everything, empty maps left out",
       [&] {
         // The values are positional: name, package, inputs, settings, secret settings, run to
         // resume from, memory limit. The empty inputs are still sent as {}, while the empty
         // secret settings are dropped. Inputs that were never given go out as null, as the case
         // before shows.
         return user()
             ->StartAutomationRun({"n", pkg, kept("{}"), kept(R"({"k":1})"), kept("{}"), kDone, 700})
             .ok();
       },
       R"(POST /v2/automation/runs {"name":"n","package":")" + pkg +
           R"(","inputs":{},"settings":{"k":1},"resume_from":")" + kDone + R"(","memory_limit":700})"},
      {"a rerun with nothing given sends merge alone",
       [&] { return user()->RerunAutomation(kDone, {.inputs = kept("{}")}, true).ok(); },
       std::string("POST /v2/automation/runs/") + kDone + R"(/actions/rerun {"merge":true})"},
      {"a rerun with everything",
       [&] {
         // merge is written even when false. Unlike in a start, empty inputs are left out of a
         // rerun, which is why the case before sends merge alone.
         return user()
             ->RerunAutomation(kDone, {"again", pkg, kept(R"({"a":1})"), kept(R"({"s":2})"), kept(R"({"x":"y"})"),
                                       kFailed, 64},
                               false)
             .ok();
       },
       std::string("POST /v2/automation/runs/") + kDone + R"(/actions/rerun {"name":"again","package":")" + pkg +
           R"(","inputs":{"a":1},"settings":{"s":2},"secret_settings":{"x":"y"},"resume_from":")" + kFailed +
           R"(","merge":false,"memory_limit":64})"},
      {"a rename without a name sends an empty object",
       [&] { return user()->UpdateAutomationRun(kDone, "").ok(); },
       std::string("PATCH /v2/automation/runs/") + kDone + " {}"},
      {"a rename", [&] { return user()->UpdateAutomationRun(kDone, "renamed").ok(); },
       std::string("PATCH /v2/automation/runs/") + kDone + R"( {"name":"renamed"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    EXPECT_TRUE(c.call());
    ASSERT_FALSE(requests().empty());
    // Checks that the fake accepted each request of the call, including follow-ups whose bodies
    // aren't compared.
    for (const auto& e : fake.journal()) EXPECT_LT(e.status, 300) << e.target << " " << e.status;
    // Compared as text, so the order of the keys matters as well as their values.
    EXPECT_EQ(requests().front(), c.request);
  }

  fake.clearJournal();
  // An empty id would leave a hole in the path and two dots would climb a level, so both are
  // refused before anything is sent.
  auto refused = user()->RerunAutomation("", {}, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(errors::message(refused.error()), "automationRunID is required to rerun automation");
  EXPECT_FALSE(user()->RerunAutomation("..", {}, true).ok());
  EXPECT_TRUE(fake.journal().empty());

  auto renamed = user()->UpdateAutomationRun(kDone, "named again");
  ASSERT_TRUE(renamed.ok());
  // The returned record already has the new name, with no Reload by the caller.
  EXPECT_EQ((*renamed)->GetName(), "named again");
}

TEST_F(RunsAPITest, ActionsAndReload) {
  auto run = user()->GetAutomationRunByID(kLive);
  ASSERT_TRUE(run.ok());
  fake.clearJournal();
  // The action's name is checked locally: an unknown one fails with its own message and leaves the
  // journal empty.
  auto paused = (*run)->Action("pause");
  ASSERT_FALSE(paused.ok());
  EXPECT_EQ(errors::message(paused.error()), "action \"pause\" is not supported for automation run");
  EXPECT_TRUE(fake.journal().empty());

  // Letter case is ignored on input, and the path gets the lower-case form.
  auto stopped = (*run)->Action("sToP");
  ASSERT_TRUE(stopped.ok()) << errors::message(stopped.error());
  EXPECT_EQ(requests(), std::vector<std::string>{std::string("POST /v2/automation/runs/") + kLive + "/actions/stop {}"});
  EXPECT_EQ((*stopped)->GetStatus(), "STOPPED");
  // Action returns a new record and leaves the one it was called on alone. The old handle goes on
  // saying RUNNING until it is reloaded.
  EXPECT_EQ((*run)->GetStatus(), "RUNNING");
  ASSERT_EQ((*run)->Reload(), nullptr);
  EXPECT_EQ((*run)->GetStatus(), "STOPPED");
  // A stop the platform refuses comes back as its error.
  auto again = (*run)->Stop();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(errors::message(again.error()), "The automation run is not running.");
}

TEST_F(RunsAPITest, StateDocument) {
  struct Case {
    std::string name, body, document;
  };
  const std::vector<Case> cases = {
      {"keys sorted at every level, four blanks a level", R"({"b": 1, "a": {"d": true, "c": null}})",
       "{\n    \"a\": {\n        \"c\": null,\n        \"d\": true\n    },\n    \"b\": 1\n}"},
      {"numbers as written, markup escaped", R"({"n": 2.50, "i": 3.0, "e": 1E+12, "z": -0, "t": "<a&b>"})",
       "{\n    \"e\": 1E+12,\n    \"i\": 3.0,\n    \"n\": 2.50,\n    \"t\": \"\\u003ca\\u0026b\\u003e\",\n"
       "    \"z\": -0\n}"},
      {"lists keep their order", R"({"l": [3, {"z": 0, "y": []}]})",
       "{\n    \"l\": [\n        3,\n        {\n            \"y\": [],\n            \"z\": 0\n        }\n    ]\n}"},
      {"a body that is no object", "[1, 2]", "null"},
      {"an empty object", "{}", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same id is used in every turn, and each turn's run has the new state, so adding the
    // collection again replaces the earlier one.
    fake.addCollection("automation/runs", {{{"id", "r1"}, {"_state", c.body}}});
    auto run = user()->GetAutomationRunByID("r1");
    ASSERT_TRUE(run.ok());
    auto state = (*run)->State();
    ASSERT_TRUE(state.ok()) << errors::message(state.error());
    EXPECT_EQ(*state, c.document);
  }
}

TEST_F(RunsAPITest, StoredLogPages) {
  // The finished run has four log files, so three a page leaves a second page with one.
  fake.setPageSize(3);
  auto run = user()->GetAutomationRunByID(kDone);
  ASSERT_TRUE(run.ok());
  fake.clearJournal();
  auto logs = (*run)->Log();
  ASSERT_TRUE(logs.ok()) << errors::message(logs.error());
  // Log reads the first page and no more; the rest waits for Next.
  EXPECT_EQ(requests(), std::vector<std::string>{std::string("GET /v2/automation/runs/") + kDone + "/logs"});
  std::vector<std::string> files;
  for (const auto& l : logs->Log()) files.push_back(l.GetFileID());
  EXPECT_EQ(files, (std::vector<std::string>{"66a0c0de2b9e4a0011bb0004", "66a0c0de2b9e4a0011bb0003",
                                             "66a0c0de2b9e4a0011bb0002"}));
  EXPECT_EQ(logs->Log().front().GetCreatedAt(), "2024-06-03T02:31:00Z");
  EXPECT_FALSE(logs->Finished());

  // A failing next page leaves the page as it was.
  fake.failPage(std::string("automation/runs/") + kDone + "/logs", 2, Answer::error(500, 500, "Broken."));
  // The position is kept as well as the content: once the fault is cleared, the next call reads
  // page 2 as if nothing had happened.
  EXPECT_EQ(errors::message(logs->Next()), "Broken.");
  EXPECT_EQ(logs->Log().size(), 3u);
  EXPECT_FALSE(logs->Finished());
  fake.clearFaults();

  ASSERT_EQ(logs->Next(), nullptr);
  // Next replaces the page and doesn't add to it: one entry now, not four. A caller who wants
  // every file must take each page's entries before moving on.
  ASSERT_EQ(logs->Log().size(), 1u);
  EXPECT_EQ(logs->Log().front().GetFileID(), "66a0c0de2b9e4a0011bb0001");
  EXPECT_TRUE(logs->Finished());
  fake.clearJournal();
  // Past the end, Next succeeds and sends nothing. A loop over the pages has to stop on Finished,
  // because no error will end it.
  EXPECT_EQ(logs->Next(), nullptr);
  EXPECT_TRUE(fake.journal().empty());

  // A run without log files: one empty page, finished at once.
  auto failed = user()->GetAutomationRunByID(kFailed);
  ASSERT_TRUE(failed.ok());
  auto none = (*failed)->Log();
  ASSERT_TRUE(none.ok());
  // Having no log files is a success, so a caller needs no special case for it.
  EXPECT_TRUE(none->Log().empty());
  EXPECT_TRUE(none->Finished());
}

TEST_F(RunsAPITest, LiveLog) {
  const std::string path = std::string("GET /v2/automation/runs/") + kLive + "/live-logs";
  auto run = user()->GetAutomationRunByID(kLive);
  ASSERT_TRUE(run.ok());
  struct Case {
    std::string name;
    std::int64_t limit;
    std::vector<std::string> chunks, requests;
    std::size_t sleeps;
  };
  // With a limit the answer is one chunk of lines taken from the end, and 20000 is cut to 10000.
  // With 0, the first request has no query and each later one carries the token just received, its
  // slash escaped: f/1, f/2, f/3. The answer to f/3 brings no new token, which ends the reading
  // after four requests. Its empty text isn't among the chunks, and the three sleeps fall between
  // the four requests.
  const std::vector<Case> cases = {
      {"a limit asks once, from the end, at most 10000 lines", 20000,
       {"starting\nreading samples\nsample 1 done\nsample 2 done"}, {path + "?limit=10000&startFromHead=false"}, 0},
      {"a small limit", 2, {"sample 1 done\nsample 2 done"}, {path + "?limit=2&startFromHead=false"}, 0},
      {"0 follows the token until it stops changing, a second between polls", 0,
       {"starting\nreading samples", "sample 1 done", "sample 2 done"},
       {path, path + "?nextToken=f%2F1&startFromHead=true", path + "?nextToken=f%2F2&startFromHead=true",
        path + "?nextToken=f%2F3&startFromHead=true"},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    // A new recorder for each case, so the sleeps of one don't count towards the next.
    SleepRecorder clock;
    auto chunks = (*run)->LiveLog(c.limit, clock);
    ASSERT_TRUE(chunks.ok()) << errors::message(chunks.error());
    EXPECT_EQ(*chunks, c.chunks);
    EXPECT_EQ(requests(), c.requests);
    ASSERT_EQ(clock.sleeps.size(), c.sleeps);
    for (auto d : clock.sleeps) EXPECT_EQ(d, std::chrono::seconds(1));
  }

  // The second answer repeats the first token: two requests, its empty text dropped.
  fake.addCollection("automation/runs", {{{"id", "r1"}, {"_live", {{{"log", "only"}, {"token", "t"}}}}}});
  auto one = user()->GetAutomationRunByID("r1");
  ASSERT_TRUE(one.ok());
  fake.clearJournal();
  SleepRecorder clock;
  auto chunks = (*one)->LiveLog(0, clock);
  ASSERT_TRUE(chunks.ok());
  EXPECT_EQ(*chunks, std::vector<std::string>{"only"});
  EXPECT_EQ(fake.journal().size(), 2u);

  // A failure drops what was read.
  fake.failRequest(2, Answer::error(502, 502, "Gateway."));
  // The first poll succeeds and returns text, but the second fails, so the caller gets the error
  // alone and no partial log.
  auto failed = (*one)->LiveLog(0, clock);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(errors::message(failed.error()), "Gateway.");
}

TEST_F(RunsAPITest, RunLogText) {
  auto text = user()->GetAutomationRunLog(kDone);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "QC run 2024-06-03 finished");
  EXPECT_EQ(fake.journal().back().target, std::string("/v2/automation/runs/") + kDone + "/log");
  // This id belongs to none of the runs, and the platform's own message is passed on unchanged.
  auto missing = user()->GetAutomationRunLog("0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(errors::message(missing.error()), "Automation run not found.");
}

TEST_F(RunsAPITest, RunLogAnswerNotAString) {
  // The log is the answer's string, escapes decoded; any other answer is an
  // empty log, not a failure.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("line1\nline2 \u00e9")", "line1\nline2 \xc3\xa9"},
      {R"({"log":"line1"})", ""},
      {R"(["line1"])", ""},
      {"42", ""},
      {"null", ""},
      {R"("line1)", ""},
      {"", ""},
      {std::string(600, '[') + std::string(600, ']'), ""},
  };
  for (const auto& [body, want] : cases) {
    // Here failRequest only swaps the answer: the status is 200 and the body is sent exactly as
    // written, even when it isn't JSON. The path limits the swap to the log request, and it is set
    // again in each turn for that turn's one request.
    fake.failRequest(1, Answer::verbatim(200, body), std::string("/v2/automation/runs/") + kDone + "/log");
    auto text = user()->GetAutomationRunLog(kDone);
    // Must hold for the broken bodies too: an unclosed string, no body at all, and 600 nested
    // lists, which are valid JSON but very deep.
    ASSERT_TRUE(text.ok()) << body << ": " << errors::message(text.error());
    EXPECT_EQ(*text, want) << body;
  }
}

}  // namespace
}  // namespace zv::tarnvale
