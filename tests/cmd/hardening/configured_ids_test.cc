// Every command that takes an id as its positional argument, called without
// one while the environment configures that id (ZV_ARGS.<KEY>): the command
// either acts on the configured id, where it takes one in place of the
// argument, or ends exactly as without the configured id (the missing
// argument and the use line, status 1) and sends nothing. A configured id
// never reaches a command that takes its id from the command line alone.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/platform_case.h"

namespace zv::cmd::blackbox {
namespace {

constexpr const char* kUUID = "0a1b2c3d-0000-4000-8000-00000000abcd";

struct ConfiguredID {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // The placeholder reported missing; empty when the configured id is used.
  std::string missing;
  // The request that acts on the configured id, when it is used.
  std::string request = {};
};

std::vector<std::string> targets(const FakePlatform& fake) {
  std::vector<std::string> out;
  for (const auto& e : fake.journal()) out.push_back(e.method + " " + e.target);
  return out;
}

TEST(ConfiguredIDTest, OnlyCommandsThatTakeAConfiguredIDUseIt) {
  const std::map<std::string, std::string> project = {{"ZV_ARGS.PROJECT", "rfranklin/genomics"}};
  const std::map<std::string, std::string> file = {{"ZV_ARGS.FILE", "f1"}};
  const std::map<std::string, std::string> app = {{"ZV_ARGS.APP", "rfranklin/genomics/aligner/1"}};
  const std::map<std::string, std::string> task = {{"ZV_ARGS.TASK", "t1"}};
  const std::map<std::string, std::string> volume = {{"ZV_ARGS.VOLUME", "rfranklin/genomics-raw"}};
  const std::map<std::string, std::string> automation = {{"ZV_ARGS.AUTOMATION", kUUID}};
  const std::map<std::string, std::string> packages = {{"ZV_ARGS.PACKAGES", kUUID}};
  const std::map<std::string, std::string> run = {{"ZV_ARGS.AUTOMATION_RUN", kUUID}};
  const std::string automationPath = std::string("/v2/automation/automations/") + kUUID;
  const std::string packagePath = std::string("/v2/automation/packages/") + kUUID;
  const std::string runPath = std::string("/v2/automation/runs/") + kUUID;
  const std::vector<ConfiguredID> cases = {
      // The id is the first positional argument, else the configured one.
      {{"projects", "get"}, project, "", "GET /v2/projects/rfranklin/genomics"},
      {{"projects", "update", "--name", "G"}, project, "", "GET /v2/projects/rfranklin/genomics"},
      {{"automations", "get"}, automation, "", "GET " + automationPath},
      {{"automations", "archive"}, automation, "", "POST " + automationPath + "/actions/archive"},
      {{"automations", "restore"}, automation, "", "POST " + automationPath + "/actions/restore"},
      {{"automations", "packages", "get"},
       {{"ZV_ARGS.PACKAGE", kUUID}, {"ZV_ARGS.AUTOMATION_PACKAGE", "x"}},
       "",
       "GET " + packagePath},
      {{"automations", "packages", "archive"}, packages, "", "GET " + packagePath},
      {{"automations", "packages", "restore"}, packages, "", "GET " + packagePath},
      {{"automations", "packages", "schema"}, packages, "", "GET " + packagePath},
      {{"automations", "runs", "get"}, run, "", "GET " + runPath},
      {{"automations", "state"}, run, "", "GET " + runPath},
      {{"automations", "stop"}, run, "", "GET " + runPath},
      {{"automations", "log"}, run, "", "GET " + runPath},
      // The usage check counts a configured key of another name than the id's.
      {{"automations", "packages", "get"}, {{"ZV_ARGS.PACKAGE", kUUID}}, "automation_package_id"},
      {{"automations", "packages", "get"}, {{"ZV_ARGS.AUTOMATION_PACKAGE", kUUID}}, "automation_package_id"},
      {{"automations", "runs", "get"}, {{"ZV_ARGS.AUTOMATION-RUN", kUUID}}, "automation_run_id"},
      // The id comes from the command line alone.
      {{"projects", "delete"}, project, "project_id"},
      {{"files", "get"}, file, "file_id"},
      {{"files", "delete"}, file, "file_id"},
      {{"files", "url"}, file, "file_id"},
      {{"files", "update", "--name", "b.txt"}, file, "file_id"},
      {{"files", "copy", "--project", "rfranklin/open"}, file, "file_id"},
      {{"files", "metadata", "get"}, file, "file_id"},
      {{"files", "metadata", "edit", "--metadata", "k=v"}, file, "file_id"},
      {{"files", "metadata", "put", "--metadata", "k=v"}, file, "file_id"},
      {{"apps", "get"}, app, "app_id"},
      {{"apps", "copy", "--project", "rfranklin/open"}, app, "app_id"},
      {{"apps", "import"}, app, "app_id"},
      {{"tasks", "get"}, task, "task_id"},
      {{"tasks", "update", "--name", "T"}, task, "task_id"},
      {{"tasks", "run"}, task, "task_id"},
      {{"tasks", "abort"}, task, "task_id"},
      {{"tasks", "delete"}, task, "task_id"},
      {{"billing", "get"}, {{"ZV_ARGS.GROUP", "g1"}}, "group_id"},
      {{"volumes", "get"}, volume, "volume_id"},
      {{"volumes", "delete"}, volume, "volume_id"},
      {{"volumes", "deactivate"}, volume, "volume_id"},
      {{"volumes", "reactivate"}, volume, "volume_id"},
      {{"volumes", "update", "--url", "https://s3", "--credentials", "k=v"}, volume, "volume_id"},
      {{"volumes", "contents", "get", "--object", "a.txt"}, volume, "volume_id"},
      {{"volumes", "contents", "list"}, volume, "volume_id"},
      {{"imports", "get"}, {{"ZV_ARGS.IMPORT", "i1"}}, "import_id"},
      {{"exports", "get"}, {{"ZV_ARGS.EXPORT", "e1"}}, "export_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
    FakePlatform fake;
    fake.start();
    PlatformCase configured{.name = "configured", .args = c.args, .env = c.env};
    RunResult r = runAgainst(fake, configured);
    if (c.missing.empty()) {
      const auto sent = targets(fake);
      EXPECT_NE(std::find(sent.begin(), sent.end(), c.request), sent.end()) << ::testing::PrintToString(sent);
      continue;
    }
    EXPECT_TRUE(r.exited(1)) << r.describe();
    EXPECT_TRUE(r.err.starts_with("zv: <ERROR> Missing argument: `" + c.missing + "`. ")) << r.err;
    EXPECT_TRUE(fake.journal().empty()) << ::testing::PrintToString(targets(fake));
    // Exactly as without the configured id.
    RunResult bare = runAgainst(fake, PlatformCase{.name = "bare", .args = c.args});
    EXPECT_EQ(r.exitCode, bare.exitCode);
    EXPECT_EQ(r.out, bare.out);
    EXPECT_EQ(r.err, bare.err);
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
