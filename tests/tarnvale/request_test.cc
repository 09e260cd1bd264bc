/*
 * Checks how the API client encodes and sends requests, judges answers, follows pages and repeats
 * failures, all against canned answers instead of a network. A test connects first, which costs
 * one request of its own, and then sets route to decide what later requests get; later() gives the
 * requests made after that set-up. RequestTest works on the bare transport, which sends a failing
 * request once. PagingTest adds numbered pages chained by Link headers, and RetryTest puts the
 * repeating client back and records its pauses instead of waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "client_fixture.h"
#include "lib/json/jsondoc.h"
#include "tarnvale/error.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/retry.h"

namespace zv::tarnvale {
namespace {

using namespace testing;
using namespace std::chrono_literals;

struct thing {
  std::string id;
};
// An id of another type is a decoding failure, which the paging tests rely on: {"id":7} gives
// "cannot unmarshal number into field id of type string".
void decodeRecord(CaseBlindObjectReader& in, thing& r) { in.read("id", r.id); }

class RequestTest : public ClientFixture {
 protected:
  // Connecting has to come before a test sets its own route, because connecting itself needs an
  // answer. A fatal failure here keeps the test body from running, so tests may use c and api
  // without checking them.
  void SetUp() override {
    c = connect();
    ASSERT_NE(c, nullptr);
    api = c->transport();
  }
  // Every request after set-up gets this one answer.
  void answerAll(errors::Result<http::Response> a) {
    // The answer is copied into the lambda, which is kept and called after this method has
    // returned.
    route = [a](const http::Request&) { return a; };
  }
  std::shared_ptr<restClient> c;
  std::shared_ptr<restTransport> api;
};

// An encoding of exactly two bytes is replaced by "{}", whatever it says: even the number 10 is,
// while "[1]" with its three bytes goes as written. A missing or empty payload is sent as "null",
// and one with no JSON form gives an empty body without failing the request.
TEST_F(RequestTest, PayloadEncoding) {
  struct Case {
    const char* name;
    Payload payload;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"empty byte list", emptyPayload(), "{}"},
      {"empty object", Payload::text("{}"), "{}"},
      {"empty list", Payload::text("[]"), "{}"},
      {"empty text", Payload::text(R"("")"), "{}"},
      {"any two-byte encoding", Payload::text("10"), "{}"},
      {"absent", Payload(), "null"},
      {"no text", Payload::text(""), "null"},
      {"no JSON form", Payload::unencodable(), ""},
      {"record as written", Payload::text(R"({"name":"n","a":1})"), R"({"name":"n","a":1})"},
      {"short list", Payload::text("[1]"), "[1]"},
  };
  for (const auto& c : cases) {
    // The request is only built here, not sent, so no route is needed.
    auto request = api->newRequest("POST", "https://api.example.com/v2/x", c.payload);
    ASSERT_TRUE(request.ok()) << c.name;
    EXPECT_EQ(request->body, c.body) << c.name;
  }
}

// The address is refused while the request is being built: the error names it, and nothing reaches
// the fake client.
TEST_F(RequestTest, URLThatIsNoRequestFailsBeforeSending) {
  RawJSON result;
  auto next = api->get("not a url", emptyPayload(), result);
  ASSERT_FALSE(next.ok());
  EXPECT_NE(next.error()->message().find("parse \"not a url\""), std::string::npos) << next.error()->message();
  EXPECT_TRUE(later().empty());
}

// The origin is scheme, host and port together. Host case doesn't matter and 443 is the default
// port of https, so the first two addresses count as the API's; another host or port 8443 still
// gets its request, but without the token.
TEST_F(RequestTest, CredentialGoesOnlyToTheAPIOrigin) {
  answerAll(answer(200));
  RawJSON result;
  for (const char* url : {"https://api.example.com/v2/a", "https://API.example.com:443/v2/b",
                          "https://elsewhere.example.com/v2/c", "https://api.example.com:8443/v2/e"}) {
    ASSERT_TRUE(api->get(url, emptyPayload(), result).ok()) << url;
  }
  // Plain http is not asked at all behind an https API.
  auto plain = api->get("http://api.example.com/v2/d", emptyPayload(), result);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(errors::message(plain.error()),
            "Get \"http://api.example.com/v2/d\": refused to go on from https to plain http");
  const auto sent = later();
  // Five addresses were tried and four sent: the plain http one was refused before a request was
  // made.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(header(sent[0], "X-Tvl-Auth-Token"), kToken);
  EXPECT_EQ(header(sent[1], "X-Tvl-Auth-Token"), kToken);
  for (std::size_t i = 2; i < sent.size(); ++i) {
    EXPECT_EQ(header(sent[i], "X-Tvl-Auth-Token"), "<absent>") << sent[i].url;
  }
  // The Host header follows the address of the request, and a port that is not the default stays
  // in it.
  EXPECT_EQ(header(sent[2], "Host"), "elsewhere.example.com");
  EXPECT_EQ(header(sent[3], "Host"), "api.example.com:8443");
}

// A parameter such as a charset, or other letter case, already counts as a mismatch. So does a 204
// without the header. The check comes before the status is looked at: the 500 with text/html
// reports the mismatch and not a server error.
TEST_F(RequestTest, ContentTypeMustBeTheRequestsByteForByte) {
  struct Case {
    std::optional<std::string> contentType;
    int status;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"application/json", 200, true},
      {"application/json", 204, true},
      {"application/json; charset=utf-8", 200, false},
      {"Application/JSON", 200, false},
      {std::nullopt, 204, false},
      {"text/html", 500, false},
  };
  for (const auto& c : cases) {
    // An absent optional means that the answer has no Content-Type at all.
    answerAll(answer(c.status, "", {}, c.contentType));
    errors::Error err = api->del("https://api.example.com/v2/things/1", emptyPayload());
    if (c.ok) {
      EXPECT_EQ(err, nullptr) << c.contentType.value_or("none");
    } else {
      EXPECT_EQ(err, errContentTypeMismatch) << c.contentType.value_or("none");
      EXPECT_EQ(errors::message(err), "Request-Response Content-Type doesn't match");
    }
  }
}

TEST_F(RequestTest, AcceptedStatuses) {
  // The accepted statuses come first in the list. Being in the 2xx range is not enough: 203 and
  // 206 are refused, while the redirect 302 is accepted.
  for (int status : {200, 201, 202, 204, 302, 203, 206, 301, 304, 400, 401, 403, 404, 409, 500, 503}) {
    answerAll(answer(status, R"({"message":"refused"})"));
    errors::Error err = api->postNoResponse("https://api.example.com/v2/x", emptyPayload());
    const bool accepted = status == 200 || status == 201 || status == 202 || status == 204 || status == 302;
    EXPECT_EQ(err == nullptr, accepted) << status;
    if (!accepted) {
      // Asserted before the next line, which goes through the pointer.
      ASSERT_NE(asAPIError(err), nullptr) << status;
      EXPECT_EQ(asAPIError(err)->Status, status);
    }
  }
}

TEST_F(RequestTest, PlatformErrorCarriesTheRequestIdAndTheHTTPStatus) {
  answerAll(answer(404, R"({"status":500,"code":6002,"message":"Project not found.","moreInfo":"https://docs/6002"})",
                   {{"X-Request-Id", "9f1c"}}));
  thing result;
  auto next = api->get("https://api.example.com/v2/projects/x", emptyPayload(), result);
  ASSERT_FALSE(next.ok());
  const Error* api404 = asAPIError(next.error());
  ASSERT_NE(api404, nullptr);
  // The body claims 500, but the status of the HTTP answer wins. The request ID comes from the
  // X-Request-Id header, as the body has none.
  EXPECT_EQ(api404->Status, 404);
  EXPECT_EQ(api404->Code, 6002);
  EXPECT_EQ(api404->Message, "Project not found.");
  EXPECT_EQ(api404->MoreInfo, "https://docs/6002");
  EXPECT_EQ(api404->RequestID, "9f1c");
  EXPECT_EQ(api404->message(), "Project not found.");
  EXPECT_EQ(api404->fields(),
            R"({"RequestID":"9f1c","status":404,"code":6002,"message":"Project not found.","moreInfo":"https://docs/6002"})");
}

// When the error body itself can't be decoded, the caller gets the decoding error and no platform
// record, so asAPIError gives null. The retry tests below depend on this difference: a 404 with a
// record is final, one without is repeated.
TEST_F(RequestTest, UndecodableErrorBodiesFailWithTheDecodingError) {
  struct Case {
    std::string body;
    std::string error;  // a part of the text
  };
  const std::vector<Case> cases = {
      {"", "EOF"},
      {"<html>bad gateway</html>", "invalid JSON at line 1"},
      {R"({"code":"x","message":"m"})", "json: cannot unmarshal string into field code of type int"},
  };
  for (const auto& c : cases) {
    answerAll(answer(500, c.body));
    errors::Error err = api->postNoResponse("https://api.example.com/v2/x", emptyPayload());
    ASSERT_NE(err, nullptr) << c.body;
    EXPECT_EQ(asAPIError(err), nullptr) << c.body;
    EXPECT_NE(err->message().find(c.error), std::string::npos) << err->message();
  }
}

// A successful status stands even if the body can't be used. With "email":5 the user name is still
// filled in, but the next link comes back empty; with no JSON at all the record keeps what it
// held. Listings are stricter and fail on such a page.
TEST_F(RequestTest, SuccessBodiesAreReadTolerantly) {
  const std::string link = R"(<https://api.example.com/v2/next>;rel="next")";
  struct Case {
    const char* name;
    std::string body;
    std::string username;  // after decoding into a record that held "old"
    std::string next;
  };
  const std::vector<Case> cases = {
      {"keys without regard to case", R"({"USERNAME":"new","unknown":1})", "new", "https://api.example.com/v2/next"},
      {"wrong type elsewhere: filled, but the Link is not read", R"({"username":"new","email":5})", "new", ""},
      {"not JSON", "<html>", "old", ""},
      {"empty", "", "old", ""},
  };
  for (const auto& c : cases) {
    // The Link is sent in all the cases, so an empty result means that it was not read and not
    // that it was missing.
    answerAll(answer(200, c.body, {{"Link", link}}));
    userInfo record;
    record.Username = "old";
    auto next = api->get("https://api.example.com/v2/users/new", emptyPayload(), record);
    ASSERT_TRUE(next.ok()) << c.name;
    EXPECT_EQ(record.Username, c.username) << c.name;
    EXPECT_EQ(*next, c.next) << c.name;
  }
}

TEST_F(RequestTest, TransportFailureIsLoggedWithThePasswordMasked) {
  answerAll(errors::New("connection refused"));
  auto login = c->Login("rf", "s3cret");
  ASSERT_FALSE(login.ok());
  EXPECT_NE(login.error()->message().find("connection refused"), std::string::npos);
  // One entry for the one failed login; the assertion guards the index below.
  ASSERT_EQ(stderrLog.entries.size(), 1u);
  const std::string& line = stderrLog.entries[0];
  // "YYYY/MM/DD HH:MM:SS " in front.
  ASSERT_GT(line.size(), 20u);
  // The stamp takes 20 characters: ten of date, a space, eight of time, a space. These are the
  // places of its 14 digits; the six between them are checked next.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) EXPECT_TRUE(std::isdigit(line[i])) << line;
  // Places 4, 7, 10, 13, 16 and 19 joined together: two slashes, a space, two colons, a space.
  EXPECT_EQ(line.substr(4, 1) + line.substr(7, 1) + line.substr(10, 1) + line.substr(13, 1) + line.substr(16, 1) +
                line.substr(19, 1),
            "// :: ");
  EXPECT_EQ(line.substr(20, 8), "[ERROR] ");
  EXPECT_NE(line.find("connection refused"), std::string::npos);
  // The parameters are logged in name order, password before user name, with the value masked and
  // the rest of the address kept.
  EXPECT_TRUE(line.ends_with(" [https://api.example.com/v2/login/?password=*****&username=rf]\n")) << line;
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

// Pages are numbered from 1 and hold two items named after page and place, such as "2a" and "2b",
// so a test can read from the ids which pages arrived and in what order.
class PagingTest : public RequestTest {
 protected:
  // Page n of three, with a Link to page n+1.
  void threePages(std::map<int, http::Response> faults = {}) { pagesUpTo(3, std::move(faults)); }
  // Page n of last, with a Link to page n+1.
  void pagesUpTo(int last, std::map<int, http::Response> faults = {}) {
    route = [last, faults](const http::Request& r) -> errors::Result<http::Response> {
      const int page = pageOf(r);
      // A fault replaces the whole answer, its headers too. A faulty page that should still lead
      // on must therefore bring its own Link.
      if (auto f = faults.find(page); f != faults.end()) return f->second;
      std::vector<http::Header> headers;
      // The last page has no Link, which is what ends a listing.
      if (page < last) headers = linkTo(page + 1);
      const std::string p = std::to_string(page);
      return answer(200, R"({"href":"h","offset":0,"limit":2,"size":6,"items":[{"id":")" + p + R"(a"},{"id":")" + p +
                             R"(b"}]})",
                    headers);
    };
  }
  static int pageOf(const http::Request& r) {
    // The first request has no query and counts as page 1. Otherwise the number is what follows
    // the first '=', so "page=3" gives 3.
    const std::string query = http::URL::parse(r.url)->rawQuery;
    return query.empty() ? 1 : std::stoi(query.substr(query.find('=') + 1));
  }
  static std::vector<http::Header> linkTo(int page) {
    return {{"Link", "<https://api.example.com/v2/things?page=" + std::to_string(page) + ">;rel=\"next\""}};
  }
  // The pages asked for after set-up, in order.
  std::vector<int> pagesAsked() const {
    std::vector<int> out;
    for (const auto& r : later()) out.push_back(pageOf(r));
    return out;
  }
  errors::Result<std::vector<thing>> list() { return listAll<thing>(*api, api->buildRelativeURL({"things"})); }
  static std::vector<std::string> ids(const std::vector<thing>& things) {
    std::vector<std::string> out;
    for (const auto& t : things) out.push_back(t.id);
    return out;
  }
};

TEST_F(PagingTest, FollowsTheLinkHeaderToTheLastPage) {
  threePages();
  auto all = list();
  ASSERT_TRUE(all.ok()) << errors::message(all.error());
  EXPECT_EQ(ids(*all), (std::vector<std::string>{"1a", "1b", "2a", "2b", "3a", "3b"}));
  const auto sent = later();
  // Three pages take three requests: nothing is asked for after the page without a Link.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].url, "https://api.example.com/v2/things?page=3");
  // Pages reached through a link are asked for like the first one, with the same empty body and,
  // being on the API's origin, with the token.
  EXPECT_EQ(sent[2].body, "{}");
  EXPECT_EQ(header(sent[2], "X-Tvl-Auth-Token"), kToken);
}

// Pages of any sizes, an empty one among them, give one list of every item
// in order, each turned once by the listing's make.
TEST_F(PagingTest, ListAllHoldsEveryItemInOrder) {
  struct Case {
    const char* name;
    std::vector<int> sizes;  // the items of each page
  };
  const std::vector<Case> cases = {
      {"one page", {3}},
      {"one empty page", {0}},
      {"pages of different sizes", {3, 1, 2}},
      {"an empty page between", {2, 0, 1}},
  };
  // For the sizes {2, 0, 1} the list must be "1a", "1b", "3a": the empty page adds nothing but its
  // link is still followed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    route = [sizes = c.sizes](const http::Request& r) -> errors::Result<http::Response> {
      const int page = pageOf(r);
      std::string items;
      for (int i = 0; i < sizes[page - 1]; ++i) {
        // The cast is needed because 'a' + i is an int, which can't be appended to a string. Page
        // 1 with i at 2 gives "1c".
        items += std::string(i ? "," : "") + R"({"id":")" + std::to_string(page) + static_cast<char>('a' + i) + R"("})";
      }
      std::vector<http::Header> headers;
      if (page < static_cast<int>(sizes.size())) headers = linkTo(page + 1);
      return answer(200, R"({"items":[)" + items + "]}", headers);
    };
    std::vector<std::string> want;
    for (std::size_t page = 0; page < c.sizes.size(); ++page) {
      for (int i = 0; i < c.sizes[page]; ++i) want.push_back(std::to_string(page + 1) + static_cast<char>('a' + i));
    }
    auto all = list();
    ASSERT_TRUE(all.ok()) << errors::message(all.error());
    EXPECT_EQ(ids(*all), want);

    std::vector<std::string> made;
    // This form of listAll passes items through a step, and the list holds what the step returns,
    // here owning pointers. The id is noted before the item is moved from.
    auto turned = listAll<thing>(*api, api->buildRelativeURL({"things"}), [&made](thing&& t) {
      made.push_back(t.id);
      return std::make_unique<thing>(std::move(t));
    });
    ASSERT_TRUE(turned.ok()) << errors::message(turned.error());
    // Equal lists show that the step ran once per item and in page order; the loop after it shows
    // that the results were kept in that order too.
    EXPECT_EQ(made, want);
    std::vector<std::string> held;
    for (const auto& t : *turned) held.push_back(t->id);
    EXPECT_EQ(held, want);
  }
}

TEST_F(PagingTest, FailureOnALaterPageFailsTheListing) {
  // Page 1 has been read by then, yet the result is the error alone and not its two items.
  threePages({{2, answer(503, R"({"message":"Service unavailable"})")}});
  auto all = list();
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error()->message(), "Service unavailable");
}

// A page that does not decode fails the listing as a page that fails does:
// no partial listing is taken for the whole.
TEST_F(PagingTest, UndecodablePageFailsTheListing) {
  struct Case {
    const char* name;
    int page;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a value of the wrong type", 2, R"({"items":[{"id":"2a"},{"id":7}]})",
       "json: cannot unmarshal number into field id of type string"},
      // The reader's refusal, whatever its words, is the listing's failure.
      {"not JSON", 2, "<html>", json::whyRefused("<html>")},
      {"the last page", 3, "{", json::whyRefused("{")},
      {"the first page", 1, R"({"items":{}})", "json: cannot unmarshal object into field items of type list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<http::Header> headers;
    // Pages 1 and 2 keep their Link although their body is broken, so the listing fails because of
    // the body and not because the chain of pages ends there.
    if (c.page < 3) {
      headers.push_back({"Link", "<https://api.example.com/v2/things?page=" + std::to_string(c.page + 1) + ">;rel=\"next\""});
    }
    threePages({{c.page, answer(200, c.body, headers)}});
    auto all = list();
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(errors::message(all.error()), c.error);
  }
}

// Behind an https API, a next page at a plain http address is not asked for:
// the listing fails, naming the address, and merges nothing from there.
TEST_F(PagingTest, NextLinkToPlainHttpFailsTheListing) {
  threePages({{1, answer(200, R"({"items":[{"id":"1a"}]})",
                         {{"Link", "<http://api.example.com/v2/things?page=2>;rel=\"next\""}})}});
  auto all = list();
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(errors::message(all.error()),
            "Get \"http://api.example.com/v2/things?page=2\": refused to go on from https to plain http");
  // The refusal comes before the request: the http address never reaches the fake client.
  EXPECT_EQ(pagesAsked(), std::vector<int>{1});
}

// A next link to a page already read would make the listing request for ever.
TEST_F(PagingTest, NextLinkToAPageAlreadyReadFailsTheListing) {
  // This hides the fixture's linkTo, which takes a page number and could only give "?page=1". An
  // empty query is needed to lead back to the first page under the very address it was asked for
  // by.
  const auto linkTo = [](const std::string& query) {
    return std::vector<http::Header>{{"Link", "<https://api.example.com/v2/things" + query + ">;rel=\"next\""}};
  };
  const std::string page = R"({"items":[{"id":"x"}]})";
  struct Case {
    const char* name;
    std::map<int, http::Response> faults;
  };
  const std::vector<Case> cases = {
      {"the first page", {{1, answer(200, page, linkTo(""))}}},
      {"itself", {{2, answer(200, page, linkTo("?page=2"))}}},
      {"an earlier page", {{3, answer(200, page, linkTo("?page=2"))}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the check these would not end: in the last case page 3 leads to 2, which leads to 3
    // again.
    threePages(c.faults);
    auto all = list();
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(errors::message(all.error()), "the next page link leads to a page already read");
  }
}

// A caller that keeps what it is handed has the earlier pages' items when a
// later page fails: showing all or nothing is the caller's part. The items
// come on the caller's thread, though the later pages are fetched on another.
TEST_F(PagingTest, EachItemHandedOverOnTheCallersThreadUntilAPageFails) {
  threePages({{3, answer(503, R"({"message":"Service unavailable"})")}});
  std::vector<std::string> handed;
  std::set<std::thread::id> handedOn, askedOn;
  // Wraps the route set above to note the thread of each request. The set is captured by reference
  // because the test reads it after the listing.
  route = [pages = route, &askedOn](const http::Request& r) {
    askedOn.insert(std::this_thread::get_id());
    return pages(r);
  };
  errors::Error err = forEachListed<thing>(*api, api->buildRelativeURL({"things"}), [&](thing&& t) {
    handed.push_back(t.id);
    handedOn.insert(std::this_thread::get_id());
  });
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->message(), "Service unavailable");
  // The four items of the two good pages were handed over before the failure of page 3 came out,
  // and they are not taken back.
  EXPECT_EQ(handed, (std::vector<std::string>{"1a", "1b", "2a", "2b"}));
  EXPECT_EQ(handedOn, std::set<std::thread::id>{std::this_thread::get_id()});
  // Three requests came from two threads, while the items came on one.
  EXPECT_EQ(askedOn.size(), 2u);
}

TEST_F(PagingTest, RetriedPageKeepsEachItemOnce) {
  threePages();
  // The flag lives in the lambda, hence mutable: page 2 fails the first time and is answered
  // normally from then on.
  route = [pages = route, failed = false](const http::Request& r) mutable -> errors::Result<http::Response> {
    if (!failed && r.url.ends_with("page=2")) {
      failed = true;
      return answer(503, R"({"message":"Service unavailable"})");
    }
    return pages(r);
  };
  // Up to three attempts per request, with a pause that does nothing.
  RetryHTTPClient retrying(api, 3, [](std::chrono::nanoseconds) {});
  auto all = listAll<thing>(retrying, api->buildRelativeURL({"things"}));
  ASSERT_TRUE(all.ok()) << errors::message(all.error());
  EXPECT_EQ(ids(*all), (std::vector<std::string>{"1a", "1b", "2a", "2b", "3a", "3b"}));
  // Pages 1, 2, 2 again and 3. The single request is repeated and not the whole listing, so page
  // 1's items can't come in twice.
  EXPECT_EQ(later().size(), 4u);
}

// What a failing listing reports and what it asked for: a page that does not
// decode before a failure of the page asked for while it was decoded, a loop
// before the page that leads into it is decoded, and nothing asked for after
// the failure.
TEST_F(PagingTest, FailureOrderAndNoRequestAfterIt) {
  const std::string unavailable = R"({"message":"Service unavailable"})";
  const std::string notJSON = json::whyRefused("<html>");
  const std::string wrongType = "json: cannot unmarshal number into field id of type string";
  const std::string loop = "the next page link leads to a page already read";
  struct Case {
    const char* name;
    std::map<int, http::Response> faults;
    std::string error;
    std::vector<int> asked;
    std::size_t handed;  // the items of the pages before the failing one
  };
  // The next page is requested while the current one is decoded, so a broken page 2 with a link
  // shows requests 1, 2 and 3. Its own error is still reported first, even if page 3 fails as
  // well. A link leading back is noticed earlier: for page 3 the loop is reported though its body
  // is no JSON.
  const std::vector<Case> cases = {
      {"a failing page", {{2, answer(503, unavailable)}}, "Service unavailable", {1, 2}, 2},
      {"an undecodable page", {{2, answer(200, "<html>", linkTo(3))}}, notJSON, {1, 2, 3}, 2},
      {"an undecodable page, then a failing one",
       {{2, answer(200, "<html>", linkTo(3))}, {3, answer(503, unavailable)}},
       notJSON,
       {1, 2, 3},
       2},
      {"a page of the wrong type, then a failing one",
       {{2, answer(200, R"({"items":[{"id":7}]})", linkTo(3))}, {3, answer(503, unavailable)}},
       wrongType,
       {1, 2, 3},
       2},
      {"an undecodable page leading back", {{3, answer(200, "<html>", linkTo(2))}}, loop, {1, 2, 3}, 4},
      {"an undecodable first page, then a failing one",
       {{1, answer(200, "<html>", linkTo(2))}, {2, answer(503, unavailable)}},
       notJSON,
       {1, 2},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Five pages are set up so that there would be a page 4 to ask for; its absence from the
    // requests shows that the listing stopped.
    pagesUpTo(5, c.faults);
    // Drops the requests of the case before but keeps the first, which later() doesn't count.
    fake->requests.resize(1);  // the user's request of set-up
    std::vector<std::string> handed;
    errors::Error err = forEachListed<thing>(*api, api->buildRelativeURL({"things"}),
                                             [&handed](thing&& t) { handed.push_back(t.id); });
    EXPECT_EQ(errors::message(err), c.error);
    EXPECT_EQ(pagesAsked(), c.asked);
    EXPECT_EQ(handed.size(), c.handed);
  }
}

// What is thrown while a later page is on its way, by the caller's step or by
// the request, comes out of the listing; nothing is asked for after it.
TEST_F(PagingTest, ThrownOutOfTheListingWithNothingAskedAfter) {
  struct Case {
    const char* name;
    bool requestThrows;  // else the caller's step, at the first item of page 2
  };
  for (const Case& c : {Case{"the caller's step", false}, Case{"the request of page 3", true}}) {
    SCOPED_TRACE(c.name);
    pagesUpTo(5);
    if (c.requestThrows) {
      route = [pages = route](const http::Request& r) {
        // Thrown from within the request for page 3, and expected to reach the caller of the
        // listing even though later pages are fetched on another thread.
        if (pageOf(r) == 3) throw std::runtime_error("no memory");
        return pages(r);
      };
    }
    fake->requests.resize(1);
    std::vector<std::string> handed;
    EXPECT_THROW(forEachListed<thing>(*api, api->buildRelativeURL({"things"}),
                                      [&](thing&& t) {
                                        // Thrown before the item is noted, so "2a" is missing from
                                        // the list in this case.
                                        if (!c.requestThrows && t.id == "2a") throw std::runtime_error("no memory");
                                        handed.push_back(t.id);
                                      }),
                 std::runtime_error);
    // Page 3 was asked for while page 2 was handed over.
    EXPECT_EQ(pagesAsked(), (std::vector<int>{1, 2, 3}));
    // If the request throws, page 2 is still handed over in full before the exception comes out;
    // if the step throws, the list ends with page 1.
    EXPECT_EQ(handed, c.requestThrows ? (std::vector<std::string>{"1a", "1b", "2a", "2b"})
                                      : (std::vector<std::string>{"1a", "1b"}));
  }
}

class RetryTest : public ClientFixture {
 protected:
  // Sets up a client with maxRetries whose later requests get the answers in turn, the last one repeating.
  std::shared_ptr<User> userWith(int maxRetries, std::vector<errors::Result<http::Response>> answers) {
    // Replaces the real wait, so the tests take no time. Pauses are noted in whole seconds.
    auto c = connect(builder().WithMaxRetries(maxRetries).WithSleepDelay([this](std::chrono::nanoseconds d) {
      pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    }));
    route = [answers, n = std::size_t{0}](const http::Request&) mutable {
      // The index stops at the last answer: with two answers the calls get 0, 1, 1 and so on. The
      // list must not be empty, or size() - 1 would wrap round.
      return answers[std::min(n++, answers.size() - 1)];
    };
    // The user comes without a further request, so the attempts counted by the tests are those of
    // Reload alone.
    return c ? c->GetCurrentUser() : nullptr;
  }
  std::vector<long> pauses;
};

TEST_F(RetryTest, RepeatsFailuresWithGrowingPauses) {
  auto failure = answer(500, R"({"message":"Internal"})");
  struct Case {
    int maxRetries;
    std::size_t attempts;
    std::vector<long> pauses;
  };
  // The limit counts attempts, not repeats: 0 and 1 both mean a single one, and -1 gives the same
  // five as 5. Pauses start at one second, grow fourfold and stay at 64, and there is one fewer
  // than attempts.
  const std::vector<Case> cases = {
      {0, 1, {}}, {1, 1, {}}, {2, 2, {1}}, {5, 5, {1, 4, 16, 64}}, {-1, 5, {1, 4, 16, 64}}, {7, 7, {1, 4, 16, 64, 64, 64}},
  };
  for (const auto& c : cases) {
    // The list is emptied completely here, as each case connects anew and so makes its own set-up
    // request.
    fake->requests.clear();
    pauses.clear();
    auto user = userWith(c.maxRetries, {failure});
    ASSERT_NE(user, nullptr);
    errors::Error err = user->Reload();
    ASSERT_NE(asAPIError(err), nullptr);
    EXPECT_EQ(err->message(), "Internal");
    EXPECT_EQ(later().size(), c.attempts) << c.maxRetries;
    EXPECT_EQ(pauses, c.pauses) << c.maxRetries;
  }
}

TEST_F(RetryTest, WhichFailuresAreRepeated) {
  struct Case {
    const char* name;
    errors::Result<http::Response> failure;
    std::size_t attempts;
  };
  // What ends the attempts is a decoded platform record with a status like 400 or 404. A 401 or
  // 503 is repeated in spite of its record. A 404 is repeated too if its body is not a record or
  // its content type doesn't match, since no record comes out of it.
  const std::vector<Case> cases = {
      {"400", answer(400, R"({"message":"Bad"})"), 1},
      {"404", answer(404, R"({"message":"Missing"})"), 1},
      {"401", answer(401, R"({"message":"Unauthorized"})"), 5},
      {"503", answer(503, R"({"message":"Unavailable"})"), 5},
      {"404 without an error record", answer(404, "<html>"), 5},
      {"content type", answer(404, "{}", {}, "text/plain"), 5},
      {"transport", errors::New("connection reset"), 5},
  };
  for (const auto& c : cases) {
    fake->requests.clear();
    auto user = userWith(5, {c.failure});
    ASSERT_NE(user, nullptr);
    EXPECT_NE(user->Reload(), nullptr) << c.name;
    EXPECT_EQ(later().size(), c.attempts) << c.name;
  }
}

TEST_F(RetryTest, SucceedsOnALaterAttempt) {
  auto user = userWith(5, {errors::New("connection reset"), answer(200, kUserRecord)});
  ASSERT_NE(user, nullptr);
  // A local change, so that "London" afterwards can only come from the answer to the second
  // attempt.
  user->SetCity("elsewhere");
  EXPECT_EQ(user->Reload(), nullptr);
  EXPECT_EQ(user->GetCity(), "London");
  EXPECT_EQ(later().size(), 2u);
  EXPECT_EQ(pauses, std::vector<long>{1});
}

// A wrapper over the platform's Error is not the record itself: repeated.
TEST(RetryHTTPClientTest, OnlyTheErrorRecordItselfStopsTheRetries) {
  int calls = 0;
  // No client is needed beneath it, because retry is called directly with a step of its own.
  RetryHTTPClient retrying(nullptr, 3, [](std::chrono::nanoseconds) {});
  errors::Error notFound = std::make_shared<const Error>("", 404, 0, "missing", "");
  // Unwrapped, this 404 would end after one attempt, as in the table above. Wrapped, it uses all
  // three, and the last error comes back with its context.
  EXPECT_EQ(retrying.retry([&] { ++calls; return errors::Wrap(notFound, "context"); })->message(), "context: missing");
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace zv::tarnvale
