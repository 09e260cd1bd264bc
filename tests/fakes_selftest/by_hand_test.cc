// zv-fake-platform started as a person starts it, with its seed data, and
// the built zv pointed at it: the listings of the projects, of a project's
// members and of the apps answer what the seed holds, across pages.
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

// zv's text and JSON forms for the seed's records, as its listings print them.
std::string quoted(const json& record, const std::vector<std::string>& keys) {
  std::string line;
  for (const auto& key : keys) line += (line.empty() ? "'" : "\t'") + record.value(key, "") + "'";
  return line + "\n";
}

TEST(ByHandTest, ZvListsTheSeedOfTheFakeStartedByHand) {
  // Two items a page, so that each listing below crosses pages.
  FakeProcess process({"--page-size", "2"});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";

  zv::testing::Sandbox sandbox(ZV_BINARY);
  sandbox.setEnv("ZV_API_ENDPOINT", "http://127.0.0.1:" + std::to_string(port) + "/v2/");
  sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));

  const json projects = seed("projects")["projects"];
  const std::string project = "rfranklin/genomics";
  const json members = seed("members")["projects/" + project + "/members"];
  const json apps = seed("apps")["apps"];
  ASSERT_GT(projects.size(), 2u);
  ASSERT_GT(members.size(), 2u);
  ASSERT_GT(apps.size(), 2u);

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  std::vector<Case> cases(3);
  cases[0].args = {"projects", "list"};
  for (const json& p : projects) cases[0].out += quoted(p, {"id", "name"});
  // Members in JSON: the text form's permission names come in no fixed order.
  cases[1].args = {"members", "list", "--project", project, "--output", "json"};
  for (const json& m : members) {
    cases[1].out += "{\"username\":" + m["username"].dump() + ",\"permissions\":" + m["permissions"].dump() + "}\n";
  }
  cases[2].args = {"apps", "list"};
  for (const json& a : apps) cases[2].out += quoted(a, {"id", "name", "project"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = sandbox.run(c.args);
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(process.stop(), 0);
}

}  // namespace
}  // namespace zv::fakes
