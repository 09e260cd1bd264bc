/*
 * Runs the curl transport, alone and beneath Client, against servers on the loopback address, and
 * checks both what the server recorded and what the caller got back. Most tests start a server
 * with a handler, build a transport, send a Request and then read server.requests() and the
 * result. Tests of the bytes on the wire call roundTrip directly, while those of redirects,
 * cancelling, limits and error wording go through Client, whose errors here open with the method
 * and the quoted URL. A handler that stalls its reply reaches its own server through a pointer,
 * which has to be filled in before the first request.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "fakes/raw_server.h"
#include "fakes/tls_server.h"

#include "cleared_env.h"
#include "lib/http/http.h"
#include "test_server.h"

namespace zv::http {
namespace {

using testing::Received;
using testing::TestServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Tests run with no proxy variables, whatever the machine has set.
class CurlTransportTest : public ::testing::Test {
 protected:
  // The upper and lower case spellings are separate variables, so both are listed. A proxy named
  // in one of them could draw a request away from the test server.
  static constexpr const char* kProxyNames[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                                "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};

  // The handler for tests that look only at the request: it answers 200 with "ok" whatever came
  // in.
  static std::string ok(const Received&) { return TestServer::reply(200, "OK", {}, "ok"); }

 private:
  // A member rather than a step in a test body, so it is built before the body runs and lives as
  // long as the fixture. Each test gets a new fixture, so a variable set by one test is cleared
  // again for the next.
  http::testing::ClearedEnvironment cleared_{kProxyNames};
};

// Leaves out Host, which holds a port that changes with the server, and sorts the rest by name and
// then value. A comparison therefore does not depend on the order in which headers went out, but
// the expected list has to be sorted too.
Fields withoutHost(const Received& r) {
  Fields out;
  for (const auto& f : r.headers) {
    if (f.first != "Host") out.push_back(f);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// All cases share one transport, so a setting left over from one request would show in the next:
// the DELETE without a body comes right after the DELETE with one. Content-Length follows the real
// body, so a caller's 99 for "abc" goes out as 3.
TEST_F(CurlTransportTest, SendsExactlyTheRequestsHeadersAndBody) {
  struct Case {
    const char* name;
    const char* method;
    std::string body;
    Fields headers;
    Fields onTheWire;  // besides Host, sorted
  } cases[] = {
      {"GET", "GET", "", {{"Accept", "application/json"}, {"X-One", "1"}}, {{"Accept", "application/json"}, {"X-One", "1"}}},
      {"GET with body", "GET", "{}", {{"Content-Type", "application/json"}}, {{"Content-Length", "2"}, {"Content-Type", "application/json"}}},
      // libcurl would ask for "Expect: 100-continue" above 1 MiB.
      {"POST, large", "POST", std::string(1200000, 'a'), {}, {{"Content-Length", "1200000"}}},
      {"POST, empty", "POST", "", {}, {{"Content-Length", "0"}}},
      {"PUT", "PUT", "put", {}, {{"Content-Length", "3"}}},
      {"PUT, empty", "PUT", "", {}, {{"Content-Length", "0"}}},
      {"PATCH", "PATCH", "patch", {{"User-Agent", "zv/1"}}, {{"Content-Length", "5"}, {"User-Agent", "zv/1"}}},
      {"DELETE with body", "DELETE", "{}", {}, {{"Content-Length", "2"}}},
      {"DELETE", "DELETE", "", {}, {}},
      {"stale length", "POST", "abc", {{"Content-Length", "99"}}, {{"Content-Length", "3"}}},
      {"empty value", "GET", "", {{"X-Empty", ""}}, {{"X-Empty", ""}}},
      {"canonical names", "GET", "", {{"x-tvl-auth-token", "t"}}, {{"X-Tvl-Auth-Token", "t"}}},
  };
  TestServer server(ok);
  // A wrong length on the wire would leave the server waiting for more.
  auto transport = newCurlTransport(TransportOptions{.requestTimeout = std::chrono::seconds(5)});
  for (const auto& c : cases) {
    Request request;
    request.method = c.method;
    request.url = server.url("/v2/user");
    request.body = c.body;
    for (const auto& [name, value] : c.headers) request.headers.add(name, value);
    auto result = transport->roundTrip(request);
    // Stops here on failure, since the lines below read the result and the last recorded request.
    ASSERT_TRUE(result.ok()) << c.name << ": " << errors::message(result.error());
    EXPECT_EQ(result->body, "ok");
    // The cases run one after another, so the last recorded request is the one just sent.
    const Received got = server.requests().back();
    EXPECT_EQ(got.method, c.method) << c.name;
    EXPECT_EQ(got.target, "/v2/user") << c.name;
    EXPECT_EQ(got.body, c.body) << c.name;
    EXPECT_EQ(got.header("Host"), "127.0.0.1:" + std::to_string(server.port())) << c.name;
    // Compares the whole list, so a header the caller did not ask for, such as the Accept that
    // libcurl adds by default, fails the case.
    EXPECT_EQ(withoutHost(got), c.onTheWire) << c.name;
  }

  // HEAD stays out of the table because its body must come back empty, where each case above
  // expects "ok".
  Request head{.method = "HEAD", .url = server.url("/h")};
  auto result = transport->roundTrip(head);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(server.requests().back().method, "HEAD");
  EXPECT_EQ(result->body, "");
}

// Both cases expect the same Host on the wire, the address and port of the URL. A caller's
// "api.example.com" is replaced rather than sent or reported as an error.
TEST_F(CurlTransportTest, HostFieldPassesOnlyWhenItNamesTheTarget) {
  TestServer server(ok);
  auto transport = newCurlTransport();
  std::string own = "127.0.0.1:" + std::to_string(server.port());
  for (const auto& [given, sent] : std::vector<std::pair<std::string, std::string>>{{own, own}, {"api.example.com", own}}) {
    Request request{.url = server.url("/")};
    request.headers.set("Host", given);
    ASSERT_TRUE(transport->roundTrip(request).ok());
    EXPECT_EQ(server.requests().back().header("Host"), sent);
  }
}

// Each request is refused with an error whose text contains the expected words; find allows for
// more text around them.
TEST_F(CurlTransportTest, RefusesRequestsThatCannotGoOutAsGiven) {
  TestServer server(ok);
  auto transport = newCurlTransport();
  struct Case {
    Request request;
    const char* error;
  } cases[] = {
      {Request{.url = server.url("/a b")}, "invalid character \" \" in URL"},
      {Request{.url = "ftp://127.0.0.1/x"}, "unsupported protocol scheme \"ftp\""},
      {Request{.method = "GE T", .url = server.url("/")}, "net/http: invalid method \"GE T\""},
      {Request{.url = server.url("/")}, "net/http: invalid header field value for \"X-Bad\""},
  };
  // The CR LF would end the header line and start a second header, so the value must be refused as
  // a whole. The index ties this line to the last row: a row added before it means changing the
  // number.
  cases[3].request.headers.set("X-Bad", "a\r\nX-Injected: 1");
  for (const auto& c : cases) {
    auto result = transport->roundTrip(c.request);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_NE(errors::message(result.error()).find(c.error), std::string::npos) << errors::message(result.error());
  }
  // One server spans all the cases, so an empty list shows that the refusals came before any
  // request reached it.
  EXPECT_TRUE(server.requests().empty());
}

// By default libcurl resolves dot segments, which would turn "/v2/a/../b" into "/v2/b". The
// escapes must survive as well: a decoded %2F would split a segment in two, and a bare plus can be
// read as a space.
TEST_F(CurlTransportTest, PathGoesOutAsWritten) {
  TestServer server(ok);
  auto transport = newCurlTransport();
  ASSERT_TRUE(transport->roundTrip(Request{.url = server.url("/v2/a/../b/%2e%2e/c%2Fd?x=1&y=%2B")}).ok());
  EXPECT_EQ(server.requests().back().target, "/v2/a/../b/%2e%2e/c%2Fd?x=1&y=%2B");
}

TEST_F(CurlTransportTest, StreamsBodiesBothWays) {
  const std::string upload(200000, 'u');
  std::string download;
  // 30000 times ten bytes makes 300000, the Content-Length that the filter further down compares
  // with.
  for (int i = 0; i < 30000; ++i) download += "0123456789";
  TestServer server([&](const Received&) { return TestServer::reply(200, "OK", {}, download); });
  auto transport = newCurlTransport();

  std::size_t offset = 0;
  Request request{.method = "PUT", .url = server.url("/upload")};
  // Hands over the smallest of the room in the buffer, what is left and 7000 bytes, so the upload
  // takes many calls: with room enough, 28 full ones and a last one of 4000. Once offset reaches
  // the end it returns 0. It works on locals by reference, which must outlive the round trip.
  request.bodySource = [&](char* buffer, std::size_t n) {
    std::size_t count = std::min({n, upload.size() - offset, std::size_t{7000}});
    std::copy_n(upload.data() + offset, count, buffer);
    offset += count;
    return count;
  };
  // The source cannot tell its size in advance, so the length is given apart from it. It must
  // equal what the source delivers, here 200000, and it is what the server sees as Content-Length.
  request.bodyLength = static_cast<std::int64_t>(upload.size());
  std::string received;
  int pieces = 0;
  // Returning true lets the transfer go on; the count tells a streamed body from one handed over
  // in a single call.
  request.bodySink = [&](std::string_view piece) {
    received += piece;
    ++pieces;
    return true;
  };
  auto result = transport->roundTrip(request);
  ASSERT_TRUE(result.ok()) << errors::message(result.error());
  EXPECT_EQ(server.requests().back().body, upload);
  EXPECT_EQ(server.requests().back().header("Content-Length"), std::to_string(upload.size()));
  EXPECT_EQ(received, download);
  EXPECT_GT(pieces, 1);
  // What went to the sink is not also kept in the response.
  EXPECT_EQ(result->body, "");

  // A sink that cannot take more ends the transfer.
  Request refusing{.url = server.url("/download")};
  refusing.bodySink = [](std::string_view) { return false; };
  result = transport->roundTrip(refusing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(errors::message(result.error()), "response body sink aborted the transfer");

  // A filter that declines keeps the body in the response.
  Request filtered{.url = server.url("/download")};
  filtered.bodySink = [](std::string_view) { return false; };
  // Declines exactly this answer, a 200 of 300000 bytes. The sink would abort the transfer if it
  // were called, as it does just above, so success shows that the filter was asked first and the
  // sink left alone.
  filtered.bodySinkFilter = [](int status, const Headers& headers) {
    return !(status == 200 && headers.get("Content-Length") == std::to_string(300000));
  };
  result = transport->roundTrip(filtered);
  ASSERT_TRUE(result.ok()) << errors::message(result.error());
  EXPECT_EQ(result->body, download);
}

// The server sends raw bytes, so the cases can hold forms that an ordinary reply would not.
// Headers of the interim 100 and trailers after the last chunk are dropped, and names come out in
// canonical form, "x-a" as "X-A". A folded line joins its value with one space, "a" and "b" giving
// "a b", but adds no space to an empty value and nothing at all when it is blank.
TEST_F(CurlTransportTest, KeepsTheHeadOfTheFinalResponseOnly) {
  struct Case {
    const char* name;
    std::string raw;
    int status;
    const char* statusLine;
    // In the order received and with repeats kept: the two Set-Cookie lines stay two entries.
    std::vector<Header> headers;
    const char* body;
  } cases[] = {
      {"after an interim 100",
       "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
       "HTTP/1.1 201 Created\r\nx-a: 1\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Length: 2\r\n\r\nok",
       201,
       "HTTP/1.1 201 Created",
       {{"X-A", "1"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Content-Length", "2"}},
       "ok"},
      {"chunked with a trailer",
       "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\nX-Folded: a\r\n  b\r\n\r\n"
       "3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n",
       404,
       "HTTP/1.1 404 Not Found",
       {{"Transfer-Encoding", "chunked"}, {"X-Folded", "a b"}},
       "abc"},
      {"folded onto an empty value, and by a blank line",
       "HTTP/1.1 200 OK\r\nETag:\r\n \"v1\"\r\nX-Folded: a\r\n \t\r\nContent-Length: 0\r\n\r\n",
       200,
       "HTTP/1.1 200 OK",
       {{"Etag", "\"v1\""}, {"X-Folded", "a"}, {"Content-Length", "0"}},
       ""},
  };
  for (const auto& c : cases) {
    TestServer server([&](const Received&) { return c.raw; });
    auto result = newCurlTransport()->roundTrip(Request{.url = server.url("/")});
    ASSERT_TRUE(result.ok()) << c.name << ": " << errors::message(result.error());
    EXPECT_EQ(result->status, c.status) << c.name;
    EXPECT_EQ(result->statusLine, c.statusLine) << c.name;
    EXPECT_EQ(result->body, c.body) << c.name;
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(result->headers.all().size(), c.headers.size()) << c.name;
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      EXPECT_EQ(result->headers.all()[i].name, c.headers[i].name) << c.name;
      EXPECT_EQ(result->headers.all()[i].value, c.headers[i].value) << c.name;
    }
  }
}

// A 303 turns the POST into a GET without body or Content-Length, though Content-Type stays; a 307
// repeats the method and the body.
TEST_F(CurlTransportTest, ClientFollowsRedirectsOverTheWire) {
  TestServer server([](const Received& r) {
    // The Location has no leading slash, so it is resolved against "/see-other" and gives "/done".
    if (r.target == "/see-other") return TestServer::reply(303, "See Other", {{"Location", "done"}}, "moved");
    if (r.target == "/temporary") return TestServer::reply(307, "Temporary Redirect", {{"Location", "/done"}}, "moved");
    return TestServer::reply(200, "OK", {}, "final");
  });
  Client client(newCurlTransport());
  std::string sunk;
  Request request{.method = "POST", .url = server.url("/see-other"), .body = "{\"a\":1}"};
  request.headers.set("Content-Type", "application/json");
  request.bodySink = [&](std::string_view piece) {
    sunk += piece;
    return true;
  };
  auto result = client.send(request);
  ASSERT_TRUE(result.ok()) << errors::message(result.error());
  // The body of the redirect itself, "moved", must not reach the sink.
  EXPECT_EQ(sunk, "final");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, "/done");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_FALSE(seen[1].header("Content-Length"));
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");

  // The same request goes out again, now without a sink, so the body lands in the result. The
  // server's list keeps growing: entries 2 and 3 belong to this send.
  request.url = server.url("/temporary");
  request.bodySink = nullptr;
  result = client.send(request);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->body, "final");
  seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].method, "POST");
  EXPECT_EQ(seen[3].body, "{\"a\":1}");
}

// GET and POST take turns, each with a body, so a single connection for all 100 shows that neither
// method leaves it unfit for the next request.
TEST_F(CurlTransportTest, ConsecutiveRequestsShareOneConnection) {
  TestServer server(ok);
  auto transport = newCurlTransport();
  for (int i = 0; i < 100; ++i) {
    auto result = transport->roundTrip(Request{.method = i % 2 ? "POST" : "GET", .url = server.url("/n"), .body = "{}"});
    ASSERT_TRUE(result.ok()) << errors::message(result.error());
  }
  EXPECT_EQ(server.requests().size(), 100u);
  EXPECT_EQ(server.connections(), 1);
}

// All threads share one transport. The server echoes the path, which differs for each request, so
// an answer handed to the wrong thread is not counted as good.
TEST_F(CurlTransportTest, ServesSeveralThreadsAtOnce) {
  TestServer server([](const Received& r) { return TestServer::reply(200, "OK", {}, r.target); });
  auto transport = newCurlTransport();
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto result = transport->roundTrip(Request{.url = server.url(path)});
        if (result.ok() && result->body == path) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  // A thread has one request under way at a time, so more than eight connections would mean that
  // idle ones were not reused.
  EXPECT_LE(server.connections(), kThreads);
}

TEST_F(CurlTransportTest, CancelFromAnotherThreadEndsTheRequest) {
  // The handler has to call its own server, which does not exist yet when the lambda is written.
  TestServer* self = nullptr;
  TestServer server([&](const Received&) {
    self->hold();
    return TestServer::reply(200, "OK", {}, "late");
  });
  self = &server;
  Client client(newCurlTransport());
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread canceller([&] {
    // Waits until the server has the request, so the flag is raised during the transfer and not
    // before it.
    if (server.waitForRequests(1)) cancel->store(true);
  });
  auto result = client.send(Request{.url = server.url("/slow"), .cancel = cancel});
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(errors::message(result.error()), "Get \"" + server.url("/slow") + "\": request canceled");

  // Already canceled: nothing goes out.
  result = client.send(Request{.url = server.url("/again"), .cancel = cancel});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(errors::message(errors::rootCause(result.error())), "request canceled");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CurlTransportTest, RequestTimeoutComesFromTheRequestOrTheTransport) {
  TestServer* self = nullptr;
  TestServer server([&](const Received&) {
    self->hold();
    return TestServer::reply(200, "OK", {}, "late");
  });
  self = &server;
  // Zero leaves the limit to the other side, so each row tests one source alone. The reply is held
  // back, which leaves the timeout to end the request.
  struct Case {
    std::chrono::milliseconds request;
    std::chrono::milliseconds transport;
  } cases[] = {{std::chrono::milliseconds(100), std::chrono::milliseconds(0)},
               {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}};
  for (const auto& c : cases) {
    Client client(newCurlTransport(TransportOptions{.requestTimeout = c.transport}));
    auto result = client.send(Request{.url = server.url("/slow"), .timeout = c.request});
    ASSERT_FALSE(result.ok());
    // libcurl's own account of the failure, from its error buffer.
    const std::string text = errors::message(result.error());
    // Only the start is compared, because the text goes on with the time that really passed.
    EXPECT_TRUE(text.starts_with("Get \"" + server.url("/slow") + "\": Operation timed out after ")) << text;
  }
}

// The stall limit and the body cap of a request that sets none are the
// transport's; a request's own win. Both errors name the host.
TEST_F(CurlTransportTest, StallLimitAndBodyCapComeFromTheRequestOrTheTransport) {
  using std::chrono::milliseconds;
  // A zero means that side sets no limit. The caps are inclusive, and the request's replaces the
  // transport's in both directions: 1999 refuses the 2000 bytes although the transport allows
  // 1048576, and 2000 lets them through although the transport allows 1000.
  struct Case {
    const char* name;
    const char* path;
    milliseconds requestStall, transportStall;
    std::size_t requestCap, transportCap;
    std::string error;  // empty: the 2000 bytes arrive
  };
  // Stands in for the address, since the port is known only once the case's server runs; the loop
  // puts the real one in its place.
  const std::string host = "<host>";
  const std::vector<Case> cases = {
      {"the request's stall limit", "/silent", milliseconds(200), milliseconds(0), 0, 0,
       "stalled: under 1 byte a second from " + host + " for 200 ms"},
      {"the transport's stall limit", "/silent", milliseconds(0), milliseconds(300), 0, 0,
       "stalled: under 1 byte a second from " + host + " for 300 ms"},
      {"the request's cap", "/big", milliseconds(0), milliseconds(0), 1999, 1 << 20,
       "answer from " + host + " is larger than 1999 bytes: response body too large"},
      {"the transport's cap", "/big", milliseconds(0), milliseconds(0), 0, 1000,
       "answer from " + host + " is larger than 1000 bytes: response body too large"},
      {"the request's cap above the transport's", "/big", milliseconds(0), milliseconds(0), 2000, 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer* self = nullptr;
    TestServer server([&](const Received& r) {
      if (r.target == "/silent") {
        self->hold();
        return std::string();
      }
      return TestServer::reply(200, "OK", {}, std::string(2000, 'a'));
    });
    self = &server;
    std::string error = c.error;
    if (auto at = error.find("<host>"); at != std::string::npos) {
      error.replace(at, 6, "127.0.0.1:" + std::to_string(server.port()));
    }
    Client client(newCurlTransport(TransportOptions{.stallTimeout = c.transportStall, .maxBodyBytes = c.transportCap}));
    auto result = client.send(
        Request{.url = server.url(c.path), .stallTimeout = c.requestStall, .maxBodyBytes = c.requestCap});
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << errors::message(result.error());
      EXPECT_EQ(result->body.size(), 2000u);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(errors::message(result.error()), "Get \"" + server.url(c.path) + "\": " + error);
      // The stall rows have both caps at zero, so this picks out the failures caused by a cap.
      if (c.requestCap + c.transportCap > 0) {
        EXPECT_EQ(errors::rootCause(result.error()), ErrBodyTooLarge);
      }
    }
    server.release();
  }
}

// The stall rule is a rate over the window: a byte now and then, never a
// silence as long as the window, is still a stall.
TEST_F(CurlTransportTest, ATrickleUnderTheStallRateIsAStall) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    // Measured against those ten bytes, one every 100 ms gives about five in a window and stalls.
    // One every 5 ms gives about 200 a second, and the whole body takes some 320 ms.
    milliseconds every;  // between two bytes of the 64-byte body
    bool stalls;
  };
  // 20 bytes a second over half a second: 10 bytes.
  const std::vector<Case> cases = {
      {"a byte every 100 ms", milliseconds(100), true},
      {"a byte every 5 ms", milliseconds(5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::RawServer server;
    server.start([&](fakes::Exchange& ex) { ex.trickle(fakes::Answer::verbatim(200, ""), c.every); });
    Client client(newCurlTransport(TransportOptions{.stallTimeout = milliseconds(500), .stallBytesPerSecond = 20}));
    const std::string url = server.baseUrl() + "/trickle";
    const auto started = std::chrono::steady_clock::now();
    auto result = client.send(Request{.url = url});
    if (!c.stalls) {
      ASSERT_TRUE(result.ok()) << errors::message(result.error());
      EXPECT_EQ(result->body, std::string(64, ' '));
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(errors::message(result.error()), "Get \"" + url + "\": stalled: under 20 bytes a second from 127.0.0.1:" +
                                                   std::to_string(server.port()) + " for 500 ms");
    // Ended by the window, long before the 6.4 s the body would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    // A stall may pass, so it stays open to a retry.
    EXPECT_FALSE(errors::IsPermanent(result.error()));
  }
}

// A head past the limit fails at once, in plain words, as a failure that no
// retry mends: one line longer than libcurl takes, or many lines.
TEST_F(CurlTransportTest, AHeadPastTheLimitIsTooLarge) {
  struct Case {
    const char* name;
    Fields fields;
  };
  // 150 values of 1000 bytes come to 150000, past the limit of 102400 although each line is short.
  // The other case puts 204800 bytes in one line.
  Fields many;
  for (int i = 0; i < 150; ++i) many.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
  const std::vector<Case> cases = {
      {"one long line", {{"X-Long", std::string(200 << 10, 'l')}}},
      {"many lines", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const Received&) { return TestServer::reply(200, "OK", c.fields, "{}"); });
    auto result = Client(newCurlTransport()).send(Request{.url = server.url("/head")});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(errors::message(result.error()), "Get \"" + server.url("/head") +
                                                   "\": the answer's header from 127.0.0.1:" +
                                                   std::to_string(server.port()) + " is too large (over 100 KiB)");
    EXPECT_TRUE(errors::IsPermanent(result.error()));
  }
}

TEST_F(CurlTransportTest, RefusedConnectionIsReportedAsGoDoes) {
  // A port that was just free: nothing listens on it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the kernel choose a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Reads back the chosen port, which is in network byte order and needs ntohs below. The socket
  // is bound but never listens.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v2/user";

  auto result = Client(newCurlTransport()).send(Request{.url = url});
  ASSERT_FALSE(result.ok());
  const std::string text = errors::message(result.error());
  const std::string port = std::to_string(ntohs(addr.sin_port));
  // A pattern, because the milliseconds differ from run to run.
  EXPECT_TRUE(std::regex_match(text, std::regex("Get \"" + url + "\": Failed to connect to 127\\.0\\.0\\.1 port " + port +
                                                 " after [0-9]+ ms: Couldn't connect to server")))
      << text;
  // A server that is not up yet may be up on the next try.
  EXPECT_FALSE(errors::IsPermanent(result.error()));
}

// A plain HTTP request through a proxy carries the full URL in its request line, which is how the
// server's record shows the route taken. libcurl does not read the upper case HTTP_PROXY by
// itself, so the transport has to pass it on.
TEST_F(CurlTransportTest, ProxiesComeFromTheEnvironmentOnlyWhenAsked) {
  TestServer server(ok);
  // The name never resolves: reaching it at all shows the proxy was used.
  setenv("HTTP_PROXY", server.url("").c_str(), 1);
  auto result = newCurlTransport()->roundTrip(Request{.url = "http://zv-test.invalid/v2/user"});
  ASSERT_TRUE(result.ok()) << errors::message(result.error());
  EXPECT_EQ(server.requests().back().target, "http://zv-test.invalid/v2/user");
  EXPECT_EQ(server.requests().back().header("Host"), "zv-test.invalid");

  // libcurl would read http_proxy by itself; here it must go straight to the server.
  unsetenv("HTTP_PROXY");
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  // Both settings must connect directly: false ignores the variable, and true does not apply it to
  // this loopback target.
  for (bool fromEnvironment : {false, true}) {
    auto transport = newCurlTransport(TransportOptions{.proxyFromEnvironment = fromEnvironment});
    result = transport->roundTrip(Request{.url = server.url("/direct")});
    ASSERT_TRUE(result.ok()) << errors::message(result.error());
    EXPECT_EQ(server.requests().back().target, "/direct");
  }
}

// Adds the certificate variables to the proxy ones, which the base class still clears through its
// own member.
class TLSTransportTest : public CurlTransportTest {
 protected:
  static constexpr const char* kNames[] = {"SSL_CERT_FILE", "SSL_CERT_DIR"};

 private:
  http::testing::ClearedEnvironment cleared_{kNames};
};

// The root certificates are the ones SSL_CERT_FILE or SSL_CERT_DIR point at,
// and a refused certificate is reported with libcurl's own account of why.
TEST_F(TLSTransportTest, TrustsTheCertificatesTheEnvironmentNamesAndSaysWhyItRefusesOthers) {
  fakes::TLSServer server([](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  // The row with another certificate shows that the named file is really checked against, and an
  // empty SSL_CERT_FILE accepts no more than an unset one.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"the system's roots only", {}, false},
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", server.certificateFile()}}, true},
      {"SSL_CERT_DIR", {{"SSL_CERT_DIR", server.certificateDir()}}, true},
      {"SSL_CERT_FILE of another certificate", {{"SSL_CERT_FILE", server.otherCertificateFile()}}, false},
      {"empty SSL_CERT_FILE", {{"SSL_CERT_FILE", ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the file set by one row would still be there in the next and could make
    // SSL_CERT_DIR seem to work.
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name, value.c_str(), 1);
    // A new transport for each row, so no connection accepted under an earlier row's certificates
    // can be reused.
    auto result = Client(newCurlTransport()).send(Request{.url = server.baseUrl() + "/ok"});
    if (c.accepted) {
      ASSERT_TRUE(result.ok()) << errors::message(result.error());
      EXPECT_EQ(result->status, 200);
      EXPECT_EQ(result->body, "fine");
    } else {
      ASSERT_FALSE(result.ok());
      const std::string text = errors::message(result.error());
      EXPECT_TRUE(text.starts_with("Get \"" + server.baseUrl() + "/ok" + "\": SSL certificate problem: ")) << text;
      // The next try meets the same certificate.
      EXPECT_TRUE(errors::IsPermanent(result.error()));
    }
  }
}

}  // namespace
}  // namespace zv::http
