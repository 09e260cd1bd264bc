// `zv apps copy`: the copy request that reaches the platform, its dry run,
// the result in every output form, and the refusals and failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/apps/apps_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the built zv with `apps copy` and compares its output, its exit status and the requests
// that arrive at the fake platform. A good run gets the app and then posts to its copy action,
// while a dry run stops after the get and still prints a result. The runs within a test share one
// journal, so it is cleared wherever the exact requests of a single run are compared. The usage
// line here leaves out the closing [flags], which expectReported adds.
constexpr const char* kUse = "zv apps copy <app_id> --project <project_value> [--name <name_value>]";

TEST_F(AppsTest, CopyFetchesTheAppThenCopiesIt) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string body;  // empty: no copy request
  };
  const std::string copyTarget = "POST /v2/apps/lab/demo/bwa/3/actions/copy";
  const std::vector<Case> cases = {
      {"without a name only the project is sent",
       {"lab/demo/bwa/3", "--project", "lab/other"},
       "Copied app `lab/other/bwa/0`.\n",
       R"({"project":"lab/other"})"},
      {"with a name",
       {"lab/demo/bwa/3", "--project", "lab/other", "--name", "BWA <copy>", "--output", "json"},
       R"({"id":"lab/other/bwa/0","name":"BWA \u003ccopy\u003e","destination":"lab/other"})"
       "\n",
       R"({"project":"lab/other","name":"BWA <copy>"})"},
      {"table: id, destination, name, no row lines",
       {"lab/demo/bwa/3", "--project", "lab/other", "--output", "table"},
       cellTable({{"ID", "Destination", "Name"},
                  {"lab/other/bwa/0", "lab/other", "BWA-MEM"}}) + "\n",
       R"({"project":"lab/other"})"},
      {"dryrun: revision 0 in the destination under the app's own name",
       {"lab/demo/bwa/3", "--project", "ann/rna", "--dryrun", "--output", "json"},
       R"({"id":"ann/rna/bwa/0","name":"BWA-MEM","destination":"ann/rna"})"
       "\n",
       ""},
      {"dryrun with a name",
       {"lab/demo/bwa/3", "--project", "ann/rna", "--name", "Mine", "--dryrun", "--output", "json"},
       R"({"id":"ann/rna/bwa/0","name":"Mine","destination":"ann/rna"})"
       "\n",
       ""},
      {"dryrun in text", {"lab/demo/bwa/3", "--project", "ann/rna", "--dryrun"}, "Copied app `ann/rna/bwa/0`.\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    std::vector<std::string> args{"apps", "copy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = zv(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(withTableCells(r.out), c.out);
    EXPECT_EQ(r.err, "");
    // The get is expected in a dry run too: without --name, the name printed there is the one the
    // app already has.
    std::vector<std::string> expected{"GET /v2/apps/lab/demo/bwa/3"};
    if (!c.body.empty()) expected.push_back(copyTarget);
    EXPECT_EQ(requests(), expected);
    if (!c.body.empty()) {
      EXPECT_EQ(bodyOf("POST"), c.body);
    }
  }
}

TEST_F(AppsTest, CopyRefusesAMissingProjectOrAMalformedAppID) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The space that opens the first message below is part of the output and follows the one that
  // expectRefused adds, so two spaces stand after <ERROR>.
  const std::string usage = "\nUsage:\n    zv apps copy <app_id> --project <project_value> [--name <name_value>] [flags]";
  const std::vector<Case> cases = {
      {{"lab/demo/bwa/3"}, " Flag `project` is required." + usage},
      {{"--project", "lab/other"}, "Missing argument: `app_id`. " + usage},
      {{"lab/demo", "--project", "lab/other"}, "Invalid app ID `lab/demo`."},
      {{"lab/../bwa/3", "--project", "lab/other"}, "Invalid app ID `lab/../bwa/3`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake.clearJournal();
    std::vector<std::string> args{"apps", "copy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectRefused(zv(args), fake, c.message);
  }
}

TEST_F(AppsTest, CopyReportsWhatThePlatformRefuses) {
  // The app is looked up first, so an unknown one fails with the lookup's message and not with
  // that of the copy.
  expectReported(zv({"apps", "copy", "lab/demo/nope/1", "--project", "lab/other"}),
                 "Failed to retrieve app `lab/demo/nope/1`.", "Resource not found.", kUse);

  // The path narrows the failure to the copy action, so the get before it still succeeds.
  fake.failRequest(1, Answer::error(403, 1003, "Insufficient privileges."), "/v2/apps/lab/demo/bwa/3/actions");
  // Drops the failed lookup above, which would otherwise come first in the comparison below.
  fake.clearJournal();
  expectReported(zv({"apps", "copy", "lab/demo/bwa/3", "--project", "lab/other"}), "Failed to copy file `lab/demo/bwa/3`.",
                 "Insufficient privileges.", kUse);
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET /v2/apps/lab/demo/bwa/3", "POST /v2/apps/lab/demo/bwa/3/actions/copy"}));
}

}  // namespace
}  // namespace zv::cmd::blackbox
