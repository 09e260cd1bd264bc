// What zv does with the files it writes: a result that cannot be written is
// a failure, the program folder is made only in a home that exists, and a
// link in the place of the log or the credentials is not followed.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/whoami/whoami_fixture.h"

namespace zv::cmd::blackbox {
namespace {

namespace fs = std::filesystem;

// zv started by the shell with standard output on /dev/full.
class OutputTest : public WhoamiTest {
 protected:
  // The fixture's own run starts zv directly, so this one passes the fake's address and the token
  // to the shell's environment, which zv inherits.
  RunResult runToFullDisk(const std::vector<std::string>& args) {
    Sandbox shell("/bin/sh");
    shell.setEnv("ZV_API_ENDPOINT", fake.endpoint());
    shell.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    shell.setEnv("ZV_LOG_FILE_DISABLE", "1");
    // The shell takes the binary as `$0` and the command's words as `$@`, which keeps each word
    // whole. Because exec replaces the shell, the status seen is zv's own. Each write to /dev/full
    // fails with "no space left", while standard error stays captured for the message.
    std::vector<std::string> full = {"-c", "exec \"$0\" \"$@\" >/dev/full", ZV_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    return runZv(shell, full);
  }
};

// The commands cover text, JSON and table output, lists and single records, and version. The
// collections give the platform commands something to print, so that the write is what fails, not
// the lookup.
TEST_F(OutputTest, ResultThatCannotBeWrittenIsAFailure) {
  fake.addCollection("projects", {{{"id", "rfranklin/genomics"}, {"name", "Genomics"}}});
  fake.addCollection("files", {{{"id", "f1"}, {"name", "a.fastq"}, {"type", "file"}, {"project", "rfranklin/genomics"}}});
  fake.addCollection("tasks", {{{"id", "t1"}, {"name", "Align"}, {"status", "COMPLETED"}}});
  fake.addCollection("billing/groups", {{{"id", "g1"}, {"name", "Lab"}}});
  fake.addCollection("storage/volumes", {{{"id", "rfranklin/v1"}, {"name", "v1"}, {"active", true}}});
  fake.addCollection("storage/imports", {{{"id", "i1"}, {"state", "COMPLETED"}}});
  fake.addCollection("storage/exports", {{{"id", "e1"}, {"state", "COMPLETED"}}});
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"projects", "list"},
           {"projects", "list", "--output", "json"},
           {"whoami"},
           {"version"},
           {"files", "get", "f1"},
           {"files", "list", "--project", "rfranklin/genomics", "--output", "json"},
           {"tasks", "list"},
           {"billing", "list", "--output", "table"},
           {"volumes", "get", "rfranklin/v1"},
           {"imports", "list"},
           {"exports", "get", "e1", "--output", "json"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = runToFullDisk(args);
    EXPECT_TRUE(r.exited(1)) << r.describe();
    // Comparing the whole stream shows that the error is reported once and that nothing else is
    // added.
    EXPECT_EQ(r.err, "zv: <ERROR> write error: No space left on device\n");
  }
}

TEST_F(WhoamiTest, HomeThatDoesNotExistGetsNoProgramFolder) {
  // Two levels are absent, so the last check on `gone` catches a folder made at either level.
  const std::string missing = sandbox.path("gone/x");
  sandbox.setEnv("HOME", missing);
  // Commands that do not need the folder still succeed without a home; only configure, which has
  // to store something, fails below.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"whoami"}, {"version"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = run(args);
    EXPECT_TRUE(r.exited(0)) << r.describe();
  }
  const std::string answers = "\n" + std::string(kDefaultToken) + "\n\n";
  RunResult configure = run({"configure"}, answers);
  EXPECT_TRUE(configure.exited(1)) << configure.describe();
  EXPECT_EQ(configure.err, "zv: <ERROR> Unable to save new credentials. " + missing + "/.tarnvale\n");
  EXPECT_FALSE(sandbox.exists("gone"));
}


// Whoami runs first, while both links are in place: it may read the credentials through the link
// but must leave the log's target alone. Configure comes second because it replaces the
// credentials link.
TEST_F(WhoamiTest, LinksAtTheLogAndTheCredentialsAreNotFollowed) {
  sandbox.writeFile("victim-log", "not a log\n", 0644);
  // The targets are world-readable on purpose. Credentials are stored with mode 0600, so a
  // permission change made through a link would show up as well as a change of content.
  sandbox.writeFile("victim-credentials", "[default]\nauth_token = " + std::string(kDefaultToken) + "\n", 0644);
  fs::create_directories(sandbox.path(".tarnvale/zv/logs"));
  fs::create_symlink(sandbox.path("victim-log"), sandbox.path(kLogFile));
  fs::create_symlink(sandbox.path("victim-credentials"), sandbox.path(kCredentials));
  // The trace level makes zv log as much as it can, which gives it every occasion to write through
  // the link.
  sandbox.setEnv("ZV_LOG_LEVEL", "trace");

  RunResult whoami = run({"whoami"});
  EXPECT_TRUE(whoami.exited(0)) << whoami.describe();
  // This token differs from the one in the victim file, so the checks below can tell which of the
  // two files received it.
  const std::string answers = "\nffffffffffffffffffffffffffffffff\n\n";
  RunResult configure = run({"configure"}, answers);
  EXPECT_TRUE(configure.exited(0)) << configure.describe();

  EXPECT_EQ(sandbox.readFile("victim-log"), "not a log\n");
  EXPECT_EQ(sandbox.fileMode("victim-log"), 0644u);
  EXPECT_EQ(sandbox.readFile("victim-credentials"), "[default]\nauth_token = " + std::string(kDefaultToken) + "\n");
  EXPECT_EQ(sandbox.fileMode("victim-credentials"), 0644u);
  // The credentials are written anew in the link's place, privately.
  EXPECT_FALSE(fs::is_symlink(sandbox.path(kCredentials)));
  EXPECT_EQ(sandbox.fileMode(kCredentials), 0600u);
  EXPECT_NE(sandbox.readFile(kCredentials).find("ffffffffffffffffffffffffffffffff"), std::string::npos);
}

}  // namespace
}  // namespace zv::cmd::blackbox
