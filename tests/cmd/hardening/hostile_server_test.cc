// zv against a server that misbehaves: it never answers, stops half-way,
// sends a byte now and then,
// leads a listing round in circles, nests or grows its answers without
// bound, sends a later page that does not decode, or sends C1 control
// characters. Each ends with its own message and status, never a hang, a
// crash or a partial result reported as success.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"
#include "fakes/fake_platform.h"
#include "fakes/raw_server.h"
#include "lib/json/jsondoc.h"

namespace zv::cmd::blackbox {
namespace {

using fakes::Answer;
using fakes::Exchange;
using fakes::kDefaultToken;

// The fake's raw listener, with the targets it was asked for.
class HostileServer {
 public:
  using Handler = std::function<void(const HostileServer&, Exchange&)>;

  explicit HostileServer(Handler handler) {
    server_.start([this, handler = std::move(handler)](Exchange& ex) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        targets_.push_back(ex.request().target);
      }
      handler(*this, ex);
    });
  }

  std::string hostPort() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::string baseUrl() const { return server_.baseUrl(); }
  std::string endpoint() const { return server_.baseUrl() + "/v2/"; }
  std::vector<std::string> targets() const {
    std::lock_guard<std::mutex> lock(mu_);
    return targets_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> targets_;
  // Last, so that it stops before what its handler uses goes.
  fakes::RawServer server_;
};

Answer json(const std::string& body, const std::string& link = {}) {
  Answer a = Answer::verbatim(200, body);
  if (!link.empty()) a.headers.push_back({"Link", "<" + link + ">;rel=\"next\""});
  return a;
}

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
  std::function<void(const HostileServer& server, Exchange& ex)> answer;
  int status;
  std::string out;
  // Standard error with <api> for the endpoint's host and port and <time>
  // for the logger's date and time; for a failure the command reports, the
  // line before the tree's "Error: " and usage.
  std::string err;
  // The stall window in milliseconds where the case needs its own.
  std::string stallWindow = {};
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The user for /v2/user, else the page the target asks for.
void pages(Exchange& ex, const std::function<Answer(const std::string& target)>& page) {
  const std::string& target = ex.request().target;
  ex.reply(target == "/v2/user" ? json(kUser) : page(target));
}

bool asks(const std::string& target, const char* part) { return target.find(part) != std::string::npos; }

TEST(HostileServerTest, EveryMisbehaviourEndsWithItsMessageAndStatus) {
  const std::string userURL = "http://<api>/v2/user";
  const std::string stalled = "Get \"" + userURL + "\": stalled: under 1 byte a second from <api> for 300 ms";
  const std::string trickled = "Get \"" + userURL + "\": stalled: under 1 byte a second from <api> for 2500 ms";
  const std::string tooLarge =
      "Get \"" + userURL + "\": answer from <api> is larger than 64 MiB: response body too large";
  const std::string listFailed = "zv: <ERROR> Failed to list projects. ";
  const std::string deepPage =
      R"({"items":[{"id":"a/b","settings":)" + repeated(R"({"a":)", 30000) + "1" + repeated("}", 30000) + "}]}";
  const std::size_t cap = std::size_t(64) << 20;
  const std::vector<HostileCase> cases = {
      {"never answering", {"whoami"}, [](const HostileServer&, Exchange& ex) { ex.hold(); }, 1, "",
       "<time> [ERROR] " + stalled + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " + stalled +
           "\n"},
      {"stalling mid-body", {"whoami"}, [](const HostileServer&, Exchange& ex) { ex.stall(json(kUser)); }, 1, "",
       "<time> [ERROR] " + stalled + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " + stalled +
           "\n"},
      // Never silent as long as the window, yet under a byte a second.
      {"trickling a byte every 1.5 s", {"whoami"},
       [](const HostileServer&, Exchange& ex) { ex.trickle(json(kUser), std::chrono::milliseconds(1500)); }, 1, "",
       "<time> [ERROR] " + trickled + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " +
           trickled + "\n",
       "2500"},
      {"next link to the same page", {"projects", "list"},
       [](const HostileServer& s, Exchange& ex) {
         pages(ex, [&](const std::string& target) { return json(projectsPage("a"), s.baseUrl() + target); });
       },
       1, "", listFailed + "the next page link leads to a page already read\n"},
      {"next link to an earlier page", {"projects", "list"},
       [](const HostileServer& s, Exchange& ex) {
         pages(ex, [&](const std::string& target) {
           if (asks(target, "page=2")) return json(projectsPage("b"), s.endpoint() + "projects?page=3");
           if (asks(target, "page=3")) return json(projectsPage("c"), s.endpoint() + "projects?page=2");
           return json(projectsPage("a"), s.endpoint() + "projects?page=2");
         });
       },
       1, "", listFailed + "the next page link leads to a page already read\n"},
      {"undecodable later page", {"projects", "list"},
       [](const HostileServer& s, Exchange& ex) {
         pages(ex, [&](const std::string& target) {
           if (asks(target, "page=2")) return json("<html>busy</html>");
           return json(projectsPage("a"), s.endpoint() + "projects?page=2");
         });
       },
       1, "", listFailed + zv::json::whyRefused("<html>busy</html>") + "\n"},
      {"later page of the wrong shape", {"projects", "list"},
       [](const HostileServer& s, Exchange& ex) {
         pages(ex, [&](const std::string& target) {
           if (asks(target, "page=2")) return json(R"({"items":{"id":"x"}})");
           return json(projectsPage("a"), s.endpoint() + "projects?page=2");
         });
       },
       1, "", listFailed + "json: cannot unmarshal object into field items of type list\n"},
      // A single record keeps its tolerant decoding: what does not decode is left empty.
      {"nested 30,000 deep", {"whoami"},
       [](const HostileServer&, Exchange& ex) {
         ex.reply(json(R"({"username":"rfranklin","extra":)" + repeated("[", 30000) + repeated("]", 30000) + "}"));
       },
       0, "Username: \nEmail:    \n", ""},
      {"page nested 30,000 deep", {"projects", "list"},
       [deepPage](const HostileServer&, Exchange& ex) {
         pages(ex, [&](const std::string&) { return json(deepPage); });
       },
       1, "", listFailed + zv::json::whyRefused(deepPage) + "\n"},
      {"declared larger than the cap", {"whoami"},
       [cap](const HostileServer&, Exchange& ex) {
         if (ex.sendRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cap + 1) +
                        "\r\n\r\n{")) {
           ex.hold();
         }
       },
       1, "",
       "<time> [ERROR] " + tooLarge + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " +
           tooLarge + "\n"},
      {"streamed past the cap", {"whoami"},
       [cap](const HostileServer&, Exchange& ex) {
         const std::string piece(1 << 20, 'a');
         const std::string chunk = fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
         bool open = ex.sendRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
         for (std::size_t sent = 0; open && sent <= cap; sent += piece.size()) open = ex.sendRaw(chunk);
         if (open) ex.sendRaw("0\r\n\r\n");
       },
       1, "",
       "<time> [ERROR] " + tooLarge + " [" + userURL + "]\nzv: <ERROR> Unable to initialize Tarnvale client. " +
           tooLarge + "\n"},
      {"C1 control characters", {"whoami"},
       [](const HostileServer&, Exchange& ex) {
         ex.reply(json(R"({"username":"r\u009b31mfrank\u0085lin","email":"r\u009f@example.com"})"));
       },
       0, "Username: r31mfranklin\nEmail:    r@example.com\n", ""},
      {"C1 characters written as UTF-8 bytes", {"whoami"},
       [](const HostileServer&, Exchange& ex) {
         ex.reply(json("{\"username\":\"\xC2\x9B" "2Jr\xC3\xA9nee\",\"email\":\"\xE2\x82\xAC@example.com\"}"));
       },
       0, "Username: 2Jr\xC3\xA9nee\nEmail:    \xE2\x82\xAC@example.com\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.answer);
    Sandbox sandbox(ZV_BINARY);
    sandbox.setEnv("ZV_API_ENDPOINT", server.endpoint());
    sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    // Short only where a case waits for it: on a loaded machine a server
    // that answers can still be silent for 300 ms.
    if (!c.stallWindow.empty()) {
      sandbox.setEnv("ZV_HTTP_STALL_TIMEOUT_MS", c.stallWindow);
    } else if (c.err.find(" stalled: ") != std::string::npos) {
      sandbox.setEnv("ZV_HTTP_STALL_TIMEOUT_MS", "300");
    }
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
// for the stall limit (left at its 60 s here): the first request of a
// command, and a listing's later page, asked for while the page before is
// decoded.
TEST(HostileServerTest, SignalEndsAWaitingRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    HostileServer::Handler answer;
    std::string held;  // the target that is never answered
  };
  const std::vector<Case> cases = {
      {"the first request", {"whoami"}, [](const HostileServer&, Exchange& ex) { ex.hold(); }, "/v2/user"},
      {"a later page",
       {"projects", "list"},
       [](const HostileServer& s, Exchange& ex) {
         if (asks(ex.request().target, "page=2")) return ex.hold();
         pages(ex, [&](const std::string&) { return json(projectsPage("a"), s.endpoint() + "projects?page=2"); });
       },
       "/v2/projects?page=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.answer);
    Sandbox sandbox(ZV_BINARY);
    std::vector<std::string> env = {"HOME=" + sandbox.home(), "PATH=/usr/bin:/bin",
                                    "ZV_API_ENDPOINT=" + server.endpoint(), "ZV_AUTH_TOKEN=" + std::string(kDefaultToken)};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {ZV_BINARY};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // A guard against a hang only: the requests arrive at once.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto held = [&] {
      const auto targets = server.targets();
      return !targets.empty() && targets.back() == c.held;
    };
    while (!held() && std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(held()) << ::testing::PrintToString(server.targets());
    ::kill(pid, SIGINT);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "zv went on after SIGINT";
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
