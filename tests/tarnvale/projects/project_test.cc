// What no command shows of projects and members: the operations the commands
// never call, and the one lookup whose input the commands restrict.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnvale/client_fixture.h"

namespace zv::tarnvale::testing {
namespace {

// Tests projects and members through the client's own objects, against a fake transport that
// records requests. A test connects, sets route to choose the answers from then on, calls the API,
// and checks the result along with the method, URL or body of what later() lists as sent since
// connecting. The record below is the project most of them fetch; it has neither type nor tags.
constexpr const char* kProjectRecord =
    R"({"id":"rfranklin/genomics","name":"Genomics","description":"Runs","billing_group":"bg","settings":{"locked":true}})";

class ProjectTest : public ClientFixture {
 protected:
  // A function that returns a value can't use ASSERT, so a failure is recorded with EXPECT and
  // null is returned. Callers must check for null before they go on.
  std::shared_ptr<Project> fetch(std::shared_ptr<restClient>& c) {
    auto p = c->GetCurrentUser()->GetProjectByID("rfranklin/genomics");
    EXPECT_TRUE(p.ok()) << errors::message(p.error());
    return p ? *p : nullptr;
  }
};

TEST_F(ProjectTest, OnlyTheClientsInstantiateProjectFetchesTheUserAgain) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  auto fromUser = c->GetCurrentUser()->InstantiateProject();
  EXPECT_EQ(fromUser->GetID(), "");
  // The user at hand is enough to make an empty project, so nothing was sent.
  EXPECT_TRUE(later().empty());

  auto fromClient = c->InstantiateProject();
  ASSERT_TRUE(fromClient.ok());
  EXPECT_EQ((*fromClient)->GetName(), "");
  ASSERT_EQ(later().size(), 1u);
  EXPECT_EQ(later()[0].method, "GET");
  EXPECT_EQ(pathOf(later()[0].url), "/v2/user");

  // Replaced after connecting, which needs a valid user itself. The error of the new fetch must
  // reach the caller unchanged.
  userAnswer = answer(401, R"({"status":401,"code":401,"message":"expired"})");
  auto failed = c->InstantiateProject();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error()->message(), "expired");
}

TEST_F(ProjectTest, TypeTravelsOnCreateOnlyAndTagsNever) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (r.method == "GET") return answer(200, kProjectRecord);
    return answer(200, R"({"id":"rfranklin/x","name":"X"})");
  };
  auto p = c->GetCurrentUser()->InstantiateProject();
  p->SetName("X").SetType("v2").SetTags({"a", "b"});
  ASSERT_TRUE(c->GetCurrentUser()->CreateProject(*p).ok());
  // The tags set above are missing, while the unset billing group and settings are sent empty.
  EXPECT_EQ(later().back().body, R"({"name":"X","billing_group":"","type":"v2","settings":{}})");

  auto fetched = fetch(c);
  ASSERT_NE(fetched, nullptr);
  fetched->SetType("v3").SetTags({"c"});
  ASSERT_EQ(fetched->Save(), nullptr);
  EXPECT_EQ(later().back().method, "PATCH");
  EXPECT_EQ(later().back().body,
            R"({"name":"Genomics","description":"Runs","billing_group":"bg","settings":{"locked":true}})");
  // The PATCH neither sent the type nor got one back, so v3 is the local value, which saving
  // leaves alone.
  EXPECT_EQ(fetched->GetType(), "v3");
}

// A listing reads every project into one record, cleared in between: what a
// cleared record keeps of a project would show in the next one.
TEST(ClearedProjectRecordTest, IsAFreshRecord) {
  projectInfo record;
  ASSERT_EQ(decodeBody(R"({"href":"h","id":"rf/p","name":"P","description":"d","type":"v2","tags":["a"],)"
                       R"("billing_group":"bg","settings":{"locked":true},"root_folder":"r"})",
                       record),
            nullptr);
  // Shows that decoding filled the record; without it the comparison after clearing would pass on
  // a record that was empty all along.
  ASSERT_NE(record, projectInfo{});
  clearRecord(record);
  EXPECT_EQ(record, projectInfo{});
}

TEST_F(ProjectTest, ReloadReplacesTheWholeRecord) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  std::string record = kProjectRecord;
  // Holds record by reference, so assigning to it later changes the next answer, and clearing it
  // turns the GET into a 404. The string must live as long as requests are made.
  route = [&record](const http::Request& r) -> errors::Result<http::Response> {
    if (r.method == "GET" && !record.empty() && pathOf(r.url) == "/v2/projects/rfranklin/genomics") {
      return answer(200, record);
    }
    return answer(404, R"({"message":"gone"})");
  };
  auto p = fetch(c);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->GetLocked());

  // Description, billing group and settings are left out on purpose: a reload that merged would
  // keep their old values.
  record = R"({"id":"rfranklin/genomics","name":"Genomics"})";
  ASSERT_EQ(p->Reload(), nullptr);
  EXPECT_EQ(p->GetDescription(), "");
  EXPECT_EQ(p->GetBillingGroupID(), "");
  EXPECT_FALSE(p->GetLocked());
  // Without a settings part an update carries none.
  p->Update();
  // The route answers 404 to this update, whose result is not looked at; what counts is the body
  // sent.
  EXPECT_EQ(later().back().body, R"({"name":"Genomics"})");

  // A failing reload leaves the local record.
  record.clear();
  p->SetName("Local");
  // The name set just before must survive, so the record is replaced only once a good answer has
  // arrived.
  EXPECT_NE(p->Reload(), nullptr);
  EXPECT_EQ(p->GetName(), "Local");
}

TEST_F(ProjectTest, RemovingMembersAndTheExactUsernameLookup) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    const std::string path = pathOf(r.url);
    if (r.method == "GET" && path == "/v2/projects/rfranklin/genomics") return answer(200, kProjectRecord);
    if (r.method == "GET" && path == "/v2/projects/rfranklin/genomics/members") {
      return answer(200, R"({"items":[{"username":"Bob","href":"https://api.example.com/v2/m/Bob"}]})");
    }
    if (r.method == "DELETE") return answer(204, "");
    return answer(404, R"({"message":"no"})");
  };
  auto p = fetch(c);
  ASSERT_NE(p, nullptr);

  auto exact = p->GetMemberByID("Bob");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ((*exact)->GetHref(), "https://api.example.com/v2/m/Bob");
  // The listing holds Bob for this lookup too, so the refusal comes from the client's
  // case-sensitive comparison, not from the server.
  auto otherCase = p->GetMemberByID("bob");
  ASSERT_FALSE(otherCase.ok());
  EXPECT_EQ(otherCase.error()->message(), "Could not find project member by ID: bob");

  errors::Error removed = p->RemoveMember(**exact);
  ASSERT_EQ(removed, nullptr) << errors::message(removed);
  EXPECT_EQ(later().back().method, "DELETE");
  // Built from the project's path and the username; the member's own href, /v2/m/Bob, is not used.
  EXPECT_EQ(later().back().url, "https://api.example.com/v2/projects/rfranklin/genomics/members/Bob");
  // The space and the slash are escaped, %20 and %2F, so the name stays a single path segment.
  ASSERT_EQ(p->RemoveMemberWithUsername("a b/c"), nullptr);
  EXPECT_EQ(later().back().url, "https://api.example.com/v2/projects/rfranklin/genomics/members/a%20b%2Fc");

  // Escaping leaves dots as they are, and a ".." segment after members would resolve to the
  // project itself. The name is therefore refused before sending, which the unchanged count
  // proves.
  const std::size_t sent = fake->requests.size();
  EXPECT_EQ(p->RemoveMemberWithUsername("..")->message(), "Invalid identifier `..`.");
  EXPECT_EQ(fake->requests.size(), sent);
}

}  // namespace
}  // namespace zv::tarnvale::testing
