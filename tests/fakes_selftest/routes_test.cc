// The routes of each resource against a plain HTTP client: what a changing
// request answers, and that the listing and the record show the change.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"

namespace zv::fakes {
namespace {

using nlohmann::json;

// Two items a page, so that every listing below crosses pages.
struct Platform {
  Platform() {
    fake.start();
    // Four projects then take two pages, and so do the three members, which makes listed() follow
    // at least one link for each.
    fake.setPageSize(2);
    // New projects are created under this user, so their ids begin with "alice/".
    fake.setCurrentUser({{"username", "alice"}});
    // Listings keep this order, and the expected names below rely on it. Three of the four belong
    // to alice, so her own listing crosses pages too.
    fake.addCollection("projects", {{{"id", "alice/one"}, {"name", "One"}, {"settings", {{"locked", true}}}},
                                    {{"id", "bob/two"}, {"name", "Two"}},
                                    {{"id", "alice/three"}, {"name", "Three"}},
                                    {{"id", "alice/four"}, {"name", "Four"}}});
    // The collection is named by its path after /v2/. Only this project has members seeded;
    // bob/two has none, which the empty member listing below depends on. Carol's null permissions
    // give the replacement case a record with nothing to merge into.
    fake.addCollection("projects/alice/one/members",
                       {{{"username", "alice"}, {"permissions", {{"read", true}, {"admin", true}}}},
                        {{"username", "bob"}, {"permissions", {{"read", true}}}},
                        {{"username", "carol"}, {"permissions", nullptr}}});
    // An app id is the project id, a short name and the revision. The short name "bwa" differs
    // from the name "BWA", so the cases can tell which of the two a route uses.
    fake.addCollection("apps", {{{"id", "alice/one/bwa/3"}, {"name", "BWA"}, {"project", "alice/one"}, {"revision", 3}},
                                {{"id", "alice/one/star/1"}, {"name", "STAR"}, {"project", "alice/one"}, {"revision", 1}}});
    addResourceRoutes(fake);
  }

  // Each request carries the valid token, so a case tests the route and not the credential check.
  // The body is ignored for GET.
  httplib::Result send(const std::string& method, const std::string& target, const std::string& body = {}) {
    httplib::Client client("127.0.0.1", fake.port());
    const httplib::Headers headers{{"X-TVL-Auth-Token", std::string(kDefaultToken)}};
    if (method == "GET") return client.Get(target, headers);
    if (method == "POST") return client.Post(target, headers, body, "application/json");
    if (method == "PUT") return client.Put(target, headers, body, "application/json");
    if (method == "PATCH") return client.Patch(target, headers, body, "application/json");
    // Reached for every method not named above, so a misspelt method would be sent as DELETE.
    return client.Delete(target, headers, body, "application/json");
  }

  // The names (id, or username) of every item of a listing, page after page.
  std::vector<std::string> listed(std::string target) {
    std::vector<std::string> names;
    // A listing ends when a page brings no Link header; the bound stops a chain of links that
    // never ends.
    for (int page = 0; page < 20 && !target.empty(); ++page) {
      const auto r = send("GET", target);
      if (!r || r->status != 200) {
        // ADD_FAILURE marks the test as failed without leaving it, so the names gathered so far
        // are still returned and compared. A request without a response is reported as -1.
        ADD_FAILURE() << target << " answered " << (r ? r->status : -1);
        break;
      }
      const json body = json::parse(r->body);
      // Projects and apps have an id, while members fall back to their username.
      for (const json& item : body["items"]) names.push_back(item.value("id", item.value("username", "")));
      const std::string link = r->get_header_value("Link");
      // Takes the target out of the link by skipping the opening bracket and the base URL. With a
      // base URL of 22 characters and a target of 29, the closing bracket is at 52, so the cut
      // starts at 23 and is 52 - 1 - 22 = 29 long.
      target = link.empty() ? "" : link.substr(1 + fake.baseUrl().size(), link.find('>') - 1 - fake.baseUrl().size());
    }
    return names;
  }

  FakePlatform fake;
};

// One request with the checks that follow it. The tables use designated initializers, which C++
// requires in declaration order, so moving a field here breaks the rows that name it. Fields left
// out keep defaults that switch their check off.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body = {};
  // No HTTP answer has status 0, so a row that forgets its status fails.
  int status = 0;
  json answered = nullptr;  // keys the answer holds, when set
  std::string listing = {};  // a listing read afterwards...
  // Compared in order and in full, but only when a listing is given.
  std::vector<std::string> names = {};  // ...and the names it holds
  std::string record = {};  // a record read afterwards...
  // Read only when a record is given. Leaving it out then demands a 404, so a row that expects the
  // record to exist has to name at least one key.
  json fields = nullptr;  // ...and keys it holds; null: it is gone
};

// Sends the request, then checks the answer, the listing and the record in that order, all on the
// same fake, so the later reads see what the request changed. A failed ASSERT ends this case only,
// and the caller's loop goes on to the next.
void runCase(const Case& c) {
  SCOPED_TRACE(c.name);
  // A new fake for each case, so a deletion or update in one row cannot disturb another and the
  // rows may stand in any order.
  Platform p;
  const auto r = p.send(c.method, c.target, c.body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, c.status) << r->body;
  if (!c.answered.is_null()) {
    const json answer = json::parse(r->body);
    // Only the expected keys are compared; others in the answer are ignored. A missing key reads
    // as null, so an expected null accepts both an absent key and a null one.
    for (const auto& [key, value] : c.answered.items()) EXPECT_EQ(answer.value(key, json()), value) << key;
  }
  if (!c.listing.empty()) {
    EXPECT_EQ(p.listed(c.listing), c.names);
  }
  if (!c.record.empty()) {
    const auto got = p.send("GET", c.record);
    ASSERT_TRUE(got);
    // Used after deletions and also after refused requests, to show that nothing was stored.
    if (c.fields.is_null()) {
      EXPECT_EQ(got->status, 404);
    } else {
      ASSERT_EQ(got->status, 200) << got->body;
      const json record = json::parse(got->body);
      for (const auto& [key, value] : c.fields.items()) EXPECT_EQ(record.value(key, json()), value) << key;
    }
  }
}

TEST(ResourceRoutesTest, Projects) {
  // The listing as seeded, for requests that must leave it unchanged.
  const std::vector<std::string> seeded = {"alice/one", "bob/two", "alice/three", "alice/four"};
  // The id comes from the name in lower case with hyphens: "Deep Sea 2!" becomes deep-sea-2, and
  // the closing mark leaves no hyphen behind. So "one" collides with alice/one and gets 409, and "
  // ? " leaves nothing to build an id from and gets 400. An empty description reads back as null.
  // In an update, empty settings keep the locked flag, and a sent id is ignored with a 200 instead
  // of refused. One segment after projects lists an owner, two name a record, and the name query
  // does not filter the owner's listing.
  const std::vector<Case> cases = {
      {.name = "created under the current user, its id made from the name",
       .method = "POST",
       .target = "/v2/projects",
       .body = R"({"name":"Deep Sea 2!","billing_group":"g-1","description":"","settings":{"locked":true}})",
       .status = 201,
       .answered = {{"id", "alice/deep-sea-2"}, {"name", "Deep Sea 2!"}, {"billing_group", "g-1"}},
       .listing = "/v2/projects",
       .names = {"alice/one", "bob/two", "alice/three", "alice/four", "alice/deep-sea-2"},
       .record = "/v2/projects/alice/deep-sea-2",
       .fields = {{"settings", {{"locked", true}}}, {"description", nullptr}}},
      {.name = "a name whose id is taken",
       .method = "POST",
       .target = "/v2/projects",
       .body = R"({"name":"one"})",
       .status = 409,
       .listing = "/v2/projects",
       .names = seeded},
      {.name = "no name", .method = "POST", .target = "/v2/projects", .body = R"({"name":" ? "})", .status = 400,
       .listing = "/v2/projects", .names = seeded},
      {.name = "a body that is no object", .method = "POST", .target = "/v2/projects", .body = "[]", .status = 400},
      {.name = "an update replaces the fields sent and merges the settings",
       .method = "PATCH",
       .target = "/v2/projects/alice/one",
       .body = R"({"name":"Renamed","description":"New","settings":{}})",
       .status = 200,
       .answered = {{"id", "alice/one"}, {"name", "Renamed"}},
       .record = "/v2/projects/alice/one",
       .fields = {{"name", "Renamed"}, {"description", "New"}, {"settings", {{"locked", true}}}}},
      {.name = "an update cannot change the id",
       .method = "PATCH",
       .target = "/v2/projects/bob/two",
       .body = R"({"id":"bob/else"})",
       .status = 200,
       .listing = "/v2/projects",
       .names = seeded},
      {.name = "an update of no project", .method = "PATCH", .target = "/v2/projects/alice/nope", .body = "{}", .status = 404},
      {.name = "a deletion",
       .method = "DELETE",
       .target = "/v2/projects/bob/two",
       .status = 204,
       .listing = "/v2/projects",
       .names = {"alice/one", "alice/three", "alice/four"},
       .record = "/v2/projects/bob/two"},
      {.name = "a deletion of no project", .method = "DELETE", .target = "/v2/projects/bob/nope", .status = 404,
       .listing = "/v2/projects", .names = seeded},
      {.name = "an owner's projects, paged",
       .method = "GET",
       .target = "/v2/projects/alice",
       .status = 200,
       .listing = "/v2/projects/alice?name=x",
       .names = {"alice/one", "alice/three", "alice/four"}},
      {.name = "an owner without projects", .method = "GET", .target = "/v2/projects/zed", .status = 200,
       .listing = "/v2/projects/zed", .names = {}},
  };
  for (const auto& c : cases) runCase(c);
}

TEST(ResourceRoutesTest, Members) {
  // Serves as the target of additions, as the listing, and as the stem of each member's record.
  const std::string members = "/v2/projects/alice/one/members";
  const std::vector<std::string> seeded = {"alice", "bob", "carol"};
  // An added member gets an email made from the username. Replacing permissions keeps none of the
  // old keys, and a body that is no object gets 400 and leaves bob's as they were. An existing
  // project without members answers 200 with an empty list, while an unknown project answers 404,
  // so the route has to look the project up first.
  const std::vector<Case> cases = {
      {.name = "an added member is listed last and found by username",
       .method = "POST",
       .target = members,
       .body = R"({"username":"erin","permissions":{"read":true,"write":true}})",
       .status = 201,
       .answered = {{"username", "erin"}},
       .listing = members,
       .names = {"alice", "bob", "carol", "erin"},
       .record = members + "/erin",
       .fields = {{"email", "erin@example.org"}, {"permissions", {{"read", true}, {"write", true}}}}},
      {.name = "a member twice", .method = "POST", .target = members, .body = R"({"username":"bob"})", .status = 409,
       .listing = members, .names = seeded},
      {.name = "no username", .method = "POST", .target = members, .body = R"({"permissions":{}})", .status = 400},
      {.name = "a member of no project", .method = "POST", .target = "/v2/projects/alice/nope/members",
       .body = R"({"username":"erin"})", .status = 404},
      {.name = "permissions replaced whole",
       .method = "PUT",
       .target = members + "/carol/permissions",
       .body = R"({"read":true,"copy":false,"labs":true})",
       .status = 200,
       .answered = {{"labs", true}},
       .record = members + "/carol",
       .fields = {{"permissions", {{"read", true}, {"copy", false}, {"labs", true}}}}},
      {.name = "permissions of no member", .method = "PUT", .target = members + "/zed/permissions", .body = "{}",
       .status = 404, .listing = members, .names = seeded},
      {.name = "permissions that are no object", .method = "PUT", .target = members + "/bob/permissions",
       .body = "true", .status = 400, .record = members + "/bob", .fields = {{"permissions", {{"read", true}}}}},
      {.name = "a removal",
       .method = "DELETE",
       .target = members + "/bob",
       .status = 204,
       .listing = members,
       .names = {"alice", "carol"},
       .record = members + "/bob"},
      {.name = "a removal of no member", .method = "DELETE", .target = members + "/zed", .status = 404},
      {.name = "a project nobody was added to", .method = "GET", .target = "/v2/projects/bob/two/members",
       .status = 200, .listing = "/v2/projects/bob/two/members", .names = {}},
      {.name = "the members of no project", .method = "GET", .target = "/v2/projects/bob/nope/members",
       .status = 404},
  };
  for (const auto& c : cases) runCase(c);
  // The href a member is reloaded by, known once the fake runs.
  Platform p;
  // Sent directly because runCase() destroys its fake before returning, and the expected href
  // holds that fake's port. Null permissions are sent on purpose here, where the table sends an
  // object or none.
  const auto added = p.send("POST", members, R"({"username":"erin","permissions":null})");
  ASSERT_TRUE(added);
  EXPECT_EQ(json::parse(added->body)["href"], p.fake.endpoint() + "projects/alice/one/members/erin");
  // Seeded members get an href as well, although the seed holds none. Alice is the first item of
  // the first page.
  EXPECT_EQ(json::parse(p.send("GET", members)->body)["items"][0]["href"],
            p.fake.endpoint() + "projects/alice/one/members/alice");
}

TEST(ResourceRoutesTest, Apps) {
  const std::string apps = "/v2/apps";
  // A copy keeps the short name and restarts the revision: alice/one/bwa/3 copied to bob/two
  // becomes bob/two/bwa/0. A new name changes only the name, so the copy called "Mine" is still
  // found under star/0. An import takes its id from the target, answers 200 and not 201, and is
  // named by its label or else by the short name. Importing revision 4 adds a record beside
  // revision 3, while importing revision 3 again replaces it in its place in the listing. A null
  // body gets 400 and stores nothing.
  const std::vector<Case> cases = {
      {.name = "a copy is revision 0 of the short name in the destination",
       .method = "POST",
       .target = "/v2/apps/alice/one/bwa/3/actions/copy",
       .body = R"({"project":"bob/two"})",
       .status = 201,
       .answered = {{"id", "bob/two/bwa/0"}, {"name", "BWA"}, {"project", "bob/two"}, {"revision", 0}},
       .listing = apps,
       .names = {"alice/one/bwa/3", "alice/one/star/1", "bob/two/bwa/0"}},
      {.name = "a copy under a new name",
       .method = "POST",
       .target = "/v2/apps/alice/one/star/1/actions/copy",
       .body = R"({"project":"bob/two","name":"Mine"})",
       .status = 201,
       .record = "/v2/apps/bob/two/star/0",
       .fields = {{"name", "Mine"}, {"project", "bob/two"}}},
      {.name = "a copy of no app", .method = "POST", .target = "/v2/apps/alice/one/nope/1/actions/copy",
       .body = R"({"project":"bob/two"})", .status = 404, .listing = apps, .names = {"alice/one/bwa/3", "alice/one/star/1"}},
      {.name = "a copy without a destination", .method = "POST", .target = "/v2/apps/alice/one/bwa/3/actions/copy",
       .body = "{}", .status = 400},
      {.name = "an import named by its label",
       .method = "POST",
       .target = "/v2/apps/bob/two/gatk/2/raw",
       .body = R"({"class":"Workflow","label":"GATK"})",
       .status = 200,
       .answered = {{"id", "bob/two/gatk/2"}, {"name", "GATK"}, {"project", "bob/two"}, {"revision", 2}},
       .listing = apps,
       .names = {"alice/one/bwa/3", "alice/one/star/1", "bob/two/gatk/2"}},
      {.name = "an import without a label is named by its short name; a new revision replaces none",
       .method = "POST",
       .target = "/v2/apps/alice/one/bwa/4/raw",
       .body = R"({"class":"CommandLineTool"})",
       .status = 200,
       .listing = apps,
       .names = {"alice/one/bwa/3", "alice/one/star/1", "alice/one/bwa/4"},
       .record = "/v2/apps/alice/one/bwa/4",
       .fields = {{"name", "bwa"}, {"raw", {{"class", "CommandLineTool"}}}}},
      {.name = "an import over the same revision replaces it",
       .method = "POST",
       .target = "/v2/apps/alice/one/bwa/3/raw",
       .body = R"({"label":"BWA again"})",
       .status = 200,
       .listing = apps,
       .names = {"alice/one/bwa/3", "alice/one/star/1"},
       .record = "/v2/apps/alice/one/bwa/3",
       .fields = {{"name", "BWA again"}}},
      {.name = "an import of no object", .method = "POST", .target = "/v2/apps/alice/one/bwa/4/raw", .body = "null",
       .status = 400, .record = "/v2/apps/alice/one/bwa/4"},
  };
  // Copies and imports add to the same collection, so a fake shared between rows would break the
  // exact listings above.
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::fakes
