// zv-fake-platform started as a person starts it, with its seed data, and
// the built zv pointed at it: the listing of every resource answers what the
// seed holds, across pages; a seed file and an uploaded one download.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "harness/harness.h"

extern char** environ;

namespace zv::fakes {
namespace {

using nlohmann::json;

// The fake's own process; stopped as by Ctrl-C's sibling SIGTERM.
class FakeProcess {
 public:
  explicit FakeProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> argv{ZV_FAKE_PLATFORM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    if (posix_spawn(&pid_, ZV_FAKE_PLATFORM, &actions, nullptr, cargs.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~FakeProcess() {
    if (pid_ > 0) stop();
    if (out_ >= 0) ::close(out_);
  }

  // The port of the first line printed, 0 when none came within 20 seconds.
  int port() {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    const size_t end = text.find('\n');
    return end == std::string::npos ? 0 : std::atoi(text.substr(0, end).c_str());
  }

  // The exit status after SIGTERM; -1 when it did not exit by itself.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

json seed(const std::string& resource) {
  std::ifstream in(std::string(ZV_FAKE_SEED_DIR) + "/" + resource + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str())["collections"];
}

json withId(const json& records, const std::string& id) {
  for (const json& r : records) {
    if (r.value("id", "") == id) return r;
  }
  return json();
}

// The lines zv printed in JSON form, one record a line.
std::vector<json> printedRecords(const std::string& out) {
  std::vector<json> printed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) printed.push_back(json::parse(line, nullptr, false));
  return printed;
}

// Every listing of zv, in JSON form, against the fake started by hand: each
// printed line is the seed record in its place, key by key.
TEST(ByHandTest, ZvListsTheSeedOfTheFakeStartedByHand) {
  // Two items a page, so that each listing below crosses pages.
  FakeProcess process({"--page-size", "2"});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";

  zv::testing::Sandbox sandbox(ZV_BINARY);
  sandbox.setEnv("ZV_API_ENDPOINT", "http://127.0.0.1:" + std::to_string(port) + "/v2/");
  sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));

  const std::string project = "rfranklin/genomics";
  const json projects = seed("projects")["projects"];
  // A project's listing of files is its top level: the entries right in its root folder.
  const std::string root = withId(projects, project).value("root_folder", "");
  ASSERT_FALSE(root.empty());
  json topLevel = json::array();
  const json files = seed("files")["files"];
  for (const json& f : files) {
    if (f.value("project", "") == project && f.value("parent", "") == root) topLevel.push_back(f);
  }

  struct Case {
    std::vector<std::string> args;
    json records;     // the seed's, in the order listed
    std::string key;  // the key that names a record, printed in every form
  };
  const std::vector<Case> cases = {
      {{"projects", "list"}, projects, "id"},
      {{"members", "list", "--project", project}, seed("members")["projects/" + project + "/members"], "username"},
      {{"apps", "list"}, seed("apps")["apps"], "id"},
      {{"files", "list", "--project", project}, topLevel, "id"},
      {{"tasks", "list"}, seed("tasks")["tasks"], "id"},
      {{"billing", "list"}, seed("billing")["billing/groups"], "id"},
      {{"volumes", "list"}, seed("volumes")["storage/volumes"], "id"},
      {{"imports", "list"}, seed("jobs")["storage/imports"], "id"},
      {{"exports", "list"}, seed("jobs")["storage/exports"], "id"},
      {{"automations", "runs", "list"}, seed("automation_runs")["automation/runs"], "id"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.args[0]);
    // More than a page: the listing follows the fake's Link header.
    ASSERT_GT(c.records.size(), 2u);
    c.args.insert(c.args.end(), {"--output", "json"});
    const auto r = sandbox.run(c.args);
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.err, "");
    const std::vector<json> printed = printedRecords(r.out);
    ASSERT_EQ(printed.size(), c.records.size()) << r.out;
    for (std::size_t i = 0; i < printed.size(); ++i) {
      ASSERT_TRUE(printed[i].is_object()) << r.out;
      EXPECT_EQ(printed[i].value(c.key, json()), c.records[i][c.key]) << r.out;
      for (const auto& [key, value] : printed[i].items()) EXPECT_EQ(value, c.records[i][key]) << key;
    }
  }
  EXPECT_EQ(process.stop(), 0);
}

// A seed file downloads as bytes of its size, and a file uploaded to the
// fake is listed and downloads as it was sent: what the README has one try.
TEST(ByHandTest, ZvDownloadsASeedFileAndOneItUploaded) {
  FakeProcess process({});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + "/v2/";
  zv::testing::Sandbox sandbox(ZV_BINARY);
  sandbox.setEnv("ZV_API_ENDPOINT", endpoint);
  sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  // Uploads take their credentials from a profile only.
  sandbox.writeFile(".tarnvale/credentials",
                    "[default]\napi_endpoint = " + endpoint + "\nauth_token = " + std::string(kDefaultToken) + "\n");
  const std::string project = "rfranklin/genomics";

  json seeded;
  const json files = seed("files")["files"];
  for (const json& f : files) {
    if (f.value("name", "") == "samples.csv") seeded = f;
  }
  ASSERT_TRUE(seeded.is_object());
  auto r = sandbox.run({"download", "--file", seeded["id"], "--destination", sandbox.path("seed") + "/", "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_TRUE(sandbox.readFile("seed/samples.csv") == FakePlatform::patternBytes(0, seeded["size"].get<std::int64_t>()));

  const std::string sent = "uploaded by hand\n";
  sandbox.writeFile("in/hello.txt", sent);
  // The upload shows its progress on a terminal.
  r = sandbox.runInTerminal({"upload", "start", "--destination", project, "--name", "by-hand",
                             sandbox.path("in/hello.txt")});
  ASSERT_TRUE(r.exited(0)) << r.describe();

  r = sandbox.run({"files", "list", "--project", project, "--output", "json"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  std::string id;
  for (const json& f : printedRecords(r.out)) {
    if (f.is_object() && f.value("name", "") == "hello.txt") id = f.value("id", "");
  }
  ASSERT_FALSE(id.empty()) << r.out;
  r = sandbox.run({"download", "--file", id, "--destination", sandbox.path("back") + "/", "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(sandbox.readFile("back/hello.txt"), sent);
  EXPECT_EQ(process.stop(), 0);
}

}  // namespace
}  // namespace zv::fakes
