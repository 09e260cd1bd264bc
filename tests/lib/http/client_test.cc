/*
 * Drives Client through redirect chains without a network: a FakeTransport answers from a table of
 * URLs and records the requests it gets. A test registers its routes, sends one request and then
 * reads both the final result and the recorded requests, which show how method, body, headers and
 * URL changed from hop to hop. The number of recorded requests matters as much as the result,
 * since it proves that a refused or unfollowed hop was never sent. Errors are checked by their
 * full text and, where callers must recognise them, by their root cause.
 */
#include <map>

#include <gtest/gtest.h>

#include "lib/http/http.h"

namespace zv::http {
namespace {

// Answers from a table of URLs and keeps every request it was given.
class FakeTransport : public RoundTripper {
 public:
  // Keyed by the exact, already resolved URL. A URL without a route is answered with 200 and "ok",
  // so a chain ends at the first address that no test registered.
  std::map<std::string, std::function<errors::Result<Response>(const Request&)>> routes;
  // Copies in the order of sending: seen[0] is the first request and seen[1] the one after the
  // first redirect. A request is recorded before its route is looked up, so one that fails is
  // counted too.
  std::vector<Request> seen;

  errors::Result<Response> roundTrip(const Request& request) override {
    seen.push_back(request);
    auto route = routes.find(request.url);
    if (route == routes.end()) return respond(200, {}, "ok");
    return route->second(request);
  }

  static Response respond(int status, std::vector<Header> headers, std::string body = "") {
    Response r;
    r.status = status;
    r.statusLine = "HTTP/1.1 " + std::to_string(status);
    for (const auto& h : headers) r.headers.add(h.name, h.value);
    r.body = std::move(body);
    return r;
  }

  void redirect(const std::string& from, int status, const std::string& location) {
    // The handler copies status and location, because it runs after the references passed to this
    // call may be gone.
    routes[from] = [status, location](const Request&) { return respond(status, {{"Location", location}}); };
  }
};

Request post(std::string url, std::string body) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers.set("X-Custom", "kept");
  r.headers.set("Content-Type", "application/json");
  // Set by hand so that a test can see whether it goes away together with the body.
  r.headers.set("Content-Length", std::to_string(r.body.size()));
  return r;
}

// 301, 302 and 303 turn the request into a GET without a body, except that HEAD stays HEAD; 307
// and 308 repeat method and body. So a PUT answered with 302 goes on as GET with an empty body,
// and one answered with 308 as PUT with "payload".
TEST(ClientRedirects, MethodAndBodyFollowTheStatus) {
  struct Case {
    int status;
    const char* method;
    const char* nextMethod;
    const char* nextBody;
  } cases[] = {
      {301, "POST", "GET", ""},   {302, "PUT", "GET", ""},    {303, "POST", "GET", ""},
      {303, "HEAD", "HEAD", ""},  {302, "GET", "GET", ""},    {307, "POST", "POST", "payload"},
      {308, "PUT", "PUT", "payload"}, {307, "DELETE", "DELETE", "payload"},
  };
  for (const auto& c : cases) {
    auto transport = std::make_shared<FakeTransport>();
    transport->redirect("http://h/a", c.status, "/b");
    // Even the GET and HEAD cases start with a body, which shows that it is dropped for them as
    // well.
    Request request = post("http://h/a", "payload");
    request.method = c.method;
    auto result = Client(transport).send(request);
    ASSERT_TRUE(result.ok()) << errors::message(result.error());
    EXPECT_EQ(result->body, "ok");
    ASSERT_EQ(transport->seen.size(), 2u) << c.status;
    const Request& next = transport->seen[1];
    EXPECT_EQ(next.url, "http://h/b");
    EXPECT_EQ(next.method, c.nextMethod) << c.status << " " << c.method;
    EXPECT_EQ(next.body, c.nextBody) << c.status << " " << c.method;
    EXPECT_EQ(next.headers.get("X-Custom"), "kept");
    EXPECT_EQ(next.headers.get("Content-Type"), "application/json");
    // The transport writes the length of what it sends; a dropped body leaves none behind.
    EXPECT_EQ(next.headers.has("Content-Length"), std::string(c.nextBody) == "payload");
  }
}

// Each Location is resolved against the URL that sent it, not against the first one. From /a/x/y,
// "../b/c?q=1" drops y and then x and gives /a/b/c?q=1. "//third/e" brings its own host and takes
// only the scheme, here https from the hop before.
TEST(ClientRedirects, LocationIsResolvedAgainstTheCurrentURL) {
  auto transport = std::make_shared<FakeTransport>();
  transport->redirect("http://h/a/x/y", 302, "../b/c?q=1");
  transport->redirect("http://h/a/b/c?q=1", 301, "https://other:8443/d");
  transport->redirect("https://other:8443/d", 302, "//third/e");
  auto result = Client(transport).send(Request{.url = "http://h/a/x/y"});
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(transport->seen.size(), 4u);
  EXPECT_EQ(transport->seen[1].url, "http://h/a/b/c?q=1");
  EXPECT_EQ(transport->seen[2].url, "https://other:8443/d");
  EXPECT_EQ(transport->seen[3].url, "https://third/e");
}

// A redirect that cannot be followed is an answer and not an error: a 302 without a Location, a
// 301 with an empty one, and a 304 even though it has one.
TEST(ClientRedirects, RedirectsThatAreNotFollowedAreReturned) {
  auto transport = std::make_shared<FakeTransport>();
  transport->routes["http://h/none"] = [](const Request&) { return FakeTransport::respond(302, {}, "no location"); };
  transport->routes["http://h/empty"] = [](const Request&) { return FakeTransport::respond(301, {{"Location", ""}}); };
  transport->redirect("http://h/other", 304, "/b");
  transport->redirect("http://h/stream", 307, "/b");
  Client client(transport);

  for (const char* url : {"http://h/none", "http://h/empty", "http://h/other"}) {
    auto result = client.send(Request{.url = url});
    ASSERT_TRUE(result.ok()) << url;
    EXPECT_NE(result->status, 200) << url;
  }
  // One request for each URL: nothing was sent on to /b.
  EXPECT_EQ(transport->seen.size(), 3u);

  // A streamed body was read once and cannot go out again for a 307.
  Request streamed = post("http://h/stream", "");
  streamed.bodySource = [](char*, std::size_t) -> std::size_t { return 0; };
  streamed.bodyLength = 5;
  auto result = client.send(streamed);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, 307);
  // The three requests from before and this one; the 307 led to no second request.
  EXPECT_EQ(transport->seen.size(), 4u);

  // A 303 drops the body anyway, so the stream is no obstacle.
  transport->redirect("http://h/stream303", 303, "/b");
  streamed.url = "http://h/stream303";
  result = client.send(streamed);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, 200);
  // The GET that follows must not carry the source, which has already been used for the first
  // request.
  EXPECT_FALSE(transport->seen.back().bodySource);

  // A request that asks for none gets the redirect itself.
  transport->seen.clear();
  transport->redirect("http://h/signed", 302, "http://elsewhere/b");
  result = client.send(Request{.url = "http://h/signed", .followRedirects = false});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, 302);
  EXPECT_EQ(transport->seen.size(), 1u);
}

// Whoever asks, an answer to an https request never comes from plain http:
// the chain ends at the hop, before the http address sees a request.
TEST(ClientRedirects, FromHttpsToPlainHttpIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> hops;  // URL, its Location
    std::string refused;  // the http address named; empty: followed to the end
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"to http", {{"https://h/a", "http://h/b"}}, "http://h/b", 1},
      {"to http on another host", {{"https://h/a", "http://other:8080/b"}}, "http://other:8080/b", 1},
      {"after an https hop", {{"https://h/a", "https://other/b"}, {"https://other/b", "http://other/c"}},
       "http://other/c", 2},
      {"a relative Location keeps https", {{"https://h/a", "//other/b"}}, "", 2},
      {"from http up to https", {{"http://h/a", "https://h/b"}}, "", 2},
      {"http to http", {{"http://h/a", "http://other/b"}}, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<FakeTransport>();
    for (const auto& [from, to] : c.hops) transport->redirect(from, 302, to);
    auto result = Client(transport).send(Request{.url = c.hops.front().first});
    // Checked for refused chains too: in "after an https hop" the two https requests are sent and
    // the http address gets none.
    EXPECT_EQ(transport->seen.size(), c.requests);
    if (c.refused.empty()) {
      ASSERT_TRUE(result.ok()) << errors::message(result.error());
      EXPECT_EQ(result->status, 200);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(errors::message(result.error()), "Get \"" + c.refused + "\": refused to go on from https to plain http");
    // The message wraps a fixed error, so callers can recognise this refusal without reading its
    // text.
    EXPECT_EQ(errors::rootCause(result.error()), ErrInsecureHop);
  }
}

// Requests r1 to r10 are sent, and the redirect from r10 would be the eleventh. The message names
// that Location as the server wrote it, "/r11", without the host. The routes go on to r20, so it
// is the limit that ends the chain.
TEST(ClientRedirects, WithoutPolicyStopsAfterTenRequests) {
  auto transport = std::make_shared<FakeTransport>();
  for (int i = 1; i <= 20; ++i) {
    transport->redirect("http://h/r" + std::to_string(i), 302, "/r" + std::to_string(i + 1));
  }
  auto result = Client(transport).send(Request{.url = "http://h/r1"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(errors::message(result.error()), "Get \"/r11\": stopped after 10 redirects");
  EXPECT_EQ(transport->seen.size(), 10u);
}

// The policy runs before each further request, with the requests already sent in via, oldest
// first. On the first redirect via holds one entry, on the third it holds three; the refusal there
// keeps /4 from being sent.
TEST(ClientRedirects, PolicySeesEveryRequestAndMayRefuse) {
  auto transport = std::make_shared<FakeTransport>();
  transport->redirect("http://h/1", 303, "/2");
  transport->redirect("http://h/2", 302, "/3");
  transport->redirect("http://h/3", 302, "/4");
  std::vector<std::vector<std::string>> viaSeen;
  auto refusal = errors::New("refused");
  Client client(transport, [&](Request& next, const std::vector<Request>& via) -> errors::Error {
    std::vector<std::string> urls;
    for (const auto& r : via) urls.push_back(r.url);
    viaSeen.push_back(urls);
    EXPECT_EQ(next.headers.get("X-Custom"), "kept");
    // The policy may change the next request: what it sets here reaches the transport, "1" on the
    // second request and "2" on the third.
    next.headers.set("X-Hop", std::to_string(via.size()));
    if (via.size() == 3) return refusal;
    return nullptr;
  });
  auto result = client.send(post("http://h/1", "{}"));
  ASSERT_FALSE(result.ok());
  // Worded with the first request's method and the refused Location.
  EXPECT_EQ(errors::message(result.error()), "Post \"/4\": refused");
  EXPECT_EQ(errors::rootCause(result.error()), refusal);
  ASSERT_EQ(viaSeen.size(), 3u);
  EXPECT_EQ(viaSeen[0], (std::vector<std::string>{"http://h/1"}));
  EXPECT_EQ(viaSeen[2], (std::vector<std::string>{"http://h/1", "http://h/2", "http://h/3"}));
  ASSERT_EQ(transport->seen.size(), 3u);
  EXPECT_EQ(transport->seen[1].headers.get("X-Hop"), "1");
  EXPECT_EQ(transport->seen[2].headers.get("X-Hop"), "2");
}

// A transport failure names the URL that was being asked, with the method kept by the 307. A
// Location that cannot be parsed gives no next URL, so that error names the one that answered with
// it.
TEST(ClientRedirects, FailuresNameTheRequestThatFailed) {
  auto transport = std::make_shared<FakeTransport>();
  transport->redirect("http://h/a", 307, "/b");
  transport->routes["http://h/b"] = [](const Request&) -> errors::Result<Response> { return errors::New("boom"); };
  transport->redirect("http://h/bad", 302, "http://exa mple/");
  Client client(transport);

  auto result = client.send(post("http://h/a", "{}"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(errors::message(result.error()), "Post \"http://h/b\": boom");
  EXPECT_EQ(errors::message(errors::rootCause(result.error())), "boom");

  result = client.send(Request{.url = "http://h/bad"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(errors::message(result.error()),
            "Get \"http://h/bad\": failed to parse Location header \"http://exa mple/\": "
            "parse \"http://exa mple/\": invalid character \" \" in URL");
}

TEST(ClientRedirects, OnlyTheFinalBodyIsForTheSink) {
  auto transport = std::make_shared<FakeTransport>();
  transport->redirect("http://h/a", 302, "/b");
  transport->redirect("http://h/s", 307, "/b");
  std::vector<bool> accepted;
  transport->routes["http://h/b"] = [&](const Request& r) {
    EXPECT_TRUE(r.bodySink);
    // Asks the filter as a transport would once status and headers are in, to learn whether the
    // body may go to the sink.
    accepted.push_back(r.bodySinkFilter(200, Headers()));
    return FakeTransport::respond(200, {});
  };
  Request request{.url = "http://h/a"};
  request.bodySink = [](std::string_view) { return true; };
  ASSERT_TRUE(Client(transport).send(request).ok());
  Headers moved;
  moved.set("Location", "/b");
  // The test sets no filter; the client put one on the request. It says no to a redirect that will
  // be followed, so that body stays out of the sink, but yes to a 302 without a Location, which is
  // itself the final answer.
  EXPECT_FALSE(transport->seen[0].bodySinkFilter(302, moved));
  EXPECT_TRUE(transport->seen[0].bodySinkFilter(302, Headers()));
  EXPECT_EQ(accepted, std::vector<bool>{true});

  // A 307 that cannot be followed with a streamed body is the final answer.
  request.url = "http://h/s";
  request.bodySource = [](char*, std::size_t) -> std::size_t { return 0; };
  request.bodyLength = 3;
  ASSERT_TRUE(Client(transport).send(request).ok());
  // The same status and Location would be turned down if the body could be sent again; here the
  // source rules out following, so the body of the 307 belongs to the caller.
  EXPECT_TRUE(transport->seen.back().bodySinkFilter(307, moved));
}

}  // namespace
}  // namespace zv::http
