// zv against a server that misbehaves: it never answers, stops half-way,
// leads a listing round in circles, nests or grows its answers without
// bound, sends a later page that does not decode, or sends C1 control
// characters. Each ends with its own message and status, never a hang, a
// crash or a partial result reported as success.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/blackbox/blackbox.h"
#include "fakes/fake_platform.h"
#include "fakes/hostile_server.h"

namespace zv::cmd::blackbox {
namespace {

using fakes::HostileAnswer;
using fakes::HostileServer;
using fakes::kDefaultToken;

const std::string kUser = R"({"username":"rfranklin","email":"rosalind.franklin@example.com"})";

std::string projectsPage(const std::string& name) {
  return R"({"items":[{"id":"rfranklin/)" + name + R"(","name":")" + name + R"("}]})";
}

// The standard-error logger's date and time, which change from run to run.
std::string withoutTimestamps(const std::string& text) {
  static const std::regex stamp(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  return std::regex_replace(text, stamp, "$1<time> ");
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct HostileCase {
  std::string name;
  std::vector<std::string> args;
  // Answers a request; `server` gives the links that point back at it.
  std::function<HostileAnswer(const HostileServer& server, const std::string& target)> answer;
  int status;
  std::string out;
  // Standard error with <api> for the endpoint's host and port and <time>
  // for the logger's date and time; for a failure the command reports, the
  // line before the tree's "Error: " and usage.
  std::string err;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(HostileServerTest, EveryMisbehaviourEndsWithItsMessageAndStatus) {
  const std::string userURL = "http://<api>/v2/user";
  const std::string stalled = "Get \"" + userURL + "\": no data from <api> for 300 ms";
  const std::string tooLarge = "Get \"" + userURL + "\": answer from <api> is larger than 64 MiB";
  const std::string listFailed = "zv: <ERROR> Failed to list projects. ";
  const std::vector<HostileCase> cases = {
      {"never answering", {"whoami"}, [](const HostileServer&, const std::string&) { return HostileAnswer::silent(); },
       1, "",
       "<time> [ERROR] " + stalled + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " + stalled +
           "\n"},
      {"stalling mid-body", {"whoami"},
       [](const HostileServer&, const std::string&) {
         HostileAnswer a = HostileAnswer::http(200, kUser);
         a.sendOnly = a.bytes.size() - 10;
         return a;
       },
       1, "",
       "<time> [ERROR] " + stalled + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " + stalled +
           "\n"},
      {"next link to the same page", {"projects", "list"},
       [](const HostileServer& s, const std::string& target) {
         if (target == "/v2/user") return HostileAnswer::http(200, kUser);
         return HostileAnswer::http(200, projectsPage("a"), "Link: <" + s.baseUrl() + target + ">;rel=\"next\"\r\n");
       },
       1, "", listFailed + "the next page link leads to a page already read\n"},
      {"next link to an earlier page", {"projects", "list"},
       [](const HostileServer& s, const std::string& target) {
         if (target == "/v2/user") return HostileAnswer::http(200, kUser);
         if (target.find("page=2") != std::string::npos) {
           return HostileAnswer::http(200, projectsPage("b"), "Link: <" + s.endpoint() + "projects?page=3>;rel=\"next\"\r\n");
         }
         if (target.find("page=3") != std::string::npos) {
           return HostileAnswer::http(200, projectsPage("c"), "Link: <" + s.endpoint() + "projects?page=2>;rel=\"next\"\r\n");
         }
         return HostileAnswer::http(200, projectsPage("a"), "Link: <" + s.endpoint() + "projects?page=2>;rel=\"next\"\r\n");
       },
       1, "", listFailed + "the next page link leads to a page already read\n"},
      {"undecodable later page", {"projects", "list"},
       [](const HostileServer& s, const std::string& target) {
         if (target == "/v2/user") return HostileAnswer::http(200, kUser);
         if (target.find("page=2") != std::string::npos) return HostileAnswer::http(200, "<html>busy</html>");
         return HostileAnswer::http(200, projectsPage("a"), "Link: <" + s.endpoint() + "projects?page=2>;rel=\"next\"\r\n");
       },
       1, "", listFailed + "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
                       "invalid literal; last read: '<'\n"},
      {"later page of the wrong shape", {"projects", "list"},
       [](const HostileServer& s, const std::string& target) {
         if (target == "/v2/user") return HostileAnswer::http(200, kUser);
         if (target.find("page=2") != std::string::npos) return HostileAnswer::http(200, R"({"items":{"id":"x"}})");
         return HostileAnswer::http(200, projectsPage("a"), "Link: <" + s.endpoint() + "projects?page=2>;rel=\"next\"\r\n");
       },
       1, "", listFailed + "json: cannot unmarshal object into field items of type list\n"},
      // A single record keeps its tolerant decoding: what does not decode is left empty.
      {"nested 30,000 deep", {"whoami"},
       [](const HostileServer&, const std::string&) {
         return HostileAnswer::http(200, R"({"username":"rfranklin","extra":)" + repeated("[", 30000) +
                                             repeated("]", 30000) + "}");
       },
       0, "Username: \nEmail:    \n", ""},
      {"page nested 30,000 deep", {"projects", "list"},
       [](const HostileServer&, const std::string& target) {
         if (target == "/v2/user") return HostileAnswer::http(200, kUser);
         return HostileAnswer::http(200, R"({"items":[{"id":"a/b","settings":)" + repeated(R"({"a":)", 30000) + "1" +
                                             repeated("}", 30000) + "}]}");
       },
       1, "", listFailed + "parse error: nesting deeper than 512 levels\n"},
      {"declared larger than the cap", {"whoami"},
       [](const HostileServer&, const std::string&) {
         HostileAnswer a;
         a.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 67108865\r\n\r\n{";
         a.stall = true;
         return a;
       },
       1, "",
       "<time> [ERROR] " + tooLarge + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " +
           tooLarge + "\n"},
      {"streamed past the cap", {"whoami"},
       [](const HostileServer&, const std::string&) { return HostileAnswer::endlessChunks((std::size_t(64) << 20) + 1); },
       1, "",
       "<time> [ERROR] " + tooLarge + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " +
           tooLarge + "\n"},
      {"C1 control characters", {"whoami"},
       [](const HostileServer&, const std::string&) {
         return HostileAnswer::http(200, R"({"username":"r\u009b31mfrank\u0085lin","email":"r\u009f@example.com"})");
       },
       0, "Username: r31mfranklin\nEmail:    r@example.com\n", ""},
      {"C1 characters written as UTF-8 bytes", {"whoami"},
       [](const HostileServer&, const std::string&) {
         return HostileAnswer::http(200, "{\"username\":\"\xC2\x9B" "2Jr\xC3\xA9nee\",\"email\":\"\xE2\x82\xAC@example.com\"}");
       },
       0, "Username: 2Jr\xC3\xA9nee\nEmail:    \xE2\x82\xAC@example.com\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer* self = nullptr;
    HostileServer server([&](const std::string&, const std::string& target) { return c.answer(*self, target); });
    self = &server;
    Sandbox sandbox(ZV_BINARY);
    sandbox.setEnv("ZV_API_ENDPOINT", server.endpoint());
    sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    sandbox.setEnv("ZV_HTTP_STALL_TIMEOUT_MS", "300");
    RunResult r = runZv(sandbox, c.args);
    EXPECT_TRUE(r.exited(c.status)) << r.describe();
    const std::string err = withoutTimestamps(r.err);
    const std::string want = replaced(c.err, "<api>", server.hostPort());
    if (c.err.starts_with(listFailed)) {
      EXPECT_EQ(r.out, "\n");
      EXPECT_EQ(err.substr(0, err.find('\n') + 1), want);
      EXPECT_TRUE(contains(err, "\nError: \n")) << err;
    } else {
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(err, want);
    }
  }
}

// A signal ends a request that waits for an answer at once, without waiting
// for the stall limit (left at its 60 s here).
TEST(HostileServerTest, SignalEndsAWaitingRequest) {
  HostileServer server([](const std::string&, const std::string&) { return HostileAnswer::silent(); });
  Sandbox sandbox(ZV_BINARY);
  std::vector<std::string> env = {"HOME=" + sandbox.home(), "PATH=/usr/bin:/bin", "ZV_API_ENDPOINT=" + server.endpoint(),
                                  "ZV_AUTH_TOKEN=" + std::string(kDefaultToken)};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = ZV_BINARY, command = "whoami";
  char* argv[] = {binary.data(), command.data(), nullptr};
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  // A guard against a hang only: the request arrives at once.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.targets().empty() && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(server.targets().empty());
  ::kill(pid, SIGINT);
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "zv went on after SIGINT";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

}  // namespace
}  // namespace zv::cmd::blackbox
