// `zv automations members` against the fake platform: every way each
// command ends, what it prints in each output form and what reached the
// platform.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/automations/automations_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the list, get, create, update and delete commands of `zv automations members` against a
// fake platform and compares exit status, output, error text and the requests in its journal. Each
// test is a table of cases handed one at a time to runMemberCase. That helper does its own run for
// a successful text case, because the granted names come in no fixed order, and leaves the others
// to runCase. Request lists are compared in order: the user first, then the automation, then the
// member or the listing, and last the change. Cases that set no arrange step work on the members
// the fixture gives the platform.
const std::string kUser = "GET /v2/user";
// A bare path without a method, so that cases can put GET in front of it or extend it.
const std::string kAutomation = std::string("/v2/automation/automations/") + kQC;
// Also without a method: the cases add GET, POST, PATCH or DELETE themselves, and failRequest in
// the List test takes the path as it is to pick the request that fails.
const std::string kMembers = kAutomation + "/members";

// A team with two permissions set and a user whose permissions are null.
void teamAndBob(FakePlatform& f) {
  // With this arranged, the listing holds these two members and fits in one page, so cases that
  // use it expect a single GET of the members, where the fixture's five need a second GET with
  // offset=3&limit=3. The pair covers three states a permission can have in the output: true,
  // false, and no permissions object at all.
  f.addCollection(std::string("automation/automations/") + kQC + "/members",
                  {{{"id", "team-7f3a"}, {"type", "TEAM"}, {"name", "Sequencing team"},
                    {"permissions", {{"read", true}, {"copy", false}}}},
                   {{"id", "bob"}, {"type", "USER"}, {"username", "bob"}, {"name", "Bob"}, {"permissions", nullptr}}});
}

// The granted names of a text line come in no fixed order: sorted here.
std::string sortedPermissions(const std::string& text) {
  // Rebuilds the text line by line. The caller passes both the real and the expected output
  // through here, so a case may write the names in whatever order reads best.
  std::string out;
  for (const auto& line : splitLines(text)) {
    const auto tab = line.rfind('\t');
    // A member line has exactly three TABs: id, name, type, permissions. Other lines, such as the
    // "Deleting" message or a blank line, are copied unchanged, so a member line that gained or
    // lost a column is still compared as it was printed.
    if (tab == std::string::npos || std::count(line.begin(), line.end(), '\t') != 3) {
      out += line + "\n";
      continue;
    }
    std::vector<std::string> names;
    std::string rest = line.substr(tab + 1);
    // Splits the part after the last TAB at its commas. For "write,read", which has 10 characters,
    // the first pass takes 0 to 5 and moves pos to 6, the second takes the rest and moves pos to
    // 11, which ends the loop. An empty list is skipped by the first condition: otherwise a member
    // without permissions would yield one empty name.
    for (std::size_t pos = 0; !rest.empty() && pos <= rest.size();) {
      // find gives npos after the last comma; min turns that into the end of the text, so the last
      // name is cut like the others.
      const std::size_t comma = std::min(rest.find(',', pos), rest.size());
      names.push_back(rest.substr(pos, comma - pos));
      pos = comma + 1;
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    // The comma goes in front of each name but the first, so "write,read" comes back as
    // "read,write" with no comma at the end.
    for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
    // tab + 1 keeps the third TAB. A member with nothing granted therefore still ends in a TAB, as
    // in "bob\tBob\tUSER\t".
    out += line.substr(0, tab + 1) + joined + "\n";
  }
  return out;
}

// Adds to the shared automation fixture a way to run a case whose text output has names in no
// fixed order.
class AutomationMembersTest : public AutomationCommandTest {
 protected:
  // Chooses between two runs. JSON and table output, and runs that fail, have an exact expected
  // text and go to runCase; text output of a successful run is checked here with its names sorted.
  void runMemberCase(Case c) {
    // Text lines are compared with their permissions sorted.
    const bool textForm = std::find(c.args.begin(), c.args.end(), "--output") == c.args.end();
    // This branch reads name, arrange, args, out, requests and err of the case. It does not look
    // at usage or files, so a successful text case that came to need either must have it handled
    // here as well.
    if (textForm && c.status == 0) {
      SCOPED_TRACE(c.name);
      // The platform is built before the sandbox because its endpoint goes into the environment of
      // the program. It also has to outlive the run, since its journal is read afterwards.
      auto platform = std::make_unique<AutomationPlatform>(c.arrange);
      Sandbox box(ZV_BINARY);
      box.setEnv("ZV_API_ENDPOINT", platform->fake.endpoint());
      // The token the program signs in with; the first request of a run that gets as far as the
      // platform is the one for the user.
      box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
      RunResult r = runZv(box, c.args);
      EXPECT_TRUE(r.exited(0)) << r.describe();
      // Sorting both sides drops only the order of the names. The ids, names and types, the order
      // of the lines and the set of granted names still have to match.
      EXPECT_EQ(sortedPermissions(r.out), sortedPermissions(c.out));
      EXPECT_EQ(r.err, c.err);
      std::vector<std::string> requests;
      // described turns a journal entry into the form the cases use: method and target, followed
      // by the body when the request carries one, as in the POST, PATCH and DELETE lines below.
      for (const auto& e : platform->fake.journal()) requests.push_back(described(e));
      EXPECT_EQ(requests, c.requests);
      return;
    }
    // The exact comparison, which also covers the usage text that follows a failure.
    runCase(c);
  }
};

// List differs from the other commands in how it treats the automation id: it sends an id that is
// no UUID to the platform and reports the answer, where get, create and update refuse it before
// any request.
TEST_F(AutomationMembersTest, List) {
  // Used in two ways: as .usage for a command that failed at the platform, and inside the message
  // that missing() builds for a flag that was not given.
  const std::string useLine = "zv automations members list --automation-id <automation-id_value>";
  // The fixture's five members come in pages of three, hence the second GET with offset=3&limit=3.
  // JSON prints the permission names in alphabetical order, while the table has its own order:
  // read, write, copy, execute, admin. A false permission and an absent one leave the same empty
  // cell. In the failing listing, failRequest counts only requests under kMembers, so its 1 means
  // the first page and the lookup of the automation before it still succeeds.
  const std::vector<Case> cases = {
      {.name = "text: id, name, type and the granted names; no username, no TAB at the end",
       .args = {"automations", "members", "list", "--automation-id", kQC},
       .out = "rfranklin\tRosalind Franklin\tUSER\tadmin,copy,execute,read,write\n"
              "alice\tAlice Ball\tUSER\tread,write\n"
              "team-7f3a\tSequencing team\tTEAM\texecute,read\n"
              "lab-division\tLab division\tDIVISION\tlabs_preview,read\n"
              "bob\tBob\tUSER\t\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers, "GET " + kMembers + "?offset=3&limit=3"}},
      {.name = "json: the username only when there is one, permissions null when none",
       .args = {"automations", "members", "list", "--automation-id", kQC, "--output", "json"},
       .out = R"({"username":"rfranklin","permissions":{"admin":true,"copy":true,"execute":true,"read":true,"write":true},)"
              R"("id":"rfranklin","name":"Rosalind Franklin","type":"USER"})" "\n"
              R"({"username":"alice","permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":true},)"
              R"("id":"alice","name":"Alice Ball","type":"USER"})" "\n"
              R"({"permissions":{"execute":true,"read":true},"id":"team-7f3a","name":"Sequencing team","type":"TEAM"})" "\n"
              R"({"permissions":{"labs_preview":true,"read":true},"id":"lab-division","name":"Lab division","type":"DIVISION"})" "\n"
              R"({"username":"bob","permissions":null,"id":"bob","name":"Bob","type":"USER"})" "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers, "GET " + kMembers + "?offset=3&limit=3"}},
      {.name = "json under debug is indented, the permissions too",
       .args = {"automations", "members", "list", "--automation-id", kQC, "--output", "json", "--debug"},
       .out = "{\n  \"permissions\": {\n    \"copy\": false,\n    \"read\": true\n  },\n  \"id\": \"team-7f3a\",\n"
              "  \"name\": \"Sequencing team\",\n  \"type\": \"TEAM\"\n}\n"
              "{\n  \"username\": \"bob\",\n  \"permissions\": null,\n  \"id\": \"bob\",\n  \"name\": \"Bob\",\n"
              "  \"type\": \"USER\"\n}\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers},
       .arrange = teamAndBob},
      {.name = "table: a column per permission, empty when false or absent",
       .args = {"automations", "members", "list", "--automation-id", kQC, "--output", "table"},
       .out = cellTable({{"ID", "Username", "Name", "Type", "read", "write", "copy", "execute", "admin"},
                         {"team-7f3a", "", "Sequencing team", "TEAM", "x", "", "", "", ""},
                         {"bob", "bob", "Bob", "USER", "", "", "", "", ""}}) + "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers},
       .arrange = teamAndBob},
      {.name = "an automation id that is no UUID still asks the platform",
       .args = {"automations", "members", "list", "--automation-id", "qc"},
       .out = "\n",
       .requests = {kUser, "GET /v2/automation/automations/qc"},
       .status = 1,
       .err = failed("Failed to retrieve automation `qc`. Resource not found."),
       .usage = useLine},
      {.name = "no automation id",
       .args = {"automations", "members", "list"},
       .status = 1,
       .err = missing(" Flag `automation-id` is required.", useLine)},
      {.name = "the members listing fails",
       .args = {"automations", "members", "list", "--automation-id", kQC},
       .out = "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers},
       .status = 1,
       .err = failed(std::string("Failed to retrieve members for automation `") + kQC + "`. Service unavailable."),
       .usage = useLine,
       .arrange = [](FakePlatform& f) { f.failRequest(1, Answer::error(503, 503, "Service unavailable."), kMembers); }},
      {.name = "a word after the group",
       .args = {"automations", "members", "show"},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help automations members' for usage.\n"},
  };
  // Each case starts its own platform or leaves that to runCase, so no case sees what an earlier
  // one did.
  for (const auto& c : cases) runMemberCase(c);
}

// Get fetches the automation first and then the one member by its id, without going through the
// listing.
TEST_F(AutomationMembersTest, Get) {
  // The second case passes --division, --team and --user in that order and expects a request for
  // alice alone: the kind of flag decides, not its position. The cases that set no .requests are
  // refused before the platform is asked, even for the user, and print nothing to standard output.
  // A member unknown to the platform fails later, after three requests, and leaves an empty line
  // on standard output and the usage after the error.
  const std::vector<Case> cases = {
      {.name = "a team",
       .args = {"automations", "members", "get", "--automation-id", kQC, "--team", "team-7f3a"},
       .out = "team-7f3a\tSequencing team\tTEAM\texecute,read\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/team-7f3a"}},
      {.name = "the user before the team and the division",
       .args = {"automations", "members", "get", "--automation-id", kQC, "--division", "lab-division", "--team",
                "team-7f3a", "--user", "alice", "--output", "json"},
       .out = R"({"username":"alice","permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":true},)"
              R"("id":"alice","name":"Alice Ball","type":"USER"})" "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/alice"}},
      {.name = "no member",
       .args = {"automations", "members", "get", "--automation-id", kQC},
       .status = 1,
       .err = refused("Specify a member type to query with --user --team or --division flags.")},
      {.name = "an automation id that is no UUID",
       .args = {"automations", "members", "get", "--automation-id", "qc", "--user", "alice"},
       .status = 1,
       .err = refused("Invalid automation ID `qc`.")},
      {.name = "a dot member makes no request",
       .args = {"automations", "members", "get", "--automation-id", kQC, "--user", ".."},
       .status = 1,
       .err = refused("Invalid identifier `..`.")},
      {.name = "a member the platform does not know",
       .args = {"automations", "members", "get", "--automation-id", kQC, "--user", "zed"},
       .out = "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/zed"},
       .status = 1,
       .err = failed(std::string("Failed to retrieve member `zed` for automation `") + kQC + "`. Resource not found."),
       .usage = "zv automations members get --automation-id <automation-id_value> [--user <user_value>] "
                "[--team <team_value>] [--division <division_value>]"},
  };
  for (const auto& c : cases) runMemberCase(c);
}

// Create looks up the automation and then posts the member, with no request for the member in
// between. A duplicate is therefore found by the platform's answer to the POST.
TEST_F(AutomationMembersTest, Create) {
  // Expected after failures that the platform reports; the cases refused for their arguments print
  // a message without it.
  const std::string useLine =
      "zv automations members create --automation-id <automation-id_value> [--user <user_value>] "
      "[--team <team_value>] [--division <division_value>] [--read] [--write] [--copy] [--execute] [--admin]";
  // The body that both carol cases expect. It names all five permissions, the ones not granted as
  // false, and read is true although one of the cases passes --read=false.
  const std::string carol =
      R"({"id":"carol","type":"USER","permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":true}})";
  // On a dryrun the member is printed as the command built it, so its name is empty in the text
  // and left out of the JSON; a real run prints the name the platform gave, such as "carol
  // (USER)". The dryrun still looks up the automation, so an unknown one fails there too. The
  // division case needs the raw string delimiter x because its text contains a closing bracket
  // followed by a quote, which would end a plain raw string early.
  const std::vector<Case> cases = {
      {.name = "a user with write: read is always granted",
       .args = {"automations", "members", "create", "--automation-id", kQC, "--user", "carol", "--write",
                "--read=false"},
       .out = "carol\tcarol (USER)\tUSER\tread,write\n",
       .requests = {kUser, "GET " + kAutomation, "POST " + kMembers + " " + carol}},
      {.name = "the user wins over the team",
       .args = {"automations", "members", "create", "--automation-id", kQC, "--team", "team-9", "--user", "carol",
                "--write"},
       .out = "carol\tcarol (USER)\tUSER\tread,write\n",
       .requests = {kUser, "GET " + kAutomation, "POST " + kMembers + " " + carol}},
      {.name = "a division with every permission, in JSON",
       .args = {"automations", "members", "create", "--automation-id", kQC, "--division", "genomics", "--write",
                "--copy", "--execute", "--admin", "--output", "json"},
       .out = R"({"permissions":{"admin":true,"copy":true,"execute":true,"read":true,"write":true},)"
              R"x("id":"genomics","name":"genomics (DIVISION)","type":"DIVISION"})x" "\n",
       .requests = {kUser, "GET " + kAutomation,
                    "POST " + kMembers +
                        R"( {"id":"genomics","type":"DIVISION","permissions":{"admin":true,"copy":true,"execute":true,"read":true,"write":true}})"}},
      {.name = "dryrun reads the automation and prints the local member",
       .args = {"automations", "members", "create", "--automation-id", kQC, "--team", "team-9", "--dryrun"},
       .out = "team-9\t\tTEAM\tread\n",
       .requests = {kUser, "GET " + kAutomation}},
      {.name = "dryrun in JSON: permissions, id and type",
       .args = {"automations", "members", "create", "--automation-id", kQC, "--team", "team-9", "--dryrun",
                "--output", "json"},
       .out = R"({"permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":false},"id":"team-9","type":"TEAM"})"
              "\n",
       .requests = {kUser, "GET " + kAutomation}},
      {.name = "dryrun of an automation that does not exist fails",
       .args = {"automations", "members", "create", "--automation-id", kUnknown, "--user", "carol", "--dryrun"},
       .out = "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kUnknown},
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation `") + kUnknown + "`. Resource not found."),
       .usage = useLine},
      {.name = "no member",
       .args = {"automations", "members", "create", "--automation-id", kQC, "--write"},
       .status = 1,
       .err = refused("Specify a member type and value to add with --user --team or --division flags.")},
      {.name = "an automation id that is no UUID",
       .args = {"automations", "members", "create", "--automation-id", "qc", "--user", "carol"},
       .status = 1,
       .err = refused("Invalid automation ID `qc`.")},
      {.name = "the platform refuses a member it has",
       .args = {"automations", "members", "create", "--automation-id", kQC, "--user", "alice"},
       .out = "\n",
       .requests = {kUser, "GET " + kAutomation,
                    "POST " + kMembers +
                        R"( {"id":"alice","type":"USER","permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":false}})"},
       .status = 1,
       .err = failed("Failed to add member alice. Member already exists."),
       .usage = useLine},
  };
  // The cases named for user carol can both create her because each runs against a fresh platform.
  for (const auto& c : cases) runMemberCase(c);
}

// Update replaces the five known permissions as a set: those not named on the command line become
// false, and read stays true. The member is fetched first because names outside the five have to
// be carried over into the PATCH.
TEST_F(AutomationMembersTest, Update) {
  // The same flags as create; the permission flags state the wanted end result, not a change to
  // what the member has.
  const std::string useLine =
      "zv automations members update --automation-id <automation-id_value> [--user <user_value>] "
      "[--team <team_value>] [--division <division_value>] [--read] [--write] [--copy] [--execute] [--admin]";
  const std::string division = kMembers + "/lab-division";
  // For lab-division, which has labs_preview and read, --write gives labs_preview, read and write,
  // with the other three sent as false. Bob has null permissions and gets a new object with the
  // five. The dryrun shows the merged result, where team-7f3a loses execute and gains admin, but
  // sends no PATCH. In the last case failRequest counts requests under /v2/automation: the
  // automation is 1, the member 2 and the PATCH 3; the request for the user does not count.
  const std::vector<Case> cases = {
      {.name = "only write: the others revoked, a name outside the five kept",
       .args = {"automations", "members", "update", "--automation-id", kQC, "--division", "lab-division", "--write"},
       .out = "lab-division\tLab division\tDIVISION\tlabs_preview,read,write\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + division,
                    "PATCH " + division +
                        R"( {"permissions":{"admin":false,"copy":false,"execute":false,"labs_preview":true,"read":true,"write":true}})"}},
      {.name = "an admin loses everything not named",
       .args = {"automations", "members", "update", "--automation-id", kQC, "--user", "rfranklin", "--read=false",
                "--output", "json"},
       .out = R"({"username":"rfranklin","permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":false},)"
              R"("id":"rfranklin","name":"Rosalind Franklin","type":"USER"})" "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/rfranklin",
                    "PATCH " + kMembers +
                        R"(/rfranklin {"permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":false}})"}},
      {.name = "a member without permissions gets the five",
       .args = {"automations", "members", "update", "--automation-id", kQC, "--user", "bob", "--execute"},
       .out = "bob\tBob\tUSER\texecute,read\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/bob",
                    "PATCH " + kMembers +
                        R"(/bob {"permissions":{"admin":false,"copy":false,"execute":true,"read":true,"write":false}})"}},
      {.name = "dryrun reads and prints, changes nothing",
       .args = {"automations", "members", "update", "--automation-id", kQC, "--team", "team-7f3a", "--admin",
                "--dryrun"},
       .out = "team-7f3a\tSequencing team\tTEAM\tadmin,read\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/team-7f3a"}},
      {.name = "no member",
       .args = {"automations", "members", "update", "--automation-id", kQC},
       .status = 1,
       .err = refused("Specify a member type to update with --user --team or --division flags.")},
      {.name = "an automation id that is no UUID has its own wording",
       .args = {"automations", "members", "update", "--automation-id", "qc", "--user", "alice"},
       .status = 1,
       .err = refused("Invalid automations ID `qc`.")},
      {.name = "the platform refuses the change",
       .args = {"automations", "members", "update", "--automation-id", kQC, "--user", "alice"},
       .out = "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/alice",
                    "PATCH " + kMembers +
                        R"(/alice {"permissions":{"admin":false,"copy":false,"execute":false,"read":true,"write":false}})"},
       .status = 1,
       .err = failed("Failed to update member alice. Not allowed."),
       .usage = useLine,
       .arrange = [](FakePlatform& f) { f.failRequest(3, Answer::error(403, 403, "Not allowed."), "/v2/automation"); }},
  };
  for (const auto& c : cases) runMemberCase(c);
}

// Delete fetches the automation and the member before it sends the DELETE, so an unknown member
// ends the command with a message of its own and no deletion is tried.
TEST_F(AutomationMembersTest, Delete) {
  const std::string useLine =
      "zv automations members delete --automation-id <automation-id_value> [--user <user_value>] "
      "[--team <team_value>] [--division <division_value>]";
  // The DELETE carries an empty object as its body, hence the {} at the end of the line. A dryrun
  // prints the same "Deleting" line as a real run, so only the missing DELETE in the requests
  // tells them apart. The table case writes the automation's id out in full, which has to change
  // together with kQC. The failing deletion is again the third request under /v2/automation, after
  // the two lookups.
  const std::vector<Case> cases = {
      {.name = "text",
       .args = {"automations", "members", "delete", "--automation-id", kQC, "--user", "alice"},
       .out = std::string("Deleting `") + kQC + "`:`alice`.\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/alice", "DELETE " + kMembers + "/alice {}"}},
      {.name = "json: the automation and the member, no type",
       .args = {"automations", "members", "delete", "--automation-id", kQC, "--team", "team-7f3a", "--output",
                "json"},
       .out = std::string(R"({"automation_id":")") + kQC + R"(","id":"team-7f3a"})" "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/team-7f3a",
                    "DELETE " + kMembers + "/team-7f3a {}"}},
      {.name = "table",
       .args = {"automations", "members", "delete", "--automation-id", kQC, "--user", "bob", "--output", "table"},
       .out = cellTable({{"AutomationID", "User"},
                         {"e3b4d6a2-5c1f-4a8e-9d2b-7f6c5a4b3e21", "bob"}}) + "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/bob", "DELETE " + kMembers + "/bob {}"}},
      {.name = "dryrun reads both and deletes nothing",
       .args = {"automations", "members", "delete", "--automation-id", kQC, "--division", "lab-division",
                "--dryrun"},
       .out = std::string("Deleting `") + kQC + "`:`lab-division`.\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/lab-division"}},
      {.name = "a member the platform does not know",
       .args = {"automations", "members", "delete", "--automation-id", kQC, "--user", "zed"},
       .out = "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/zed"},
       .status = 1,
       .err = failed(std::string("Failed to retrieve member for deletion `zed` for automation `") + kQC +
                     "`. Resource not found."),
       .usage = useLine},
      {.name = "the deletion fails",
       .args = {"automations", "members", "delete", "--automation-id", kQC, "--user", "alice"},
       .out = "\n",
       .requests = {kUser, "GET " + kAutomation, "GET " + kMembers + "/alice", "DELETE " + kMembers + "/alice {}"},
       .status = 1,
       .err = failed(std::string("Failed to delete member alice for automation ") + kQC + ". Not allowed."),
       .usage = useLine,
       .arrange = [](FakePlatform& f) { f.failRequest(3, Answer::error(403, 403, "Not allowed."), "/v2/automation"); }},
      {.name = "no member",
       .args = {"automations", "members", "delete", "--automation-id", kQC},
       .status = 1,
       .err = refused("Specify a member type to delete with --user --team or --division flags.")},
  };
  for (const auto& c : cases) runMemberCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
