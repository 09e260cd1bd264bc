// `zv apps list`: the four sources, the three output forms, the refused
// flag combinations and the failures of the project and of a page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/apps/apps_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Usage line that the failure test passes to expectReported for each of its cases. The refusal
// test has no use for it and compares only its own message.
constexpr const char* kUse = "zv apps list [--public] [--project <project_value>] [--owner <owner_value>]";

const std::string kAllText =
    "'lab/demo/bwa/3'\t'BWA-MEM'\t'lab/demo'\n"
    "'lab/demo/gatk/1'\t'GATK <4> & co'\t'lab/demo'\n"
    "'ann/rna/star/2'\t'STAR'\t'ann/rna'\n";

TEST_F(AppsTest, ListPrintsEveryAppOfItsSource) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    // What the fake holds under "apps" during the case. A filtered case stores only the apps it
    // expects back, so it is the recorded request, not the output, that proves the filter was
    // sent.
    std::vector<json> listed;
    std::string out;
    std::vector<std::string> requests;
  };
  // Three apps at two to a page take two requests: the first carries no paging parameters, the
  // second starts at offset 2 and finds the one app left. Cases with one app or none expect a
  // single request.
  const std::vector<std::string> allPages = {"GET /v2/apps", "GET /v2/apps?offset=2&limit=2"};
  // Outputs are compared as whole strings, so key order in the JSON lines counts. The project case
  // first reads the project, with its slash plain in the path, and then lists with the slash
  // escaped as lab%2Fdemo in the query.
  const std::vector<Case> cases = {
      {"text: one quoted line per app, across pages", {}, apps, kAllText, allPages},
      {"json: one document per app, raw only when listed",
       {"--output", "json"},
       apps,
       R"({"id":"lab/demo/bwa/3","name":"BWA-MEM","project":"lab/demo","raw":{"class":"CommandLineTool","cwlVersion":"v1.0","inputs":[]}})"
       "\n"
       R"({"id":"lab/demo/gatk/1","name":"GATK \u003c4\u003e \u0026 co","project":"lab/demo"})"
       "\n"
       R"({"id":"ann/rna/star/2","name":"STAR","project":"ann/rna"})"
       "\n",
       allPages},
      {"table: one table, a row each",
       {"--output", "table"},
       apps,
       cellTable({{"AppID", "Name", "Project"},
                  {"lab/demo/bwa/3", "BWA-MEM", "lab/demo"},
                  {"lab/demo/gatk/1", "GATK <4> & co", "lab/demo"},
                  {"ann/rna/star/2", "STAR", "ann/rna"}}) + "\n",
       allPages},
      {"public", {"--public"}, {starApp()}, "'ann/rna/star/2'\t'STAR'\t'ann/rna'\n", {"GET /v2/apps?visibility=public"}},
      {"owner", {"--owner", "lab"}, {gatkApp()}, "'lab/demo/gatk/1'\t'GATK <4> & co'\t'lab/demo'\n",
       {"GET /v2/apps?project_owner=lab"}},
      {"project, through the project",
       {"--project", "lab/demo"},
       {bwaApp()},
       "'lab/demo/bwa/3'\t'BWA-MEM'\t'lab/demo'\n",
       {"GET /v2/projects/lab/demo", "GET /v2/apps?project=lab%2Fdemo"}},
      {"dryrun and quiet change nothing", {"--dryrun", "--quiet"}, {starApp()}, "'ann/rna/star/2'\t'STAR'\t'ann/rna'\n",
       {"GET /v2/apps"}},
      {"no apps: text prints nothing", {}, {}, "", {"GET /v2/apps"}},
      {"no apps: json prints nothing", {"--output", "json"}, {}, "", {"GET /v2/apps"}},
      {"no apps: table prints the headers",
       {"--output", "table"},
       {},
       cellTable({{"AppID", "Name", "Project"}}) + "\n",
       {"GET /v2/apps"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Storing under the same name again replaces the apps of the previous case, and the cases
    // without apps depend on that.
    fake.addCollection("apps", c.listed);
    // The fixture and its journal are shared by all cases of this test, so without this the
    // requests of earlier runs would be compared too.
    fake.clearJournal();
    std::vector<std::string> args{"apps", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = zv(args);
    // A wrong exit status ends the whole test here, and the later cases do not run; the checks
    // below let the loop go on.
    ASSERT_TRUE(r.exited(0)) << r.describe();
    // Applied to text and JSON output as well, so withTableCells has to leave those unchanged.
    EXPECT_EQ(withTableCells(r.out), c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(requests(), c.requests);
  }
}

TEST_F(AppsTest, ListRefusesBadAndCollidingFlags) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  const std::string collide = "Must not provide flags that collide: --project, --owner, --public.";
  // Wrong forms are a project without a slash, upper case, a `..` part and an owner with a slash.
  // Each colliding pair gets the same message, which names all three flags whichever two were
  // given.
  const std::vector<Case> cases = {
      {{"--project", "lab"}, "Invalid project ID `lab`."},
      {{"--project", "Lab/demo"}, "Invalid project ID `Lab/demo`."},
      {{"--project", "../demo"}, "Invalid project ID `../demo`."},
      {{"--owner", "Lab"}, "Invalid owners username `Lab`."},
      {{"--owner", "a/b"}, "Invalid owners username `a/b`."},
      // The form of each flag is checked before the collision.
      {{"--public", "--project", "x"}, "Invalid project ID `x`."},
      {{"--public", "--owner", "lab"}, collide},
      {{"--project", "lab/demo", "--owner", "lab"}, collide},
      {{"--public", "--project", "lab/demo"}, collide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake.clearJournal();
    std::vector<std::string> args{"apps", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expectRefused(zv(args), fake, c.message);
  }
}

TEST_F(AppsTest, ListReportsFailuresAndPrintsNothingOfAPartialListing) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string message;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"unknown project", {"--project", "lab/nope"}, "Failed to retrieve project `lab/nope`.", "Resource not found."},
      {"second page fails", {}, "Failed to retrieve apps.", "Internal failure."},
      {"second page of a project's apps fails", {"--project", "lab/demo"}, "Failed to retrieve apps.",
       "Internal failure."},
  };
  // Set once and still in force for the later cases and for the JSON run below. The unknown
  // project fails earlier, at the project request, so it never gets as far as this page.
  fake.failPage("apps", 2, Answer::error(500, 500, "Internal failure."));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"apps", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expectReported(zv(args), c.message, c.cause, kUse);
  }

  // In JSON output the failure is the error record on standard output.
  RunResult r = zv({"apps", "list", "--output", "json"});
  ASSERT_TRUE(r.exited(1)) << r.describe();
  // Parses the first line alone, so that anything printed after the record does not break the
  // parse.
  const json record = json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_EQ(record["error"]["message"], "Failed to retrieve apps.");
  EXPECT_EQ(record["error"]["cause"]["message"], "Internal failure.");
  // The first page had already arrived with this app in it; searching the whole output shows that
  // it was held back until the listing was complete.
  EXPECT_FALSE(contains(r.out, "lab/demo/bwa/3"));
}

}  // namespace
}  // namespace zv::cmd::blackbox
