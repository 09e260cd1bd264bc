/*
 * Pins the exact text of the client's address helpers, which turn endpoints, parameters and
 * identifiers into request URLs and read URLs back. The tests call plain string functions and need
 * no server or fixture, so they can run in any order. Most walk a table of inputs and expected
 * outputs and name the failing input. Together they fix a division of work: identifiers are
 * escaped first, the builders then join the finished segments, and queries are encoded by the
 * builders themselves.
 */
#include "tarnvale/urls.h"

#include <gtest/gtest.h>

namespace zv::tarnvale {
namespace {

// Only a whole segment at the end of the endpoint counts as a version, and it must be "v2" or two
// numbers joined by one dot. So "/2.0" is kept, while "/v2.0", "/xv2" and "/1.2.3" are treated as
// ordinary path and get "/v2" after them. A trailing slash makes no difference, and an empty
// endpoint yields a bare path.
TEST(URLTest, RelativeURLAddsTheVersionUnlessTheEndpointHasOne) {
  struct Case {
    std::string endpoint;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"https://api.example.com", "https://api.example.com/v2/users/me"},
      {"https://api.example.com/", "https://api.example.com/v2/users/me"},
      {"https://api.example.com/v2", "https://api.example.com/v2/users/me"},
      {"https://api.example.com/v2/", "https://api.example.com/v2/users/me"},
      {"https://api.example.com/2.0", "https://api.example.com/2.0/users/me"},
      {"https://api.example.com/base/1.10/", "https://api.example.com/base/1.10/users/me"},
      {"https://api.example.com/base", "https://api.example.com/base/v2/users/me"},
      {"https://api.example.com/v2.0", "https://api.example.com/v2.0/v2/users/me"},
      {"https://api.example.com/xv2", "https://api.example.com/xv2/v2/users/me"},
      {"https://api.example.com/1.2.3", "https://api.example.com/1.2.3/v2/users/me"},
      {"", "/v2/users/me"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildRelativeURL(c.endpoint, {"users", "me"}), c.url) << c.endpoint;
  }
}

TEST(URLTest, ParamsWithValuesBecomeTheQuery) {
  const std::string endpoint = "https://api.example.com/v2/";
  // A parameter with an empty value is dropped together with its key, so "name" vanishes. A blank
  // in a query value becomes "+", unlike in a path segment, where it becomes "%20".
  EXPECT_EQ(buildRelativeURLWithParams(endpoint, {{"name", ""}, {"tags", "a b"}}, {"projects", "jo"}),
            "https://api.example.com/v2/projects/jo?tags=a+b");
  // Keys come out sorted, whatever order they were given in: "q" precedes "z". The value holds
  // each character that could end or split the query, and a literal "+" must become "%2B" or it
  // would read back as a blank.
  EXPECT_EQ(buildRelativeURLWithParams(endpoint, {{"z", "1"}, {"q", "a&b=c+d#e/f"}}, {"files"}),
            "https://api.example.com/v2/files?q=a%26b%3Dc%2Bd%23e%2Ff&z=1");
  // With no value left there is no "?" either.
  EXPECT_EQ(buildRelativeURLWithParams(endpoint, {{"name", ""}}, {"projects"}), "https://api.example.com/v2/projects");
  // Segments are taken as already escaped: "%2F" stays and does not become "%252F". A caller
  // holding a raw identifier has to escape it first.
  EXPECT_EQ(buildRelativeURLWithParams(endpoint, {{"a", "1"}}, {"esc%2Fped"}), "https://api.example.com/v2/esc%2Fped?a=1");
  // Not a URL: returned without a query.
  EXPECT_EQ(buildRelativeURLWithParams("no scheme", {{"a", "1"}}, {"x"}), "no scheme/v2/x");
}

TEST(URLTest, RequestParamsAndAbsoluteURL) {
  // The result brings its own "?", so it can be appended to a path directly. Keys are sorted here
  // too.
  EXPECT_EQ(requestParams({{"username", {"u"}}, {"password", {"p&w"}}}), "?password=p%26w&username=u");
  // A key with several values is repeated once per value, in the order given.
  EXPECT_EQ(requestParams({{"k", {"1", "2"}}}), "?k=1&k=2");
  // No parameters give an empty string, without a lone "?", so appending it changes nothing.
  EXPECT_EQ(requestParams({}), "");
  // The parts are joined by slashes as they stand; unlike the relative builder, no version is
  // added.
  EXPECT_EQ(buildAbsoluteURL({"https://h", "a", "b"}), "https://h/a/b");
}

// The three functions differ in which slashes separate. pathSegment escapes them all, joinIDPath
// splits at each one, and ownerNamePath splits at the first one only. A part that is empty, "." or
// ".." is refused, since dot segments change which path a URL means. Thus "a/./b" fails in
// joinIDPath, where "." is a part, but passes in ownerNamePath, where the name is "./b".
TEST(URLTest, IdentifiersBecomeEscapedSegments) {
  struct Case {
    std::string id;
    std::string segment;    // pathSegment, or the error
    std::string joined;     // joinIDPath, or the error
    std::string ownerName;  // ownerNamePath, or the error
  };
  const std::vector<Case> cases = {
      {"abc-1.2_~", "abc-1.2_~", "abc-1.2_~", "abc-1.2_~"},
      {"owner/name", "owner%2Fname", "owner/name", "owner/name"},
      {"a b/c?d#e%f", "a%20b%2Fc%3Fd%23e%25f", "a%20b/c%3Fd%23e%25f", "a%20b/c%3Fd%23e%25f"},
      // Past the owner a slash is part of the name: it reaches no other endpoint.
      {"alice/bucket/list", "alice%2Fbucket%2Flist", "alice/bucket/list", "alice/bucket%2Flist"},
      {"alice/b/../x", "alice%2Fb%2F..%2Fx", "Invalid identifier `alice/b/../x`.", "alice/b%2F..%2Fx"},
      {"..", "Invalid identifier `..`.", "Invalid identifier `..`.", "Invalid identifier `..`."},
      {".", "Invalid identifier `.`.", "Invalid identifier `.`.", "Invalid identifier `.`."},
      {"", "Invalid identifier ``.", "Invalid identifier ``.", "Invalid identifier ``."},
      {"owner/..", "owner%2F..", "Invalid identifier `owner/..`.", "Invalid identifier `owner/..`."},
      {"owner/", "owner%2F", "Invalid identifier `owner/`.", "Invalid identifier `owner/`."},
      {"/name", "%2Fname", "Invalid identifier `/name`.", "Invalid identifier `/name`."},
      {"a/./b", "a%2F.%2Fb", "Invalid identifier `a/./b`.", "a/.%2Fb"},
      {"../b", "..%2Fb", "Invalid identifier `../b`.", "Invalid identifier `../b`."},
  };
  for (const auto& c : cases) {
    auto segment = pathSegment(c.id);
    // Each column holds either the value or the error's message, so one comparison covers success
    // and refusal.
    EXPECT_EQ(segment.ok() ? *segment : segment.error()->message(), c.segment) << c.id;
    auto joined = joinIDPath(c.id);
    EXPECT_EQ(joined.ok() ? *joined : joined.error()->message(), c.joined) << c.id;
    auto ownerName = ownerNamePath(c.id);
    EXPECT_EQ(ownerName.ok() ? *ownerName : ownerName.error()->message(), c.ownerName) << c.id;
  }
}

// The address is what lies between "<" and ">;rel="next"", with no blank allowed after the
// semicolon. A match does not cross a line break, which is why the two-line header gives just "b".
// An empty result means there is no next page.
TEST(URLTest, NextPageFromTheLinkHeader) {
  struct Case {
    std::string link;
    std::string next;
  };
  const std::vector<Case> cases = {
      {R"(<https://h/v2/p?offset=50&limit=50>;rel="next")", "https://h/v2/p?offset=50&limit=50"},
      {R"(<https://h/v2/p?offset=50>; rel="next")", ""},
      {R"(<https://h/v2/p?offset=0>;rel="prev")", ""},
      // Greedy: from the first link's address to the end of the next one's.
      {R"(<https://h/a>;rel="prev", <https://h/b>;rel="next")", R"(https://h/a>;rel="prev", <https://h/b)"},
      {R"(<https://h/b>;rel="next", <https://h/a>;rel="prev")", "https://h/b"},
      {R"(junk <https://h/b>;rel="next" junk)", "https://h/b"},
      {R"(<>;rel="next")", ""},
      {"<a>;rel=\"prev\"\n<b>;rel=\"next\"", "b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextPageURL(c.link), c.next) << c.link;
  }
}

// The masked URL, and the values it masks (which the process then knows as
// secrets, for any other text that repeats them).
TEST(URLTest, PasswordQueryValuesAreMasked) {
  struct Case {
    std::string url;
    std::string masked;
    // The values as written in the URL, still escaped; an empty value is masked but not listed.
    std::vector<std::string> values;
  };
  // The key is compared after decoding, so "pass%77ord" counts as "password" yet keeps its
  // spelling in the output. It must match as a whole and stand in the query: "passwords", a path
  // part and a fragment are left alone. User information before the host is masked as well, but is
  // not among the returned values.
  const std::vector<Case> cases = {
      {"https://h/v2/login/?password=s3cr%26t&username=u", "https://h/v2/login/?password=*****&username=u",
       {"s3cr%26t"}},
      {"https://h/x?a=1&pass%77ord=p#frag", "https://h/x?a=1&pass%77ord=*****#frag", {"p"}},
      {"https://h/x?passwords=keep", "https://h/x?passwords=keep", {}},
      {"https://h/password=x", "https://h/password=x", {}},
      {"https://h/x?password=&password=two&password", "https://h/x?password=*****&password=*****&password", {"two"}},
      {"https://u:pw@h/v2/?password=q#password=f", "https://*****:*****@h/v2/?password=*****#password=f", {"q"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maskPasswordInURL(c.url), c.masked) << c.url;
    EXPECT_EQ(passwordQueryValues(c.url), c.values) << c.url;
  }
}

}  // namespace
}  // namespace zv::tarnvale
