// `zv automations` and its own verbs against the fake platform: every way
// each command ends, what it prints in each output form and what reached
// the platform.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/automations/automations_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// The first request in each case that gets as far as the platform. Cases stopped by a missing or
// malformed argument list no requests at all, which shows that those checks come before this call.
const std::string kUser = "GET /v2/user";
// Shared by the read, the PATCH and the archive action on the seeded automation kQC.
const std::string kQCPath = std::string("/v2/automation/automations/") + kQC;
// Has to stay above kQCText and kQCJSON: strings at namespace scope in one file are initialized in
// the order they are defined, and both of those are built from this one.
const std::string kG = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Twelve fields, each followed by a TAB, the last one included, so the line ends in a TAB and a
// newline. The billing group comes before the archived flag here, the other way round from the
// JSON form.
const std::string kQCText = std::string(kQC) +
                            "\tNightly QC\tRuns quality checks on new sequencing data\trfranklin\trfranklin\t"
                            "2024-03-13T15:54:03Z\talice\t2024-03-14T09:12:45Z\t" + kG + "\tfalse\t2000\ttrue\t\n";
// Same automation as kQCText, as one line of JSON. The memory limit is a bare number and both
// flags are booleans; the comparison is by text, so a changed key order fails as well.
const std::string kQCJSON = std::string(R"({"id":")") + kQC +
                            R"(","name":"Nightly QC","description":"Runs quality checks on new sequencing data",)"
                            R"("owner":"rfranklin","created_by":"rfranklin","created_on":"2024-03-13T15:54:03Z",)"
                            R"("modified_by":"alice","modified_on":"2024-03-14T09:12:45Z","archived":false,)"
                            R"("billing_group":")" + kG + R"(","memory_limit":2000,"project_based":true})" "\n";

// Adds nothing to its base but a suite name. State cannot leak between cases, because runCase
// builds a new platform for each; an automation archived in one case is unarchived again in the
// next.
class AutomationsTest : public AutomationCommandTest {};

TEST_F(AutomationsTest, Group) {
  // Designated initializers must follow the order in which the fields are declared: name, args,
  // out, requests, status, err, then usage, env or arrange. A field left out keeps its default,
  // which is why successful cases mention neither status nor err.
  const std::vector<Case> cases = {
      {.name = "a word that is no sub-command",
       .args = {"automations", "show"},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help automations' for usage.\n"},
  };
  // The returned platform is dropped at once, so it is gone before the next case starts its own.
  for (const auto& c : cases) runCase(c);
}

TEST_F(AutomationsTest, Get) {
  // This verb spells its argument with an underscore, `automation_id`, while archive and restore
  // use `automation-id`. The messages below depend on that difference.
  const std::string useLine = "zv automations get <automation_id>";
  // The second seed shows how the forms differ. Its creation time keeps the fraction in JSON
  // (08:00:00.25Z) and loses it in text (08:00:00Z); its unusable modification time becomes year 1
  // in JSON and an empty field in text; its unset limit is null in JSON and empty in text. A bad
  // id is caught before any request, whereas an unknown id costs the read and leaves a lone
  // newline on standard output.
  const std::vector<Case> cases = {
      {.name = "text: every field followed by a TAB",
       .args = {"automations", "get", kQC},
       .out = kQCText,
       .requests = {kUser, "GET " + kQCPath}},
      {.name = "json",
       .args = {"automations", "get", kQC, "--output", "json"},
       .out = kQCJSON,
       .requests = {kUser, "GET " + kQCPath}},
      {.name = "json: a fraction kept, a modification time with a zone is the zero time, markup escaped",
       .args = {"automations", "get", kFastq, "--output", "json"},
       .out = std::string(R"({"id":")") + kFastq +
              R"(","name":"Fastq import \u003c\u0026\u003e","owner":"rfranklin","created_by":"rfranklin",)"
              R"("created_on":"2024-05-02T08:00:00.25Z","modified_by":"rfranklin",)"
              R"("modified_on":"0001-01-01T00:00:00Z","archived":false,)"
              R"("billing_group":"7c9e6679-7425-40de-944b-e07fc1f90ae7","memory_limit":null,"project_based":false})"
              "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kFastq}},
      {.name = "text: zero times and an unset limit are empty, the empty description keeps its TAB",
       .args = {"automations", "get", kFastq},
       .out = std::string(kFastq) +
              "\tFastq import <&>\t\trfranklin\trfranklin\t2024-05-02T08:00:00Z\trfranklin\t\t"
              "7c9e6679-7425-40de-944b-e07fc1f90ae7\tfalse\t\tfalse\t\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kFastq}},
      {.name = "table: headers as written, a rule after the row",
       .args = {"automations", "get", kOld, "--output", "table"},
       .out = "+--------------------------------------+--------------+-------------+----------+------------+"
              "------------+-------------+----------------------+---------------+----------+--------------+"
              "---------------+\n"
              "|                  ID                  |     Name     | Description |  Owner   | Created by |"
              " Created on | Modified by |     Modified on      | Billing Group | Archived | Memory Limit |"
              " Project based |\n"
              "+--------------------------------------+--------------+-------------+----------+------------+"
              "------------+-------------+----------------------+---------------+----------+--------------+"
              "---------------+\n"
              "| 9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d | Old pipeline |             | mwilkins | mwilkins   |"
              "            | mwilkins    | 2023-11-30T17:45:00Z |               | true     |              |"
              " false         |\n"
              "+--------------------------------------+--------------+-------------+----------+------------+"
              "------------+-------------+----------------------+---------------+----------+--------------+"
              "---------------+\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kOld}},
      {.name = "the id from the configuration",
       .args = {"automations", "get"},
       .out = kQCText,
       .requests = {kUser, "GET " + kQCPath},
       .env = {{"ZV_ARGS.AUTOMATION", kQC}}},
      {.name = "a configured id of blanks is missing",
       .args = {"automations", "get"},
       .status = 1,
       .err = missing("Missing argument: `automation_id`. ", useLine),
       .env = {{"ZV_ARGS.AUTOMATION", "  "}}},
      {.name = "an id in upper case is no UUID",
       .args = {"automations", "get", "E3B4D6A2-5C1F-4A8E-9D2B-7F6C5A4B3E21"},
       .status = 1,
       .err = refused("Invalid automation ID `E3B4D6A2-5C1F-4A8E-9D2B-7F6C5A4B3E21`.")},
      {.name = "an automation the platform does not know",
       .args = {"automations", "get", kUnknown},
       .out = "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kUnknown},
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation `") + kUnknown + "`. Resource not found."),
       .usage = useLine},
  };
  for (const auto& c : cases) runCase(c);
}

// A list line has eight fields rather than the twelve of get: description, owner, billing group
// and memory limit are missing. The expected lines are built once and joined per case in the order
// the platform returns them.
TEST_F(AutomationsTest, List) {
  const std::string qc = std::string(kQC) + "\tNightly QC\trfranklin\t2024-03-13T15:54:03Z\t2024-03-14T09:12:45Z\t"
                                            "alice\tfalse\ttrue\t\n";
  // The two TABs in a row after the creation time mark the empty modification time.
  const std::string fastq = std::string(kFastq) + "\tFastq import <&>\trfranklin\t2024-05-02T08:00:00Z\t\t"
                                                  "rfranklin\tfalse\tfalse\t\n";
  // The only archived seed, so it appears in the output only when archived automations are asked
  // for. Its creation time is empty.
  const std::string old = std::string(kOld) + "\tOld pipeline\tmwilkins\t\t2023-11-30T17:45:00Z\tmwilkins\ttrue\tfalse\t\n";
  const std::string reports = std::string(kReports) + "\tReport builder\trfranklin\t2024-07-01T12:30:00Z\t"
                                                      "2024-07-02T08:15:30Z\trfranklin\tfalse\tfalse\t\n";
  // Pages hold three items. Without the archived one exactly three remain, and a full page with
  // nothing after it leads to no second request; with it there are four, so a request with
  // offset=3&limit=3 follows. The blank in a name is sent as `+`. When that second page fails, the
  // three automations already received are not printed. With nothing to list, the table form still
  // prints its header, while text prints nothing.
  const std::vector<Case> cases = {
      {.name = "text: the modification time before the modifying user, archived ones left out, across pages",
       .args = {"automations", "list"},
       .out = qc + fastq + reports,
       .requests = {kUser, "GET /v2/automation/automations"}},
      {.name = "include-archived asks for them",
       .args = {"automations", "list", "--include-archived"},
       .out = qc + fastq + old + reports,
       .requests = {kUser, "GET /v2/automation/automations?include_archived=true",
                    "GET /v2/automation/automations?include_archived=true&offset=3&limit=3"}},
      {.name = "a name goes to the query",
       .args = {"automations", "list", "--name", "Nightly QC", "--output", "json"},
       .out = std::string(R"({"id":")") + kQC +
              R"(","name":"Nightly QC","created_by":"rfranklin","created_on":"2024-03-13T15:54:03Z",)"
              R"("modified_on":"2024-03-14T09:12:45Z","modified_by":"alice","archived":false,"project_based":true})"
              "\n",
       .requests = {kUser, "GET /v2/automation/automations?name=Nightly+QC"}},
      {.name = "table of none: the header only",
       .args = {"automations", "list", "--output", "table"},
       .out = "+----+------+------------+------------+-------------+-------------+----------+---------------+\n"
              "| ID | Name | Created by | Created on | Modified on | Modified by | Archived | Project based |\n"
              "+----+------+------------+------------+-------------+-------------+----------+---------------+\n",
       .requests = {kUser, "GET /v2/automation/automations"},
       .arrange = [](FakePlatform& f) { f.addCollection("automation/automations", {}); }},
      {.name = "text of none prints nothing",
       .args = {"automations", "list"},
       .requests = {kUser, "GET /v2/automation/automations"},
       .arrange = [](FakePlatform& f) { f.addCollection("automation/automations", {}); }},
      {.name = "a later page fails: no partial list",
       .args = {"automations", "list", "--include-archived"},
       .out = "\n",
       .requests = {kUser, "GET /v2/automation/automations?include_archived=true",
                    "GET /v2/automation/automations?include_archived=true&offset=3&limit=3"},
       .status = 1,
       .err = failed("Failed to list automations Service unavailable."),
       .usage = "zv automations list [--name <name_value>] [--include-archived]",
       .arrange =
           [](FakePlatform& f) { f.failPage("automation/automations", 2, Answer::error(503, 503, "Service unavailable.")); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(AutomationsTest, ArchiveAndRestore) {
  // Differs from kQCText in the archived flag alone: archiving leaves the modifying user and time
  // as they were, unlike an update, which changes both.
  const std::string archived = std::string(kQC) +
                               "\tNightly QC\tRuns quality checks on new sequencing data\trfranklin\trfranklin\t"
                               "2024-03-13T15:54:03Z\talice\t2024-03-14T09:12:45Z\t" + kG + "\ttrue\t2000\ttrue\t\n";
  // A recorded request is the method, the path and then the body, so the trailing `null` is the
  // body that was sent. The restore case expects its POST although --dryrun is given. An id that
  // is missing or no UUID ends before any request. An unknown one is sent, and the answer then
  // reads "Automation not found." rather than the "Resource not found." of a read.
  const std::vector<Case> cases = {
      {.name = "archive sends the body null",
       .args = {"automations", "archive", kQC},
       .out = archived,
       .requests = {kUser, "POST " + kQCPath + "/actions/archive null"}},
      {.name = "restore, also under dryrun",
       .args = {"automations", "restore", kOld, "--dryrun"},
       .out = std::string(kOld) + "\tOld pipeline\t\tmwilkins\tmwilkins\t\tmwilkins\t2023-11-30T17:45:00Z\t\t"
                                  "false\t\tfalse\t\n",
       .requests = {kUser, std::string("POST /v2/automation/automations/") + kOld + "/actions/restore null"}},
      {.name = "archive without an id",
       .args = {"automations", "archive"},
       .status = 1,
       .err = missing("Missing argument: `automation-id`. ", "zv automations archive <automation-id>")},
      {.name = "restore of an id that is no UUID",
       .args = {"automations", "restore", "nightly"},
       .status = 1,
       .err = refused("Invalid automation ID `nightly`.")},
      {.name = "archive of an automation the platform does not know",
       .args = {"automations", "archive", kUnknown},
       .out = "\n",
       .requests = {kUser, std::string("POST /v2/automation/automations/") + kUnknown + "/actions/archive null"},
       .status = 1,
       .err = failed(std::string("Failed to archive automation `") + kUnknown + "`. Automation not found."),
       .usage = "zv automations archive <automation-id>"},
      {.name = "restore fails likewise",
       .args = {"automations", "restore", kUnknown},
       .out = "\n",
       .requests = {kUser, std::string("POST /v2/automation/automations/") + kUnknown + "/actions/restore null"},
       .status = 1,
       .err = failed(std::string("Failed to restore automation `") + kUnknown + "`. Automation not found."),
       .usage = "zv automations restore <automation-id>"},
  };
  for (const auto& c : cases) runCase(c);
}

// A created automation as the fake makes it: its first id, the fake's times.
std::string createdText(const std::string& name, const std::string& description, const std::string& group,
                        const std::string& limit, const std::string& projectBased) {
  // The parameters are the field texts themselves, so an unset limit is passed as "" and leaves
  // just its TAB. The id fits only the first automation created on a platform, which holds because
  // each case starts a new one.
  return "aaaaaaaa-0000-4000-8000-000000000001\t" + name + "\t" + description +
         "\trfranklin\trfranklin\t2026-12-15T20:35:00Z\trfranklin\t2026-12-15T20:35:00Z\t" + group + "\tfalse\t" +
         limit + "\t" + projectBased + "\t\n";
}

TEST_F(AutomationsTest, Create) {
  const std::string useLine =
      "zv automations create --name <name_value> [--description <description_value>] "
      "[--billing-group <billing-group_value>] [--secret-settings <secret-settings_value>] "
      "[--memory-limit <memory-limit_value>] [--project-based]";
  // Ends in a blank because the JSON body follows directly in the recorded request.
  const std::string post = "POST /v2/automation/automations ";
  std::string deep = "1";
  // Each pass wraps the value in one more object: 1 becomes {"k":1}, then {"k":{"k":1}}. After
  // 1000 passes the text is still valid JSON, so only its depth, beyond the 512 levels named in
  // the error, can be the reason for refusing it.
  for (int i = 0; i < 1000; ++i) deep = R"({"k":)" + deep + "}";
  // The limit is sent in each body, as null when it is absent or not positive, so -5 gives the
  // same request as no flag; empty settings `{}` are left out altogether. The name and the billing
  // group are checked before any request, but the settings are parsed only after the user request,
  // so bad ones expect kUser and no POST. In the last case the path given to failRequest aims the
  // failure at the POST, and the user request still succeeds.
  const std::vector<Case> cases = {
      {.name = "only a name: the limit as null, the empty fields left out",
       .args = {"automations", "create", "--name", "QC"},
       .out = createdText("QC", "", "", "", "false"),
       .requests = {kUser, post + R"({"name":"QC","memory_limit":null})"}},
      {.name = "every field, also under dryrun",
       .args = {"automations", "create", "--name", "QC", "--description", "Checks", "--billing-group", kG,
                "--secret-settings", R"({"token":"s3cr3t-value"})", "--memory-limit", "1500", "--project-based",
                "--dryrun"},
       .out = createdText("QC", "Checks", kG, "1500", "true"),
       .requests = {kUser, post + R"({"name":"QC","description":"Checks","billing_group":")" + kG +
                               R"(","secret_settings":{"token":"s3cr3t-value"},"memory_limit":1500,"project_based":true})"}},
      {.name = "a memory limit of 0 or below is no limit",
       .args = {"automations", "create", "--name", "QC", "--memory-limit", "-5", "--secret-settings", "{}"},
       .out = createdText("QC", "", "", "", "false"),
       .requests = {kUser, post + R"({"name":"QC","memory_limit":null})"}},
      {.name = "no name",
       .args = {"automations", "create", "--description", "Checks"},
       .status = 1,
       .err = missing(" Flag `name` is required.", useLine)},
      {.name = "a billing group that is no UUID",
       .args = {"automations", "create", "--name", "QC", "--billing-group", "lab"},
       .status = 1,
       .err = refused("Invalid 'billing-group' argument value.")},
      {.name = "secret settings that are a list send nothing",
       .args = {"automations", "create", "--name", "QC", "--secret-settings", R"(["s3cr3t-value"])"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Failed to unmarshal secret-settings: json: cannot unmarshal array into an object"),
       .usage = useLine},
      {.name = "secret settings that are no JSON are not quoted back",
       .args = {"automations", "create", "--name", "QC", "--secret-settings", "{s3cr3t-value"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Failed to unmarshal secret-settings: invalid JSON"),
       .usage = useLine},
      {.name = "secret settings nested 1000 levels deep send nothing",
       .args = {"automations", "create", "--name", "QC", "--secret-settings", deep},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Failed to unmarshal secret-settings: nesting deeper than 512 levels"),
       .usage = useLine},
      {.name = "the platform refuses",
       .args = {"automations", "create", "--name", "QC"},
       .out = "\n",
       .requests = {kUser, post + R"({"name":"QC","memory_limit":null})"},
       .status = 1,
       .err = failed("Failed to create automation. Quota exceeded."),
       .usage = useLine,
       .arrange = [](FakePlatform& f) { f.failRequest(1, Answer::error(403, 403, "Quota exceeded."), "/v2/automation"); }},
  };
  for (const auto& c : cases) runCase(c);
}

// Memory limit and project-based setting are part of each PATCH body, so a value not given on the
// command line has to be read from the platform first. The other fields are sent only when given.
TEST_F(AutomationsTest, Update) {
  const std::string useLine =
      "zv automations update --automation-id <automation-id_value> [--name <name_value>] "
      "[--description <description_value>] [--secret-settings <secret-settings_value>] "
      "[--billing-group <billing-group_value>] [--memory-limit <memory-limit_value>] "
      "[--project-based <project-based_value>]";
  const std::string patch = "PATCH " + kQCPath + " ";
  // Stops after the archived flag so that each case can append its own limit and project-based
  // value. The modifying user and time are those the fake sets on an update.
  const std::string updated = std::string(kQC) + "\tNightly QC v2\tRuns quality checks on new sequencing data\t"
                                                 "rfranklin\trfranklin\t2024-03-13T15:54:03Z\trfranklin\t"
                                                 "2026-12-15T20:35:00Z\t" + kG + "\tfalse\t";
  // One missing value is enough to cause the read: with --memory-limit 4000 alone, the GET
  // supplies project_based true. With both given there is no GET. A limit of 0 is sent as null and
  // printed empty, and `yes` counts as false. For an unknown automation this decides which request
  // fails: with both flags it is the PATCH, without them the GET, after which no PATCH is sent.
  // Both are reported as a failed update.
  const std::vector<Case> cases = {
      {.name = "only a name keeps the memory limit and the project-based setting",
       .args = {"automations", "update", "--automation-id", kQC, "--name", "Nightly QC v2"},
       .out = updated + "2000\ttrue\t\n",
       .requests = {kUser, "GET " + kQCPath,
                    patch + R"({"name":"Nightly QC v2","memory_limit":2000,"project_based":true})"}},
      {.name = "both given: no read first; yes is not true",
       .args = {"automations", "update", "--automation-id", kQC, "--name", "Nightly QC v2", "--memory-limit", "0",
                "--project-based", "yes"},
       .out = updated + "\tfalse\t\n",
       .requests = {kUser, patch + R"({"name":"Nightly QC v2","memory_limit":null,"project_based":false})"}},
      {.name = "secret settings travel, the limit given, the setting kept",
       .args = {"automations", "update", "--automation-id", kQC, "--name", "Nightly QC v2", "--memory-limit",
                "4000", "--secret-settings", R"({"key":"s3cr3t-value"})"},
       .out = updated + "4000\ttrue\t\n",
       .requests = {kUser, "GET " + kQCPath,
                    patch + R"({"name":"Nightly QC v2","secret_settings":{"key":"s3cr3t-value"},)"
                            R"("memory_limit":4000,"project_based":true})"}},
      {.name = "no automation id",
       .args = {"automations", "update", "--name", "x"},
       .status = 1,
       .err = missing(" Flag `automation-id` is required.", useLine)},
      {.name = "an automation id that is no UUID",
       .args = {"automations", "update", "--automation-id", "qc"},
       .status = 1,
       .err = refused("Invalid automation ID `qc`.")},
      {.name = "a billing group that is no UUID",
       .args = {"automations", "update", "--automation-id", kQC, "--billing-group", "lab"},
       .status = 1,
       .err = refused("Invalid 'billing-group' argument value.")},
      {.name = "an automation the platform does not know",
       .args = {"automations", "update", "--automation-id", kUnknown, "--memory-limit", "1", "--project-based",
                "true"},
       .out = "\n",
       .requests = {kUser, std::string("PATCH /v2/automation/automations/") + kUnknown +
                               R"( {"memory_limit":1,"project_based":true})"},
       .status = 1,
       .err = failed("Failed to update automation. Automation not found."),
       .usage = useLine},
      {.name = "the read before the update fails",
       .args = {"automations", "update", "--automation-id", kUnknown},
       .out = "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kUnknown},
       .status = 1,
       .err = failed("Failed to update automation. Resource not found."),
       .usage = useLine},
  };
  for (const auto& c : cases) runCase(c);
}

// The secret settings reach the platform and nowhere else: not the output,
// not the debug dump of the request, not the log.
TEST_F(AutomationsTest, SecretSettingsAreMasked) {
  // Set up by hand instead of through runCase, since the three runs share one sandbox and one
  // platform: the log and the journal are examined once, after all of them. Declared before the
  // sandbox, the platform also outlives it.
  AutomationPlatform platform;
  Sandbox box(ZV_BINARY);
  box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  // The most detailed level used here, together with --debug on each run, so that the request dump
  // and the log have the most chances to show the value.
  box.setEnv("ZV_LOG_LEVEL", "TRACE");
  // The first two runs send valid settings, one by POST and one by PATCH. The third passes a list,
  // which is refused before sending, so it covers the error path, where a message could quote the
  // input. The element type is spelled out because the loop cannot deduce one from bare nested
  // braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"automations", "create", "--name", "QC", "--secret-settings",
                                 R"({"token":"s3cr3t-value"})", "--debug"},
        std::vector<std::string>{"automations", "update", "--automation-id", kQC, "--secret-settings",
                                 R"({"token":"s3cr3t-value"})", "--debug", "--output", "json"},
        std::vector<std::string>{"automations", "create", "--name", "QC", "--secret-settings",
                                 R"([{"token":"s3cr3t-value"}])", "--debug"}}) {
    SCOPED_TRACE(args[1]);
    RunResult r = runZv(box, args);
    // Both streams are searched, since the dump, the result and the error message need not go to
    // the same one. Exit statuses are not checked here; the count at the end shows that two runs
    // sent their settings.
    EXPECT_FALSE(contains(r.out, "s3cr3t-value")) << r.out;
    EXPECT_FALSE(contains(r.err, "s3cr3t-value")) << r.err;
  }
  // Read after the loop, so that it covers what all three runs logged.
  const std::string log = box.readFile(kLogFile);
  // Guards the next check, which would also pass on an empty log: the flag's name has to be there
  // while its value is not.
  EXPECT_TRUE(contains(log, "secret-settings")) << "the settings were logged";
  EXPECT_FALSE(contains(log, "s3cr3t-value")) << log;
  // They did travel.
  int sent = 0;
  // Each match adds 1. Create and update each send the object once and the refused list never
  // leaves the program, which gives 2. Without this count the test would also pass if the settings
  // were simply dropped.
  for (const auto& e : platform.fake.journal()) sent += contains(e.body, R"("secret_settings":{"token":"s3cr3t-value"})");
  EXPECT_EQ(sent, 2);
}

}  // namespace
}  // namespace zv::cmd::blackbox
