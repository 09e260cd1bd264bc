// The `apps` group: its help, the long help of import, a word that names no
// command, and the timing line each command logs under its path.
#include <string>

#include <gtest/gtest.h>

#include "cmd/apps/apps_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the built zv for the `apps` group and compares its help, error and log text. One test asks
// for the group's help, then for the long help of import, then for an unknown word, which alone
// must fail; the journal is not cleared in between, so its closing check covers all three runs.
// The other runs the four commands in one sandbox and then searches the log they have written
// together.
TEST_F(AppsTest, TheGroupShowsItsHelpAndRejectsUnknownWords) {
  RunResult r = zv({"apps"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_TRUE(r.out.starts_with(
      "Manage apps on the Platform. Supported operations include listing apps in a given project, and in public apps. "
      "You can also copy apps between projects.\n\nUsage:\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out,
                       "Available Commands:\n"
                       "  copy        Copy the specified app to the specified project.\n"
                       "  get         Get details for the specified app.\n"
                       "  import      Import an app using raw CWL from a file.\n"
                       "  list        Get a list of apps available to you.\n"))
      << r.out;

  r = zv({"apps", "import", "--help"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_TRUE(r.out.starts_with(
      "Import an app using raw CWL from a JSON or YAML file. The app_id is formatted as follows: "
      "{project_owner}/{project}/{app_short_name}/{revision_number}. You can assign the {app_short_name} for your app "
      "when you upload it. It can be any string of alphanumeric characters without spaces.\n\n"
      "The app's given name (a full human-readable string) is contained in the CWL that you provide.\n\n"
      "If no input file is provided, the command expects input from stdin.\n\n"
      "For a template of this description, try making the call to get raw CWL for an app about an app already in one "
      "of your projects.\n\n\nUsage:\n  zv apps import <app_id> [--file <file_value>] [flags]\n"))
      << r.out;

  r = zv({"apps", "show"});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_TRUE(contains(r.err, "Invalid command call.")) << r.err;
  EXPECT_TRUE(fake.journal().empty());
}

TEST_F(AppsTest, EachCommandLogsItsDurationUnderItsPath) {
  // Must come before the runs, since each one takes its environment from the sandbox when it
  // starts.
  sandbox.setEnv("ZV_LOG_LEVEL", "TRACE");
  ASSERT_TRUE(zv({"apps", "list"}).exited(0));
  ASSERT_TRUE(zv({"apps", "get", "lab/demo/bwa/3"}).exited(0));
  ASSERT_TRUE(zv({"apps", "copy", "lab/demo/bwa/3", "--project", "lab/other"}).exited(0));
  // An empty object on standard input is description enough for the import to succeed here.
  ASSERT_TRUE(zv({"apps", "import", "lab/demo/new/1"}, "{}").exited(0));
  // Read once after the last run, so the lines of the earlier runs must still be there.
  const std::string log = logText();
  for (const char* path : {"apps list", "apps get", "apps copy", "apps import"}) {
    // The quotes tie the match to the whole path. The duration itself is not compared, as it
    // differs from run to run.
    EXPECT_TRUE(contains(log, std::string("'") + path + "' took ")) << path;
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
