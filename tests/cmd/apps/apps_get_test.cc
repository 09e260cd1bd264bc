// `zv apps get`: one app in every output form, its raw CWL description, the
// app ID as path segments, and the refusals and failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/apps/apps_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs `zv apps get` against the fake platform and checks the printed app or raw description
// together with the single request behind it. Two apps are added before the good runs: one whose
// ID holds a backslash, and one answered as fixed text. Malformed IDs must be refused before a
// request is made, whereas a refusal by the platform is reported after it, with the usage in text
// form and as a record in JSON form. The journal and the ZV_ARGS.APP variable last from case to
// case, so the loops reset what they rely on.
constexpr const char* kUse = "zv apps get <app_id> [--raw]";
// Goes to standard output with exit status 0: asking for --raw in text or table form is not
// treated as a failure.
constexpr const char* kRawNotice = "Cannot print app raw info with this output. Use: `--output json`.\n";

TEST_F(AppsTest, GetPrintsTheAppOrItsRawDescription) {
  // Keys in the platform's own order; the raw form is printed as decoded.
  json unusual = {{"id", "la\\b/demo/My.App/7"}, {"name", "Odd"}, {"project", "la\\b/demo"}};
  apps.push_back(unusual);
  // SetUp has already handed over the list, so it is handed over again with the new app in it.
  fake.addCollection("apps", apps);
  // An app answered as written, so that its numbers reach zv exactly so.
  fake.addRoute("GET", "/v2/apps/lab/demo/exact/1", [](const Request&) {
    // Passing through a json value would rewrite 1E+3, 1.50 and -0, so the body is given as text.
    return Answer::verbatim(200, R"({"id":"lab/demo/exact/1","name":"Exact","project":"lab/demo",)"
                                 R"("raw":{"class":"Workflow","hints":[{"ramMin":1E+3,"coresMin":1.50}],"x":-0}})");
  });
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string request;
  };
  const std::string bwa = "GET /v2/apps/lab/demo/bwa/3";
  // Numbers keep their spelling but keys do not keep their order: ramMin is answered before
  // coresMin and printed after it, as keys come out sorted. An app without a raw description has
  // the field left out of the full JSON, yet prints null when --raw asks for the description
  // alone.
  const std::vector<Case> cases = {
      {"text", {"lab/demo/bwa/3"}, "'lab/demo/bwa/3'\t'BWA-MEM'\t'lab/demo'\n", bwa},
      {"json carries raw",
       {"lab/demo/bwa/3", "--output", "json"},
       R"({"id":"lab/demo/bwa/3","name":"BWA-MEM","project":"lab/demo","raw":{"class":"CommandLineTool","cwlVersion":"v1.0","inputs":[]}})"
       "\n",
       bwa},
      {"json without raw leaves it out",
       {"lab/demo/gatk/1", "--output", "json"},
       R"({"id":"lab/demo/gatk/1","name":"GATK \u003c4\u003e \u0026 co","project":"lab/demo"})"
       "\n",
       "GET /v2/apps/lab/demo/gatk/1"},
      {"json under debug is indented",
       {"ann/rna/star/2", "--output", "json", "--debug"},
       "{\n  \"id\": \"ann/rna/star/2\",\n  \"name\": \"STAR\",\n  \"project\": \"ann/rna\"\n}\n",
       "GET /v2/apps/ann/rna/star/2"},
      {"table: one row",
       {"lab/demo/bwa/3", "--output", "table"},
       cellTable({{"AppID", "Name", "Project"},
                  {"lab/demo/bwa/3", "BWA-MEM", "lab/demo"}}) + "\n",
       bwa},
      {"raw in json: the description alone",
       {"lab/demo/bwa/3", "--raw", "--output", "json"},
       R"({"class":"CommandLineTool","cwlVersion":"v1.0","inputs":[]})"
       "\n",
       bwa},
      {"json: raw numbers as the platform wrote them",
       {"lab/demo/exact/1", "--output", "json"},
       R"({"id":"lab/demo/exact/1","name":"Exact","project":"lab/demo",)"
       R"("raw":{"class":"Workflow","hints":[{"coresMin":1.50,"ramMin":1E+3}],"x":-0}})"
       "\n",
       "GET /v2/apps/lab/demo/exact/1"},
      {"raw in json: numbers as the platform wrote them",
       {"lab/demo/exact/1", "--raw", "--output", "json"},
       R"({"class":"Workflow","hints":[{"coresMin":1.50,"ramMin":1E+3}],"x":-0})"
       "\n",
       "GET /v2/apps/lab/demo/exact/1"},
      {"raw in json under debug is indented",
       {"lab/demo/exact/1", "--raw", "--output", "json", "--debug"},
       "{\n  \"class\": \"Workflow\",\n  \"hints\": [\n    {\n      \"coresMin\": 1.50,\n      \"ramMin\": 1E+3\n    }\n  ],"
       "\n  \"x\": -0\n}\n",
       "GET /v2/apps/lab/demo/exact/1"},
      {"raw of an app without one", {"lab/demo/gatk/1", "--raw", "--output", "json"}, "null\n",
       "GET /v2/apps/lab/demo/gatk/1"},
      {"raw in text: the notice", {"lab/demo/bwa/3", "--raw"}, kRawNotice, bwa},
      {"raw in table: the notice", {"lab/demo/bwa/3", "--raw", "--output", "table"}, kRawNotice, bwa},
      {"backslashes are escaped in the path",
       {"la\\b/demo/My.App/7"},
       "'la\\b/demo/My.App/7'\t'Odd'\t'la\\b/demo'\n",
       "GET /v2/apps/la%5Cb/demo/My.App/7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    std::vector<std::string> args{"apps", "get"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = zv(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(withTableCells(r.out), c.out);
    EXPECT_EQ(r.err, "");
    // The app is fetched even in the runs that print nothing but the notice.
    EXPECT_EQ(requests(), std::vector<std::string>{c.request});
  }
}

TEST_F(AppsTest, GetRefusesAMissingOrMalformedAppID) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string configuredApp = {};  // ZV_ARGS.APP; empty: unset
  };
  const std::string missing = "Missing argument: `app_id`. \nUsage:\n    zv apps get <app_id> [--raw] [flags]";
  // An ID may leave out the revision, as lab/demo/nope does in the next test, but a revision that
  // is given must be a number, so lab/demo/bwa/x is refused. A capital is refused in the first
  // segment, though My.App is accepted in the third.
  const std::vector<Case> cases = {
      {{}, missing},
      // Only the positional argument is the app ID: a configured one, or
      // white space, leaves it missing.
      {{}, missing, "lab/demo/bwa/3"},
      {{}, missing, " \t"},
      {{"lab/demo"}, "Invalid app ID `lab/demo`."},
      {{"Lab/demo/bwa"}, "Invalid app ID `Lab/demo/bwa`."},
      {{"lab/demo/bwa/x"}, "Invalid app ID `lab/demo/bwa/x`."},
      // Forms that pass the pattern but cannot be path segments.
      {{"../demo/bwa"}, "Invalid app ID `../demo/bwa`."},
      {{"lab/demo/.."}, "Invalid app ID `lab/demo/..`."},
      {{"lab/demo/bwa/"}, "Invalid app ID `lab/demo/bwa/`."},
  };
  for (const auto& c : cases) {
    // The first three cases share one message, so the configured value is added to tell them
    // apart.
    SCOPED_TRACE(c.message + " " + c.configuredApp);
    fake.clearJournal();
    if (c.configuredApp.empty()) {
      // The variable stays set in the sandbox, so without this the white space of the third case
      // would carry over into the cases after it.
      sandbox.unsetEnv("ZV_ARGS.APP");
    } else {
      sandbox.setEnv("ZV_ARGS.APP", c.configuredApp);
    }
    std::vector<std::string> args{"apps", "get"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectRefused(zv(args), fake, c.message);
  }
}

TEST_F(AppsTest, GetReportsAnAppThePlatformRefuses) {
  expectReported(zv({"apps", "get", "lab/demo/nope"}), "Failed to retrieve app `lab/demo/nope`.", "Resource not found.",
                 kUse);

  fake.failRequest(1, Answer::error(403, 1003, "Insufficient privileges."), "/v2/apps");
  RunResult r = zv({"apps", "get", "lab/demo/bwa/3", "--output", "json"});
  ASSERT_TRUE(r.exited(1)) << r.describe();
  // In JSON form the failure is a record on standard output. Only the first line is parsed,
  // because json::parse throws if other text follows the value.
  const json record = json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_EQ(record["status"], "error");
  EXPECT_EQ(record["error"]["message"], "Failed to retrieve app `lab/demo/bwa/3`.");
  // This is the code from the platform's error body, not the HTTP status 403.
  EXPECT_EQ(record["error"]["cause"]["error"]["code"], 1003);
}

}  // namespace
}  // namespace zv::cmd::blackbox
