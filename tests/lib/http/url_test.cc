#include <cstdlib>

#include <gtest/gtest.h>

#include "cleared_env.h"
#include "lib/http/http.h"
#include "lib/http/proxy.h"

namespace zv::http {
namespace {

TEST(Headers, SetReplacesEveryFieldOfThatNameInPlace) {
  Headers h;
  h.add("Accept", "text/plain");
  h.add("X-One", "1");
  h.add("accept", "text/html");
  h.set("ACCEPT", "application/json");
  ASSERT_EQ(h.all().size(), 2u);
  EXPECT_EQ(h.all()[0].name, "Accept");
  EXPECT_EQ(h.all()[0].value, "application/json");
  EXPECT_EQ(h.all()[1].name, "X-One");

  h.add("x-one", "2");
  EXPECT_EQ(h.get("X-ONE"), "1");
  h.remove("x-one");
  EXPECT_FALSE(h.has("X-One"));
  h.set("X-New", "v");
  EXPECT_EQ(h.all().back().name, "X-New");
}

TEST(Headers, NamesAreKeptInCanonicalForm) {
  struct Case {
    const char* given;
    const char* kept;
  } cases[] = {
      {"x-tvl-auth-token", "X-Tvl-Auth-Token"},
      {"CONTENT-TYPE", "Content-Type"},
      {"etag", "Etag"},
      {"bad name", "bad name"},  // not a token: left alone
  };
  for (const auto& c : cases) {
    Headers h;
    h.add(c.given, "v");
    EXPECT_EQ(h.all()[0].name, c.kept) << c.given;
  }
}

TEST(URLParse, SplitsTheParts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* userInfo;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"http://example.com", "http", "", "example.com", "", "", "", ""},
      {"HTTPS://user:pw@api.example.com:8443/v2/user?a=1&b=%20#top", "https", "user:pw", "api.example.com", "8443",
       "/v2/user", "a=1&b=%20", "top"},
      {"http://[::1]:8080/x", "http", "", "::1", "8080", "/x", "", ""},
      {"http://[2001:db8::7]/", "http", "", "2001:db8::7", "", "/", "", ""},
      {"http://h/a%2Fb/../c", "http", "", "h", "", "/a%2Fb/../c", "", ""},
      {"http://h:/p", "http", "", "h", "", "/p", "", ""},
      {"http://h/p?", "http", "", "h", "", "/p", "", ""},
  };
  for (const auto& c : cases) {
    auto u = URL::parse(c.text);
    ASSERT_TRUE(u.ok()) << c.text << ": " << errors::message(u.error());
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->userInfo, c.userInfo) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->rawQuery, c.query) << c.text;
    EXPECT_EQ(u->fragment, c.fragment) << c.text;
  }
}

TEST(URLParse, RejectsMalformedURLs) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"http://exa mple.com/", "parse \"http://exa mple.com/\": invalid character \" \" in URL"},
      {"http://h/a\x01", "net/url: invalid control character in URL"},
      {"http://h/\x7f", "net/url: invalid control character in URL"},
      {"http://h/%zz", "invalid URL escape \"%zz\""},
      {"http://h/a%4", "invalid URL escape \"%4\""},
      {"http://h/a%", "invalid URL escape \"%\""},
      {"http://h%zz/", "invalid URL escape \"%zz\""},
      {"http://h/#%zz", "invalid URL escape \"%zz\""},
      {"http:///path", "missing host"},
      {"https://", "missing host"},
      {"http://h:80a/", "parse \"http://h:80a/\": invalid port \":80a\" after host"},
      {"http://[::1/x", "missing ']' in host"},
      {"http://[::1]x/", "invalid port \"x\" after host"},
      {"http://[zz]/", "invalid IPv6 host"},
      {"http://a<b/", "invalid character \"<\" in host name"},
      {"http://a:b:c/", "invalid character \":\" in host name"},
      {"example.com/x", "missing protocol scheme"},
      {"://h/x", "missing protocol scheme"},
      {"1http://h/", "first path segment in URL cannot contain colon"},
  };
  for (const auto& c : cases) {
    auto u = URL::parse(c.text);
    ASSERT_FALSE(u.ok()) << c.text;
    EXPECT_NE(errors::message(u.error()).find(c.error), std::string::npos) << c.text << " gave " << errors::message(u.error());
  }
}

TEST(URLParse, WritesOutHostPortAndWholeURL) {
  struct Case {
    const char* text;
    const char* hostPort;
    const char* effectivePort;
    const char* string;
  } cases[] = {
      {"http://h", "h", "80", "http://h"},
      {"https://h:8443/a?b=1#c", "h:8443", "8443", "https://h:8443/a?b=1#c"},
      {"HTTPS://u:p@h/x", "h", "443", "https://u:p@h/x"},
      {"http://[::1]:9/x", "[::1]:9", "9", "http://[::1]:9/x"},
      {"ftp://h/x", "h", "", "ftp://h/x"},
      {"mailto:someone@example.com", "", "", "mailto:someone@example.com"},
  };
  for (const auto& c : cases) {
    auto u = URL::parse(c.text);
    ASSERT_TRUE(u.ok()) << c.text;
    EXPECT_EQ(u->hostPort(), c.hostPort) << c.text;
    EXPECT_EQ(u->effectivePort(), c.effectivePort) << c.text;
    EXPECT_EQ(u->string(), c.string) << c.text;
  }
}

TEST(URLResolve, FollowsTheReferenceRules) {
  auto base = URL::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  struct Case {
    const char* reference;
    const char* result;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"//g:81/x/../y", "http://g:81/y"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other.example:8443/x/../y?z", "https://other.example:8443/y?z"},
      {"/v2/files/a%2Fb", "http://a/v2/files/a%2Fb"},
  };
  for (const auto& c : cases) {
    auto r = base->resolve(c.reference);
    ASSERT_TRUE(r.ok()) << c.reference << ": " << errors::message(r.error());
    EXPECT_EQ(r->string(), c.result) << c.reference;
  }
  auto hostOnly = URL::parse("http://a");
  EXPECT_EQ(hostOnly->resolve("g")->path, "/g");
  for (const char* bad : {"http://exa mple/", "/x%zz", "http:///x", "1a:b"}) {
    EXPECT_FALSE(base->resolve(bad).ok()) << bad;
  }
}

TEST(Escaping, EncodesAsPathSegmentsAndQueryValues) {
  struct Case {
    const char* text;
    const char* segment;
    const char* query;
  } cases[] = {
      {"owner/name", "owner%2Fname", "owner%2Fname"},
      {"a b", "a%20b", "a+b"},
      {"-._~AZaz09", "-._~AZaz09", "-._~AZaz09"},
      {"a&b=c+d#e?f%", "a%26b%3Dc%2Bd%23e%3Ff%25", "a%26b%3Dc%2Bd%23e%3Ff%25"},
      {"\xc3\xa9", "%C3%A9", "%C3%A9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathSegmentEscape(c.text), c.segment) << c.text;
    EXPECT_EQ(queryEscape(c.text), c.query) << c.text;
    EXPECT_EQ(queryUnescape(c.query), c.text) << c.query;
  }
  EXPECT_EQ(queryUnescape("a%2fb%2F"), "a/b/");
  // Malformed escapes stay as written.
  EXPECT_EQ(queryUnescape("100%"), "100%");
  EXPECT_EQ(queryUnescape("%zz%4"), "%zz%4");
}

TEST(MaskUserInfo, HidesTheUserAndThePassword) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"http://proxy:3128", "http://proxy:3128"},
      {"http://user:secret@proxy:3128", "http://*****:*****@proxy:3128"},
      {"http://user@proxy:3128/", "http://*****@proxy:3128/"},
      {"user:p@ss@proxy:3128", "*****:*****@proxy:3128"},
      {"http://proxy:3128/path@x", "http://proxy:3128/path@x"},
      {"https://user:PASSWORD@127.0.0.1:8/v2/", "https://*****:*****@127.0.0.1:8/v2/"},
      {"https://h?to=a@b", "https://h?to=a@b"},
      {"https://h#a@b", "https://h#a@b"},
  };
  for (const auto& [url, masked] : cases) EXPECT_EQ(maskUserInfo(url), masked) << url;
}

TEST(RequestError, IsWordedAsGoNetHTTP) {
  struct Case {
    const char* method;
    const char* url;
    const char* expected;
  } cases[] = {
      {"GET", "http://127.0.0.1:1/v2/user", "Get \"http://127.0.0.1:1/v2/user\": boom"},
      {"POST", "http://h/x", "Post \"http://h/x\": boom"},
      {"DELETE", "http://h/x", "Delete \"http://h/x\": boom"},
      {"PATCH", "http://h/x", "Patch \"http://h/x\": boom"},
      {"", "http://h/x", "Get \"http://h/x\": boom"},
      {"GET", "https://u:secret@h/x", "Get \"https://*****:*****@h/x\": boom"},
      {"GET", "/next\"page", "Get \"/next\\\"page\": boom"},
  };
  for (const auto& c : cases) {
    auto cause = errors::New("boom");
    auto err = requestError(c.method, c.url, cause);
    EXPECT_EQ(errors::message(err), c.expected);
    EXPECT_EQ(errors::rootCause(err), cause);
    // Without the request's words, URL and all.
    EXPECT_EQ(requestCause(err), cause);
  }
  const auto wrapped = errors::Wrap(errors::New("reset"), "read");
  EXPECT_EQ(requestCause(requestError("PUT", "https://s/b/k?X-Signature=s1", wrapped)), wrapped);
  EXPECT_EQ(requestCause(wrapped->cause()), wrapped->cause());
}

class ProxyEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"};

 private:
  http::testing::ClearedEnvironment cleared_{kNames};
};

TEST_F(ProxyEnvironment, PicksTheVariableOfTheScheme) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    const char* url;
    bool fromEnvironment;
    const char* proxy;
    const char* noProxy;
  } cases[] = {
      {{{"HTTPS_PROXY", "A"}, {"https_proxy", "B"}}, "https://h/", true, "A", ""},
      {{{"https_proxy", "B"}}, "https://h/", true, "B", ""},
      {{{"HTTP_PROXY", "C"}, {"http_proxy", "D"}}, "http://h/", true, "C", ""},
      {{{"http_proxy", "D"}}, "http://h/", true, "D", ""},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "D"}}, "http://h/", true, "D", ""},
      {{{"HTTPS_PROXY", "A"}}, "http://h/", true, "", ""},
      {{{"HTTP_PROXY", "C"}}, "https://h/", true, "", ""},
      {{{"HTTP_PROXY", "C"}, {"NO_PROXY", "x"}, {"no_proxy", "y"}}, "http://h/", true, "C", "x"},
      {{{"HTTP_PROXY", "C"}, {"no_proxy", "y"}}, "http://h/", true, "C", "y"},
      {{{"HTTP_PROXY", "C"}, {"NO_PROXY", "x"}}, "http://h/", false, "", ""},
      {{{"HTTP_PROXY", "C"}}, "http://127.0.0.1:8/", true, "", ""},
      {{{"HTTP_PROXY", "C"}}, "http://LocalHost/", true, "", ""},
      {{{"HTTP_PROXY", "C"}}, "http://[::1]/", true, "", ""},
      // An entry with a port takes that host at that port only.
      {{{"HTTPS_PROXY", "A"}, {"NO_PROXY", "h:8443"}}, "https://h:8443/", true, "", "h:8443"},
      {{{"HTTPS_PROXY", "A"}, {"NO_PROXY", "h:8443"}}, "https://h/", true, "A", "h:8443"},
      {{{"HTTPS_PROXY", "A"}, {"NO_PROXY", "h:443"}}, "https://H/", true, "", "h:443"},
      {{{"HTTPS_PROXY", "A"}, {"NO_PROXY", "x, .example.com:8443"}}, "https://api.example.com:8443/", true, "",
       "x, .example.com:8443"},
      {{{"HTTPS_PROXY", "A"}, {"NO_PROXY", "example.com:8443"}}, "https://notexample.com:8443/", true, "A",
       "example.com:8443"},
      {{{"HTTPS_PROXY", "A"}, {"no_proxy", "[fd00::1]:8443"}}, "https://[fd00::1]:8443/", true, "", "[fd00::1]:8443"},
      {{{"HTTP_PROXY", "C"}, {"NO_PROXY", "x 10.0.0.1:80"}}, "http://10.0.0.1/", true, "", "x 10.0.0.1:80"},
      {{{"HTTP_PROXY", "C"}, {"NO_PROXY", "0.0.1:80"}}, "http://10.0.0.1/", true, "C", "0.0.1:80"},
  };
  for (const auto& c : cases) {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    auto choice = proxyFor(*URL::parse(c.url), c.fromEnvironment);
    EXPECT_EQ(choice.proxy, c.proxy) << c.url;
    EXPECT_EQ(choice.noProxy, c.noProxy) << c.url;
  }
}

}  // namespace
}  // namespace zv::http
