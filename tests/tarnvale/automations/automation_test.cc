// What the automation commands do not show of automations, members and
// packages: the times as their getters read them, the bodies the operations
// send, the queries of the listings, and the members made locally.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tarnvale/automation.h"
#include "tarnvale/client_fixture.h"
#include "tarnvale/http_logging.h"

namespace zv::tarnvale::testing {
namespace {

// One id serves the answered records and the expected paths, so a path built from any other value
// fails the comparison.
constexpr const char* kID = "e3b4d6a2-5c1f-4a8e-9d2b-7f6c5a4b3e21";

// Both times are pasted between quotes without escaping, so they must not hold a quote or a
// backslash. An empty argument gives a key with an empty string, not a missing key. The fixed
// memory limit of 2000 and the true project_based are what later tests compare against after a
// save or a reload.
std::string automationRecord(const std::string& createdOn, const std::string& modifiedOn) {
  return std::string(R"({"id":")") + kID + R"(","name":"QC","memory_limit":2000,"project_based":true,)" +
         R"("created_on":")" + createdOn + R"(","modified_on":")" + modifiedOn + R"("})";
}

// Tests change what the platform answers between calls by calling answering() again. The GET of
// the current user does not pass through it, since ClientFixture answers that one before it looks
// at route.
class AutomationTest : public ClientFixture {
 protected:
  // Every request answers the record given; the request is kept in later().
  void answering(std::string body, int status = 200) {
    // The handler runs after this method has returned, so it holds its own copies of body and
    // status. It stays in force for later requests until route is assigned again.
    route = [body, status](const http::Request&) -> errors::Result<http::Response> { return answer(status, body); };
  }
  // ASSERT macros cannot be used in a function that returns a value, so a failed fetch is recorded
  // here and null is returned. Callers must check for null before they use the pointer.
  std::shared_ptr<Automation> fetched(std::shared_ptr<restClient>& c) {
    auto a = c->GetCurrentUser()->GetAutomationByID(kID);
    EXPECT_TRUE(a.ok()) << errors::message(a.error());
    return a ? *a : nullptr;
  }
};

// The two getters accept different forms of the same text. With the closing Z the creation time is
// read and the modification time stays zero; without a zone it is the other way round. A text that
// a getter cannot read gives the zero time and does not make the fetch fail.
TEST_F(AutomationTest, TimesAsTheGettersReadThem) {
  // 2021-07-20T10:00:00Z is this many seconds after the first instant of year 1.
  constexpr std::int64_t kInstant = 63762372000;  // 737990 days and 10 hours
  struct Row {
    std::string text;
    utctime::Time created;   // GetCreatedOn: the closing Z required
    utctime::Time modified;  // GetModifiedOn: no zone at all
  };
  // Fractions become nanoseconds: .5 gives 500000000 and .25 gives 250000000. A numeric offset, a
  // space in place of the T, 30 February and an empty text are read by neither getter, so both
  // columns are zero; the impossible day is not rolled over into March.
  const std::vector<Row> rows = {
      {"2021-07-20T10:00:00Z", {kInstant, 0}, {}},
      {"2021-07-20T10:00:00", {}, {kInstant, 0}},
      {"2021-07-20T10:00:00.5Z", {kInstant, 500000000}, {}},
      {"2021-07-20T10:00:00.25", {}, {kInstant, 250000000}},
      {"2021-07-20T10:00:00+01:00", {}, {}},
      {"2021-07-20 10:00:00", {}, {}},
      {"2021-02-30T10:00:00", {}, {}},
      {"", {}, {}},
  };
  auto c = connect();
  ASSERT_NE(c, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The same text goes into both fields, so one fetch shows how each getter treats it.
    answering(automationRecord(row.text, row.text));
    auto a = fetched(c);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetCreatedOn(), row.created);
    EXPECT_EQ(a->GetModifiedOn(), row.modified);
    // A package's creation time follows the rule of an automation's, so it is compared with the
    // same column.
    answering(R"({"id":"p","automation":"a","created_on":")" + row.text + R"("})");
    auto p = c->GetCurrentUser()->GetAutomationPackageByID("p");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ((*p)->GetCreatedOn(), row.created);
  }
}

// Secret settings as the command line's decoder keeps them.
RawJSON kept(const char* text) {
  // A text that does not parse gives the same empty RawJSON as no settings at all, so a typing
  // error in a test's literal would not be reported here.
  auto value = RawJSON::parse(text);
  return value ? std::move(*value) : RawJSON();
}

// Bodies are compared as exact text, so the order of the keys and the choice between a null and a
// missing key are part of what is checked.
TEST_F(AutomationTest, BodiesOfCreateUpdateAndTheActions) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  answering(automationRecord("", ""));
  auto user = c->GetCurrentUser();
  struct Row {
    std::string name;
    // The call is stored and not run while the table is built. Each request is then sent inside
    // the loop and is the last entry of later() when its row is checked.
    std::function<bool()> call;
    std::string method, path, body;
  };
  // Empty texts and empty settings are left out of the bodies, while a missing memory limit is
  // written as null. A false project_based is left out of a create but written in an update, so
  // the two bodies cannot share one rule for that key.
  const std::vector<Row> rows = {
      {"create with nothing but a name",
       [&] { return user->CreateAutomation("QC", "", "", kept("{}"), std::nullopt, false).ok(); },
       "POST", "/v2/automation/automations", R"({"name":"QC","memory_limit":null})"},
      {"create with everything",
       [&] {
         return user->CreateAutomation("QC", "d", "bg", kept(R"({"k":"v"})"), 700, true).ok();
       },
       "POST", "/v2/automation/automations",
       R"({"name":"QC","description":"d","billing_group":"bg","secret_settings":{"k":"v"},"memory_limit":700,"project_based":true})"},
      {"update with only a name",
       [&] { return user->UpdateAutomation(kID, "QC2", "", "", RawJSON(), std::nullopt, false).ok(); },
       "PATCH", std::string("/v2/automation/automations/") + kID,
       R"({"name":"QC2","memory_limit":null,"project_based":false})"},
      {"archive sends null", [&] { return user->ArchiveAutomationByID(kID).ok(); }, "POST",
       std::string("/v2/automation/automations/") + kID + "/actions/archive", "null"},
      {"restore sends null", [&] { return user->RestoreAutomationByID(kID).ok(); }, "POST",
       std::string("/v2/automation/automations/") + kID + "/actions/restore", "null"},
      {"a package update always has both keys",
       [&] { return user->UpdateAutomationPackage("p1", "", std::nullopt).ok(); }, "PATCH",
       "/v2/automation/packages/p1", R"({"custom_url":"","memory_limit":null})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A failed call must stop the test, because later().back() might then be the request of the
    // row before.
    ASSERT_TRUE(row.call());
    EXPECT_EQ(later().back().method, row.method);
    EXPECT_EQ(pathOf(later().back().url), row.path);
    EXPECT_EQ(later().back().body, row.body);
  }
}

// The debug dump of a create or update shows the settings' keys masked.
TEST_F(AutomationTest, SecretSettingsMaskedInTheDebugDump) {
  // The two empty texts are the description and the billing group. The same changes go through
  // both body builders, so both results have to be masked.
  AutomationChanges changes{"QC", "", "", kept(R"({"token":"s3cr3t-value"})"), std::nullopt, false};
  for (const auto& body : {createAutomationRequest(changes), updateAutomationRequest(changes)}) {
    http::Request request;
    request.method = "POST";
    request.url = std::string(kEndpoint) + "automation/automations";
    request.body = body;
    // The secret must really be in the body first; otherwise its absence from the dump would prove
    // nothing.
    ASSERT_NE(request.body.find("s3cr3t-value"), std::string::npos);
    const std::string dump = dumpRequest(request);
    EXPECT_EQ(dump.find("s3cr3t-value"), std::string::npos) << dump;
    // The whole settings object is replaced by one masked string, so the inner key token is hidden
    // along with its value.
    EXPECT_NE(dump.find(R"("secret_settings":"*****")"), std::string::npos) << dump;
  }
}

// Save sends the new name but not the changed description, and ignores the record that comes back.
// Reload does the opposite and replaces the local record with the answer.
TEST_F(AutomationTest, UpdateSendsTheNameOnlyAndKeepsTheRecord) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  answering(automationRecord("", ""));
  auto a = fetched(c);
  ASSERT_NE(a, nullptr);
  // The id, the name and the memory limit all differ from the fetched record, so a field that Save
  // copied from the answer would show below.
  answering(R"({"id":"other","name":"Answered","memory_limit":1})");
  a->SetName("QC2").SetDescription("local only");
  ASSERT_EQ(a->Save(), nullptr);
  EXPECT_EQ(later().back().method, "PATCH");
  EXPECT_EQ(later().back().body, R"({"name":"QC2"})");
  EXPECT_EQ(a->GetID(), kID);
  EXPECT_EQ(a->GetMemoryLimit(), 2000);
  // The description was not sent, yet the local change survives the save.
  EXPECT_EQ(a->GetDescription(), "local only");
  // Reload takes every field of the answer.
  ASSERT_EQ(a->Reload(), nullptr);
  EXPECT_EQ(a->GetName(), "Answered");
  EXPECT_EQ(a->GetMemoryLimit(), 1);
  // The first record had project_based true and this answer has no such key. False here means that
  // Reload replaces the record and does not merge into it.
  EXPECT_FALSE(a->GetProjectBased());
}

// An empty filter adds no parameter, and with both empty the address has no question mark either.
TEST_F(AutomationTest, ListingQueries) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  answering(R"({"items":[]})");
  auto user = c->GetCurrentUser();
  ASSERT_TRUE(user->GetAutomations("", "").ok());
  EXPECT_EQ(later().back().url, std::string(kEndpoint) + "automation/automations");
  ASSERT_TRUE(user->GetAutomations("a&b", "true").ok());
  // The ampersand in the name is sent as %26, as a bare one would start a new parameter. The
  // parameters come in alphabetical order, not in the order of the arguments.
  EXPECT_EQ(later().back().url, std::string(kEndpoint) + "automation/automations?include_archived=true&name=a%26b");

  answering(automationRecord("", ""));
  auto a = fetched(c);
  ASSERT_NE(a, nullptr);
  // The null limit has to come back as an empty optional and not as zero, and the schema as the
  // JSON text it was sent as.
  answering(R"({"items":[{"id":"p","version":"1","memory_limit":null,"schema":{"x":1}}]})");
  auto packages = a->GetPackages(false);
  ASSERT_TRUE(packages.ok());
  EXPECT_EQ(pathOf(later().back().url), std::string("/v2/automation/automations/") + kID + "/packages");
  // False is written out here, whereas the listing of automations leaves out a filter that was not
  // given.
  EXPECT_TRUE(later().back().url.ends_with("?include_archived=false"));
  ASSERT_EQ(packages->size(), 1u);
  EXPECT_FALSE((*packages)[0]->GetMemoryLimit().has_value());
  EXPECT_EQ((*packages)[0]->GetSchema().text(), R"({"x":1})");
  ASSERT_TRUE(a->GetPackages(true).ok());
  EXPECT_TRUE(later().back().url.ends_with("?include_archived=true"));
}

// Follows a member from lookup to change. Lookups, additions and removals go through the
// automation's members address, while a fetched member is updated at the address in its own href.
TEST_F(AutomationTest, Members) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  answering(automationRecord("", ""));
  auto a = fetched(c);
  ASSERT_NE(a, nullptr);
  const std::string members = std::string("/v2/automation/automations/") + kID + "/members";

  // The record for the segment must be the user's own.
  answering(R"({"id":"team-1","username":"someone","type":"TEAM"})");
  // The platform answers 200 with a team's record. The lookup must still fail, and its message
  // names the username that was asked for.
  auto other = a->GetMemberByUsername("alice");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error()->message(), "could not find automation member with username: alice");
  EXPECT_EQ(pathOf(later().back().url), members + "/alice");
  answering(R"({"id":"alice","username":"alice","type":"USER"})");
  EXPECT_TRUE(a->GetMemberByUsername("alice").ok());

  // A member made here has no address: nothing is sent for it until it is added.
  auto local = a->InstantiateMember();
  // The count is taken before the three calls, so the check after them shows that each error came
  // without a request.
  const std::size_t sent = later().size();
  EXPECT_NE(local->Update(), nullptr);
  EXPECT_NE(local->Delete(), nullptr);
  EXPECT_NE(local->Reload(), nullptr);
  EXPECT_EQ(later().size(), sent);

  // The username is set on purpose to show that the body leaves it out.
  local->SetID("carol").SetType("USER").SetUsername("never sent");
  ASSERT_TRUE(a->AddMember(*local).ok());
  // Permissions that were not set are sent as null, not as an empty object and not by dropping the
  // key.
  EXPECT_EQ(later().back().body, R"({"id":"carol","type":"USER","permissions":null})");
  auto perms = std::make_shared<PermissionMap>(PermissionMap{{"read", true}, {"write", false}});
  local->SetPermissions(perms);
  ASSERT_TRUE(a->AddMember(*local).ok());
  EXPECT_EQ(later().back().body, R"({"id":"carol","type":"USER","permissions":{"read":true,"write":false}})");

  ASSERT_EQ(a->RemoveMember(*local), nullptr);
  EXPECT_EQ(later().back().method, "DELETE");
  // The path uses the member's id, carol, and not its username.
  EXPECT_EQ(pathOf(later().back().url), members + "/carol");
  ASSERT_EQ(a->RemoveMemberWithUsername("a b"), nullptr);
  // A space in a path segment becomes %20.
  EXPECT_EQ(pathOf(later().back().url), members + "/a%20b");
  // Two dots would step up one level in the path, so this name is refused with an error.
  EXPECT_NE(a->RemoveMemberWithUsername(".."), nullptr);

  // A fetched member changes at its own address.
  answering(R"({"href":"https://api.example.com/v2/m/alice","id":"alice","permissions":{"read":true}})");
  auto alice = a->GetMemberById("alice");
  ASSERT_TRUE(alice.ok());
  (*alice)->GetPermissions()->insert({"admin", true});
  // The entry was inserted through the pointer from GetPermissions, so that pointer must share the
  // member's own map. Update sends the whole map, sorted by key, with the unchanged read entry
  // included.
  ASSERT_EQ((*alice)->Update(), nullptr);
  EXPECT_EQ(later().back().method, "PATCH");
  EXPECT_EQ(later().back().url, "https://api.example.com/v2/m/alice");
  EXPECT_EQ(later().back().body, R"({"permissions":{"admin":true,"read":true}})");
}

// Update addresses a package by its own id alone, while the restore action needs the id of its
// automation as well.
TEST_F(AutomationTest, PackageChangesAndActions) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  // In the second pair the record has neither field, and the update still sends both: an empty
  // custom_url and a null limit.
  for (const auto& [record, body] : std::vector<std::pair<std::string, std::string>>{
           {R"({"id":"p1","automation":"a1","custom_url":"u","memory_limit":2000})",
            R"({"custom_url":"u","memory_limit":2000})"},
           {R"({"id":"p1","automation":"a1"})", R"({"custom_url":"","memory_limit":null})"}}) {
    answering(record);
    auto p = c->GetCurrentUser()->GetAutomationPackageByID("p1");
    ASSERT_TRUE(p.ok());
    ASSERT_EQ((*p)->Update(), nullptr);
    EXPECT_EQ(pathOf(later().back().url), "/v2/automation/packages/p1");
    EXPECT_EQ(later().back().body, body);
  }
  answering(R"({"id":"p1","automation":"a1","archived":true,"version":"9"})");
  auto p = c->GetCurrentUser()->GetAutomationPackageByID("p1");
  ASSERT_TRUE(p.ok());
  ASSERT_EQ((*p)->Restore(), nullptr);
  // The a1 in this path comes from the automation field of the fetched record, so an action
  // depends on that field being filled.
  EXPECT_EQ(pathOf(later().back().url), "/v2/automation/automations/a1/packages/p1/actions/restore");
  // The package's action sends an empty object, while archiving or restoring an automation sends
  // null.
  EXPECT_EQ(later().back().body, "{}");
  EXPECT_EQ((*p)->GetVersion(), "9");
  answering(R"({"message":"no"})", 403);
  EXPECT_NE((*p)->Archive(), nullptr);
  EXPECT_TRUE((*p)->GetArchived()) << "a failed action keeps the record";
}

TEST_F(AutomationTest, OnlyTheClientsInstantiateAutomationFetchesTheUserAgain) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCurrentUser()->InstantiateAutomation()->GetID(), "");
  EXPECT_TRUE(later().empty());
  // No answer is set up for this call. The request is a GET of the user, which the fixture answers
  // itself.
  auto fromClient = c->InstantiateAutomation();
  ASSERT_TRUE(fromClient.ok());
  ASSERT_EQ(later().size(), 1u);
  EXPECT_EQ(pathOf(later()[0].url), "/v2/user");
}

}  // namespace
}  // namespace zv::tarnvale::testing
