// `zv whoami` against the fake platform: the user in every output form, the
// request the client's set-up makes, its failures and the redirects it follows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "cmd/whoami/whoami_fixture.h"
#include "fakes/tls_server.h"

namespace zv::cmd::blackbox {
namespace {

using fakes::Answer;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Answers one request with a user record and keeps that request's bytes as
// they came, body included: the fake's HTTP server leaves a GET's body unread.
class OneRequestServer {
 public:
  // Port 0, left by the zeroed address, lets the system pick a free port, which getsockname then
  // reads back. The socket already listens when the constructor returns, so a client can connect
  // as soon as it knows port(), even before the thread reaches accept.
  OneRequestServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no listening socket");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, when fd_ is set and every member is built, since serve() uses them. The thread
    // holds this, so the object must stay where it is.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread may still wait on fd_, so it is joined before the descriptor is closed. If no
  // client ever connected, this takes until the poll in serve() times out.
  ~OneRequestServer() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  // Waits for the request to be answered.
  std::string request() {
    // serve() appends to request_ without a lock; only the join makes reading it here correct.
    // After the first call the thread is no longer joinable and a further call just returns the
    // stored bytes. Call it after the run of zv, or it waits for a client.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void serve() {
    // Bounded like a run of the harness, so that a run that never connects cannot hang the test.
    pollfd p{fd_, POLLIN, 0};
    // After 20 seconds without a client the thread ends and request_ stays empty.
    if (::poll(&p, 1, 20000) != 1) return;
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    // npos means that the end of the headers has not been seen; afterwards want is the full size
    // of the request, headers and body.
    std::size_t want = std::string::npos;
    while (want == std::string::npos || request_.size() < want) {
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;
      request_.append(buf, static_cast<std::size_t>(n));
      // Searched in all bytes so far, because the blank line may be split over two reads.
      const std::size_t end = request_.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        std::smatch m;
        static const std::regex length("\r\nContent-Length: *(\\d+)\r\n", std::regex::icase);
        // The line break that ends the last header is kept, so that Content-Length is found even
        // in last place, where the pattern needs that line break to match.
        const std::string head = request_.substr(0, end + 2);
        // With the marker at byte 100 and a Content-Length of 2 the request is complete at 100 + 4
        // + 2 = 106 bytes; without that header it ends at 104.
        want = end + 4 + (std::regex_search(head, m, length) ? std::stoul(m[1].str()) : 0);
      }
    }
    const std::string body = R"({"username":"rfranklin","email":"rf@example.com"})";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(conn);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

TEST_F(WhoamiTest, PrintsTheUserInEveryOutputForm) {
  struct Case {
    std::string name;
    json user;  // null: the default fixture
    std::vector<std::string> flags;
    std::string out;
  };
  // json sorts its keys, so a user given as username, city is held as city, username; the expected
  // output still puts username first, as the default record does. An empty e-mail is left out of
  // the JSON but keeps its label in the text form. json::object() is needed for the empty user,
  // because {} would be null and select the default fixture.
  const std::vector<Case> cases = {
      {"text", nullptr, {}, kDefaultUserText},
      {"json keeps the record's key order", nullptr, {"--output", "json"}, std::string(kDefaultUserJson) + "\n"},
      {"json under debug is indented",
       {{"username", "rfranklin"}, {"city", "London"}},
       {"--output", "json", "--debug"},
       "{\n  \"username\": \"rfranklin\",\n  \"city\": \"London\"\n}\n"},
      {"dryrun changes nothing", nullptr, {"--dryrun"}, kDefaultUserText},
      {"quiet changes nothing", nullptr, {"--quiet"}, kDefaultUserText},
      {"text without e-mail", {{"username", "rfranklin"}, {"city", "London"}}, {}, "Username: rfranklin\nEmail:    \n"},
      {"json without e-mail",
       {{"username", "rfranklin"}, {"zip_code", "WC2R 2LS"}, {"email", ""}},
       {"--output", "json"},
       R"({"username":"rfranklin","zip_code":"WC2R 2LS"})"
       "\n"},
      {"text of an empty user", json::object(), {}, "Username: \nEmail:    \n"},
      {"json of an empty user", json::object(), {"--output", "json"}, "{}\n"},
      {"json escapes markup", {{"username", "<r&f>"}}, {"--output", "json"},
       R"({"username":"\u003cr\u0026f\u003e"})" "\n"},
      {"text drops control characters",
       {{"username", "r\x1b[2Jfranklin\a"}, {"email", "rf@example.com\x7f"}},
       {},
       "Username: r[2Jfranklin\nEmail:    rf@example.com\n"},
      {"table",
       {{"username", "rosalind_f"}, {"email", "rfranklin@example.org"}, {"city", "London"}},
       {"--output", "table"},
       cellTable({{"USERNAME", "EMAIL"},
                  {"rosalind_f", "rfranklin@example.org"}}) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every case, also with the default, since the fake is shared and would otherwise
    // still hold the user of the case before.
    fake.setCurrentUser(c.user.is_null() ? FakePlatform::defaultFixtures()["user"] : c.user);
    fake.clearJournal();
    RunResult r = whoami(c.flags);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(withTableCells(r.out), c.out);
    EXPECT_EQ(r.err, "");
    // The client's set-up is the only request, whatever the switches.
    EXPECT_EQ(fake.journal().size(), 1u);
  }
}

TEST_F(WhoamiTest, TheUserRequestCarriesTheClientsHeadersAndTheToken) {
  ASSERT_TRUE(whoami().exited(0));
  const auto journal = fake.journal();
  ASSERT_EQ(journal.size(), 1u);
  const JournalEntry& e = journal[0];
  EXPECT_EQ(e.method, "GET");
  EXPECT_EQ(e.target, "/v2/user");
  EXPECT_EQ(e.header("User-Agent"), kUserAgent);
  EXPECT_EQ(e.header("Accept"), "application/json");
  EXPECT_EQ(e.header("Content-Type"), "application/json");
  EXPECT_EQ(e.header("X-Tvl-Auth-Token"), kDefaultToken);
  EXPECT_FALSE(e.hasHeader("X-Tvl-Session-Id"));
  EXPECT_FALSE(e.hasHeader("X-Tvl-Advance-Access"));
  // The body itself is checked on the wire below.
  EXPECT_EQ(e.header("Content-Length"), "2");
}

TEST(WhoamiWireTest, TheUserRequestSendsAnEmptyObjectAndAsksForNoCompression) {
  // No fake platform is needed here, hence TEST with a sandbox of its own. If an assertion fails
  // before request() is called, the destructor of server still joins its thread.
  OneRequestServer server;
  Sandbox sandbox(ZV_BINARY);
  sandbox.setEnv("ZV_API_ENDPOINT", "http://127.0.0.1:" + std::to_string(server.port()) + "/v2/");
  sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  RunResult r = runZv(sandbox, {"whoami"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "Username: rfranklin\nEmail:    rf@example.com\n");
  const std::string request = server.request();
  EXPECT_TRUE(request.starts_with("GET /v2/user HTTP/1.1\r\n")) << request;
  // The body follows the blank line directly, so this also rules out chunked framing, which would
  // put a size line in between.
  EXPECT_TRUE(request.ends_with("\r\n\r\n{}")) << request;
  EXPECT_TRUE(contains(request, "\r\nContent-Length: 2\r\n")) << request;
  EXPECT_FALSE(contains(request, "Accept-Encoding")) << request;
}

TEST_F(WhoamiTest, AdvanceAccessOfTheProfileAddsItsHeaderToEveryHop) {
  // SetUp put both in the environment; without them the endpoint and the token come from the
  // credentials file written below.
  sandbox.unsetEnv("ZV_API_ENDPOINT");
  sandbox.unsetEnv("ZV_AUTH_TOKEN");
  fake.redirect("/v2/user", 2);
  struct Case {
    std::string value;
    bool advance;
  };
  for (const Case& c : std::vector<Case>{{"true", true}, {"false", false}}) {
    SCOPED_TRACE(c.value);
    sandbox.writeFile(kCredentials, "[default]\napi_endpoint = " + fake.endpoint() + "\nauth_token = " +
                                        std::string(kDefaultToken) + "\nadvance_access = " + c.value + "\n");
    fake.clearJournal();
    RunResult r = whoami();
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, kDefaultUserText);
    const auto journal = fake.journal();
    // The first request and two hops. The redirect is set once and serves both runs; clearing the
    // journal does not remove it.
    ASSERT_EQ(journal.size(), 3u);
    for (const JournalEntry& e : journal) {
      SCOPED_TRACE(e.target);
      EXPECT_EQ(e.header("X-Tvl-Auth-Token"), kDefaultToken);
      EXPECT_EQ(e.hasHeader("X-Tvl-Advance-Access"), c.advance);
      if (c.advance) {
        EXPECT_EQ(e.header("X-Tvl-Advance-Access"), "advance");
      }
    }
  }
}

TEST_F(WhoamiTest, PositionalArgumentIsAnInvalidCallAndReachesNoPlatform) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"extra"}, {"a", "b"}, {"--dryrun", "extra"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = whoami(args);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zv: <ERROR> Invalid command call. Run 'zv help whoami' for usage.\n");
  }
  // The journal is not cleared between the runs, so this covers all three calls.
  EXPECT_TRUE(fake.journal().empty());
}

TEST_F(WhoamiTest, RefusedTokenEndsTheRunWithThePlatformsMessage) {
  sandbox.setEnv("ZV_AUTH_TOKEN", "0123456789abcdef0123456789abcdef");
  RunResult r = whoami();
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zv: <ERROR> Unable to initialize Tarnvale client. Unauthorized: missing or invalid auth token.\n");
  // The first request is never retried.
  EXPECT_EQ(fake.journal().size(), 1u);
}

// Disabled until the failure printer drops control characters from the
// platform's message: today the escape sequence reaches standard error.
TEST_F(WhoamiTest, RefusalMessageLosesItsControlCharacters) {
  fake.failRequest(1, Answer::error(401, 401, "Token\x1b[2J revoked.\a"), "/v2/user");
  RunResult r = whoami();
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.err, "zv: <ERROR> Unable to initialize Tarnvale client. Token[2J revoked.\n");
}

TEST_F(WhoamiTest, RefusalInJsonCarriesThePlatformsErrorRecord) {
  struct Case {
    std::string name;
    Answer answer;
    int status;
    int code;
    std::string message;
    std::string moreInfo;
  };
  // The second case also shows that an empty moreInfo stays in the record, and its message brings
  // the markup that markupEscaped is needed for below.
  const std::vector<Case> cases = {
      {"refused token", Answer::error(401, 40101, "Token revoked.", "https://docs.example/401"), 401, 40101,
       "Token revoked.", "https://docs.example/401"},
      // The record's own status gives way to the answer's.
      {"status of the answer",
       Answer::json(403, {{"status", 500}, {"code", 7}, {"message", "Forbidden <here>"}, {"moreInfo", ""}}), 403, 7,
       "Forbidden <here>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    fake.failRequest(1, c.answer, "/v2/user");
    RunResult r = whoami({"--output", "json"});
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.err, "");
    const auto journal = fake.journal();
    ASSERT_EQ(journal.size(), 1u);
    ordered_json record = ordered_json::parse(r.out, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << r.out;
    EXPECT_EQ(markupEscaped(record.dump()) + "\n", r.out) << "one compact line";
    EXPECT_EQ(record["status"], "error");
    EXPECT_EQ(record["error"]["message"], "Unable to initialize Tarnvale client.");
    EXPECT_EQ(record["error"]["type"], "fatal");
    EXPECT_EQ(record["error"]["cause"]["message"], c.message);
    const ordered_json expectedError = {{"RequestID", journal[0].requestId},
                                        {"status", c.status},
                                        {"code", c.code},
                                        {"message", c.message},
                                        {"moreInfo", c.moreInfo}};
    // Comparing the dumps checks the order of the keys as well as their values. RequestID has to
    // be the one the journal noted for this very request.
    EXPECT_EQ(record["error"]["cause"]["error"].dump(), expectedError.dump());
  }
}

TEST_F(WhoamiTest, UnreachablePlatformIsReportedAsATransportFailure) {
  const std::string api = "http://127.0.0.1:" + std::to_string(FakePlatform::closedPort()) + "/v2/";
  const std::string url = api + "user";
  sandbox.setEnv("ZV_API_ENDPOINT", api);
  RunResult r = whoami();
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  const auto lines = splitLines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  const std::string failure = "Get \"" + url + "\": ";
  // The first group is greedy, so the last bracketed part of the line is taken as the address and
  // brackets inside the error would stay in the error.
  const std::regex logLine(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \[ERROR\] (.+) \[(.+)\]$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, logLine)) << lines[0];
  EXPECT_EQ(m[2].str(), url);
  const std::string error = m[1].str();
  // The reason after the prefix depends on the system, so it only has to be there. The second line
  // must then repeat the same text.
  EXPECT_TRUE(error.starts_with(failure) && error.size() > failure.size()) << error;
  EXPECT_EQ(lines[1], "zv: <ERROR> Unable to initialize Tarnvale client. " + error);
}

TEST_F(WhoamiTest, RedirectsOnTheSameHostKeepTheToken) {
  // Nine is the longest chain that is followed; TenthRedirectIsRefused begins at ten.
  for (int hops : {3, 9}) {
    SCOPED_TRACE(hops);
    fake.clearJournal();
    fake.redirect("/v2/user", hops);
    RunResult r = whoami();
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, kDefaultUserText);
    EXPECT_EQ(r.err, "");
    const auto journal = fake.journal();
    ASSERT_EQ(journal.size(), static_cast<std::size_t>(hops) + 1);
    // The number in the path counts the hops left, so 0 marks the last one, which brings the user.
    EXPECT_EQ(journal.back().target, "/redirect/0/v2/user");
    EXPECT_EQ(journal.back().status, 200);
    for (const JournalEntry& e : journal) {
      SCOPED_TRACE(e.target);
      EXPECT_EQ(e.header("X-Tvl-Auth-Token"), kDefaultToken);
      EXPECT_EQ(e.header("User-Agent"), kUserAgent);
      EXPECT_EQ(e.header("Accept"), "application/json");
      EXPECT_EQ(e.header("Content-Type"), "application/json");
    }
  }
}

TEST_F(WhoamiTest, TenthRedirectIsRefused) {
  // Ten is the shortest chain refused. With eleven the run must stop at the same place, so both
  // give ten requests.
  for (int hops : {10, 11}) {
    SCOPED_TRACE(hops);
    fake.clearJournal();
    fake.redirect("/v2/user", hops);
    RunResult r = whoami();
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.out, "");
    const auto lines = splitLines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_TRUE(contains(lines[0], "[ERROR] ") && contains(lines[0], "stopped after 10 redirects")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("zv: <ERROR> Unable to initialize Tarnvale client. ")) << lines[1];
    EXPECT_TRUE(contains(lines[1], "stopped after 10 redirects")) << lines[1];
    // The first request and nine redirects were made.
    EXPECT_EQ(fake.journal().size(), 10u);
  }
}

TEST_F(WhoamiTest, RedirectToAnotherPortCarriesNoCredential) {
  const int secondPort = fake.startSecondListener();
  fake.redirectToSecondListener("/v2/user");
  // ZV_AUTH_TOKEN may hold a session id too, and the fake is told of this one. Both kinds of
  // credential have to stay behind when the port changes.
  const std::string sessionId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  fake.setSessionId(sessionId);
  for (const std::string& token : {std::string(kDefaultToken), sessionId}) {
    SCOPED_TRACE(token);
    sandbox.setEnv("ZV_AUTH_TOKEN", token);
    // This has to empty the second journal too, since each pass expects exactly one entry in it.
    fake.clearJournal();
    RunResult r = whoami();
    // The second listener answers with the user although no credential reaches it, so the run
    // succeeds.
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, kDefaultUserText);
    const auto first = fake.journal();
    ASSERT_EQ(first.size(), 1u);
    // Shows that there was a credential to drop; without it the check on the second listener would
    // prove nothing.
    EXPECT_TRUE(first[0].hasCredentials());
    const auto second = fake.secondJournal();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].target, "/v2/user");
    EXPECT_EQ(second[0].header("Host"), "127.0.0.1:" + std::to_string(secondPort));
    EXPECT_FALSE(second[0].hasCredentials()) << second[0].header("X-Tvl-Auth-Token")
                                             << second[0].header("X-Tvl-Session-Id");
    EXPECT_EQ(second[0].header("User-Agent"), kUserAgent);
    EXPECT_EQ(second[0].header("Accept"), "application/json");
    EXPECT_EQ(second[0].header("Content-Type"), "application/json");
  }
}

// Behind https the user never comes from plain http: a redirect there ends
// the run, naming the address, before that address is asked.
TEST_F(WhoamiTest, RedirectFromHttpsToPlainHttpIsRefused) {
  const std::string plain = fake.baseUrl() + "/v2/user";
  // The handler keeps a reference to plain, so plain has to be declared before front and outlive
  // it. Every request gets the redirect.
  fakes::TLSServer front([&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", plain);
  });
  sandbox.setEnv("ZV_API_ENDPOINT", front.endpoint());
  // Makes zv accept the certificate of the test server; otherwise the handshake would fail and the
  // redirect would never be read.
  sandbox.setEnv("SSL_CERT_FILE", front.certificateFile());
  RunResult r = whoami();
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  const std::string refused = "Get \"" + plain + "\": refused to go on from https to plain http";
  const auto lines = splitLines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // The text names the address that was refused, the brackets the https address asked first.
  EXPECT_TRUE(lines[0].ends_with("[ERROR] " + refused + " [" + front.endpoint() + "user]")) << lines[0];
  EXPECT_EQ(lines[1], "zv: <ERROR> Unable to initialize Tarnvale client. " + refused);
  // The fake is the plain http target, so an empty journal proves that it was never asked.
  EXPECT_TRUE(fake.journal().empty());
}

TEST_F(WhoamiTest, RedirectToAnotherHostNameOnTheSamePortCarriesNoCredential) {
  // The fake's hops name 127.0.0.1; the run starts from localhost.
  sandbox.setEnv("ZV_API_ENDPOINT", "http://localhost:" + std::to_string(fake.port()) + "/v2/");
  fake.redirect("/v2/user", 1);
  RunResult r = whoami();
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.err, "zv: <ERROR> Unable to initialize Tarnvale client. Unauthorized: missing or invalid auth token.\n");
  const auto journal = fake.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_TRUE(journal[0].hasCredentials());
  EXPECT_EQ(journal[0].header("Host"), "localhost:" + std::to_string(fake.port()));
  EXPECT_EQ(journal[1].target, "/redirect/0/v2/user");
  EXPECT_EQ(journal[1].header("Host"), "127.0.0.1:" + std::to_string(fake.port()));
  EXPECT_FALSE(journal[1].hasCredentials());
}

}  // namespace
}  // namespace zv::cmd::blackbox
