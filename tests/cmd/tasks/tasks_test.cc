// `zv tasks` against the fake platform: every way each command ends, what it
// prints in each output form, and the requests and bodies that reached the platform.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/tasks/tasks_fixture.h"
#include "lib/json/jsondoc.h"

namespace zv::cmd::blackbox {
namespace {

// Checks the `zv tasks` commands list, get, create, update, run, abort and delete by comparing
// their output, errors, status and requests. Most tests hand a table of PlatformCase values to
// runCases, which runs each against the seeded tasks; the dry run of create has its own loop,
// since its output holds the current time. Much of the checking is about json passing through
// unchanged in value: large integers, trailing zeros and repeated keys. The constants come in
// pairs for that, the text as put in and the text as it must come out.
const std::string kUser = "GET /v2/user";
// std::string copies of the fixture's ids, so that literals can be joined to them with `+`.
const std::string S = kSingle, B = kBatch, C = kChild, F = kFailed, D = kDraft;
const std::string kGetUseLine = "zv tasks get <task_id> [--inputs_only]";
const std::string kListUseLine =
    "zv tasks list [--status <status_value>] [--project <project_value>] [--parent <parent_value>]";
// The three flags outside brackets are the required ones. The pieces join without a separator, so
// each but the last ends in a space.
const std::string kCreateUseLine =
    "zv tasks create [--name <name_value>] [--description <description_value>] --project_id <project_id_value> "
    "--app_id <app_id_value> --inputs_file <inputs_file_value> [--batch_by <batch_by_value>] "
    "[--batch_input <batch_input_value>] [--run_now]";
const std::string kUpdateUseLine =
    "zv tasks update <task_id> [--name <name_value>] [--description <description_value>] "
    "[--inputs_file <inputs_file_value>] [--batch_by <batch_by_value>] [--batch_input <batch_input_value>]";

// Nested values, a large integer, decimals with trailing zeros and an exponent.
const std::string kInputs =
    R"({"reads": {"class": "File", "path": "f1", "tags": [1, 2.50, {"deep": [true, null]}]},)"
    R"( "seed": 12345678901234567890123, "ratio": 0.1, "scale": 1.50e3, "label": "a<b>&c"})";
// What kInputs must look like on the way out: blanks between tokens gone, keys sorted at every
// level, array order kept, and `<`, `>` and `&` written as escapes. Numbers keep their spelling.
// Read into a double, 2.50 would come back as 2.5 and 1.50e3 as 1500, and the seed, near 1.2e22,
// is beyond 64 bits. A change to kInputs needs the same change here.
const std::string kInputsSent =
    R"({"label":"a\u003cb\u003e\u0026c","ratio":0.1,"reads":{"class":"File","path":"f1",)"
    R"("tags":[1,2.50,{"deep":[true,null]}]},"scale":1.50e3,"seed":12345678901234567890123})";
// The limit is above the largest signed 64-bit integer, about 9.22e18, and a double would round it
// to 10000000000000000000, so losing the final 1 shows that the number was converted on the way.
const std::string kCriteria = R"({"type": "CRITERIA", "criteria": ["metadata.sample_id"], "limit": 10000000000000000001})";
const std::string kCriteriaSent = R"({"criteria":["metadata.sample_id"],"limit":10000000000000000001,"type":"CRITERIA"})";

// A task answered as written, so that its numbers reach zv exactly so.
const std::string kExactTask =
    R"({"id":"66666666-6666-4666-8666-666666666666","name":"Exact","status":"DRAFT","project":"rfranklin/open",)"
    R"("inputs":{"count":98765432109876543210,"ratio":0.10}})";
// Verbatim text is needed because a json value built in the test would be written out anew,
// turning 0.10 into 0.1. The lambda can do without a capture, as kExactTask lives as long as the
// program.
void serveExactTask(fakes::FakePlatform& fake) {
  fake.addRoute("GET", "/v2/tasks/66666666-6666-4666-8666-666666666666",
                [](const fakes::Request&) { return Answer::verbatim(200, kExactTask); });
  // Known to the routes that change tasks; their answers are not shown.
  fake.putRecord("tasks", {{"id", "66666666-6666-4666-8666-666666666666"}});
}

// A task whose answer writes keys twice: the last value counts, for the
// task's own fields and its inputs alike.
const std::string kTwiceTask =
    R"({"id":"t2","name":"first","name":"second","status":"DRAFT","status":"QUEUED",)"
    R"("inputs":{"k":"first","k":"second"}})";
// A json object in memory holds a key once, so repeated keys can only be served as raw text. Get
// must then print the name "second", the status QUEUED and the input k as "second".
void serveTwiceTask(fakes::FakePlatform& fake) {
  fake.addRoute("GET", "/v2/tasks/t2", [](const fakes::Request&) { return Answer::verbatim(200, kTwiceTask); });
}

// Passes the seeding function, not a seeded fake, so seeding is left to each case's run.
void runCases(const std::vector<PlatformCase>& cases) {
  for (const auto& c : cases) runPlatformCase(c, seedTasks);
}

// A filter goes into the query as one encoded value: in `a&b=c#d+e` a bare `&` would start another
// parameter and a bare `#` would end the query. Statuses and project ids are checked before any
// request, statuses by exact case. Unlike a project listing, a table here is printed for each
// task, so an empty result prints nothing in that form too.
TEST(TasksListTest, FiltersFormsAndFailures) {
  // These offsets follow from the page size of 2 and five tasks. The filtered cases match two
  // tasks at most, fit on one page and expect one listing request.
  const std::string page2 = "GET /v2/tasks/?offset=2&limit=2";
  const std::string page3 = "GET /v2/tasks/?offset=4&limit=2";
  runCases({
      {.name = "every task, page after page",
       .args = {"tasks", "list"},
       .out = "'" + S + "'\t'Align <lane> 1'\t'rfranklin/genomics'\n'" + B + "'\t'Call variants'\t'rfranklin/genomics'\n'" +
              C + "'\t'Call variants - S1'\t'rfranklin/genomics'\n'" + F + "'\t'Trim'\t'rfranklin/open'\n'" + D +
              "'\t'Draft'\t'rfranklin/open'\n",
       .requests = {kUser, "GET /v2/tasks/", page2, page3}},
      {.name = "status and project filters as query values",
       .args = {"tasks", "list", "--status", "RUNNING", "--project", "rfranklin/genomics"},
       .out = "'" + B + "'\t'Call variants'\t'rfranklin/genomics'\n'" + C + "'\t'Call variants - S1'\t'rfranklin/genomics'\n",
       .requests = {kUser, "GET /v2/tasks/?status=RUNNING&project=rfranklin%2Fgenomics"}},
      {.name = "the children of a batch task",
       .args = {"tasks", "list", "--parent", B},
       .out = "'" + C + "'\t'Call variants - S1'\t'rfranklin/genomics'\n",
       .requests = {kUser, "GET /v2/tasks/?parent=" + B}},
      {.name = "a parent with query characters stays one value",
       .args = {"tasks", "list", "--parent", "a&b=c#d+e"},
       .out = "",
       .requests = {kUser, "GET /v2/tasks/?parent=a%26b%3Dc%23d%2Be"}},
      {.name = "json: one document per task",
       .args = {"tasks", "list", "--status", "FAILED", "--output", "json"},
       .out = R"({"id":")" + F + R"(","name":"Trim","project":"rfranklin/open"})" "\n",
       .requests = {kUser, "GET /v2/tasks/?status=FAILED"}},
      {.name = "table: one table per task",
       .args = {"tasks", "list", "--project", "rfranklin/open", "--output", "table"},
       .out = cellTable({{"ID", "Name", "Project"},
                         {F, "Trim", "rfranklin/open"}}) + "\n" +
              cellTable({{"ID", "Name", "Project"},
                         {D, "Draft", "rfranklin/open"}}) + "\n",
       .requests = {kUser, "GET /v2/tasks/?project=rfranklin%2Fopen"}},
      {.name = "no task prints nothing, in a table too",
       .args = {"tasks", "list", "--status", "ABORTED", "--output", "table"},
       .out = "",
       .requests = {kUser, "GET /v2/tasks/?status=ABORTED"}},
      {.name = "statuses are compared exactly",
       .args = {"tasks", "list", "--status", "running"},
       .status = 1,
       .err = refused("Invalid status `running`.")},
      {.name = "a project that is not owner/name",
       .args = {"tasks", "list", "--project", "Genomics"},
       .status = 1,
       .err = refused("Invalid project ID `Genomics`.")},
      {.name = "a later page that fails fails the listing",
       .args = {"tasks", "list"},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/", page2},
       .status = 1,
       .err = failed("Failed to retrieve tasks. Busy."),
       .usage = kListUseLine,
       .arrange = [](fakes::FakePlatform& fake) { fake.failPage("tasks", 2, Answer::error(503, 503, "Busy.")); }},
  });
}

// The text and table forms give all eleven values, empty ones included. Json leaves out empty
// optional fields such as the inputs or the executor, but writes description, project, app, type,
// batch and created_by even when the platform sent none, as the task t2 shows. Errors are written
// in a fixed order of fields, type first, while warnings, price and execution status have their
// keys in alphabetical order.
TEST(TasksGetTest, FormsInputsAndFailures) {
  const std::string getSingle = "GET /v2/tasks/" + S;
  // `--inputs_only` takes effect after the fetch, so text and table output still expect the GET
  // and then a sentence on the output. In json, a task without inputs prints `null`. An id is not
  // checked for the form of a UUID, only made into one path segment: `a/b c` goes out as
  // `a%2Fb%20c`. Encoding leaves dots as they are, which is why `..` has to be refused instead.
  runCases({
      {.name = "text: eleven quoted values, line breaks kept",
       .args = {"tasks", "get", S},
       .out = "'" + S + "'\t'Align <lane> 1'\t'COMPLETED'\t'Two\nlines'\t'rfranklin/genomics'\t'rfranklin/genomics/bwa/3'\t"
              "'v2'\t'rfranklin'\t'mwilkins'\t'2024-03-04T09:15:02Z'\t'2024-03-04T11:42:37Z'\n",
       .requests = {kUser, getSingle}},
      {.name = "json: every field in order",
       .args = {"tasks", "get", S, "--output", "json"},
       .out = R"({"id":")" + S +
              R"(","name":"Align \u003clane\u003e 1","status":"COMPLETED","description":"Two\nlines",)"
              R"("project":"rfranklin/genomics","app":"rfranklin/genomics/bwa/3","type":"v2","batch":false,)"
              R"("created_by":"rfranklin","executed_by":"mwilkins","start_time":"2024-03-04T09:15:02Z",)"
              R"("end_time":"2024-03-04T11:42:37Z","execution_status":{"message":"Completed","steps_total":4},)"
              R"("price":{"amount":"3.27","currency":"USD"},"inputs":{"min_quality":20,"reads":{"class":"File","path":"f1"}},)"
              R"("outputs":{"aligned":{"class":"File","path":"f9"}}})" "\n",
       .requests = {kUser, getSingle}},
      {.name = "json of a batch task: empty fields left out, criteria kept",
       .args = {"tasks", "get", B, "--output", "json"},
       .out = R"({"id":")" + B +
              R"(","name":"Call variants","status":"RUNNING","description":"","project":"rfranklin/genomics",)"
              R"("app":"rfranklin/genomics/gatk/7","type":"v2","batch":true,"batch_input":"reads",)"
              R"("batch_by":{"criteria":["metadata.sample_id"],"type":"CRITERIA"},"created_by":"rfranklin"})" "\n",
       .requests = {kUser, "GET /v2/tasks/" + B}},
      {.name = "json of a failed task: its errors and warnings",
       .args = {"tasks", "get", F, "--output", "json"},
       .out = R"({"id":")" + F +
              R"(","name":"Trim","status":"FAILED","description":"","project":"rfranklin/open",)"
              R"("app":"rfranklin/open/cutadapt/1","type":"","batch":false,"created_by":"rfranklin",)"
              R"("errors":[{"type":"MISSING_INPUT","message":"Required input is missing.","input_id":"reads"},)"
              R"({"type":"INVALID_VALUE","message":"Adapter too short.","input_id":"adapter",)"
              R"("more_info":"https://docs.example.org/e/1"}],"warnings":[{"code":42,"message":"Deprecated instance."}]})"
              "\n",
       .requests = {kUser, "GET /v2/tasks/" + F}},
      {.name = "table: one row with the headers as written",
       .args = {"tasks", "get", D, "--output", "table"},
       .out = cellTable({{"ID", "Name", "Status", "Description", "Project", "AppID", "Type", "Created by",
                          "Executed by", "Start time", "End time"},
                         {D, "Draft", "DRAFT", "", "rfranklin/open", "rfranklin/open/multiqc/2", "", "rfranklin", "",
                          "", ""}}) + "\n",
       .requests = {kUser, "GET /v2/tasks/" + D}},
      {.name = "inputs only, numbers exactly as the platform wrote them",
       .args = {"tasks", "get", "66666666-6666-4666-8666-666666666666", "--inputs_only", "--output", "json"},
       .out = R"({"count":98765432109876543210,"ratio":0.10})" "\n",
       .requests = {kUser, "GET /v2/tasks/66666666-6666-4666-8666-666666666666"},
       .arrange = serveExactTask},
      {.name = "keys written twice: the last value, for every field",
       .args = {"tasks", "get", "t2", "--output", "json"},
       .out = R"({"id":"t2","name":"second","status":"QUEUED","description":"","project":"","app":"","type":"",)"
              R"("batch":false,"created_by":"","inputs":{"k":"second"}})" "\n",
       .requests = {kUser, "GET /v2/tasks/t2"},
       .arrange = serveTwiceTask},
      {.name = "inputs only of a task without inputs",
       .args = {"tasks", "get", D, "--inputs_only", "--output", "json"},
       .out = "null\n",
       .requests = {kUser, "GET /v2/tasks/" + D}},
      {.name = "inputs only in text output",
       .args = {"tasks", "get", S, "--inputs_only"},
       .out = "Cannot print inputs only info with this output. Use: `--output json`.\n",
       .requests = {kUser, getSingle}},
      {.name = "inputs only in table output",
       .args = {"tasks", "get", S, "--inputs_only", "--output", "table"},
       .out = "Cannot print inputs only info with this output. Use: `--output json`.\n",
       .requests = {kUser, getSingle}},
      {.name = "a task that does not exist",
       .args = {"tasks", "get", "nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/nope"},
       .status = 1,
       .err = failed("Failed to retrieve task `nope`. Resource not found."),
       .usage = kGetUseLine},
      {.name = "the id is one path segment",
       .args = {"tasks", "get", "a/b c"},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/a%2Fb%20c"},
       .status = 1,
       .err = failed("Failed to retrieve task `a/b c`. Resource not found."),
       .usage = kGetUseLine},
      {.name = "a dot segment is refused before any request",
       .args = {"tasks", "get", ".."},
       .status = 1,
       .err = refused("Invalid identifier `..`.")},
      {.name = "no id",
       .args = {"tasks", "get"},
       .status = 1,
       .err = missing("Missing argument: `task_id`. ", kGetUseLine)},
      {.name = "a configured task does not stand in for the argument",
       .args = {"tasks", "get"},
       .status = 1,
       .err = missing("Missing argument: `task_id`. ", kGetUseLine),
       .env = {{"ZV_ARGS.TASK", S}}},
  });
}

// Create checks its flags first, without any request, then asks for the user, reads the files and
// only then posts. That order shows in the lists: a lone `--batch_by` expects no request and needs
// no file, whereas an unreadable file expects the request for the user. Files are read under
// `--dryrun` as well, so bad criteria fail there too.
TEST(TasksCreateTest, BodiesChecksAndInputFiles) {
  const std::string post = "POST /v2/tasks ";
  const std::vector<std::string> base = {"tasks", "create", "--project_id", "rfranklin/genomics", "--app_id",
                                         "rfranklin/genomics/bwa/3"};
  // Copies base before adding to it, so cases do not see each other's flags and base stays as it
  // is for the case without an inputs file. It holds base by reference and must not outlive it.
  const auto with = [&base](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The id expected for the created task in each successful case, so it must not depend on how
  // many tasks earlier cases created.
  const std::string newID = "5e1f0000-0000-4000-8000-000000000001";
  // Absent flags leave their keys out of the body, but inputs are sent in any case, even as `null`
  // when the file holds that; a list is refused. `--run_now` changes the address, not the body,
  // and the answered status is then QUEUED instead of DRAFT. The parser's reason is taken from
  // whyRefused, which must be given the same text as the file. `zv::json` is written in full
  // there, since plain `json` in this namespace is the alias for nlohmann::json.
  runCases({
      {.name = "inputs sent exactly, keys in alphabetical order",
       .args = with({"--name", "Align", "--description", "Lane 2", "--inputs_file", "in.json"}),
       .out = "'" + newID + "'\t'Align'\t'DRAFT'\t'Lane 2'\t'rfranklin/genomics'\t'rfranklin/genomics/bwa/3'\t'v2'\t"
              "'rfranklin'\t''\t''\t''\n",
       .requests = {kUser, post + R"({"app":"rfranklin/genomics/bwa/3","description":"Lane 2","inputs":)" + kInputsSent +
                               R"(,"name":"Align","project":"rfranklin/genomics"})"},
       .files = {{"in.json", kInputs}}},
      {.name = "run at once, no name or description",
       .args = with({"--inputs_file", "in.json", "--run_now"}),
       .out = "'" + newID + "'\t''\t'QUEUED'\t''\t'rfranklin/genomics'\t'rfranklin/genomics/bwa/3'\t'v2'\t'rfranklin'\t''\t''\t''\n",
       .requests = {kUser, "POST /v2/tasks?action=run " R"({"app":"rfranklin/genomics/bwa/3","inputs":{"a":1},)"
                           R"("project":"rfranklin/genomics"})"},
       .files = {{"in.json", R"({"a": 1})"}}},
      {.name = "a batch task: criteria and batch input sent, the answer printed",
       .args = with({"--inputs_file", "in.json", "--batch_by", "by.json", "--batch_input", "reads", "--output", "json"}),
       .out = R"({"id":")" + newID +
              R"(","name":"","status":"DRAFT","description":"","project":"rfranklin/genomics",)"
              R"("app":"rfranklin/genomics/bwa/3","type":"v2","batch":true,"batch_input":"reads",)"
              R"("batch_by":{"criteria":["metadata.sample_id"],"limit":10000000000000000001,"type":"CRITERIA"},)"
              R"("created_by":"rfranklin","inputs":{"a":1}})" "\n",
       .requests = {kUser, post + R"({"app":"rfranklin/genomics/bwa/3","batch_by":)" + kCriteriaSent +
                               R"(,"batch_input":"reads","inputs":{"a":1},"project":"rfranklin/genomics"})"},
       .files = {{"in.json", R"({"a": 1})"}, {"by.json", kCriteria}}},
      {.name = "a file holding null sends null inputs",
       .args = with({"--inputs_file", "in.json"}),
       .out = "'" + newID + "'\t''\t'DRAFT'\t''\t'rfranklin/genomics'\t'rfranklin/genomics/bwa/3'\t'v2'\t'rfranklin'\t''\t''\t''\n",
       .requests = {kUser, post + R"({"app":"rfranklin/genomics/bwa/3","inputs":null,"project":"rfranklin/genomics"})"},
       .files = {{"in.json", "null"}}},
      {.name = "criteria without a batch input",
       .args = with({"--inputs_file", "in.json", "--batch_by", "by.json"}),
       .status = 1,
       .err = refused("Must enter batch_by and batch_input.")},
      {.name = "a batch input without criteria",
       .args = with({"--inputs_file", "in.json", "--batch_input", "reads"}),
       .status = 1,
       .err = refused("Must enter batch_by and batch_input.")},
      {.name = "an empty inputs file name",
       .args = with({"--inputs_file", ""}),
       .status = 1,
       .err = refused("Must provide filename that contains inputs definition for task.")},
      {.name = "no inputs file",
       .args = base,
       .status = 1,
       .err = missing(" Flag `inputs_file` is required.", kCreateUseLine)},
      {.name = "a project that is not owner/name",
       .args = {"tasks", "create", "--project_id", "genomics", "--app_id", "a/b/c", "--inputs_file", "in.json"},
       .status = 1,
       .err = refused("Invalid project ID `genomics`.")},
      {.name = "an app that is not owner/project/app",
       .args = {"tasks", "create", "--project_id", "rfranklin/genomics", "--app_id", "bwa", "--inputs_file", "in.json"},
       .status = 1,
       .err = refused("Invalid app ID `bwa`.")},
      {.name = "an inputs file that is not there",
       .args = with({"--inputs_file", "nope.json"}),
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Error reading inputs file `nope.json` open nope.json: No such file or directory"),
       .usage = kCreateUseLine},
      {.name = "an inputs file that is not JSON",
       .args = with({"--inputs_file", "in.json"}),
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Error reading inputs file `in.json` in.json: " + zv::json::whyRefused(R"({"a" })")),
       .usage = kCreateUseLine,
       .files = {{"in.json", R"({"a" })"}}},
      {.name = "an inputs file holding a list",
       .args = with({"--inputs_file", "in.json"}),
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Error reading inputs file `in.json` invalid JSON in in.json: cannot decode array into an object"),
       .usage = kCreateUseLine,
       .files = {{"in.json", "[1, 2]"}}},
      {.name = "a criteria file that is not JSON, under dryrun too",
       .args = with({"--inputs_file", "in.json", "--batch_by", "by.json", "--batch_input", "reads", "--dryrun"}),
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Error reading batch_by file `by.json` by.json: " + zv::json::whyRefused(" ")),
       .usage = kCreateUseLine,
       .files = {{"in.json", "{}"}, {"by.json", " "}}},
      {.name = "the platform refuses",
       .args = with({"--inputs_file", "in.json"}),
       .out = "\n",
       .requests = {kUser, post + R"({"app":"rfranklin/genomics/bwa/3","inputs":{},"project":"rfranklin/genomics"})"},
       .status = 1,
       .err = failed("Failed to create new task. App not found."),
       .usage = kCreateUseLine,
       .arrange = [](fakes::FakePlatform& fake) { fake.failRequest(1, Answer::error(404, 404, "App not found."), "/v2/tasks"); },
       .files = {{"in.json", "{}"}}},
  });
}

// The start time of a dry run is the clock's: checked by its form.
TEST(TasksCreateTest, DryRunSendsNothingAndPrintsADraft) {
  // A time zone and the ending it must give the start time. POSIX counts hours west of Greenwich
  // as positive, so the signs turn round: XYZ-2 is two hours east, +02:00, and ABC5 five hours
  // west, -05:00. The second member is part of a regular expression, hence the escaped plus.
  struct ZoneCase {
    std::string tz;
    std::string zonePattern;
  };
  for (const auto& zone : std::vector<ZoneCase>{{"UTC0", "Z"}, {"XYZ-2", "\\+02:00"}, {"ABC5", "-05:00"}}) {
    SCOPED_TRACE(zone.tz);
    fakes::FakePlatform fake;
    // The fake has to be running before its endpoint goes into the sandbox's environment below.
    fake.start();
    seedTasks(fake);
    Sandbox box(ZV_BINARY);
    box.setEnv("ZV_API_ENDPOINT", fake.endpoint());
    box.setEnv("ZV_AUTH_TOKEN", std::string(fakes::kDefaultToken));
    box.setEnv("TZ", zone.tz);
    box.writeFile("in.json", kInputs);
    box.writeFile("by.json", kCriteria);
    // The project belongs to mwilkins, not to the fake's default user rfranklin. The draft's
    // created_by must be mwilkins, so the case tells the owner in the project id apart from the
    // user who runs the command.
    RunResult r = runZv(box, {"tasks", "create", "--project_id", "mwilkins/xray", "--app_id", "mwilkins/xray/fit",
                              "--name", "Fit", "--inputs_file", "in.json", "--batch_by", "by.json", "--batch_input",
                              "reads", "--dryrun", "--output", "json"});
    // Directly in the test body this assertion ends the whole test, so a failure in one zone
    // leaves the later zones unchecked.
    ASSERT_TRUE(r.exited(0)) << r.describe();
    const std::regex expected(
        R"(\{"id":"234edb2d-a866-4828-a7c3-0aa757f911e7","name":"Fit","status":"DRAFT","description":"",)"
        R"("project":"mwilkins/xray","app":"mwilkins/xray/fit","type":"v2","batch":false,"batch_input":"reads",)"
        R"("batch_by":)" + std::regex_replace(kCriteriaSent, std::regex(R"([\[\]{}.])"), R"(\$&)") +
        R"(,"created_by":"mwilkins","start_time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)" + zone.zonePattern +
        R"(","inputs":)" + std::regex_replace(kInputsSent, std::regex(R"([\[\]{}.\\])"), R"(\$&)") + "\\}\n");
    // regex_match has to cover the whole output, the final line break included, so extra text
    // before or after the record fails.
    EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
    std::vector<std::string> requests;
    for (const auto& e : fake.journal()) requests.push_back(described(e));
    // Only the request for the user may appear; a POST would show that the dry run had created
    // something.
    EXPECT_EQ(requests, std::vector<std::string>{kUser});
  }
}

// Update fetches the task, lays the flags over it and sends back the fields it may change. An
// absent field differs from an empty one: the draft came without description and inputs, so its
// body is only the new name, although the text output shows an empty description. The printed
// record is the merged one: the fake's own record of the exact task holds nothing but an id, yet
// name and description are printed.
TEST(TasksUpdateTest, SendsWhatTheTaskHoldsAndWhatTheFlagsChange) {
  const std::string patchDraft = "PATCH /v2/tasks/" + D + " ";
  // Starts with the quote that closes the name, so a case writes the id, a tab and `'Renamed`
  // before it. The nine values here complete the eleven.
  const std::string draftLine = "'\t'DRAFT'\t''\t'rfranklin/open'\t'rfranklin/open/multiqc/2'\t''\t'rfranklin'\t''\t''\t''\n";
  // The body has a fixed order, name, description, inputs, batch_input, batch_by, and not the
  // alphabetical one of create; inside inputs and criteria the keys are still sorted. A bad inputs
  // file is found after the GET but before the PATCH, so the task stays unchanged.
  runCases({
      {.name = "a field the platform left out is not sent back",
       .args = {"tasks", "update", D, "--name", "Renamed"},
       .out = "'" + D + "'\t'Renamed" + draftLine,
       .requests = {kUser, "GET /v2/tasks/" + D, patchDraft + R"({"name":"Renamed"})"}},
      {.name = "no flags: what was fetched goes back unchanged",
       .args = {"tasks", "update", S},
       .out = "'" + S + "'\t'Align <lane> 1'\t'COMPLETED'\t'Two\nlines'\t'rfranklin/genomics'\t'rfranklin/genomics/bwa/3'\t"
              "'v2'\t'rfranklin'\t'mwilkins'\t'2024-03-04T09:15:02Z'\t'2024-03-04T11:42:37Z'\n",
       .requests = {kUser, "GET /v2/tasks/" + S,
                    "PATCH /v2/tasks/" + S + " " +
                        R"({"name":"Align \u003clane\u003e 1","description":"Two\nlines",)"
                        R"("inputs":{"min_quality":20,"reads":{"class":"File","path":"f1"}}})"}},
      {.name = "numbers the platform sent go back exactly",
       .args = {"tasks", "update", "66666666-6666-4666-8666-666666666666", "--description", "Kept"},
       .out = "'66666666-6666-4666-8666-666666666666'\t'Exact'\t'DRAFT'\t'Kept'\t'rfranklin/open'\t''\t''\t''\t''\t''\t''\n",
       .requests = {kUser, "GET /v2/tasks/66666666-6666-4666-8666-666666666666",
                    "PATCH /v2/tasks/66666666-6666-4666-8666-666666666666 " R"({"name":"Exact","description":"Kept",)"
                    R"("inputs":{"count":98765432109876543210,"ratio":0.10}})"},
       .arrange = serveExactTask},
      {.name = "new inputs and batch criteria, shown as set",
       .args = {"tasks", "update", B, "--inputs_file", "in.json", "--batch_by", "by.json", "--batch_input", "lanes",
                "--output", "json"},
       .out = R"({"id":")" + B +
              R"(","name":"Call variants","status":"RUNNING","description":"","project":"rfranklin/genomics",)"
              R"("app":"rfranklin/genomics/gatk/7","type":"v2","batch":true,"batch_input":"lanes","batch_by":)" +
              kCriteriaSent + R"(,"created_by":"rfranklin","inputs":)" + kInputsSent + "}\n",
       .requests = {kUser, "GET /v2/tasks/" + B,
                    "PATCH /v2/tasks/" + B + " " + R"({"name":"Call variants","inputs":)" + kInputsSent +
                        R"(,"batch_input":"lanes","batch_by":)" + kCriteriaSent + "}"},
       .files = {{"in.json", kInputs}, {"by.json", kCriteria}}},
      {.name = "dryrun changes nothing but prints the changes",
       .args = {"tasks", "update", D, "--name", "Renamed", "--dryrun"},
       .out = "'" + D + "'\t'Renamed" + draftLine,
       .requests = {kUser, "GET /v2/tasks/" + D}},
      {.name = "an unreadable inputs file stops before the change",
       .args = {"tasks", "update", D, "--inputs_file", "in.json"},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/" + D},
       .status = 1,
       .err = failed("Error reading inputs file `in.json` invalid JSON in in.json: cannot decode string into an object"),
       .usage = kUpdateUseLine,
       .files = {{"in.json", R"("text")"}}},
      {.name = "criteria without a batch input",
       .args = {"tasks", "update", D, "--batch_by", "by.json"},
       .status = 1,
       .err = refused("Must enter batch_by and batch_input.")},
      {.name = "a task that does not exist",
       .args = {"tasks", "update", "nope", "--name", "x"},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/nope"},
       .status = 1,
       .err = failed("Failed to retrieve task `nope`. Resource not found."),
       .usage = kUpdateUseLine},
      {.name = "the platform refuses the change",
       .args = {"tasks", "update", D, "--name", "x"},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/" + D, patchDraft + R"({"name":"x"})"},
       .status = 1,
       .err = failed("Failed to update task `" + D + "`. Locked."),
       .usage = kUpdateUseLine,
       .arrange = [](fakes::FakePlatform& fake) {
         // GET and PATCH share this path, so the PATCH is the second request counted. kDraft is a
         // plain pointer and must become a std::string before it can be joined to the literal.
         fake.failRequest(2, Answer::error(409, 409, "Locked."), "/v2/tasks/" + std::string(kDraft));
       }},
  });
}

// Each action fetches the task first, also under `--dryrun`, so an unknown id fails even when
// nothing would be changed. Run and abort post `{}`, while delete sends no body, which leaves the
// bare space at the end of its expected request. The result is a plain sentence, whatever the
// output form.
TEST(TasksActionsTest, RunAbortDelete) {
  // No answers are planted here: the refusals come from the fake's task routes and depend on the
  // seeded statuses. S is COMPLETED and cannot be run, D is a DRAFT and cannot be aborted, and B
  // is RUNNING and can. Changing a status in the fixture changes the outcome of these cases.
  runCases({
      {.name = "run posts an empty object",
       .args = {"tasks", "run", D},
       .out = "Running task " + D + "\n",
       .requests = {kUser, "GET /v2/tasks/" + D, "POST /v2/tasks/" + D + "/actions/run {}"}},
      {.name = "run under dryrun only fetches",
       .args = {"tasks", "run", D, "--dryrun"},
       .out = "Running task " + D + "\n",
       .requests = {kUser, "GET /v2/tasks/" + D}},
      {.name = "run under dryrun of an unknown task",
       .args = {"tasks", "run", "nope", "--dryrun"},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/nope"},
       .status = 1,
       .err = failed("Failed to retrieve task `nope`. Resource not found."),
       .usage = "zv tasks run <task_id>"},
      {.name = "the platform refuses to run a finished task",
       .args = {"tasks", "run", S},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/" + S, "POST /v2/tasks/" + S + "/actions/run {}"},
       .status = 1,
       .err = failed("Failed to run task `" + S + "`. Only a draft task can be run."),
       .usage = "zv tasks run <task_id>"},
      {.name = "abort",
       .args = {"tasks", "abort", B},
       .out = "Aborted task " + B + "\n",
       .requests = {kUser, "GET /v2/tasks/" + B, "POST /v2/tasks/" + B + "/actions/abort {}"}},
      {.name = "abort of a task that does not run",
       .args = {"tasks", "abort", D},
       .out = "\n",
       .requests = {kUser, "GET /v2/tasks/" + D, "POST /v2/tasks/" + D + "/actions/abort {}"},
       .status = 1,
       .err = failed("Failed to abort task `" + D + "`. Only a running or queued task can be aborted."),
       .usage = "zv tasks abort <task_id>"},
      {.name = "delete sends no body, and prints a plain line in json output",
       .args = {"tasks", "delete", F, "--output", "json"},
       .out = "Deleted task " + F + "\n",
       .requests = {kUser, "GET /v2/tasks/" + F, "DELETE /v2/tasks/" + F + " "}},
      {.name = "delete under dryrun",
       .args = {"tasks", "delete", F, "--dryrun"},
       .out = "Deleted task " + F + "\n",
       .requests = {kUser, "GET /v2/tasks/" + F}},
      {.name = "no id",
       .args = {"tasks", "delete"},
       .status = 1,
       .err = missing("Missing argument: `task_id`. ", "zv tasks delete <task_id>")},
      {.name = "a word after the group",
       .args = {"tasks", "show"},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help tasks' for usage.\n"},
  });
}

}  // namespace
}  // namespace zv::cmd::blackbox
