// `zv members` against the fake platform: every way each command ends, what
// it prints in each output form and what reached the platform.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/projects/projects_fixture.h"

namespace zv::cmd::blackbox {
namespace {

const std::string kUser = "GET /v2/user";
const std::string kProject = "GET /v2/projects/rfranklin/genomics";
const std::string kPage1 = std::string("GET ") + kMembersPath;
const std::string kPage2 = kPage1 + "?offset=3&limit=3";
const std::string kMember = std::string(kMembersPath) + "/";
const std::string kPermissionNames = "[--read] [--write] [--copy] [--execute] [--admin]";
const std::string kCreateUseLine = "zv members create --project <project_value> --user <user_value> " + kPermissionNames;
const std::string kUpdateUseLine = "zv members update --project <project_value> --user <user_value> " + kPermissionNames;
const std::string kDeleteUseLine = "zv members delete --project <project_value> --user <user_value>";
const std::string kGetUseLine = "zv members get --project <project_value> --user <user_value>";
const std::string kListUseLine = "zv members list --project <project_value>";

Answer refusal(const std::string& message) { return Answer::error(400, 400, message); }

std::vector<std::string> members(const std::string& verb, const std::vector<std::string>& more) {
  std::vector<std::string> args{"members", verb, "--project", "rfranklin/genomics"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string reload(const std::string& username) { return "GET " + kMember + username; }
std::string put(const std::string& username, const std::string& body) {
  return "PUT " + kMember + username + "/permissions " + body;
}

const std::string kOnlyWrite = R"({"admin":false,"copy":false,"execute":false,"read":true,"write":true})";
const std::string kOnlyRead = R"({"admin":false,"copy":false,"execute":false,"read":true,"write":false})";

class MembersTest : public ResourceCommandTest {};

TEST_F(MembersTest, Create) {
  const std::string post = "POST " + std::string(kMembersPath) + " ";
  const std::vector<Case> cases = {
      {.name = "read is granted with the flags given",
       .args = members("create", {"--user", "erin", "--write"}),
       .out = "'erin'\t'read,write'\n",
       .requests = {kUser, kProject, post + R"({"username":"erin","permissions":)" + kOnlyWrite + "}", reload("erin")}},
      {.name = "read cannot be left out; json",
       .args = members("create", {"--user", "erin", "--read=false", "--admin", "--output", "json"}),
       .out = R"({"username":"erin","permissions":{"admin":true,"copy":false,"execute":false,"read":true,"write":false}})"
              "\n",
       .requests = {kUser, kProject,
                    post + R"({"username":"erin","permissions":{"admin":true,"copy":false,"execute":false,"read":true,"write":false}})",
                    reload("erin")}},
      {.name = "dry run adds the member all the same",
       .args = members("create", {"--user", "erin", "--dryrun"}),
       .out = "'erin'\t'read'\n",
       .requests = {kUser, kProject, post + R"({"username":"erin","permissions":)" + kOnlyRead + "}", reload("erin")}},
      {.name = "table: a line under the row",
       .args = members("create", {"--user", "erin", "--copy", "--execute", "--output", "table"}),
       .out = cellTable({{"Username", "read", "write", "copy", "execute", "admin"},
                         {"erin", "x", "", "x", "x", ""}}) + "\n",
       .requests = {kUser, kProject,
                    post + R"({"username":"erin","permissions":{"admin":false,"copy":true,"execute":true,"read":true,"write":false}})",
                    reload("erin")}},
      {.name = "a reload that fails prints the answer to the add",
       .args = members("create", {"--user", "erin"}),
       .out = "'erin'\t'read'\n",
       .requests = {kUser, kProject, post + R"({"username":"erin","permissions":)" + kOnlyRead + "}", reload("erin")},
       .arrange = [](FakePlatform& fake) { fake.failRequest(1, refusal("Busy."), kMember + "erin"); }},
      {.name = "the platform refuses the member",
       .args = members("create", {"--user", "erin"}),
       .out = "\n",
       .requests = {kUser, kProject, post + R"({"username":"erin","permissions":)" + kOnlyRead + "}"},
       .status = 1,
       .err = failed("Failed to add member `erin`. Not an admin."),
       .usage = kCreateUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(1, refusal("Not an admin."), kMembersPath); }},
      {.name = "a project that cannot be fetched",
       .args = {"members", "create", "--project", "rfranklin/nope", "--user", "erin"},
       .out = "\n",
       .requests = {kUser, "GET /v2/projects/rfranklin/nope"},
       .status = 1,
       .err = failed("Failed to retrieve project `rfranklin/nope`. Resource not found."),
       .usage = kCreateUseLine},
      {.name = "a username with an upper-case letter",
       .args = members("create", {"--user", "Erin"}),
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid username `Erin`.")},
      {.name = "not a project id",
       .args = {"members", "create", "--project", "genomics", "--user", "erin"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid project ID `genomics`.")},
      {.name = "no flags",
       .args = {"members", "create"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR>  Flags `project`, `user` are required.\nUsage:\n    " + kCreateUseLine + " [flags] \n"},
      {.name = "a word after the group",
       .args = {"members", "add"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help members' for usage.\n"},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(MembersTest, Delete) {
  const std::string deleting = "Deleting `rfranklin/genomics`:`dave`.\n";
  const std::string del = "DELETE " + kMember + "dave {}";
  const std::vector<Case> cases = {
      {.name = "a member of the second page",
       .args = members("delete", {"--user", "dave"}),
       .out = deleting,
       .requests = {kUser, kProject, kPage1, kPage2, del}},
      {.name = "the sentence's theme on a terminal",
       .args = members("delete", {"--user", "dave"}),
       .out = "\x1b[m\x1b[32;1mDeleting `rfranklin/genomics`:`dave`.\x1b[0m\x1b[0m\n",
       .requests = {kUser, kProject, kPage1, kPage2, del},
       .terminal = true},
      {.name = "json",
       .args = members("delete", {"--user", "dave", "--output", "json"}),
       .out = R"({"project_id":"rfranklin/genomics","user":"dave"})"
              "\n",
       .requests = {kUser, kProject, kPage1, kPage2, del}},
      {.name = "table",
       .args = members("delete", {"--user", "dave", "--output", "table"}),
       .out = cellTable({{"ID", "User"},
                         {"rfranklin/genomics", "dave"}}) + "\n",
       .requests = {kUser, kProject, kPage1, kPage2, del}},
      {.name = "dry run finds the member and removes nothing",
       .args = members("delete", {"--user", "dave", "--dryrun"}),
       .out = deleting,
       .requests = {kUser, kProject, kPage1, kPage2}},
      {.name = "not a member",
       .args = members("delete", {"--user", "zed", "--dryrun"}),
       .out = "\n",
       .requests = {kUser, kProject, kPage1, kPage2},
       .status = 1,
       .err = failed("Failed to retrieve member for deletion `zed` for project `rfranklin/genomics`. "
                     "Could not find project member by ID: zed"),
       .usage = kDeleteUseLine},
      {.name = "the platform refuses the removal",
       .args = members("delete", {"--user", "dave"}),
       .out = "\n",
       .requests = {kUser, kProject, kPage1, kPage2, del},
       .status = 1,
       .err = failed("Failed to delete member `dave` for project `rfranklin/genomics`. Last admin."),
       .usage = kDeleteUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(1, refusal("Last admin."), kMember + "dave"); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(MembersTest, Get) {
  const std::vector<Case> cases = {
      {.name = "text: the granted names",
       .args = members("get", {"--user", "bob"}),
       .out = "'bob'\t'read,copy'\n",
       .requests = {kUser, kProject, kPage1, kPage2, reload("bob")}},
      {.name = "themes on a terminal",
       .args = members("get", {"--user", "carol"}),
       .out = "\x1b[m'\x1b[32;1mcarol\x1b[0m'\t'\x1b[33mread\x1b[0m'\x1b[0m\n",
       .requests = {kUser, kProject, kPage1, kPage2, reload("carol")},
       .terminal = true},
      {.name = "json: the names in order, other names kept",
       .args = members("get", {"--user", "dave", "--output", "json"}),
       .out = R"({"username":"dave","permissions":{"execute":true,"labs_preview":true,"read":true}})"
              "\n",
       .requests = {kUser, kProject, kPage1, kPage2, reload("dave")}},
      {.name = "json of a member without permissions",
       .args = members("get", {"--user", "frank", "--output", "json"}),
       .out = R"({"username":"frank","permissions":null})"
              "\n",
       .requests = {kUser, kProject, kPage1, kPage2, reload("frank")}},
      {.name = "json under debug is indented, the permissions too",
       .args = members("get", {"--user", "dave", "--output", "json", "--debug"}),
       .out = "{\n  \"username\": \"dave\",\n  \"permissions\": {\n    \"execute\": true,\n"
              "    \"labs_preview\": true,\n    \"read\": true\n  }\n}\n",
       .requests = {kUser, kProject, kPage1, kPage2, reload("dave")}},
      {.name = "no permissions under debug",
       .args = members("get", {"--user", "frank", "--output", "json", "--debug"}),
       .out = "{\n  \"username\": \"frank\",\n  \"permissions\": null\n}\n",
       .requests = {kUser, kProject, kPage1, kPage2, reload("frank")}},
      {.name = "table",
       .args = members("get", {"--user", "alice", "--output", "table"}),
       .out = cellTable({{"Username", "read", "write", "copy", "execute", "admin"},
                         {"alice", "x", "x", "x", "x", "x"}}) + "\n",
       .requests = {kUser, kProject, kPage1, kPage2, reload("alice")}},
      {.name = "not a member",
       .args = members("get", {"--user", "zed"}),
       .out = "\n",
       .requests = {kUser, kProject, kPage1, kPage2},
       .status = 1,
       .err = failed("Failed to retrieve member `zed` for project `rfranklin/genomics`. "
                     "Could not find project member by ID: zed"),
       .usage = kGetUseLine},
      {.name = "a listing that fails on a later page finds no member",
       .args = members("get", {"--user", "carol"}),
       .out = "\n",
       .requests = {kUser, kProject, kPage1, kPage2},
       .status = 1,
       .err = failed("Failed to retrieve member `carol` for project `rfranklin/genomics`. Page refused."),
       .usage = kGetUseLine,
       .arrange = [](FakePlatform& fake) {
         fake.failPage("projects/rfranklin/genomics/members", 2, refusal("Page refused."));
       }},
      {.name = "no user",
       .args = members("get", {}),
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR>  Flag `user` is required.\nUsage:\n    " + kGetUseLine + " [flags] \n"},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(MembersTest, List) {
  const std::vector<std::string> listing = {kUser,          kProject,       kPage1,         kPage2,
                                            reload("alice"), reload("bob"), reload("carol"), reload("dave"),
                                            reload("frank")};
  // The JSON form of the seeded members, one document a member.
  const std::string kListedJSON =
      R"({"username":"alice","permissions":{"admin":true,"copy":true,"execute":true,"read":true,"write":true}})"
      "\n"
      R"({"username":"bob","permissions":{"admin":false,"copy":true,"execute":false,"read":true,"write":false}})"
      "\n"
      R"({"username":"carol","permissions":{"read":true}})"
      "\n"
      R"({"username":"dave","permissions":{"execute":true,"labs_preview":true,"read":true}})"
      "\n"
      R"({"username":"frank","permissions":null})"
      "\n";
  const std::vector<Case> cases = {
      {.name = "text: a line a member, each after its reload",
       .args = members("list", {}),
       .out = "'alice'\t'admin,copy,execute,read,write'\n'bob'\t'copy,read'\n'carol'\t'read'\n"
              "'dave'\t'execute,labs_preview,read'\n'frank'\t''\n",
       .requests = listing},
      {.name = "json: a document a member",
       .args = members("list", {"--output", "json"}),
       .out = kListedJSON,
       .requests = listing},
      {.name = "table: one table, a line under every row",
       .args = members("list", {"--output", "table"}),
       .out = cellTable({{"Username", "read", "write", "copy", "execute", "admin"},
                         {"alice", "x", "x", "x", "x", "x"},
                         {"bob", "x", "", "x", "", ""},
                         {"carol", "x", "", "", "", ""},
                         {"dave", "x", "", "", "x", ""},
                         {"frank", "", "", "", "", ""}}) + "\n",
       .requests = listing},
      {.name = "a reload that fails keeps the listing's data",
       .args = members("list", {"--output", "json"}),
       .out = kListedJSON,
       .requests = listing,
       .arrange = [](FakePlatform& fake) { fake.failRequest(1, refusal("Busy."), kMember + "bob"); }},
      {.name = "a later page fails: no partial list",
       .args = members("list", {}),
       .out = "\n",
       .requests = {kUser, kProject, kPage1, kPage2},
       .status = 1,
       .err = failed("Failed to retrieve members for project `rfranklin/genomics`. Page refused."),
       .usage = kListUseLine,
       .arrange = [](FakePlatform& fake) {
         fake.failPage("projects/rfranklin/genomics/members", 2, refusal("Page refused."));
       }},
      {.name = "a project that cannot be fetched",
       .args = {"members", "list", "--project", "mwilkins/gone"},
       .out = "\n",
       .requests = {kUser, "GET /v2/projects/mwilkins/gone"},
       .status = 1,
       .err = failed("Failed to retrieve project `mwilkins/gone`. Resource not found."),
       .usage = kListUseLine},
      {.name = "a dot segment is not a project id",
       .args = {"members", "list", "--project", "./genomics"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid project ID `./genomics`.")},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(MembersTest, Update) {
  const std::vector<Case> cases = {
      {.name = "flags left out revoke",
       .args = members("update", {"--user", "alice", "--write"}),
       .out = "'alice'\t'read,write'\n",
       .requests = {kUser, kProject, kPage1, kPage2, put("alice", kOnlyWrite), reload("alice")}},
      {.name = "names beyond the five go back as they came; read stays",
       .args = members("update", {"--user", "dave", "--read=false", "--output", "json"}),
       .out = R"({"username":"dave","permissions":{"admin":false,"copy":false,"execute":false,"labs_preview":true,"read":true,"write":false}})"
              "\n",
       .requests = {kUser, kProject, kPage1, kPage2,
                    put("dave", R"({"admin":false,"copy":false,"execute":false,"labs_preview":true,"read":true,"write":false})"),
                    reload("dave")}},
      {.name = "a member without permissions gets the five",
       .args = members("update", {"--user", "frank", "--admin"}),
       .out = "'frank'\t'admin,read'\n",
       .requests = {kUser, kProject, kPage1, kPage2,
                    put("frank", R"({"admin":true,"copy":false,"execute":false,"read":true,"write":false})"),
                    reload("frank")}},
      {.name = "dry run changes the permissions all the same",
       .args = members("update", {"--user", "bob", "--dryrun"}),
       .out = "'bob'\t'read'\n",
       .requests = {kUser, kProject, kPage1, kPage2, put("bob", kOnlyRead), reload("bob")}},
      {.name = "not a member",
       .args = members("update", {"--user", "zed"}),
       .out = "\n",
       .requests = {kUser, kProject, kPage1, kPage2},
       .status = 1,
       .err = failed("Failed to retrieve project member `zed`. Could not find project member by ID: zed"),
       .usage = kUpdateUseLine},
      {.name = "the platform refuses the change",
       .args = members("update", {"--user", "bob"}),
       .out = "\n",
       .requests = {kUser, kProject, kPage1, kPage2, put("bob", kOnlyRead)},
       .status = 1,
       .err = failed("Failed to update member `bob`. Not an admin."),
       .usage = kUpdateUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(1, refusal("Not an admin."), kMember + "bob"); }},
  };
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
