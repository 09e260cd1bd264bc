// Checks the fake platform with a plain HTTP client, so that end-to-end tests
// of zv can trust what it answers and what it records.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"

namespace zv::fakes {
namespace {

using nlohmann::json;

// Drives a running fake over loopback HTTP and checks its side of the conversation from a client's
// point of view. Each test gets a fresh, started fake, so collections, faults, redirects and
// journals set in one test do not reach the next. A test first arranges state through the fake's
// own calls, while it is already serving, then sends requests one at a time and compares the
// answers. Where recording matters it reads the journal back, and the main listener and the second
// one keep separate journals.
class FakePlatformTest : public ::testing::Test {
 protected:
  // The port and the URLs built from it are read from the running fake, so the start has to
  // precede every test body.
  void SetUp() override { fake.start(); }

  // Sends the target exactly as written, with the valid token unless told otherwise.
  httplib::Result get(const std::string& target, httplib::Headers headers = {{"X-TVL-Auth-Token", std::string(kDefaultToken)}},
                      int port = 0) {
    // Port 0 stands for the main listener. A new client for each call keeps connections and
    // settings from carrying over between requests.
    httplib::Client client("127.0.0.1", port ? port : fake.port());
    // With encoding left on, httplib may rewrite characters such as the plus sign, and the journal
    // and link checks compare targets byte for byte.
    client.set_url_encode(false);
    // A failed connection gives a Result without a response, so callers test it before using the
    // arrow unless they count on an answer.
    return client.Get(target.c_str(), headers);
  }

  // Needs a Result that holds a response. An empty or malformed body makes parse throw, which
  // fails the running test.
  static json body(const httplib::Result& r) { return json::parse(r->body); }

  FakePlatform fake;
};

// The ASSERT leaves only this helper, not the calling test, which carries on with the same Result.
void expectJsonAnswer(const httplib::Result& r) {
  ASSERT_TRUE(r);
  // Counted as well as read, because get_header_value returns a single value and would hide a
  // duplicate header.
  EXPECT_EQ(r->get_header_value_count("Content-Type"), 1u);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(r->get_header_value("X-Request-Id").empty());
}

TEST_F(FakePlatformTest, RefusesMissingAndWrongCredentials) {
  // Set before the requests so that the session id row can answer 200. The last row sends the
  // valid token under the session header and must still get 401.
  fake.setSessionId("0c5d2b1e-7a4f-4b8e-9c3d-2e1f0a9b8c7d");
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no credential", {}, 401},
      {"wrong token", {{"X-TVL-Auth-Token", "00000000000000000000000000000000"}}, 401},
      {"token in another header", {{"Authorization", std::string(kDefaultToken)}}, 401},
      {"valid token, any case of the name", {{"x-tvl-auth-token", std::string(kDefaultToken)}}, 200},
      {"valid session id", {{"X-TVL-Session-Id", "0c5d2b1e-7a4f-4b8e-9c3d-2e1f0a9b8c7d"}}, 200},
      {"token as session id", {{"X-TVL-Session-Id", std::string(kDefaultToken)}}, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing the headers replaces the default argument, so the empty set of the first row sends
    // no token at all.
    const auto r = get("/v2/user", c.headers);
    expectJsonAnswer(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status == 401) {
      const json error = body(r);
      EXPECT_EQ(error["status"], 401);
      EXPECT_EQ(error["code"], 401);
      EXPECT_FALSE(error["message"].get<std::string>().empty());
      EXPECT_FALSE(error["moreInfo"].get<std::string>().empty());
    }
    // Requests run one after another, so the last entry belongs to this one. It shows that refused
    // requests are journaled too, under the id the client was given.
    EXPECT_EQ(fake.journal().back().requestId, r->get_header_value("X-Request-Id"));
  }

  // The change applies to the running fake. get() still sends the default token, which is now the
  // wrong one.
  fake.setToken("ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(get("/v2/user")->status, 401);
  EXPECT_EQ(get("/v2/user", {{"X-TVL-Auth-Token", "ffffffffffffffffffffffffffffffff"}})->status, 200);
}

TEST_F(FakePlatformTest, ServesTheUserAndTheUploadServiceRecord) {
  const auto me = get("/v2/user");
  expectJsonAnswer(me);
  const json user = body(me);
  EXPECT_EQ(user["username"], "rfranklin");
  EXPECT_EQ(user["zip_code"], "WC2R 2LS");
  // endpoint() ends in a slash and baseUrl() does not, hence the different joins here and in the
  // drovan check.
  EXPECT_EQ(user["href"], fake.endpoint() + "users/rfranklin");
  EXPECT_EQ(body(get("/v2/users/rfranklin")), user);

  const auto stranger = get("/v2/users/nobody");
  expectJsonAnswer(stranger);
  EXPECT_EQ(stranger->status, 404);
  EXPECT_EQ(body(stranger)["code"], 404);

  const json drovan = body(get("/v2/action/internal/drovan"));
  EXPECT_EQ(drovan["url"], fake.baseUrl() + "/drovan");
  for (const char* key : {"version", "status", "message"}) EXPECT_TRUE(drovan.contains(key)) << key;
  // The new record replaces the old one whole: the comparison fails if version or status were left
  // over.
  fake.setDrovanInfo({{"url", ""}, {"message", "Uploads are paused."}});
  EXPECT_EQ(body(get("/v2/action/internal/drovan")), json({{"url", ""}, {"message", "Uploads are paused."}}));

  EXPECT_EQ(get("/v2/no/such/thing")->status, 404);
}

TEST_F(FakePlatformTest, JournalKeepsRequestsAsReceived) {
  // The handler reads the raw body from the journal entry but the query through param(), which
  // decodes it: p%20q arrives as "p q".
  fake.addRoute("POST", "/v2/projects", [](const Request& request) {
    return Answer::json(201, {{"got", json::parse(request.entry->body)}, {"name", request.param("name")}});
  });
  get("/v2/users/a%2Fb?name=a+b&x=%26y");
  httplib::Client client("127.0.0.1", fake.port());
  const auto created = client.Post("/v2/projects?name=p%20q", {{"X-TVL-Auth-Token", std::string(kDefaultToken)}},
                                    R"({"name":"demo"})", "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);
  EXPECT_EQ(body(created), json({{"got", {{"name", "demo"}}}, {"name", "p q"}}));

  const auto entries = fake.journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].method, "GET");
  // The target stays as sent, with %2F, %26 and the plus sign undecoded. path() only cuts it at
  // the question mark.
  EXPECT_EQ(entries[0].target, "/v2/users/a%2Fb?name=a+b&x=%26y");
  EXPECT_EQ(entries[0].path(), "/v2/users/a%2Fb");
  EXPECT_EQ(entries[0].status, 404);
  // Sent as X-TVL-Auth-Token and found in lower case, so the lookup ignores case.
  EXPECT_EQ(entries[0].header("x-tvl-auth-token"), kDefaultToken);
  EXPECT_TRUE(entries[0].hasCredentials());
  // httplib's server can add this entry to the request headers itself; the journal must hold only
  // what the client sent.
  EXPECT_FALSE(entries[0].hasHeader("REMOTE_ADDR"));
  EXPECT_EQ(entries[1].method, "POST");
  EXPECT_EQ(entries[1].body, R"({"name":"demo"})");
  EXPECT_EQ(entries[1].header("Content-Type"), "application/json");
  EXPECT_EQ(entries[1].status, 201);

  fake.clearJournal();
  EXPECT_TRUE(fake.journal().empty());
}

TEST_F(FakePlatformTest, ListingsCrossPagesThroughTheLinkHeader) {
  std::vector<json> records;
  for (int i = 1; i <= 7; ++i) records.push_back({{"id", "alice/p" + std::to_string(i)}, {"name", "P" + std::to_string(i)}});
  fake.addCollection("projects", records);
  // Seven records at three a page make pages of 3, 3 and 1, at offsets 0, 3 and 6.
  fake.setPageSize(3);

  // The client's own pattern, with no blank before rel.
  const std::regex next("^<(.*)>;rel=\"next\"$");
  std::vector<json> items;
  std::vector<std::string> links;
  std::string target = "/v2/projects?tags=a+b&limit=50";
  // The loop ends when a page has no Link header. The bound of 10 stops it if a link ever led back
  // to an earlier page.
  for (int page = 0; page < 10 && !target.empty(); ++page) {
    const auto r = get(target);
    expectJsonAnswer(r);
    ASSERT_EQ(r->status, 200);
    const json b = body(r);
    EXPECT_EQ(b["href"], fake.baseUrl() + target);
    // The first request asks for 50, yet the page size caps the limit at 3.
    EXPECT_EQ(b["limit"], 3);
    EXPECT_EQ(b["size"], b["items"].size());
    for (const json& item : b["items"]) items.push_back(item);
    target.clear();
    if (r->has_header("Link")) {
      const std::string link = r->get_header_value("Link");
      links.push_back(link);
      std::smatch m;
      ASSERT_TRUE(std::regex_match(link, m, next)) << link;
      EXPECT_EQ(b["links"][0]["href"], m[1].str());
      // The link is absolute and get() wants a target, so the base URL is cut off its front.
      target = m[1].str().substr(fake.baseUrl().size());
    } else {
      EXPECT_FALSE(b.contains("links"));
    }
  }
  // The tags come back undecoded while offset and limit are rewritten. There are two links for
  // three pages, since the last page has none.
  EXPECT_EQ(links, (std::vector<std::string>{
                       "<" + fake.endpoint() + "projects?tags=a+b&offset=3&limit=3>;rel=\"next\"",
                       "<" + fake.endpoint() + "projects?tags=a+b&offset=6&limit=3>;rel=\"next\"",
                   }));
  ASSERT_EQ(items.size(), 7u);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]["name"], "P" + std::to_string(i + 1));
  EXPECT_EQ(items[0]["href"], fake.endpoint() + "projects/alice/p1");

  // A record by its id, which holds a slash; a bad offset is refused.
  EXPECT_EQ(body(get("/v2/projects/alice/p5"))["name"], "P5");
  EXPECT_EQ(get("/v2/projects/alice/p8")->status, 404);
  EXPECT_EQ(get("/v2/projects?offset=-1")->status, 400);
  // An offset past the end, 9 of 7 records, is an empty page and not an error.
  EXPECT_EQ(body(get("/v2/projects?offset=9"))["items"], json::array());
}

TEST_F(FakePlatformTest, FaultRulesReplaceTheNthAnswerOnce) {
  struct Case {
    const char* name;
    Answer answer;
    int status;
    std::string contentType;
    std::string body;
  };
  // The first body can be compared as text because nlohmann::json writes object keys in
  // alphabetical order.
  const std::vector<Case> cases = {
      {"error record", Answer::error(503, 1003, "Service unavailable.", "https://x.invalid/1003"), 503, "application/json",
       R"({"code":1003,"message":"Service unavailable.","moreInfo":"https://x.invalid/1003","status":503})"},
      {"not JSON", Answer::notJson(502), 502, "application/json", Answer::notJson(502).body},
      {"character set", Answer::withContentType("application/json; charset=utf-8"), 200,
       "application/json; charset=utf-8", "{}"},
      {"empty body", Answer::empty(500), 500, "application/json", ""},
      {"no content type", Answer{204, "", std::nullopt, {}, std::nullopt, {}}, 204, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count starts at this call: the first request is answered normally, the second gets the
    // fault, the third is normal again. The rule is then spent, so the next case starts afresh.
    fake.failRequest(2, c.answer);
    EXPECT_EQ(get("/v2/user")->status, 200);
    const auto faulty = get("/v2/user");
    ASSERT_TRUE(faulty);
    EXPECT_EQ(faulty->status, c.status);
    // An absent header also reads as an empty string, which is what the last case expects.
    EXPECT_EQ(faulty->get_header_value("Content-Type"), c.contentType);
    EXPECT_EQ(faulty->body, c.body);
    EXPECT_FALSE(faulty->get_header_value("X-Request-Id").empty());
    EXPECT_EQ(get("/v2/user")->status, 200);
  }

  // Counting only the targets under a prefix; faults come before the credential check.
  fake.failRequest(2, Answer::error(500, 500, "boom"), "/v2/users/");
  // This is the first match. The next request, /v2/user, lies outside the prefix and is not
  // counted, so the third one is the second match and gets 500 although it has no token.
  EXPECT_EQ(get("/v2/users/rfranklin")->status, 200);
  EXPECT_EQ(get("/v2/user")->status, 200);
  EXPECT_EQ(get("/v2/users/rfranklin", {})->status, 500);

  fake.failRequest(1, Answer::empty(500));
  fake.clearFaults();
  EXPECT_EQ(get("/v2/user")->status, 200);
}

TEST_F(FakePlatformTest, FailedPageFailsEveryTime) {
  fake.addCollection("apps", {{{"id", "a1"}}, {{"id", "a2"}}, {{"id", "a3"}}, {{"id", "a4"}}, {{"id", "a5"}}});
  fake.setPageSize(2);
  // Pages count from 1, so at two a page the second is offset 2. The pages at offsets 0 and 4
  // still answer.
  fake.failPage("apps", 2, Answer::error(500, 500, "page lost"));
  // The second round shows that the rule is not used up, unlike one set by failRequest.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(get("/v2/apps")->status, 200);
    const auto lost = get("/v2/apps?offset=2&limit=2");
    expectJsonAnswer(lost);
    EXPECT_EQ(lost->status, 500);
    EXPECT_EQ(body(lost)["message"], "page lost");
    EXPECT_EQ(body(get("/v2/apps?offset=4&limit=2"))["items"].size(), 1u);
  }
}

TEST_F(FakePlatformTest, RedirectChainsEndAtTheRealAnswer) {
  fake.redirect("/v2/user", 3);
  std::string target = "/v2/user?x=1";
  int redirects = 0;
  httplib::Result r = get(target);
  // httplib does not follow redirects by default, so each 302 arrives here. The bound keeps an
  // endless chain from hanging the test.
  while (r && r->status == 302 && redirects < 20) {
    expectJsonAnswer(r);
    ++redirects;
    const std::string location = r->get_header_value("Location");
    ASSERT_TRUE(location.starts_with(fake.baseUrl())) << location;
    target = location.substr(fake.baseUrl().size());
    r = get(target);
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(redirects, 3);
  EXPECT_EQ(body(r)["username"], "rfranklin");
  // Three redirects and the final answer make four entries.
  EXPECT_EQ(fake.journal().size(), 4u);
  EXPECT_EQ(fake.journal().back().target, target);
  EXPECT_TRUE(target.ends_with("/v2/user?x=1")) << target;

  // The end of the chain still wants credentials.
  EXPECT_EQ(get(target, {})->status, 401);
}

TEST_F(FakePlatformTest, RedirectToTheSecondListenerRecordsCredentials) {
  fake.redirectToSecondListener("/v2/user");
  const auto r = get("/v2/user");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 302);
  EXPECT_EQ(r->get_header_value("Location"), fake.secondBaseUrl() + "/v2/user");

  const int second = fake.startSecondListener();
  EXPECT_NE(second, fake.port());
  // No credentials are sent and the user still comes back: this listener answers without checking
  // them.
  const auto bare = get("/v2/user", {}, second);
  expectJsonAnswer(bare);
  EXPECT_EQ(body(bare)["username"], "rfranklin");
  get("/v2/user", {{"X-TVL-Session-Id", "leaked"}}, second);

  const auto entries = fake.secondJournal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].hasCredentials());
  // The session id was never set on the fake, so hasCredentials() reports that a credential was
  // sent, not that it was valid.
  EXPECT_TRUE(entries[1].hasCredentials());
  EXPECT_EQ(fake.journal().size(), 1u);
}

TEST_F(FakePlatformTest, VersionNoticeRidesOnTheChosenAnswer) {
  fake.setVersionNotice("1/WARNING/Please upgrade", 2);
  std::vector<std::string> notices;
  // An answer without the notice adds an empty string, so the position in the list shows which
  // answer carried it.
  for (int i = 0; i < 3; ++i) notices.push_back(get("/v2/user")->get_header_value("x-tvl-zv-info"));
  EXPECT_EQ(notices, (std::vector<std::string>{"", "1/WARNING/Please upgrade", ""}));

  // Also on a refusal.
  fake.setVersionNotice("1/ERROR/Unsupported version");
  const auto refused = get("/v2/user", {});
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->get_header_value("x-tvl-zv-info"), "1/ERROR/Unsupported version");
}

TEST_F(FakePlatformTest, ClosedPortRefusesConnections) {
  const int port = FakePlatform::closedPort();
  EXPECT_GT(port, 0);
  EXPECT_NE(port, fake.port());
  const auto r = get("/v2/user", {}, port);
  EXPECT_FALSE(r);
  // The error kind matters: a port that accepted the connection and then stayed silent would fail
  // with another one.
  EXPECT_EQ(r.error(), httplib::Error::Connection);
}

TEST_F(FakePlatformTest, FileContentHonoursOneRange) {
  // Each digit equals its own offset, so a returned body shows which bytes were taken.
  fake.addFileContent("data.bin", "0123456789");
  struct Case {
    const char* range;
    int status;
    std::string body;
    std::string contentRange;
  };
  // Both ends are inclusive: 2-5 gives four bytes. An end past the data is cut to the last byte,
  // so 8-100 becomes 8-9, while a start at 10 or a second range gets 416 with only the total size.
  const std::vector<Case> cases = {
      {nullptr, 200, "0123456789", ""},
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=0-0", 206, "0", "bytes 0-0/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 416, "", "bytes */10"},
  };
  httplib::Client client(fake.secondBaseUrl());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "no range");
    httplib::Headers headers;
    if (c.range) headers.emplace("Range", c.range);
    const auto r = client.Get("/files/data.bin", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
    EXPECT_EQ(r->get_header_value_count("Content-Range"), c.contentRange.empty() ? 0u : 1u);
  }
  // Refused ranges count as requests too, so the count equals the number of cases.
  EXPECT_EQ(fake.fileRequestCount("data.bin"), static_cast<int>(cases.size()));
  EXPECT_EQ(fake.fileUrl("data.bin"), fake.secondBaseUrl() + "/files/data.bin");
  EXPECT_EQ(client.Get("/files/other.bin")->status, 404);
  // The request for the unknown file is journaled as well, hence one more than the cases.
  EXPECT_EQ(fake.secondJournal().size(), cases.size() + 1);
}

}  // namespace
}  // namespace zv::fakes
