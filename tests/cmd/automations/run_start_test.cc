// `zv automations start` and `rerun` against the fake platform: the
// parameter file in YAML and JSON with the flags over it, its limits, the
// choice of package, and what reaches the platform.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/automations/runs_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the program's start and rerun commands once per table row and compares what comes out with
// what is written down here. A row goes to runCase of the fixture, which builds a fresh fake
// platform and sandbox, applies the row's arrange step, writes its files and checks exit status,
// output, error text and the full list of requests in order. Rows therefore share no state, and
// the first run made in each has the same id. The small helpers compose the expected rows and
// request lines, whose bodies are compared as text, so key order and number spelling count.
const std::string kUser = "GET /v2/user";
// The package that the look-ups in ChoiceOfPackage must arrive at for the automation kQC. The
// default automation name and version of newRun belong to it, so a row that starts another package
// has to pass both, as the JSON file's row does.
const std::string kQCPkg = "6a1d3b2c-4e5f-4a7b-9c8d-0e1f2a3b4c5d";
// The first run the fake makes.
const std::string kNewRun = "9c7e0000-0000-4000-8000-000000000007";
// runCase looks for this text between "Usage:" and " [flags]" as one whole line, so a flag added
// to start, renamed or moved has to change here too.
const std::string kStartUse =
    "zv automations start [<filename>] [--name <name_value>] [--package-id <package-id_value>] "
    "[--inputs <inputs_value>] [--settings <settings_value>] [--resume-from <resume-from_value>] "
    "[--automation-id <automation-id_value>] [--automation-name <automation-name_value>] "
    "[--secret-settings <secret-settings_value>] [--memory-limit <memory-limit_value>]";

// The last value gets its TAB as well, and an empty value still leaves one: line({"a", ""}) gives
// "a", two TABs and the line end. A dropped column therefore shows up even when it is blank.
std::string line(const std::vector<std::string>& values) {
  // The values are joined unescaped, so a TAB inside a value would look like a column of its own.
  std::string out;
  for (const auto& v : values) out += v + "\t";
  return out + "\n";
}

// The new run as start and rerun print it.
std::string newRun(const std::string& name, const std::string& inputs, const std::string& settings,
                   const std::string& resumed, const std::string& memory, const std::string& automation = "Nightly QC",
                   const std::string& version = "1.1.0") {
  // Sixteen values in the order of the text form. The blanks are the outputs, the start and end
  // times, the message and the project, which a run just queued does not have. The creation time
  // is a constant, so the fake has to stamp new runs with this same time.
  return line({kNewRun, name, automation, version, inputs, "", settings, "2026-12-15T21:00:00Z", "", "", resumed,
               "rfranklin", "QUEUED", "", memory, ""});
}

// The journal's form is method, path, one blank and the body. The outer keys come in a fixed order
// (name, package, inputs, settings, secret_settings, resume_from, memory_limit), while the keys
// inside inputs are sorted. An empty name and empty inputs are still sent; the other optional
// members are left out when nothing was given.
std::string started(const std::string& body) { return "POST /v2/automation/runs " + body; }
// A start that succeeds is followed by a read of the run it made. This constant is built from
// kNewRun at start-up and must stay below it, since constants of one source file are initialised
// in the order they are written.
const std::string kReloaded = "GET /v2/automation/runs/" + kNewRun;

// Adds nothing to the fixture; it gives these tests their own suite name and access to the
// protected runCase.
class RunStartTest : public RunCommandTest {};

// Covers what wins when file and flags both speak, then the ways a file or a flag's JSON is
// refused. A flag counts as given when it differs from its default, so --inputs with {} leaves the
// file's inputs in force, while {"threshold":1} replaces them whole and the file's "a" is gone.
TEST_F(RunStartTest, ParameterFileAndFlags) {
  // Of these values the name and the settings lose to flags in the first row; the others reach the
  // platform from the file. threshold stands before samples here but after it in the request,
  // which shows the sorting.
  const std::string yaml = std::string("name: From file\npackage-id: ") + kQCPkg +
                           "\ninputs:\n  threshold: 0.9\n  samples: [s1, s2]\nsettings:\n  mode: fast\n"
                           "secret-settings:\n  token: s3cr3t-value\nmemory-limit: 512\nresume-from: " +
                           kDoneRun + "\n";
  // Two kinds of failure meet here. A bad parameter file ends with status 255, its message on both
  // streams, and no request at all, so the file is read before the user is looked up. Bad JSON in
  // a flag is found after the user request, ends with status 1 and prints a blank line. The large
  // file has 6 + 1048576 + 1 = 1048583 bytes, seven over the limit. A memory limit of -5 is not
  // sent.
  const std::vector<Case> cases = {
      {.name = "YAML, the flags that differ from their defaults over it",
       .args = {"automations", "start", "params.yml", "--name", "From flag", "--settings", R"({"mode":"slow"})",
                "--inputs", "{}"},
       .out = newRun("From flag", "samples=[s1 s2],threshold=0.9", "mode=slow", kDoneRun, "512"),
       .requests = {kUser,
                    started(R"({"name":"From flag","package":")" + kQCPkg +
                            R"(","inputs":{"samples":["s1","s2"],"threshold":0.9},"settings":{"mode":"slow"},)"
                            R"("secret_settings":{"token":"s3cr3t-value"},"resume_from":")" +
                            kDoneRun + R"(","memory_limit":512})"),
                    kReloaded},
       .files = {{"params.yml", yaml}}},
      {.name = "JSON is read too; inputs given on the command line replace the file's",
       .args = {"automations", "start", "params.json", "--inputs", R"({"threshold":1})", "--memory-limit", "-5"},
       .out = newRun("", "threshold=1", "", "", "", "Fastq import <&>", "2.0.0"),
       .requests = {kUser,
                    started(R"({"name":"","package":"8c3f5d4e-6a7b-4c9d-be0f-2a3b4c5d6e7f","inputs":{"threshold":1}})"),
                    kReloaded},
       .files = {{"params.json", "{\"package-id\":\t\"8c3f5d4e-6a7b-4c9d-be0f-2a3b4c5d6e7f\",\n\t\"inputs\": {\"a\": 1}}"}}},
      {.name = "an empty file leaves everything to the flags",
       .args = {"automations", "start", "empty.yml", "--package-id", kQCPkg},
       .out = newRun("", "", "", "", ""),
       .requests = {kUser, started(R"({"name":"","package":")" + kQCPkg + R"(","inputs":{}})"), kReloaded},
       .files = {{"empty.yml", ""}}},
      {.name = "a key that is no flag of start",
       .args = {"automations", "start", "params.yml"},
       .out = "params.yml: colour: invalid argument\n",
       .status = 255,
       .err = "Error: params.yml: colour: invalid argument",
       .usage = kStartUse,
       .files = {{"params.yml", "name: x\ncolour: blue\n"}}},
      {.name = "neither YAML nor JSON",
       .args = {"automations", "start", "params.yml"},
       .out = "params.yml: not a valid YML or JSON file.\n",
       .status = 255,
       .err = "Error: params.yml: not a valid YML or JSON file.",
       .usage = kStartUse,
       .files = {{"params.yml", "name: [unclosed\n"}}},
      {.name = "text that is not UTF-8",
       .args = {"automations", "start", "params.yml"},
       .out = "params.yml: not a valid YML or JSON file.\n",
       .status = 255,
       .err = "Error: params.yml: not a valid YML or JSON file.",
       .usage = kStartUse,
       .files = {{"params.yml", "inputs:\n  sample: caf\xe9\n"}}},
      {.name = "a list at the top",
       .args = {"automations", "start", "params.yml"},
       .out = "params.yml: not a valid YML or JSON file.\n",
       .status = 255,
       .err = "Error: params.yml: not a valid YML or JSON file.",
       .usage = kStartUse,
       .files = {{"params.yml", "- name\n"}}},
      {.name = "a file that is not there",
       .args = {"automations", "start", "absent.yml"},
       .out = "absent.yml: file not found or cannot be opened\n",
       .status = 255,
       .err = "Error: absent.yml: file not found or cannot be opened",
       .usage = kStartUse},
      {.name = "a file larger than the limit",
       .args = {"automations", "start", "big.yml"},
       .out = "big.yml: larger than 1048576 bytes\n",
       .status = 255,
       .err = "Error: big.yml: larger than 1048576 bytes",
       .usage = kStartUse,
       .files = {{"big.yml", "name: " + std::string(1 << 20, 'x') + "\n"}}},
      {.name = "inputs that are no object",
       .args = {"automations", "start", "--package-id", kQCPkg, "--inputs", "[1]"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Failed to unmarshal inputs: json: cannot unmarshal array into an object"),
       .usage = kStartUse},
      {.name = "secret settings that are no JSON are not quoted back",
       .args = {"automations", "start", "--package-id", kQCPkg, "--secret-settings", "{s3cr3t-value"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Failed to unmarshal secret_settings: invalid JSON"),
       .usage = kStartUse},
  };
  // The secret enters through the file in the first row and through a malformed flag in the last.
  // Neither the normal log nor an error about the text may repeat it, so the log is searched after
  // each run.
  for (const auto& c : cases) {
    const RunOutcome outcome = runCase(c);
    EXPECT_EQ(outcome.log.find("s3cr3t-value"), std::string::npos) << c.name;
  }
}

// Small files that would cost much to expand or to descend into. Each has to end in the message of
// the bound it hits, with no requests in the journal.
TEST_F(RunStartTest, HostileParameterFilesAreRefusedQuickly) {
  // Ten levels of ten aliases each: 10^10 values once expanded.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Writes nine lines, b to j, each listing the anchor above it ten times; c = 'b' gives "b: &b
  // [*a, *a, ...]". With the ten values of a, that is 100 for b and 10^10 for j, from a file of
  // 460 bytes, far below the size limit.
  for (char c = 'b'; c <= 'j'; ++c) {
    // The subtraction yields an int, and the cast turns it back into the letter before c. An int
    // could not be appended to the string below.
    const char prev = static_cast<char>(c - 1);
    // Starting from a std::string matters: a char plus a literal would be pointer arithmetic
    // instead of joined text.
    bomb += std::string(1, c) + ": &" + c + " [";
    // The separator goes before each alias except the first, so the list has ten items and no
    // empty one.
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", " : "") + "*" + prev;
    bomb += "]\n";
  }
  // The bomb is nested about ten levels deep, so it runs into the count of values and not the
  // depth. The other two files are some 20,000 characters long and hit the depth bound through the
  // two YAML notations, brackets and dashes, with the same message.
  const std::vector<Case> cases = {
      {.name = "an alias bomb",
       .args = {"automations", "start", "bomb.yml"},
       .out = "bomb.yml: more than 1048576 values\n",
       .status = 255,
       .err = "Error: bomb.yml: more than 1048576 values",
       .usage = kStartUse,
       .files = {{"bomb.yml", bomb}}},
      {.name = "flow nesting 10,000 deep",
       .args = {"automations", "start", "deep.yml"},
       .out = "deep.yml: nesting deeper than 512 levels\n",
       .status = 255,
       .err = "Error: deep.yml: nesting deeper than 512 levels",
       .usage = kStartUse,
       .files = {{"deep.yml", "inputs: " + std::string(10000, '[') + std::string(10000, ']') + "\n"}}},
      {.name = "block sequences nested 10,000 deep on one line",
       .args = {"automations", "start", "deep.yml"},
       .out = "deep.yml: nesting deeper than 512 levels\n",
       .status = 255,
       .err = "Error: deep.yml: nesting deeper than 512 levels",
       .usage = kStartUse,
       .files = {{"deep.yml", "inputs:\n  k:\n    " + [] {
                    // The lambda is called on the spot, because the text needs a loop and the row
                    // is a single initialiser.
                    std::string s;
                    // Each "- " opens a sequence inside the one before it, so a single line
                    // reaches depth 10,000 without any indentation of its own.
                    for (int i = 0; i < 10000; ++i) s += "- ";
                    return s + "x\n";
                  }()}}},
  };
  // The returned log and folder listing are not needed here; the expectations inside runCase are
  // the test.
  for (const auto& c : cases) runCase(c);
}

// Follows the look-ups that lead to a package. A package id needs none and wins over an automation
// id. An automation id is read first and its packages next. A name is searched for, and the
// packages are then read with the id found, without reading that automation by itself.
TEST_F(RunStartTest, ChoiceOfPackage) {
  const std::string qc = std::string("/v2/automation/automations/") + kQC;
  // An automation with no seeded packages. The rows use it as it is for the empty case and with a
  // replaced answer for the archived one.
  const std::string reports = std::string("/v2/automation/automations/") + kReports;
  // The name travels as a query value, in which the blank becomes a plus sign.
  const std::string byName = "GET /v2/automation/automations?name=Nightly+QC";
  // The request is the same whichever way the package was found, so the successful rows differ
  // only in the look-ups before it.
  const std::string start = started(R"({"name":"","package":")" + kQCPkg + R"(","inputs":{}})");
  // Failures found by the command itself end with status 1 and a blank line on the output. A start
  // refused by the platform ends with 255 and puts the platform's message on both streams. Two
  // automations of one name stop the command before any package is read, and a dry run stops after
  // the look-ups, with neither start nor reload.
  const std::vector<Case> cases = {
      {.name = "an automation's newest active package",
       .args = {"automations", "start", "--automation-id", kQC},
       .out = newRun("", "", "", "", ""),
       .requests = {kUser, "GET " + qc, "GET " + qc + "/packages?include_archived=false", start, kReloaded}},
      {.name = "the package id wins over the automation",
       .args = {"automations", "start", "--automation-id", kReports, "--package-id", kQCPkg},
       .out = newRun("", "", "", "", ""),
       .requests = {kUser, start, kReloaded}},
      {.name = "an automation named exactly",
       .args = {"automations", "start", "--automation-name", "Nightly QC"},
       .out = newRun("", "", "", "", ""),
       .requests = {kUser, byName, "GET " + qc + "/packages?include_archived=false", start, kReloaded}},
      {.name = "no automation of that name",
       .args = {"automations", "start", "--automation-name", "Nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/automation/automations?name=Nope"},
       .status = 1,
       .err = "Automation with name `Nope` not found.",
       .usage = kStartUse},
      {.name = "two automations of that name",
       .args = {"automations", "start", "--automation-name", "Nightly QC"},
       .out = "\n",
       .requests = {kUser, byName},
       .status = 1,
       .err = "More that one automation with name `Nightly QC`",
       .usage = kStartUse,
       .arrange = [](FakePlatform& f) {
         // Arrange runs after the seed is loaded, so the search by name now finds the seeded
         // automation and this one.
         f.appendRecord("automation/automations", {{"id", "1a2b3c4d-0000-4000-8000-000000000001"}, {"name", "Nightly QC"}});
       }},
      {.name = "an automation without packages",
       .args = {"automations", "start", "--automation-id", kReports},
       .out = "\n",
       .requests = {kUser, "GET " + reports, "GET " + reports + "/packages?include_archived=false"},
       .status = 1,
       .err = "There are no packages for this automation-id",
       .usage = kStartUse},
      {.name = "an automation whose packages are all archived",
       .args = {"automations", "start", "--automation-id", kReports},
       .out = "\n",
       .requests = {kUser, "GET " + reports, "GET " + reports + "/packages?include_archived=false"},
       .status = 1,
       .err = "There are no active packages for this automation-id",
       .usage = kStartUse,
       .arrange = [](FakePlatform& f) {
         // The answer holds an archived package although the request asked for none. The command
         // has to look at the package's own flag, and its message differs from the one for an
         // automation with no packages at all.
         f.addRoute("GET", std::string("/v2/automation/automations/") + kReports + "/packages", [](const fakes::Request&) {
           return Answer::json(200, {{"items", {{{"id", "p1"}, {"archived", true}}}}});
         });
       }},
      {.name = "nothing to choose a package by",
       .args = {"automations", "start", "--name", "x"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = "package-id, automation-id or automation-name are needed in order to start a run!",
       .usage = kStartUse},
      {.name = "dry-run makes the look-ups and starts nothing",
       .args = {"automations", "start", "--automation-id", kQC, "--dryrun"},
       .out = "Starting automation run\n",
       .requests = {kUser, "GET " + qc, "GET " + qc + "/packages?include_archived=false"}},
      {.name = "a start the platform refuses goes to the command tree",
       .args = {"automations", "start", "--package-id", kUnknown},
       .out = "Package not found.\n",
       .requests = {kUser, started(R"({"name":"","package":")" + std::string(kUnknown) + R"(","inputs":{}})")},
       .status = 255,
       .err = "Error: Package not found.",
       .usage = kStartUse},
  };
  for (const auto& c : cases) runCase(c);
}

// The inputs and settings given as JSON text reach the platform with their
// numbers as written, and the platform's answer is printed so.
TEST_F(RunStartTest, NumbersAsWritten) {
  // The spellings are chosen so that reading and rewriting them as doubles would show: 2.50 would
  // lose its zero and 1E+12 its form. The keys are out of order on purpose for the comparison, as
  // the request has n, threshold, z.
  const std::string inputs = R"({"threshold":2.50,"n":1E+12,"z":-0})";
  const std::string settings = R"({"ratio":1.0})";
  // The answer carries just the members this test looks at. The missing ones must come out as
  // blanks in the row below.
  const std::string answer = "{\"id\":\"" + kNewRun + R"(","name":"n","status":"QUEUED",)"
                             R"("inputs":{"n":1E+12,"threshold":2.50,"z":-0},"settings":{"ratio":1.0}})";
  // Serves both rows: start makes two requests under this path, the POST and the reload, while
  // rerun makes one and leaves the second answer unused. The user request lies outside the path
  // and is not counted.
  const auto answerAsWritten = [answer](FakePlatform& f) {
    // Despite the call's name these are successes. The verbatim form keeps the number spellings
    // that building a JSON value could change.
    f.failRequest(1, Answer::verbatim(201, answer), "/v2/automation/runs");
    f.failRequest(2, Answer::verbatim(200, answer), "/v2/automation/runs");
  };
  // In the text form numbers appear by value, not as spelled: 1E+12 becomes 1e+12, 2.50 becomes
  // 2.5, -0 becomes 0 and 1.0 becomes 1.
  const std::string shown = line({kNewRun, "n", "", "", "n=1e+12,threshold=2.5,z=0", "", "ratio=1", "", "", "", "",
                                  "", "QUEUED", "", "", ""});
  // The secret settings are included to show that 5.0 keeps its form there too. The rerun body
  // also has merge, which is sent without being asked for.
  const std::vector<Case> cases = {
      {.name = "start",
       .args = {"automations", "start", "--name", "n", "--package-id", kQCPkg, "--inputs", inputs, "--settings",
                settings, "--secret-settings", R"({"limit":5.0})"},
       .out = shown,
       .requests = {kUser, started(R"({"name":"n","package":")" + kQCPkg +
                                   R"(","inputs":{"n":1E+12,"threshold":2.50,"z":-0},"settings":{"ratio":1.0},)"
                                   R"("secret_settings":{"limit":5.0}})"),
                    kReloaded},
       .arrange = answerAsWritten},
      {.name = "rerun",
       .args = {"automations", "rerun", "--automation-run-id", kDoneRun, "--inputs", inputs, "--settings", settings},
       .out = shown,
       .requests = {kUser, std::string("POST /v2/automation/runs/") + kDoneRun + "/actions/rerun " +
                               R"({"inputs":{"n":1E+12,"threshold":2.50,"z":-0},"settings":{"ratio":1.0},"merge":true})"},
       .arrange = answerAsWritten},
  };
  for (const auto& c : cases) runCase(c);
}

// Rerun differs from start in that one POST does it all: the printed row comes from its answer,
// with no reload, and dry-run does not hold it back. Values not given are left out of the body,
// even the name, and the platform takes them from the earlier run.
TEST_F(RunStartTest, Rerun) {
  // Ends in a blank, so a row can append its body directly.
  const std::string rerun = std::string("POST /v2/automation/runs/") + kDoneRun + "/actions/rerun ";
  // The run id stands without square brackets because it is required. The same text serves the
  // error about the missing flag and the usage after a failure.
  const std::string use =
      "zv automations rerun [--name <name_value>] [--inputs <inputs_value>] [--package-id <package-id_value>] "
      "[--settings <settings_value>] [--resume-from <resume-from_value>] --automation-run-id "
      "<automation-run-id_value> [--secret-settings <secret-settings_value>] [--merge] "
      "[--memory-limit <memory-limit_value>]";
  // merge is in each body, as true by default and as false when turned off. The resumed-from
  // column shows the rerun's source unless --resume-from names another run. Without the run id
  // nothing is sent, not even the user request, whereas an id of the wrong form is passed on for
  // the platform to refuse.
  const std::vector<Case> cases = {
      {.name = "the defaults send merge alone; dry-run reruns all the same",
       .args = {"automations", "rerun", "--automation-run-id", kDoneRun, "--dryrun"},
       .out = line({kNewRun, "Nightly QC 2024-06-03", "Nightly QC", "1.1.0", "samples=[s1 s2],threshold=0.5",
                    "report=qc.html", "", "2026-12-15T21:00:00Z", "2024-06-03T02:00:04Z", "", kDoneRun, "rfranklin",
                    "QUEUED", "Finished", "", "rfranklin/genomics"}),
       .requests = {kUser, rerun + R"({"merge":true})"}},
      {.name = "everything given, merge turned off",
       .args = {"automations", "rerun", "--automation-run-id", kDoneRun, "--merge=false", "--name", "again",
                "--inputs", R"({"threshold":1})", "--settings", R"({"s":2})", "--secret-settings", R"({"k":"s3cr3t-value"})",
                "--resume-from", kFailedRun, "--package-id", kQCPkg, "--memory-limit", "64"},
       .out = line({kNewRun, "again", "Nightly QC", "1.1.0", "threshold=1", "report=qc.html", "s=2",
                    "2026-12-15T21:00:00Z", "2024-06-03T02:00:04Z", "", kFailedRun, "rfranklin", "QUEUED", "Finished",
                    "64", "rfranklin/genomics"}),
       .requests = {kUser, rerun + R"({"name":"again","package":")" + kQCPkg +
                               R"(","inputs":{"threshold":1},"settings":{"s":2},"secret_settings":{"k":"s3cr3t-value"},)"
                               R"("resume_from":")" + kFailedRun + R"(","merge":false,"memory_limit":64})"}},
      {.name = "without the run id",
       .args = {"automations", "rerun"},
       .status = 1,
       .err = missing(" Flag `automation-run-id` is required.", use)},
      {.name = "a run the platform does not know",
       .args = {"automations", "rerun", "--automation-run-id", "not-a-uuid"},
       .out = "\n",
       .requests = {kUser, R"(POST /v2/automation/runs/not-a-uuid/actions/rerun {"merge":true})"},
       .status = 1,
       .err = failed("Failed to rerun: Automation run not found."),
       .usage = use},
  };
  // The secret is passed in one row, but the search of the log is cheap and covers them all.
  for (const auto& c : cases) {
    const RunOutcome outcome = runCase(c);
    EXPECT_EQ(outcome.log.find("s3cr3t-value"), std::string::npos) << c.name;
    // The settings line is there, with the secret settings masked.
    if (c.name == "everything given, merge turned off") {
      // The settings text {"k":"s3cr3t-value"} has 20 characters. Sixteen stars followed by "ue"
      // fits a mask that leaves the last four, ue"}, readable; the search ends before the quote,
      // so it does not depend on how the log writes quotes.
      EXPECT_NE(outcome.log.find(std::string(16, '*') + "ue"), std::string::npos) << outcome.log;
    }
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
