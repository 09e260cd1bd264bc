/*
 * Checks how the client's HTTP layer treats requests on their way out and answers on their way
 * back: following redirects, carrying or dropping credentials, running interceptors, and logging
 * with secrets masked. Most tests connect a client over a fake transport, which records requests
 * and takes its answers from a function the test assigns to route. The redirect policy, the
 * interceptors and the JSON masking are also tested by direct calls. For the masking, two helpers
 * work out the expected text a second way, on a parsed tree, and both results are held to the same
 * table.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client_fixture.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"
#include "tarnvale/http_logging.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/urls.h"
#include "tarnvale/zverr/zverr.h"

namespace zv::tarnvale {
namespace {

using namespace testing;

// Connecting already sends a GET of the user, so it is done in SetUp, before a test assigns its
// own route.
class RedirectTest : public ClientFixture {
 protected:
  void SetUp() override {
    // Advance access adds a header of its own, which lets the tests see whether such headers
    // survive a redirect.
    c = connect(builder().WithAdvanceAccess(true));
    ASSERT_NE(c, nullptr);
  }
  // Takes an absolute URL so that a test can pick the exact starting address, and hands back only
  // the error, since the tests look at the recorded requests and not at the decoded result.
  errors::Error get(const std::string& url) {
    RawJSON result;
    return c->transport()->get(url, emptyPayload(), result).error();
  }
  std::shared_ptr<restClient> c;
};

TEST_F(RedirectTest, TheTenthRedirectIsRefused) {
  // /v2/chain/<n>/<k> redirects to /v2/chain/<n>/<k+1> until k is n.
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    const std::string path = pathOf(r.url);
    const auto slash = path.rfind('/');
    const int k = std::stoi(path.substr(slash + 1));
    // The prefix "/v2/chain/" is ten characters long, so n starts at index 10 and ends before the
    // last slash. In "/v2/chain/9/0" that slash is at 11, which gives n as 9 and k as 0.
    const int n = std::stoi(path.substr(10, slash - 10));
    // The location is a path without scheme or host, so following it also depends on resolving it
    // against the address of the request just answered.
    if (k < n) return answer(302, "", {{"Location", path.substr(0, slash + 1) + std::to_string(k + 1)}});
    return answer(200);
  };
  // With n as 9 the steps 0 to 9 make ten requests and nine redirects, the longest chain that is
  // still followed.
  EXPECT_EQ(get("https://api.example.com/v2/chain/9/0"), nullptr);
  EXPECT_EQ(later().size(), 10u);

  fake->requests.clear();
  errors::Error err = get("https://api.example.com/v2/chain/10/0");
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->message().find("StoppedRedirects: stopped after 10 redirects"), std::string::npos) << err->message();
  // With n as 10 the request for step 9 is answered by the tenth redirect. It is refused before it
  // is followed, so the count stays at ten requests and does not reach eleven.
  EXPECT_EQ(fake->requests.size(), 10u);
  EXPECT_EQ(stderrLog.entries.size(), 1u);  // reported as a transport failure
}

TEST_F(RedirectTest, CredentialFollowsOnlyToTheAPIOrigin) {
  struct Case {
    std::string location;
    // The Host header is expected as the location writes it, with its capitals and its explicit
    // port.
    std::string host;
    bool credential;
  };
  // An origin is scheme, host and port. Capitals in the host make no difference, and 443 is the
  // default port of https, so the second location is still the API. Port 8443 on the same host is
  // another origin, as is another host in the same domain.
  const std::vector<Case> cases = {
      {"/v2/moved", "api.example.com", true},
      {"https://API.example.com:443/v2/moved", "API.example.com:443", true},
      {"https://other.example.com/v2/moved", "other.example.com", false},
      {"https://api.example.com:8443/v2/moved", "api.example.com:8443", false},
  };
  for (const auto& cs : cases) {
    fake->requests.clear();
    route = [&](const http::Request& r) -> errors::Result<http::Response> {
      if (pathOf(r.url) == "/v2/start") return answer(302, "", {{"Location", cs.location}});
      return answer(200);
    };
    ASSERT_EQ(get("https://api.example.com/v2/start"), nullptr) << cs.location;
    ASSERT_EQ(fake->requests.size(), 2u);
    // The first request is the one for /v2/start, and the second is the one the client made from
    // the location.
    const http::Request& moved = fake->requests[1];
    EXPECT_EQ(header(moved, "Host"), cs.host) << cs.location;
    EXPECT_EQ(header(moved, "X-Tvl-Auth-Token"), cs.credential ? kToken : "<absent>") << cs.location;
    // These headers are expected in every case, also on another origin: only the credential
    // depends on where the redirect leads.
    EXPECT_EQ(header(moved, "User-Agent"), c->userAgent());
    EXPECT_EQ(header(moved, "Accept"), "application/json");
    EXPECT_EQ(header(moved, "Content-Type"), "application/json");
    EXPECT_EQ(header(moved, "X-Tvl-Advance-Access"), "advance");
  }
}

// Behind an https API, a redirect to plain http is refused before the http
// address is asked, as a transport failure that names it: its answer would
// pass for the API's.
TEST_F(RedirectTest, AnHttpsAPIIsNotAnsweredFromPlainHttp) {
  // The first location differs from the API only in its scheme, the second also in host and port;
  // both must be refused alike.
  for (const char* location : {"http://api.example.com/v2/moved", "http://other.example.com:8080/v2/moved"}) {
    SCOPED_TRACE(location);
    fake->requests.clear();
    stderrLog.entries.clear();
    route = [&](const http::Request& r) -> errors::Result<http::Response> {
      if (pathOf(r.url) == "/v2/start") return answer(302, "", {{"Location", location}});
      return answer(200, R"({"username":"plain"})");
    };
    errors::Error err = get("https://api.example.com/v2/start");
    ASSERT_NE(err, nullptr);
    // The message names the refused location, not the address the call began with.
    EXPECT_EQ(errors::message(err), "Get \"" + std::string(location) + "\": refused to go on from https to plain http");
    // The single request is the one for /v2/start, so the plain http address was never contacted.
    EXPECT_EQ(fake->requests.size(), 1u);
    EXPECT_EQ(stderrLog.entries.size(), 1u);
  }
}

TEST_F(RedirectTest, BackFromAnotherHostTheCredentialReturns) {
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (r.url == "https://api.example.com/v2/start") return answer(302, "", {{"Location", "https://other.example.com/x"}});
    if (r.url == "https://other.example.com/x") return answer(302, "", {{"Location", "https://api.example.com/v2/end"}});
    return answer(200);
  };
  ASSERT_EQ(get("https://api.example.com/v2/start"), nullptr);
  ASSERT_EQ(later().size(), 3u);
  EXPECT_EQ(header(later()[1], "X-Tvl-Auth-Token"), "<absent>");
  // Dropping the credential for one hop must not lose it for the chain. It is decided anew at each
  // hop, so a policy that only removed headers would fail here.
  EXPECT_EQ(header(later()[2], "X-Tvl-Auth-Token"), kToken);
}

TEST(RedirectPolicyTest, SessionHeaderIsDroppedForAnotherHost) {
  auto settings = std::make_shared<requestSettings>();
  settings->endpoint = "https://api.example.com/v2/";
  settings->authenticator = auth::NewSessionAuthenticator("0f8fad5b-d9cb-469f-a165-70867728950e");
  // The policy is called here as a plain function. It takes the request about to be sent, which it
  // changes in place, and the requests made before it.
  auto policy = getRedirectionFunction(settings);

  http::Request first;
  first.url = "https://api.example.com/v2/a";
  http::Request next;
  next.url = "https://other.example.com/b";
  // The next request starts with the session header and the Host of the first, so the policy has
  // to remove the one and rewrite the other.
  next.headers.set("X-Tvl-Session-Id", "0f8fad5b-d9cb-469f-a165-70867728950e");
  next.headers.set("Host", "api.example.com");
  ASSERT_EQ(policy(next, {first}), nullptr);
  EXPECT_EQ(header(next, "X-Tvl-Session-Id"), "<absent>");
  EXPECT_EQ(header(next, "Host"), "other.example.com");

  // A chain that began elsewhere never gains the credential.
  http::Request foreign;
  foreign.url = "https://other.example.com/a";
  http::Request toAPI;
  toAPI.url = "https://api.example.com/v2/b";
  // The target is the API, as at the end of the chain that comes back from another host. What
  // differs is the first request, which was not made to the API, so no session header is added.
  ASSERT_EQ(policy(toAPI, {foreign}), nullptr);
  EXPECT_EQ(header(toAPI, "X-Tvl-Session-Id"), "<absent>");
}

// Records the order in which stages see a request.
struct Trace {
  std::vector<std::string> seen;
  // The request hook notes the name and returns null, which lets the request go on; there is no
  // response hook. The hook keeps a pointer to this Trace, which therefore has to outlive the
  // interceptors made from it.
  ClientInterceptor named(const std::string& name) {
    return NewSimpleInterceptor(
        [this, name](const http::Request&) -> errors::Error {
          seen.push_back(name);
          return nullptr;
        },
        nullptr);
  }
};

TEST(InterceptorTest, TheLastRegisteredSeesTheRequestFirst) {
  Trace trace;
  auto transport = std::make_shared<FakeTransport>([&](const http::Request&) -> errors::Result<http::Response> {
    trace.seen.push_back("transport");
    return answer(200);
  });
  // Each later interceptor wraps the ones before it, so B is outermost and A sits next to the
  // transport.
  auto chained = ChainInterceptors({trace.named("A"), trace.named("B")}).apply(transport);
  ASSERT_TRUE(chained->roundTrip(http::Request{}).ok());
  EXPECT_EQ(trace.seen, (std::vector<std::string>{"B", "A", "transport"}));
}

TEST(InterceptorTest, HooksEndOrReplaceTheRoundTrip) {
  auto transport = std::make_shared<FakeTransport>([](const http::Request&) { return errors::Result<http::Response>(answer(200)); });
  // An error from the request hook becomes the result of the round trip, and the transport is
  // never asked.
  auto refusing = NewSimpleInterceptor([](const http::Request&) { return errors::New("refused"); }, nullptr).apply(transport);
  auto refused = refusing->roundTrip(http::Request{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()->message(), "refused");
  EXPECT_TRUE(transport->requests.empty());

  // What the response hook returns takes the place of the transport's result: a 200 goes in and a
  // 418 comes out. The missing request hook is simply passed over.
  auto replacing = NewSimpleInterceptor(nullptr, [](const http::Request&, errors::Result<http::Response> result) {
                     EXPECT_TRUE(result.ok());
                     return errors::Result<http::Response>(answer(418));
                   }).apply(transport);
  EXPECT_EQ(replacing->roundTrip(http::Request{})->status, 418);
}

class ClientInterceptorsTest : public ClientFixture {};

TEST_F(ClientInterceptorsTest, AppliedToTheMadeHTTPClientOnly) {
  Trace trace;
  ASSERT_NE(connect(builder().WithClientInterceptor(trace.named("A")).WithClientInterceptor(trace.named("B"))), nullptr);
  // Repeated builder calls add up in the same order as a chain. Each name appears once because
  // connecting makes a single request.
  EXPECT_EQ(trace.seen, (std::vector<std::string>{"B", "A"}));

  // A caller's HTTP client is used as it is: no interceptors, no redirect policy.
  trace.seen.clear();
  fake->requests.clear();
  // The GET of the user is itself redirected to another host, and route answers the second request
  // with a user record so that the client can still be made.
  userAnswer = answer(302, "", {{"Location", "https://other.example.com/v2/user"}});
  route = [](const http::Request&) -> errors::Result<http::Response> { return answer(200, kUserRecord); };
  auto supplied = std::make_shared<http::Client>(fake);
  auto c = newClient(builder().WithHTTPClient(supplied).WithClientInterceptor(trace.named("A")));
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(trace.seen.empty());
  // Two requests show that the supplied client follows redirects by itself.
  ASSERT_EQ(fake->requests.size(), 2u);
  EXPECT_EQ(header(fake->requests[1], "X-Tvl-Auth-Token"), kToken);  // no policy took it away
}

class HTTPLoggingTest : public ClientFixture {};

TEST_F(HTTPLoggingTest, DumpsRequestsAndResponsesWithSecretsMasked) {
  auto c = connect(builder().WithEnableHTTPLogging(true));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(stderrLog.entries.size(), 2u);  // the GET of user and its answer
  stderrLog.entries.clear();
  route = [](const http::Request&) -> errors::Result<http::Response> {
    // The answer carries secrets in three places: a header, a top-level key, and a key with a
    // capital letter inside an array.
    return answer(200, R"({"id":"s","auth_token":"server-secret","nested":[{"Password":"pw2"}]})", {{"X-Tvl-Session-Id", "sid"}});
  };
  Session session;
  // The request carries a password in the query, the token in both a header and the body, and an
  // object of secret settings. The user name next to the password has to stay readable.
  ASSERT_EQ(c->transport()->post(c->transport()->buildRelativeURL({"login"}) + "/?password=hunter2&username=rf",
                                 Payload::text(std::string(R"({"name":"n","auth_token":")") + kToken +
                                               R"(","secret_settings":{"k":"v"}})"),
                                 session),
            nullptr);
  ASSERT_EQ(stderrLog.entries.size(), 2u);
  const std::string& request = stderrLog.entries[0];
  const std::string& response = stderrLog.entries[1];

  // The address is logged twice, in the heading and in the request line, and the password must be
  // masked in both.
  EXPECT_NE(request.find(" DEBUG: Request 'https://api.example.com/v2/login/?password=*****&username=rf' Details:\n"
                         "---[ REQUEST ]---------------------------------------\n"
                         "POST /v2/login/?password=*****&username=rf HTTP/1.1\r\n"
                         "Host: api.example.com\r\n"),
            std::string::npos)
      << request;
  EXPECT_NE(request.find("X-Tvl-Auth-Token: *****\r\n"), std::string::npos) << request;
  // The object of secret settings is replaced as a whole by the mask, so not even its keys are
  // shown. A rule of 53 dashes closes the dump.
  EXPECT_NE(request.find("\r\n\r\n{\"name\":\"n\",\"auth_token\":\"*****\",\"secret_settings\":\"*****\"}\n" +
                         std::string(53, '-') + "\n"),
            std::string::npos)
      << request;
  EXPECT_NE(response.find(" DEBUG: Response 'https://api.example.com/v2/login/?password=*****&username=rf' Details:\n"
                          "---[ RESPONSE ]--------------------------------------\n"
                          "HTTP/1.1 200\r\n"),
            std::string::npos)
      << response;
  EXPECT_NE(response.find("X-Tvl-Session-Id: *****\r\n"), std::string::npos) << response;
  EXPECT_NE(response.find(R"({"id":"s","auth_token":"*****","nested":[{"Password":"*****"}]})"), std::string::npos)
      << response;
  // The checks above look for masks in known places; this one searches the whole log for the
  // values themselves. Since "sid" is so short, any other logged word that contains it would also
  // fail the test.
  for (const std::string& secret : {std::string(kToken), std::string("hunter2"), std::string("server-secret"),
                                    std::string("pw2"), std::string("sid")}) {
    EXPECT_EQ(stderrLog.all().find(secret), std::string::npos) << secret;
  }
}

TEST_F(HTTPLoggingTest, NoResponseData) {
  auto c = connect(builder().WithEnableHTTPLogging(true));
  ASSERT_NE(c, nullptr);
  stderrLog.entries.clear();
  route = [](const http::Request&) -> errors::Result<http::Response> { return errors::New("connection refused"); };
  RawJSON result;
  EXPECT_FALSE(c->transport()->get(c->transport()->buildRelativeURL({"x"}), emptyPayload(), result).ok());
  // At least two entries, not exactly two, because the failure of the transport may be logged as
  // well. The dump of the request comes first and that of the missing response second.
  ASSERT_GE(stderrLog.entries.size(), 2u);
  // The title takes 15 characters, and 38 dashes fill it up to the 53 of the closing rule.
  EXPECT_NE(stderrLog.entries[1].find("---[ RESPONSE ]" + std::string(38, '-') + "\nno response data\n" + std::string(53, '-')),
            std::string::npos)
      << stderrLog.entries[1];
}

// The masking as it was done on nlohmann's ordered tree of the body.
bool maskTree(nlohmann::ordered_json& value) {
  bool masked = false;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      bool secret = false;
      for (const char* key : {"auth_token", "password", "secret_settings", "credentials"}) {
        secret = secret || text::equalFold(it.key(), key);
      }
      if (secret) {
        // The value is replaced whatever its type, and nothing below it is visited.
        it.value() = kMask;
        masked = true;
      } else {
        // The recursive call has to stand before the "or". The other way round, once one secret
        // was found the call would be skipped, and in {"a":{"password":1},"b":{"password":2}} the
        // second password would stay.
        masked = maskTree(it.value()) || masked;
      }
    }
  } else if (value.is_array()) {
    // The call comes first here for the same reason, so that every element is visited.
    for (auto& element : value) masked = maskTree(element) || masked;
  }
  return masked;
}

std::string maskedAsTree(const std::string& body) {
  // Depth is checked before parsing, so neither the parser nor the recursion in maskTree meets a
  // body beyond the limit. In the table, 511 arrays around one object make 512 levels and pass,
  // while 513 arrays get the notice.
  if (nesting::checkJSONText(body)) return "(body not shown: " + errors::message(nesting::tooDeep()) + ")";
  // With exceptions turned off, a body that does not parse gives a discarded value, which the next
  // line turns into the unchanged body.
  auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
  if (doc.is_discarded() || !maskTree(doc)) return body;
  // An indent of -1 gives the compact form, and turning off ASCII escapes keeps characters such as
  // é as UTF-8. The replace handler keeps dump from throwing on invalid UTF-8.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Bodies with a secret are written again as the tree of the body was dumped:
// compact, numbers as the tree held them, markup as it is, a key written
// twice in its first place with its last value. Any other body is shown as
// it came.
TEST(MaskJSONSecretsTest, AsTheTreeOfTheBodyWasMaskedAndDumped) {
  struct Case {
    const char* name;
    // A std::string, because one body contains a NUL. Its length of 18 is given by hand: 16
    // characters of JSON, the NUL and a brace. Without the length the text would end at the NUL
    // and the case would test nothing.
    std::string body;
    std::string shown;
  };
  // In the numbers case, 18446744073709551615 is the largest unsigned 64-bit integer and stays
  // exact, while one more becomes the double 1.8446744073709552e+19. At the lower end,
  // -9223372036854775808 stays and one less becomes a double. The integer -0 loses its sign, but
  // -0.0 keeps it.
  const std::vector<Case> cases = {
      {"a secret among others", R"({"password":"p","a":1})", R"({"password":"*****","a":1})"},
      {"keys without regard to case, in arrays",
       R"([{"AUTH_TOKEN":"t"},{"x":{"Credentials":[1,{"a":2}]}},3])",
       R"([{"AUTH_TOKEN":"*****"},{"x":{"Credentials":"*****"}},3])"},
      {"a key written with escapes", R"({"pass\u0077ord":"x","k\"ey":"\u00e9"})",
       "{\"password\":\"*****\",\"k\\\"ey\":\"\xC3\xA9\"}"},
      {"layout dropped", "\xEF\xBB\xBF {\n  \"secret_settings\" : {\"k\" : 1} ,\n \"b\" : [ 1 , 2 ] }\n",
       R"({"secret_settings":"*****","b":[1,2]})"},
      {"a key twice, in its first place with its last value",
       R"({"a":1,"password":"x","a":{"auth_token":"t"},"password":[]})",
       R"({"a":{"auth_token":"*****"},"password":"*****"})"},
      {"a secret only in a value replaced", R"({"a":{"password":1}, "a":2})", R"({"a":{"password":1}, "a":2})"},
      {"a secret only in a value replaced, another kept", R"({"a":{"password":1},"b":{"password":2},"a":3})",
       R"({"a":3,"b":{"password":"*****"}})"},
      {"numbers as the tree held them",
       R"({"password":0,"n":[-0,0,1.0,1.50,1e2,1E+2,0.1,1.5e300,1e-7,5e-324,0.000001,1e15,1e16,-0.0,2.5E-3,)"
       R"(18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809,)"
       R"(123456789012345678901234567890,0.30000000000000004,1.7976931348623157e308]})",
       R"({"password":"*****","n":[0,0,1.0,1.5,100.0,100.0,0.1,1.5e+300,1e-07,5e-324,1e-06,1e+15,1e+16,)"
       R"(-0.0,0.0025,18446744073709551615,1.8446744073709552e+19,-9223372036854775808,-9.223372036854776e+18,)"
       R"(1.2345678901234568e+29,0.30000000000000004,1.7976931348623157e+308]})"},
      {"texts with escapes",
       R"({"credentials":1,"s":"\u2028 \u003c\u0026 \/ \u0000 \ud83d\ude00 <>& \" \\ \b\f\n\r\t \u001f \u007f"})",
       "{\"credentials\":\"*****\",\"s\":\"\xE2\x80\xA8 <& / \\u0000 \xF0\x9F\x98\x80 <>& \\\" \\\\ "
       "\\b\\f\\n\\r\\t \\u001f \x7F\"}"},
      {"empty containers", R"({"a":[],"b":{},"password":{}})", R"({"a":[],"b":{},"password":"*****"})"},
      {"no secret", R"({ "a" : [1.50, {"b":"<"}] })", R"({ "a" : [1.50, {"b":"<"}] })"},
      {"a secret's name as a value", R"(["password", {"a":"auth_token"}])", R"(["password", {"a":"auth_token"}])"},
      {"a scalar", "12", "12"},
      {"not JSON", "<html>password</html>", "<html>password</html>"},
      {"cut short", R"({"password":"x")", R"({"password":"x")"},
      {"more after the value", R"({"password":"x"} {})", R"({"password":"x"} {})"},
      {"a NUL ends the text", std::string("{\"password\":\"x\"}\0{", 18), R"({"password":"*****"})"},
      {"broken UTF-8", "{\"password\":\"\xFF\"}", "{\"password\":\"\xFF\"}"},
      {"a number too large", R"({"password":1e999})", R"({"password":1e999})"},
      {"a comment", R"(/* c */ {"password":1})", R"(/* c */ {"password":1})"},
      {"empty", "", ""},
      {"too deep", std::string(513, '[') + R"({"password":1})" + std::string(513, ']'),
       "(body not shown: nesting deeper than 512 levels)"},
      {"as deep as may be", std::string(511, '[') + R"({"password":1})" + std::string(511, ']'),
       std::string(511, '[') + R"({"password":"*****"})" + std::string(511, ']')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference is held to the table first, so a wrong expectation shows up here, marked as
    // the tree's, and is not mistaken for a fault of maskJSONSecrets.
    EXPECT_EQ(maskedAsTree(c.body), c.shown) << "the tree's";
    EXPECT_EQ(maskJSONSecrets(c.body), c.shown);
  }
}

}  // namespace
}  // namespace zv::tarnvale
