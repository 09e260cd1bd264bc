// `zv projects` against the fake platform: every way each command ends, what
// it prints in each output form and what reached the platform.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/projects/projects_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Checks the `zv projects` commands get, create, delete, list and update from the outside, through
// tables of cases. A case holds the arguments, the expected output, error and status, and the
// requests expected at the fake; runCase carries it out on a newly seeded fake. The strings
// defined ahead of the tests are the pieces from which cases build those expectations, so one
// changed character in them touches many cases. A run that gets as far as the platform has kUser
// first in its request list, while a run refused for its arguments expects an empty list.
const std::string kUser = "GET /v2/user";
const std::string kGetGenomics = "GET /v2/projects/rfranklin/genomics";
const std::string kGetOpen = "GET /v2/projects/rfranklin/open";
const std::string kGetUseLine = "zv projects get <project_id>";
const std::string kDeleteUseLine = "zv projects delete <project_id>";
// Adjacent literals join with nothing between them, so the first piece has to end in the space
// that separates the two flags. `--name` stands without brackets because create cannot do without
// it: the case "no name" expects this line after the complaint, and no request.
const std::string kCreateUseLine =
    "zv projects create --name <name_value> [--billing_group <billing_group_value>] "
    "[--description <description_value>] [--locked <locked_value>]";
// Here `--name` is in brackets, unlike in create, because update falls back on the name it
// fetched. The line is expected both when the id is missing and when the platform fails a request.
const std::string kUpdateUseLine =
    "zv projects update <project_id> [--name <name_value>] [--billing_group <billing_group_value>] "
    "[--description <description_value>] [--locked <locked_value>]";
const std::string kListUseLine = "zv projects list [--user <user_value>] [--name <name_value>] [--tags <tags_value>]";

// A std::string copy, because `"..." + kGenomicsGroup` would add two pointers and not compile.
// With kG and kO the expected outputs and bodies can be joined from literals with a plain `+`.
const std::string kG = kGenomicsGroup;
const std::string kO = kOpenGroup;

// The answer a case plants to make one request fail. Its message comes back on the error stream
// after the command's own sentence: refusal("Name taken.") leads to "Failed to update project
// `rfranklin/open`. Name taken."
Answer refusal(const std::string& message) { return Answer::error(400, 400, message); }

// Adds only a suite name to ResourceCommandTest. No state may be kept here between cases: runCase
// builds its own platform on each call, which is what lets the cases stand in any order.
class ProjectsTest : public ResourceCommandTest {};

// Covers the three output forms of one record. A field the platform did not send is an empty value
// in text, such as the description of rfranklin/open, but is left out of json; settings are the
// exception there and appear as `{}` for mwilkins/xray. The id may come from the argument or from
// ZV_ARGS.PROJECT, and its form is checked before anything is sent, so `RFranklin/open` and
// `../open` expect no requests at all.
TEST_F(ProjectsTest, Get) {
  // Designated initializers must follow the order in which the struct declares its members, so a
  // new case has to keep the order seen here. Mind the two kinds of literal: in a raw string `\n`
  // is a backslash and an n, as json writes a line break, while in an ordinary one it is the break
  // itself. Each `\x1b` is followed by `[`, which ends the hex escape; a hex digit straight after
  // it would be taken into the number.
  const std::vector<Case> cases = {
      {.name = "text: the description on one line",
       .args = {"projects", "get", "rfranklin/genomics"},
       .out = "'rfranklin/genomics'\t'Genomics'\t'" + kG + "'\t'Sequencing runs'\n",
       .requests = {kUser, kGetGenomics}},
      {.name = "json keeps type, tags and the lock",
       .args = {"projects", "get", "rfranklin/genomics", "--output", "json"},
       .out = R"({"id":"rfranklin/genomics","name":"Genomics","type":"v2","tags":["dna"],)"
              R"("description":"Sequencing\nruns","settings":{"locked":true},"billing_group":")" +
              kG + "\"}\n",
       .requests = {kUser, kGetGenomics}},
      {.name = "json of an unlocked project has empty settings and escapes markup",
       .args = {"projects", "get", "mwilkins/xray", "--output", "json"},
       .out = R"({"id":"mwilkins/xray","name":"X-Ray \u003c\u0026\u003e","settings":{}})"
              "\n",
       .requests = {kUser, "GET /v2/projects/mwilkins/xray"}},
      {.name = "json under debug is indented, the nested values too",
       .args = {"projects", "get", "rfranklin/genomics", "--output", "json", "--debug"},
       .out = "{\n  \"id\": \"rfranklin/genomics\",\n  \"name\": \"Genomics\",\n  \"type\": \"v2\",\n"
              "  \"tags\": [\n    \"dna\"\n  ],\n  \"description\": \"Sequencing\\nruns\",\n"
              "  \"settings\": {\n    \"locked\": true\n  },\n  \"billing_group\": \"" +
              kG + "\"\n}\n",
       .requests = {kUser, kGetGenomics}},
      {.name = "empty settings under debug",
       .args = {"projects", "get", "mwilkins/xray", "--output", "json", "--debug"},
       .out = "{\n  \"id\": \"mwilkins/xray\",\n  \"name\": \"X-Ray \\u003c\\u0026\\u003e\",\n  \"settings\": {}\n}\n",
       .requests = {kUser, "GET /v2/projects/mwilkins/xray"}},
      {.name = "table keeps the description's line break",
       .args = {"projects", "get", "rfranklin/genomics", "--output", "table"},
       .out = cellTable({{"ID", "Name", "Description", "Funding source"},
                         {"rfranklin/genomics", "Genomics", "Sequencing\nruns", kG}}) + "\n",
       .requests = {kUser, kGetGenomics}},
      {.name = "themes on a terminal",
       .args = {"projects", "get", "rfranklin/open"},
       .out = "\x1b[m'\x1b[32;1mrfranklin/open\x1b[0m'\t'\x1b[1mOpen\x1b[0m'\t'\x1b[33m" + kO + "\x1b[0m'\t'\x1b[37m\x1b[0m'\x1b[0m\n",
       .requests = {kUser, kGetOpen},
       .terminal = true},
      {.name = "the id from the configuration",
       .args = {"projects", "get"},
       .out = "'rfranklin/open'\t'Open'\t'" + kO + "'\t''\n",
       .requests = {kUser, kGetOpen},
       .env = {{"ZV_ARGS.PROJECT", "rfranklin/open"}}},
      {.name = "a configured id of blanks is missing",
       .args = {"projects", "get"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `project_id`. ", kGetUseLine),
       .env = {{"ZV_ARGS.PROJECT", "   "}}},
      {.name = "upper case is not a project id",
       .args = {"projects", "get", "RFranklin/open"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid project ID `RFranklin/open`.")},
      {.name = "a dot segment is not a project id",
       .args = {"projects", "get", "../open"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid project ID `../open`.")},
      {.name = "a project that does not exist",
       .args = {"projects", "get", "rfranklin/nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/projects/rfranklin/nope"},
       .status = 1,
       .err = failed("Failed to retrieve project `rfranklin/nope`. Resource not found."),
       .usage = kGetUseLine},
      {.name = "a word after the group",
       .args = {"projects", "show"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help projects' for usage.\n"},
  };
  // runCase uses ASSERT_TRUE on the status, which returns from runCase only. A case that ends with
  // the wrong status therefore skips its own remaining checks, and the loop still goes on to the
  // next one.
  for (const auto& c : cases) runCase(c);
}

// The fixture's POST route answers the id rfranklin/new-project whatever the name, so a printed id
// tells where it came from. With "My Project" a real run prints the answered id, while a dry run
// prints rfranklin/my-project, made locally; "Crème Brûlée" becomes creme-brulee, accents dropped
// and the blank turned into a hyphen. The lock value is trimmed and lowercased before it is
// compared, so " YES " locks and " Maybe " is reported as `maybe`.
TEST_F(ProjectsTest, Create) {
  // Expected of the runs that are really sent and print text; the dry run spells out its own
  // sentence because its id differs.
  const std::string created = "Created project `rfranklin/new-project`.\n";
  // Ends in a space because an expected request is written as method, path and body with blanks
  // between, and the body is appended directly.
  const std::string post = "POST /v2/projects ";
  // The bodies show what create does with absent flags: no description means no such key, but the
  // billing group goes out as an empty string and settings as `{}`. `--locked n` gives the same
  // empty settings as no flag. In the last case failRequest counts requests to /v2/projects only,
  // so number 1 is the POST and the earlier GET of the user does not count.
  const std::vector<Case> cases = {
      {.name = "every field, the lock in any case",
       .args = {"projects", "create", "--name", "Deep Sea", "--billing_group", kG, "--description", "Vents",
                "--locked", " YES "},
       .out = created,
       .requests = {kUser, post + R"({"name":"Deep Sea","description":"Vents","billing_group":")" + kG +
                               R"(","settings":{"locked":true}})"}},
      {.name = "json: billing group empty in the request and left out of the record",
       .args = {"projects", "create", "--name", "Plain", "--output", "json"},
       .out = R"({"id":"rfranklin/new-project","name":"Plain"})"
              "\n",
       .requests = {kUser, post + R"({"name":"Plain","billing_group":"","settings":{}})"}},
      {.name = "json with the billing group of the answer",
       .args = {"projects", "create", "--name", "Paid", "--billing_group", kG, "--locked", "n", "--output", "json"},
       .out = R"({"id":"rfranklin/new-project","name":"Paid","billing_group":")" + kG + "\"}\n",
       .requests = {kUser, post + R"({"name":"Paid","billing_group":")" + kG + R"(","settings":{}})"}},
      {.name = "table",
       .args = {"projects", "create", "--name", "Plain", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {"rfranklin/new-project", "Plain"}}) + "\n",
       .requests = {kUser, post + R"({"name":"Plain","billing_group":"","settings":{}})"}},
      {.name = "the sentence's theme on a terminal",
       .args = {"projects", "create", "--name", "Plain"},
       .out = "\x1b[m\x1b[32;1mCreated project `rfranklin/new-project`.\x1b[0m\x1b[0m\n",
       .requests = {kUser, post + R"({"name":"Plain","billing_group":"","settings":{}})"},
       .terminal = true},
      {.name = "dry run: the id it would get, nothing sent",
       .args = {"projects", "create", "--name", "My Project", "--dryrun"},
       .out = "Created project `rfranklin/my-project`.\n",
       .requests = {kUser}},
      {.name = "dry run in json: id and name only",
       .args = {"projects", "create", "--name", "Crème Brûlée", "--billing_group", kG, "--dryrun", "--output", "json"},
       .out = R"({"id":"rfranklin/creme-brulee","name":"Crème Brûlée"})"
              "\n",
       .requests = {kUser}},
      {.name = "a lock value that is neither yes nor no",
       .args = {"projects", "create", "--name", "X", "--locked", " Maybe "},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Unable to parse locked argument: `maybe`. Expecting [ yes / no ]")},
      {.name = "no name",
       .args = {"projects", "create", "--description", "d"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing(" Flag `name` is required.", kCreateUseLine)},
      {.name = "the platform refuses",
       .args = {"projects", "create", "--name", "Deep Sea"},
       .out = "\n",
       .requests = {kUser, post + R"({"name":"Deep Sea","billing_group":"","settings":{}})"},
       .status = 1,
       .err = failed("Failed to create project `Deep Sea`. Billing group is required."),
       .usage = kCreateUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(1, refusal("Billing group is required."), "/v2/projects"); }},
  };
  for (const auto& c : cases) runCase(c);
}

// Delete fetches the project before removing it, and the json and table forms print the id and
// name from that fetch. A dry run stops after the fetch, yet prints the same sentence as a real
// run. A failed fetch ends differently from a refused deletion: nothing on the output and no usage
// line, against a lone line break and the usage line.
TEST_F(ProjectsTest, Delete) {
  // Shared by the real run and the dry run, so the output alone does not tell them apart; the
  // request lists do.
  const std::string deleting = "Deleting `rfranklin/open`.\n";
  // The body is an empty json object, not an absent one, and `{}` has to stay in the expected
  // text.
  const std::string del = "DELETE /v2/projects/rfranklin/open {}";
  // ZV_ARGS.PROJECT is set in the case without an argument, and the command still has to report
  // the id as missing. For get and update the same variable supplies the id.
  const std::vector<Case> cases = {
      {.name = "text", .args = {"projects", "delete", "rfranklin/open"}, .out = deleting,
       .requests = {kUser, kGetOpen, del}},
      {.name = "json",
       .args = {"projects", "delete", "rfranklin/open", "--output", "json"},
       .out = R"({"id":"rfranklin/open","name":"Open"})"
              "\n",
       .requests = {kUser, kGetOpen, del}},
      {.name = "table",
       .args = {"projects", "delete", "rfranklin/open", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {"rfranklin/open", "Open"}}) + "\n",
       .requests = {kUser, kGetOpen, del}},
      {.name = "dry run fetches and deletes nothing",
       .args = {"projects", "delete", "rfranklin/open", "--dryrun"},
       .out = deleting,
       .requests = {kUser, kGetOpen}},
      {.name = "a project that cannot be fetched ends the run at once",
       .args = {"projects", "delete", "rfranklin/nope", "--dryrun"},
       .out = "",
       .requests = {kUser, "GET /v2/projects/rfranklin/nope"},
       .status = 1,
       .err = "zv: <ERROR> Failed to retrieve project `rfranklin/nope`. Resource not found.\n"},
      {.name = "the platform refuses the deletion",
       .args = {"projects", "delete", "rfranklin/open"},
       .out = "\n",
       .requests = {kUser, kGetOpen, del},
       .status = 1,
       .err = failed("Failed to delete project `rfranklin/open`. Project is in use."),
       .usage = kDeleteUseLine,
       .arrange = [](FakePlatform& fake) {
         // The GET and the DELETE go to the same path, so the count has to be 2. With 1 the fetch
         // would fail and the deletion would never be tried.
         fake.failRequest(2, refusal("Project is in use."), "/v2/projects/rfranklin/open");
       }},
      {.name = "the id comes only from the command line",
       .args = {"projects", "delete"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `project_id`. ", kDeleteUseLine),
       .env = {{"ZV_ARGS.PROJECT", "rfranklin/open"}}},
      {.name = "not a project id",
       .args = {"projects", "delete", "rfranklin"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid project ID `rfranklin`.")},
  };
  // A new fake for each case also means that rfranklin/open is in place again, whatever the case
  // before it deleted.
  for (const auto& c : cases) runCase(c);
}

// Follows the pages to the end before it prints: when page 2 fails, the three projects of page 1
// are not shown either, only a line break. An empty result depends on the form, with nothing in
// text but a table of headers alone in table output. `--user` becomes a path segment, which is why
// `..` is refused before any request.
TEST_F(ProjectsTest, List) {
  const std::string page1 = "GET /v2/projects";
  // The four seeded projects at three to a page give two requests, the second starting at offset
  // 3. Another seeded project or two would still fit on this page; a seventh would call for a
  // third request.
  const std::string page2 = "GET /v2/projects?offset=3&limit=3";
  // Repeated `--tags` values are joined with a comma and then encoded as one query value: "a" and
  // "b&c" become `a,b&c`, sent as `a%2Cb%26c`. Left bare, the `&` would begin another parameter.
  const std::vector<Case> cases = {
      {.name = "text: every page of the current user's projects",
       .args = {"projects", "list"},
       .out = "'rfranklin/genomics'\t'Genomics'\n'rfranklin/open'\t'Open'\n'mwilkins/xray'\t'X-Ray <&>'\n"
              "'rfranklin/archive'\t'Archive'\n",
       .requests = {kUser, page1, page2}},
      {.name = "json: one document a project",
       .args = {"projects", "list", "--output", "json", "ignored"},
       .out = R"({"id":"rfranklin/genomics","name":"Genomics"})"
              "\n"
              R"({"id":"rfranklin/open","name":"Open"})"
              "\n"
              R"({"id":"mwilkins/xray","name":"X-Ray \u003c\u0026\u003e"})"
              "\n"
              R"({"id":"rfranklin/archive","name":"Archive"})"
              "\n",
       .requests = {kUser, page1, page2}},
      {.name = "table: one table with a line under every row",
       .args = {"projects", "list", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {"rfranklin/genomics", "Genomics"},
                         {"rfranklin/open", "Open"},
                         {"mwilkins/xray", "X-Ray <&>"},
                         {"rfranklin/archive", "Archive"}}) + "\n",
       .requests = {kUser, page1, page2}},
      {.name = "an owner, filtered by name and the tags joined",
       .args = {"projects", "list", "--user", "mwilkins", "--name", "X-Ray", "--tags", "a", "--tags", "b&c"},
       .out = "'mwilkins/xray'\t'X-Ray <&>'\n",
       .requests = {kUser, "GET /v2/projects/mwilkins?name=X-Ray&tags=a%2Cb%26c"}},
      {.name = "by name or tags",
       .args = {"projects", "list", "--tags", "dna"},
       .out = "'rfranklin/genomics'\t'Genomics'\n",
       .requests = {kUser, "GET /v2/projects?tags=dna"},
       .arrange = [](FakePlatform& fake) {
         // This route answers the same single project whatever the query says, so the filter
         // itself is checked by the expected request, `?tags=dna`, not by the output. The answer
         // names no further page, and no second request is expected.
         fake.addRoute("GET", "/v2/projects", [](const fakes::Request&) {
           return Answer::json(200, {{"items", {seededProjects()[0]}}});
         });
       }},
      {.name = "json: a C1 control in a name written as its escape",
       .args = {"projects", "list", "--output", "json"},
       .out = R"({"id":"rfranklin/c1","name":"C1\u009b31m red\u0085"})"
              "\n",
       .requests = {kUser, page1},
       .arrange = [](FakePlatform& fake) {
         fake.addCollection("projects", {{{"id", "rfranklin/c1"}, {"name", "C1\u009b31m red\u0085"}}});
       }},
      {.name = "no projects: a table of headers",
       .args = {"projects", "list", "--output", "table"},
       .out = cellTable({{"ID", "Name"}}) + "\n",
       .requests = {kUser, page1},
       .arrange = [](FakePlatform& fake) { fake.addCollection("projects", {}); }},
      {.name = "no projects: nothing in text",
       .args = {"projects", "list"},
       .out = "",
       .requests = {kUser, page1},
       .arrange = [](FakePlatform& fake) { fake.addCollection("projects", {}); }},
      {.name = "a later page fails: no partial list",
       .args = {"projects", "list"},
       .out = "\n",
       .requests = {kUser, page1, page2},
       .status = 1,
       .err = failed("Failed to list projects. Page refused."),
       .usage = kListUseLine,
       .arrange = [](FakePlatform& fake) { fake.failPage("projects", 2, refusal("Page refused.")); }},
      {.name = "an owner that is no path segment",
       .args = {"projects", "list", "--user", ".."},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid identifier `..`.")},
  };
  for (const auto& c : cases) runCase(c);
}

// Update is a fetch, a merge of the flags and a PATCH. The fixture answers each PATCH with the
// project someone/else, named Answered, so these outputs can hold only if the command prints its
// own merged values. A dry run stops after the merge and prints the same record.
TEST_F(ProjectsTest, Update) {
  const std::string updatedOpen = "Updated project `rfranklin/open`.\n";
  const std::string patchOpen = "PATCH /v2/projects/rfranklin/open ";
  // Used for the project that has a description and settings, so that a body with every field can
  // be compared with the shorter ones sent for rfranklin/open.
  const std::string patchGenomics = "PATCH /v2/projects/rfranklin/genomics ";
  // Fields that were fetched go back even if no flag names them, and fields that were absent stay
  // out: rfranklin/open came without description and settings, and its body has neither until a
  // flag adds them. rfranklin/genomics came with settings and sends them as `{}`. In the last case
  // the second request to the project's path is the PATCH, after the GET, so failRequest takes 2.
  const std::vector<Case> cases = {
      {.name = "a new name; the other fields go as they were",
       .args = {"projects", "update", "rfranklin/open", "--name", "Open Data"},
       .out = updatedOpen,
       .requests = {kUser, kGetOpen, patchOpen + R"({"name":"Open Data","billing_group":")" + kO + "\"}"}},
      {.name = "no flags: the project's own fields, and no leaves a locked project locked",
       .args = {"projects", "update", "rfranklin/genomics"},
       .out = "Updated project `rfranklin/genomics`.\n",
       .requests = {kUser, kGetGenomics,
                    patchGenomics + R"({"name":"Genomics","description":"Sequencing\nruns","billing_group":")" + kG +
                        R"(","settings":{}})"}},
      {.name = "yes locks; description and billing group replaced",
       .args = {"projects", "update", "rfranklin/open", "--locked", "yes", "--description", "New", "--billing_group",
                kG},
       .out = updatedOpen,
       .requests = {kUser, kGetOpen,
                    patchOpen + R"({"name":"Open","description":"New","billing_group":")" + kG +
                        R"(","settings":{"locked":true}})"}},
      {.name = "json: the local values, not the answer's",
       .args = {"projects", "update", "rfranklin/open", "--name", "Renamed", "--output", "json"},
       .out = R"({"id":"rfranklin/open","name":"Renamed","billing_group":")" + kO + "\"}\n",
       .requests = {kUser, kGetOpen, patchOpen + R"({"name":"Renamed","billing_group":")" + kO + "\"}"}},
      {.name = "table",
       .args = {"projects", "update", "rfranklin/open", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {"rfranklin/open", "Open"}}) + "\n",
       .requests = {kUser, kGetOpen, patchOpen + R"({"name":"Open","billing_group":")" + kO + "\"}"}},
      {.name = "dry run prints the changes and sends none",
       .args = {"projects", "update", "rfranklin/open", "--name", "Renamed", "--dryrun", "--output", "json"},
       .out = R"({"id":"rfranklin/open","name":"Renamed","billing_group":")" + kO + "\"}\n",
       .requests = {kUser, kGetOpen}},
      {.name = "the id from the configuration",
       .args = {"projects", "update"},
       .out = updatedOpen,
       .requests = {kUser, kGetOpen, patchOpen + R"({"name":"Open","billing_group":")" + kO + "\"}"},
       .env = {{"ZV_ARGS.PROJECT", "rfranklin/open"}}},
      {.name = "a billing group that is no identifier",
       .args = {"projects", "update", "rfranklin/open", "--billing_group", "123"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid billing group `123`.")},
      {.name = "not a project id",
       .args = {"projects", "update", "rfranklin/Open"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid project ID `rfranklin/Open`.")},
      {.name = "no id",
       .args = {"projects", "update", "--name", "x"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `project_id`. ", kUpdateUseLine)},
      {.name = "a project that cannot be fetched",
       .args = {"projects", "update", "rfranklin/nope", "--name", "x"},
       .out = "\n",
       .requests = {kUser, "GET /v2/projects/rfranklin/nope"},
       .status = 1,
       .err = failed("Failed to retrieve project `rfranklin/nope`. Resource not found."),
       .usage = kUpdateUseLine},
      {.name = "the platform refuses the update",
       .args = {"projects", "update", "rfranklin/open", "--name", "x"},
       .out = "\n",
       .requests = {kUser, kGetOpen, patchOpen + R"({"name":"x","billing_group":")" + kO + "\"}"},
       .status = 1,
       .err = failed("Failed to update project `rfranklin/open`. Name taken."),
       .usage = kUpdateUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(2, refusal("Name taken."), "/v2/projects/rfranklin/open"); }},
  };
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
