/*
 * Connects clients to an in-memory platform and checks what they send and what they keep locally.
 * A successful connect() has already sent a GET of the user, so a test sets userAnswer before
 * connecting and route before the call it examines. The log fake->requests holds the set-up
 * request too, while later() skips the first entry. The log grows when a test connects more than
 * once, so such tests read the last entry or clear the log first.
 */
#include "tarnvale/client.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "client_fixture.h"
#include "tarnvale/error.h"

namespace zv::tarnvale {
namespace {

using namespace testing;

class NewClientTest : public ClientFixture {};

// The set-up request is the one sample for the standard headers, so the order in the log matters:
// entry 0 belongs to the client made first.
TEST_F(NewClientTest, FetchesTheCurrentUserWithTheStandardHeaders) {
  auto c = connect(builder().WithAdvanceAccess(true));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fake->requests.size(), 1u);
  const http::Request& r = fake->requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://api.example.com/v2/user");
  // A GET carries an empty JSON object as its body, which the reload test expects as well.
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(header(r, "User-Agent"), fmt::format("zv/0.25.2 tarnvale-sdk/0.0.1 ({}; {})", kOSName, kArchName));
  EXPECT_EQ(header(r, "Accept"), "application/json");
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  EXPECT_EQ(header(r, "X-Tvl-Advance-Access"), "advance");
  EXPECT_EQ(header(r, "Host"), "api.example.com");
  EXPECT_EQ(header(r, "X-TVL-Auth-Token"), kToken);
  // The text <absent> is what the header() helper gives for a header that was not sent, so a
  // missing header can be told from an empty one.
  EXPECT_EQ(header(r, "X-TVL-Session-Id"), "<absent>");

  auto user = c->GetCurrentUser();
  // Both calls return the same object, so a change made through one pointer is seen through the
  // other, and the platform is not asked again.
  EXPECT_EQ(user, c->GetCurrentUser());
  EXPECT_EQ(fake->requests.size(), 1u);
  EXPECT_EQ(user->GetUsername(), "rfranklin");
  EXPECT_EQ(user->GetFirstName(), "Rosalind");
  EXPECT_EQ(user->GetAffiliation(), "King's College");
  EXPECT_EQ(user->GetZipCode(), "WC2R");
  EXPECT_EQ(user->GetHref(), "https://api.example.com/v2/users/rfranklin");

  // A second client without the option goes over the same fake, and its set-up request is the last
  // in the log.
  ASSERT_NE(connect(), nullptr);
  EXPECT_EQ(header(fake->requests.back(), "X-Tvl-Advance-Access"), "<absent>");
}

#if defined(__linux__) && defined(__x86_64__)
// The other tests build the expected agent from these constants and would pass with any value.
// This one fixes the values themselves, on the one platform where they are known.
TEST(PlatformNamesTest, LinuxOnX86IsNamedAsThePlatformDoes) {
  EXPECT_EQ(kOSName, "linux");
  EXPECT_EQ(kArchName, "amd64");
}
#endif

// With either the name or the version empty, the application part is dropped as a whole, so no
// stray slash or space comes before the library's part.
TEST_F(NewClientTest, UserAgentNeedsBothApplicationNameAndVersion) {
  const std::string library = fmt::format("tarnvale-sdk/0.0.1 ({}; {})", kOSName, kArchName);
  struct Case {
    std::string name, version, agent;
  };
  const std::vector<Case> cases = {
      {"zv", "0.25.2", "zv/0.25.2 " + library},
      {"zv", "", library},
      {"", "0.25.2", library},
  };
  for (const auto& c : cases) {
    auto made = connect(builder().WithUserAgent(c.name, c.version));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->userAgent(), c.agent);
    EXPECT_EQ(header(fake->requests.back(), "User-Agent"), c.agent);
  }
}

// A credential goes out in one of two headers or in none, and each row checks both, so sending it
// twice would fail as well.
TEST_F(NewClientTest, TheTokenShapeChoosesTheCredentialHeader) {
  struct Case {
    const char* name;
    std::shared_ptr<credentials::Credentials> creds;
    std::string token, session;
  };
  // A lower-case version-4 UUID is sent as a session id. The same digits in upper case count as a
  // plain token, so the check of the shape depends on case. An empty token sends neither header.
  const std::vector<Case> cases = {
      {"token", credentials::NewStaticCredentials(kToken), kToken, "<absent>"},
      {"version-4 uuid", credentials::NewStaticCredentials("0f8fad5b-d9cb-469f-a165-70867728950e"), "<absent>",
       "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"upper-case uuid is a token", credentials::NewStaticCredentials("0F8FAD5B-D9CB-469F-A165-70867728950E"),
       "0F8FAD5B-D9CB-469F-A165-70867728950E", "<absent>"},
      {"empty token", credentials::NewStaticCredentials(""), "<absent>", "<absent>"},
      {"chain that finds nothing", nullptr, "<absent>", "<absent>"},
  };
  for (const auto& c : cases) {
    // The log is emptied for each row so that entry 0 is the set-up request of this row's client.
    fake->requests.clear();
    // Without WithCredentials the builder makes the chain, which finds nothing here.
    auto b = NewConfigBuilder(fakeEnvironment({})).WithEndpoint(kEndpoint);
    // The returned builder is not used, so this relies on WithCredentials changing b itself.
    if (c.creds) b.WithCredentials(c.creds);
    ASSERT_NE(connect(b), nullptr) << c.name;
    EXPECT_EQ(header(fake->requests[0], "X-Tvl-Auth-Token"), c.token) << c.name;
    EXPECT_EQ(header(fake->requests[0], "X-Tvl-Session-Id"), c.session) << c.name;
    EXPECT_EQ(header(fake->requests[0], "Host"), "api.example.com") << c.name;
  }
}

// The user information, the query and the fragment are dropped from the endpoint, while the port
// and the path stay. Requests are built on what remains, so user is added straight after the final
// slash.
TEST_F(NewClientTest, EndpointKeepsSchemeHostPortAndPath) {
  auto c = connect(builder().WithEndpoint("https://u:p@api.example.com:8443/base/v2/?q=1#frag"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(config_->Endpoint, "https://api.example.com:8443/base/v2/");
  EXPECT_EQ(fake->requests[0].url, "https://api.example.com:8443/base/v2/user");
  EXPECT_EQ(header(fake->requests[0], "Host"), "api.example.com:8443");
  // The name and password inside the address do not take the place of the configured token.
  EXPECT_EQ(header(fake->requests[0], "X-Tvl-Auth-Token"), kToken);

  // No final slash is added, the brackets of an IPv6 host are kept, and a text that is not a URL
  // comes back unchanged.
  EXPECT_EQ(buildEndpoint("https://api.example.com"), "https://api.example.com");
  EXPECT_EQ(buildEndpoint("http://[::1]:8080/v2"), "http://[::1]:8080/v2");
  EXPECT_EQ(buildEndpoint("not a url"), "not a url");
}

// When the set-up request fails there is no client, and the caller gets the platform's error with
// its details still readable through asAPIError.
TEST_F(NewClientTest, FailsWithTheErrorOfTheUserRequest) {
  userAnswer = answer(401, R"({"status":401,"code":401,"message":"Unauthorized"})", {{"X-Request-Id", "r-1"}});
  auto c = newClient(builder().WithMaxRetries(5));
  ASSERT_FALSE(c.ok());
  const Error* api = asAPIError(c.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->message(), "Unauthorized");
  // The request id comes from the response header; the body does not contain it.
  EXPECT_EQ(api->RequestID, "r-1");
  EXPECT_EQ(fake->requests.size(), 1u);  // the set-up request is never retried
}

TEST_F(NewClientTest, CompletesTheConfigInPlace) {
  // A negative number of retries is replaced by 5. The fixture keeps the pointer it passed to
  // NewClient, so the values filled in can be read from config_ afterwards.
  ASSERT_NE(connect(builder().WithMaxRetries(-1)), nullptr);
  EXPECT_EQ(config_->MaxRetries, 5);
  EXPECT_NE(config_->HTTPClient, nullptr);
  EXPECT_TRUE(static_cast<bool>(config_->SleepDelay));
}

class UserTest : public ClientFixture {};

TEST_F(UserTest, SettersChangeTheLocalRecordAndReloadBringsThePlatformsBack) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (r.method == "GET" && pathOf(r.url) == "/v2/users/rfranklin") return answer(200, kUserRecord);
    return answer(404, R"({"message":"no"})");
  };
  auto user = c->GetCurrentUser();
  // This setter returns a pair, the user itself and the stored value, while SetCity and SetCountry
  // return the user for chaining.
  auto [same, stored] = user->SetAffiliation("Birkbeck");
  EXPECT_EQ(&same, user.get());
  EXPECT_EQ(stored, "Birkbeck");
  EXPECT_EQ(user->SetCity("Paris").SetCountry("FR").GetCity(), "Paris");
  EXPECT_EQ(user->GetAffiliation(), "Birkbeck");
  // The log still holds just the set-up request, so the setters sent nothing.
  EXPECT_EQ(fake->requests.size(), 1u);

  ASSERT_EQ(user->Reload(), nullptr);
  EXPECT_EQ(user->GetAffiliation(), "King's College");
  EXPECT_EQ(user->GetCity(), "London");
  ASSERT_EQ(later().size(), 1u);
  // Reload asks for the user by name and not through the /user address of the set-up, so route and
  // not userAnswer supplies this record.
  EXPECT_EQ(later()[0].url, "https://api.example.com/v2/users/rfranklin");
  EXPECT_EQ(later()[0].body, "{}");
}

// The fixture's default route answers 404, which makes the first reload fail without further
// set-up.
TEST_F(UserTest, ReloadFailureLeavesTheRecordAndBadNamesAreRefused) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  auto user = c->GetCurrentUser();
  user->SetAffiliation("local");
  errors::Error err = user->Reload();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->message(), "no route");
  EXPECT_EQ(user->GetAffiliation(), "local");

  user->SetUsername("a b/c");
  user->Reload();
  // The path is built from the name now in the local record, even when a setter changed it. The
  // slash becomes %2F so that the name stays one segment.
  EXPECT_EQ(fake->requests.back().url, "https://api.example.com/v2/users/a%20b%2Fc");

  const std::size_t sent = fake->requests.size();
  // An empty name or one of dots would change which address the path points to. These are refused
  // with an error before anything is sent, as the count after the loop shows.
  for (const char* name : {"", ".", ".."}) {
    user->SetUsername(name);
    errors::Error refused = user->Reload();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message(), fmt::format("Invalid identifier `{}`.", name));
  }
  EXPECT_EQ(fake->requests.size(), sent);
}

class FacadeTest : public ClientFixture {};

TEST_F(FacadeTest, DrovanInfoOnlyFromAnInternalClient) {
  // This type implements the public interface and nothing more, which is enough to be refused. A
  // null user does no harm, as the call returns its error first.
  struct Foreign : Client {
    std::shared_ptr<User> GetCurrentUser() override { return nullptr; }
  } foreign;
  auto refused = GetDrovanInfo(foreign);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()->message(), "not internal client");

  // Retries are switched on so that a repeated request would raise the counter above 2.
  auto c = connect(builder().WithMaxRetries(5));
  ASSERT_NE(c, nullptr);
  int calls = 0;
  // The first call succeeds and the later ones answer 500, so the final count of 2 is one success
  // and one failure without a repeat.
  route = [&](const http::Request& r) -> errors::Result<http::Response> {
    ++calls;
    if (pathOf(r.url) == "/v2/action/internal/drovan" && calls == 1) {
      return answer(200, R"({"url":"https://drovan.example.com","message":"ready","VERSION":"3"})");
    }
    return answer(500, R"({"message":"down"})");
  };
  auto info = GetDrovanInfo(*c);
  ASSERT_TRUE(info.ok()) << errors::message(info.error());
  EXPECT_EQ(info->URL, "https://drovan.example.com");
  EXPECT_EQ(info->Message, "ready");
  EXPECT_EQ(info->Version, "3");

  auto failed = GetDrovanInfo(*c);  // never retried
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(calls, 2);
}

// A client whose credential is a session id answers GetSession from that id alone, so the username
// is empty and no request is made. A client with a token has to ask the platform.
TEST_F(FacadeTest, SessionAndLogin) {
  auto withSession = connect(builder().WithCredentials(credentials::NewStaticCredentials("0f8fad5b-d9cb-469f-a165-70867728950e")));
  ASSERT_NE(withSession, nullptr);
  auto session = withSession->GetSession();
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->ID, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(session->Username, "");
  EXPECT_EQ(fake->requests.size(), 1u);

  // later() skips one entry. Emptying the log makes that entry the set-up request of the new
  // client again.
  fake->requests.clear();
  auto c = connect();
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (pathOf(r.url) == "/v2/session" || pathOf(r.url) == "/v2/login/") {
      return answer(200, R"({"id":"s-1","username":"rfranklin"})");
    }
    return answer(404, R"({"message":"no"})");
  };
  auto current = c->GetSession();
  ASSERT_TRUE(current.ok());
  EXPECT_EQ(current->ID, "s-1");
  EXPECT_EQ(later().back().method, "GET");

  auto login = c->Login("rf", "p&ss word");
  ASSERT_TRUE(login.ok());
  EXPECT_EQ(login->Username, "rfranklin");
  EXPECT_EQ(later().back().method, "POST");
  // In a query a space becomes a plus sign and an ampersand %26, and the parameters are sorted by
  // name, so the password comes before the username.
  EXPECT_EQ(later().back().url, "https://api.example.com/v2/login/?password=p%26ss+word&username=rf");
  EXPECT_EQ(later().back().body, "{}");
}

}  // namespace
}  // namespace zv::tarnvale
