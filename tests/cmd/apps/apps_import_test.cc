// `zv apps import`: the raw description from a file or standard input, sent
// unchanged, then the app fetched afresh; every way the input or the
// platform can fail.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/apps/apps_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs `zv apps import` with input from files and standard input, and checks the body posted, the
// requests and the printed app. The fixture's route answers the post with `importAnswer` and, when
// its status is below 300, stores an app named Imported, which the get that follows then finds. A
// test therefore sets the answer before the run that needs it. Input that cannot be read or
// decoded must end the run before the post, and a refused post must end it before the get.
constexpr const char* kUse = "zv apps import <app_id> [--file <file_value>]";
constexpr const char* kID = "lab/demo/new/1";
// Key order, integers, a decimal and markup as written.
constexpr const char* kCWL = R"({"cwlVersion":"v1.0","class":"Workflow","steps":[],"n":3,"x":1.5,"doc":"a<b & c"})";

const std::vector<std::string> kImportThenGet = {"POST /v2/apps/lab/demo/new/1/raw", "GET /v2/apps/lab/demo/new/1"};

TEST_F(AppsTest, ImportSendsTheDescriptionUnchangedAndPrintsTheApp) {
  sandbox.writeFile("cwl.json", std::string("  \n") + kCWL + "\n");
  sandbox.writeFile("null.json", "null");
  sandbox.writeFile("numbers.json", "\xEF\xBB\xBF{\"x\": 1.50,\t\"n\": 1E+12, \"doc\": \"\\u00e9 \\\" \\n\", \"a\": [ -0 ]}\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    const char* input;  // standard input; nullptr: none
    Answer answer;
    std::string body;
    std::string out;
  };
  // This name differs from the Imported that the fixture stores, so printing the answer in place
  // of the fetched app would fail the comparison.
  const Answer ok = Answer::json(200, {{"id", kID}, {"name", "from the answer, not shown"}});
  const std::string text = "'lab/demo/new/1'\t'Imported'\t'lab/demo'\n";
  // The argument alone decides where the description goes: the second case holds the id "x" and is
  // still posted under lab/demo/new/1. The 201 without a body shows that a success status is
  // enough to go on to the get.
  const std::vector<Case> cases = {
      {"from a file", {"--file", "cwl.json"}, nullptr, ok, kCWL, text},
      {"from standard input, json output",
       {"--output", "json"},
       "{\"class\": \"CommandLineTool\",\n \"id\": \"x\"}\n",
       ok,
       R"({"class":"CommandLineTool","id":"x"})",
       R"({"id":"lab/demo/new/1","name":"Imported","project":"lab/demo"})"
       "\n"},
      {"dryrun imports too", {"--file", "cwl.json", "--dryrun"}, nullptr, ok, kCWL, text},
      {"an answer without a body", {}, kCWL, Answer::empty(201), kCWL, text},
      {"numbers and escapes as written",
       {"--file", "numbers.json"},
       nullptr,
       ok,
       R"({"x":1.50,"n":1E+12,"doc":"\u00e9 \" \n","a":[-0]})",
       text},
      {"a file holding null sends null", {"--file", "null.json"}, nullptr, ok, "null", text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The route reads this member when the request arrives, so assigning it is enough to change
    // the next answer.
    importAnswer = c.answer;
    fake.clearJournal();
    std::vector<std::string> args{"apps", "import", kID};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = c.input ? zv(args, c.input) : zv(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(requests(), kImportThenGet);
    EXPECT_EQ(bodyOf("POST"), c.body);
  }
}

TEST_F(AppsTest, ImportReportsInputThatIsNoJSONObject) {
  sandbox.writeFile("cwl.yaml", "cwlVersion: v1.0\nclass: Workflow\n");
  sandbox.writeFile("list.json", "[{}]");
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    const char* input;
    std::string message;
    std::string cause;  // its beginning
  };
  const std::string fromStdin = "Error while reading from standard input.";
  // Where no cause is given, as for the two unreadable paths, whatever follows the message is
  // accepted. The other causes pin only the beginning, which leaves the details of the parser
  // free.
  const std::vector<Case> cases = {
      {"missing file", {"--file", "missing.json"}, nullptr, "Could not read file `missing.json`", ""},
      {"a folder", {"--file", "."}, nullptr, "Could not read file `.`", ""},
      {"YAML file", {"--file", "cwl.yaml"}, nullptr, "Could not read file `cwl.yaml`", "invalid JSON"},
      {"a list in a file", {"--file", "list.json"}, nullptr, "Could not read file `list.json`", "invalid JSON"},
      {"YAML on standard input", {}, "cwlVersion: v1.0\n", fromStdin, "invalid JSON"},
      {"empty standard input", {}, nullptr, fromStdin, "invalid JSON"},
      {"a list on standard input", {}, "[]", fromStdin, "invalid JSON: cannot decode array into an object"},
      {"two documents on standard input", {}, "{} {}", fromStdin, "invalid JSON"},
  };
  // The journal is not cleared between the cases, so the check after the loop covers them all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"apps", "import", kID};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = c.input ? zv(args, c.input) : zv(args);
    expectReported(r, c.message, c.cause, kUse);
  }
  // Nothing was sent.
  EXPECT_EQ(requests(), std::vector<std::string>{});
}

TEST_F(AppsTest, ImportReportsStandardInputThatCannotBeRead) {
  // A folder as standard input: every read fails.
  sandbox.binary = "/bin/sh";
  // A shell takes the place of zv to redirect standard input from the root folder. With exec it
  // then becomes zv, so the status and output seen are those of zv itself.
  RunResult r = zv({"-c", std::string("exec '") + ZV_BINARY + "' apps import " + kID + " < /"});
  expectReported(r, "Could not read from standard input.", "read standard input: Is a directory", kUse);
  EXPECT_EQ(requests(), std::vector<std::string>{});
}

TEST_F(AppsTest, ImportReportsWhatThePlatformRefuses) {
  importAnswer = Answer::error(400, 9002, "Invalid CWL.");
  expectReported(zv({"apps", "import", kID}, kCWL), "Could not import app with ID `lab/demo/new/1`", "Invalid CWL.",
                 kUse);
  EXPECT_EQ(requests(), std::vector<std::string>{"POST /v2/apps/lab/demo/new/1/raw"});

  importAnswer = Answer::json(200, json::object());
  fake.clearJournal();
  // The post to /raw and the get both fall under this path, so 2 lets the import through and fails
  // the get.
  fake.failRequest(2, Answer::error(404, 404, "Not there yet."), "/v2/apps/lab/demo/new/1");
  expectReported(zv({"apps", "import", kID}, kCWL), "Could not retrieve app with ID `lab/demo/new/1`",
                 "Not there yet.", kUse);
  EXPECT_EQ(requests(), kImportThenGet);
}

TEST_F(AppsTest, ImportRefusesAMalformedAppID) {
  expectRefused(zv({"apps", "import", "lab/demo"}, kCWL), fake, "Invalid app ID `lab/demo`.");
  // A lone dot is refused as the last segment, even with a valid description waiting on standard
  // input.
  expectRefused(zv({"apps", "import", "lab/demo/."}, kCWL), fake, "Invalid app ID `lab/demo/.`.");
}

}  // namespace
}  // namespace zv::cmd::blackbox
