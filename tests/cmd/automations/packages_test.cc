// `zv automations packages` (all but create) against the fake platform:
// every way each command ends, what it prints in each output form and what
// reached the platform.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/automations/automations_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Heads the expected requests of each case that reaches the platform. Cases that stop at an absent
// or malformed argument list no requests at all, so zv has to check its arguments before it looks
// up the user.
const std::string kUser = "GET /v2/user";
// Ends in a slash and carries no verb, so a test puts the method before it and the package id
// straight after it. The bare path also serves as the route that the exact-number schema case
// adds.
const std::string kPackagePath = "/v2/automation/packages/";
// A package answered as written, so that its schema's numbers reach zv exactly so.
constexpr const char* kExactPackage = "9d4a6e5f-7b8c-4dae-8f10-3b4c5d6e7f80";
// Kept without a verb because it is used in three ways: after "GET " with a query for the listing,
// followed by a slash for the archive and restore actions, and as the path on which a request is
// made to fail.
const std::string kQCPackages = std::string("/v2/automation/automations/") + kQC + "/packages";
// Second in the listing across automations. The failing listing breaks here, after the first
// automation's packages have arrived, to show that rows already gathered are not printed.
const std::string kFastqPackages = std::string("/v2/automation/automations/") + kFastq + "/packages";
// No expected row comes from this automation, yet the listing across automations still has to ask
// for its packages.
const std::string kReportsPackages = std::string("/v2/automation/automations/") + kReports + "/packages";

// Adds nothing to the shared fixture. It gives these tests a suite name of their own, and gtest
// builds a new fixture object for each TEST_F below.
class AutomationPackagesTest : public AutomationCommandTest {};

// Without --automation-id the command lists the automations and then asks for the packages of each
// in turn; with it, that one automation is fetched first, which supplies the name shown in the
// rows. The include_archived query is sent in both cases, as true or false, and is never left to
// the platform's default.
TEST_F(AutomationPackagesTest, List) {
  // Expected as the usage text in the failing cases of this test, each of which fails at a request
  // to the platform. The text is compared as written, so a changed flag or placeholder in the
  // command means a change here.
  const std::string listUse = "zv automations packages list [--automation-id <automation-id_value>] [--include-archived]";
  // Newest first across automations, the automation's name in place of its id.
  const std::string p110 = std::string(kPkg110) + "\tNightly QC\t1.1.0\t\talice\t2024-06-01T10:00:00Z\tfalse\t\t\t\n";
  const std::string p200 = std::string(kPkg200) + "\tFastq import <&>\t2.0.0\t\trfranklin\t2024-05-03T12:00:00Z\tfalse\t\t\t\n";
  // Belongs to the same automation as the 1.1.0 package but is expected after the Fastq one, since
  // March comes before May. The order therefore holds over the merged list and not within each
  // automation.
  const std::string p100 = std::string(kPkg100) + "\tNightly QC\t1.0.0\t\trfranklin\t2024-03-13T16:00:00Z\tfalse\t\t\t\n";
  const std::string p090 = std::string(kPkg090) + "\tNightly QC\t0.9.0\t\trfranklin\t2024-01-10T10:00:00Z\ttrue\t\t\t\n";
  // One request for the automations, then one for each of them in this order. The cases with no
  // packages expect the same list, because only the packages are emptied there and the automations
  // remain.
  const std::vector<std::string> everyAutomation = {
      kUser, "GET /v2/automation/automations", "GET " + kQCPackages + "?include_archived=false",
      "GET " + kFastqPackages + "?include_archived=false", "GET " + kReportsPackages + "?include_archived=false"};
  // Designated initializers must follow the order in which the members of Case are declared, and a
  // member left out takes its default. The difference matters for the output: an empty listing in
  // text leaves out `.out` and prints nothing, whereas a command that fails at the platform still
  // prints a single newline. The empty table keeps its header row.
  const std::vector<Case> cases = {
      {.name = "every automation's packages, newest first",
       .args = {"automations", "packages", "list"},
       .out = p110 + p200 + p100,
       .requests = everyAutomation},
      {.name = "json leaves out location, custom URL, limit and Python even when the package has them",
       .args = {"automations", "packages", "list", "--automation-id", kFastq, "--output", "json"},
       .out = std::string(R"({"id":")") + kPkg200 +
              R"(","automation":"Fastq import \u003c\u0026\u003e","version":"2.0.0","location":"",)"
              R"("created_by":"rfranklin","created_on":"2024-05-03T12:00:00.125Z","archived":false,)"
              R"("custom_url":"","memory_limit":null,"python":""})" "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kFastq,
                    "GET " + kFastqPackages + "?include_archived=false"}},
      {.name = "one automation with the archived ones, as a table",
       .args = {"automations", "packages", "list", "--automation-id", kQC, "--include-archived", "--output",
                "table"},
       .out = cellTable({{"Package ID", "Automation", "Version", "Created by", "Created on", "Archived"},
                         {kPkg110, "Nightly QC", "1.1.0", "alice", "2024-06-01T10:00:00Z", "false"},
                         {kPkg100, "Nightly QC", "1.0.0", "rfranklin", "2024-03-13T16:00:00Z", "false"},
                         {kPkg090, "Nightly QC", "0.9.0", "rfranklin", "2024-01-10T10:00:00Z", "true"}}) + "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kQC,
                    "GET " + kQCPackages + "?include_archived=true"}},
      {.name = "no packages: nothing in text",
       .args = {"automations", "packages", "list"},
       .requests = everyAutomation,
       .arrange = [](FakePlatform& f) { f.addCollection("automation/packages", {}); }},
      {.name = "no packages: the header in a table",
       .args = {"automations", "packages", "list", "--output", "table"},
       .out = cellTable({{"Package ID", "Automation", "Version", "Created by", "Created on", "Archived"}}) + "\n",
       .requests = everyAutomation,
       .arrange = [](FakePlatform& f) { f.addCollection("automation/packages", {}); }},
      {.name = "a failing listing names no automation when none was given, and prints nothing gathered",
       .args = {"automations", "packages", "list"},
       .out = "\n",
       .requests = {kUser, "GET /v2/automation/automations", "GET " + kQCPackages + "?include_archived=false",
                    "GET " + kFastqPackages + "?include_archived=false"},
       .status = 1,
       .err = failed("Failed to retrieve packages for automation ``. Service unavailable."),
       .usage = listUse,
       .arrange = [](FakePlatform& f) { f.failRequest(1, Answer::error(503, 503, "Service unavailable."), kFastqPackages); }},
      {.name = "the automations cannot be listed",
       .args = {"automations", "packages", "list"},
       .out = "\n",
       .requests = {kUser, "GET /v2/automation/automations"},
       .status = 1,
       .err = failed("Failed to retrieve automations Service unavailable."),
       .usage = listUse,
       .arrange = [](FakePlatform& f) {
         // This path also begins the paths of the package listings, but the listing of the
         // automations is the first request to carry it, so that is the one that fails. The
         // expected requests end there: no packages are asked for.
         f.failRequest(1, Answer::error(503, 503, "Service unavailable."), "/v2/automation/automations");
       }},
      {.name = "an automation that does not exist",
       .args = {"automations", "packages", "list", "--automation-id", kUnknown},
       .out = "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kUnknown},
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation `") + kUnknown + "`. Resource not found."),
       .usage = listUse},
  };
  // The cases run one after another in the order written, on the one fixture object of this test.
  for (const auto& c : cases) runCase(c);
}

// A single request by package id is enough here, so the automation appears as its id and not as
// its name, unlike in the listing. The location is filled in, and Python shows in JSON only: the
// 1.1.0 package has "3.11" there but nothing in text, where the limit is the last field.
TEST_F(AutomationPackagesTest, Get) {
  // Used in two ways: inside the message for an absent argument, and as the separate usage text
  // when the platform fails the request. The refusal of a malformed id expects no usage.
  const std::string useLine = "zv automations packages get <automation_package_id>";
  // The 1.1.0 package has a custom URL and a limit, the other two have neither, so both shapes of
  // the line are covered: `3000` and a TAB at the end, or three TABs after `false`. An id in upper
  // case is refused before any request, while the unknown id has a valid form and fails only when
  // the platform answers.
  const std::vector<Case> cases = {
      {.name = "text: the automation's id, the limit last, no Python",
       .args = {"automations", "packages", "get", kPkg110},
       .out = std::string(kPkg110) + "\t" + kQC +
              "\t1.1.0\t65f1c0de2b9e4a0011aa0002\talice\t2024-06-01T10:00:00Z\tfalse\thttps://example.org/qc\t3000\t\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg110}},
      {.name = "text without a limit ends in an empty field and its TAB",
       .args = {"automations", "packages", "get", kPkg100},
       .out = std::string(kPkg100) + "\t" + kQC + "\t1.0.0\t65f1c0de2b9e4a0011aa0001\trfranklin\t2024-03-13T16:00:00Z\tfalse\t\t\t\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg100}},
      {.name = "json",
       .args = {"automations", "packages", "get", kPkg110, "--output", "json"},
       .out = std::string(R"({"id":")") + kPkg110 + R"(","automation":")" + kQC +
              R"(","version":"1.1.0","location":"65f1c0de2b9e4a0011aa0002","created_by":"alice",)"
              R"("created_on":"2024-06-01T10:00:00Z","archived":false,"custom_url":"https://example.org/qc",)"
              R"("memory_limit":3000,"python":"3.11"})" "\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg110}},
      {.name = "table",
       .args = {"automations", "packages", "get", kPkg090, "--output", "table"},
       .out = cellTable({{"ID", "Automation", "Version", "Location", "Created by", "Created on", "Archived",
                          "CustomURL", "Memory Limit"},
                         {kPkg090, kQC, "0.9.0", "65f1c0de2b9e4a0011aa0000", "rfranklin",
                          "2024-01-10T10:00:00Z", "true", "", ""}}) + "\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg090}},
      {.name = "no id",
       .args = {"automations", "packages", "get"},
       .status = 1,
       .err = missing("Missing argument: `automation_package_id`. ", useLine)},
      {.name = "an id in upper case",
       .args = {"automations", "packages", "get", "5F0C2A1B-3D4E-4F6A-8B7C-9D0E1F2A3B4C"},
       .status = 1,
       .err = refused("Invalid automation package ID `5F0C2A1B-3D4E-4F6A-8B7C-9D0E1F2A3B4C`.")},
      {.name = "a package that does not exist",
       .args = {"automations", "packages", "get", kUnknown},
       .out = "\n",
       .requests = {kUser, "GET " + kPackagePath + kUnknown},
       .status = 1,
       .err = failed(std::string("Failed to retrieve automation package `") + kUnknown + "`. Resource not found."),
       .usage = useLine},
  };
  for (const auto& c : cases) runCase(c);
}

// Archive and restore take only a package id, but the action's path lies under the automation, so
// the package is fetched first to learn which automation it belongs to. The printed package
// carries the new archived flag, not the one fetched. The action is sent under --dryrun too.
// Schema needs just the fetch.
TEST_F(AutomationPackagesTest, ArchiveRestoreAndSchema) {
  // Completes to `POST <automation's packages>/<package id>/actions/archive {}`, where the braces
  // at the end are the empty JSON body as the request line shows it. Each package archived or
  // restored here belongs to this one automation.
  const std::string qcActions = kQCPackages + "/";
  // These commands report an absent id as an invalid value, unlike get, which names the missing
  // argument; the id may also come from the environment setting. In the failing archive the fault
  // lies on the automation's packages path, which the lookup under `/v2/automation/packages/` does
  // not touch, so the fetch succeeds and only the action gets the 403.
  const std::vector<Case> cases = {
      {.name = "archive: the package found, then its action, also under dryrun",
       .args = {"automations", "packages", "archive", kPkg100, "--dryrun"},
       .out = std::string(kPkg100) + "\t" + kQC + "\t1.0.0\t65f1c0de2b9e4a0011aa0001\trfranklin\t2024-03-13T16:00:00Z\ttrue\t\t\t\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg100, "POST " + qcActions + kPkg100 + "/actions/archive {}"}},
      {.name = "restore",
       .args = {"automations", "packages", "restore", kPkg090, "--output", "json"},
       .out = std::string(R"({"id":")") + kPkg090 + R"(","automation":")" + kQC +
              R"(","version":"0.9.0","location":"65f1c0de2b9e4a0011aa0000","created_by":"rfranklin",)"
              R"("created_on":"2024-01-10T10:00:00Z","archived":false,"custom_url":"","memory_limit":null,"python":"3.8"})"
              "\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg090, "POST " + qcActions + kPkg090 + "/actions/restore {}"}},
      {.name = "archive without an id",
       .args = {"automations", "packages", "archive"},
       .status = 1,
       .err = refused("Invalid argument value.")},
      {.name = "the id from the configuration",
       .args = {"automations", "packages", "restore"},
       .out = std::string(kPkg090) + "\t" + kQC + "\t0.9.0\t65f1c0de2b9e4a0011aa0000\trfranklin\t2024-01-10T10:00:00Z\tfalse\t\t\t\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg090, "POST " + qcActions + kPkg090 + "/actions/restore {}"},
       .env = {{"ZV_ARGS.PACKAGES", kPkg090}}},
      {.name = "archive of a package that does not exist",
       .args = {"automations", "packages", "archive", kUnknown},
       .out = "\n",
       .requests = {kUser, "GET " + kPackagePath + kUnknown},
       .status = 1,
       .err = failed(std::string("Failed to find code package with id:`") + kUnknown + "`. Resource not found."),
       .usage = "zv automations packages archive"},
      {.name = "the archive action fails",
       .args = {"automations", "packages", "archive", kPkg100},
       .out = "\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg100, "POST " + qcActions + kPkg100 + "/actions/archive {}"},
       .status = 1,
       .err = failed("Failed to archive code package. Not allowed."),
       .usage = "zv automations packages archive",
       .arrange = [](FakePlatform& f) { f.failRequest(1, Answer::error(403, 403, "Not allowed."), kQCPackages); }},
      {.name = "schema: JSON whatever the output form, keys in order",
       .args = {"automations", "packages", "schema", kPkg200, "--output", "table"},
       .out = R"({"a":[true,null],"b":1})" "\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg200}},
      {.name = "schema indented with debug",
       .args = {"automations", "packages", "schema", kPkg100, "--debug"},
       .out = "{\n  \"inputs\": {\n    \"threshold\": {\n      \"default\": 0.5,\n      \"type\": \"number\"\n    }\n"
              "  },\n  \"outputs\": {}\n}\n",
       .requests = {kUser, "GET " + kPackagePath + kPkg100}},
      {.name = "schema: numbers as the platform wrote them",
       .args = {"automations", "packages", "schema", kExactPackage},
       .out = R"({"inputs":{"threshold":{"default":0.50,"maximum":1E+2,"step":-0}}})" "\n",
       .requests = {kUser, "GET " + kPackagePath + kExactPackage},
       .arrange =
           [](FakePlatform& f) {
             // The reply is written out by hand because a JSON value that stores numbers as
             // doubles would already turn `0.50` into `0.5` and `1E+2` into another spelling
             // before zv saw them. The keys are sent as maximum, default, step and expected as
             // default, maximum, step: zv sorts the keys but must keep the text of each number.
             f.addRoute("GET", kPackagePath + kExactPackage, [](const fakes::Request&) {
               return Answer::verbatim(200, std::string(R"({"id":")") + kExactPackage +
                                                R"(","version":"9.0.0","schema":{"inputs":{"threshold":)"
                                                R"({"maximum":1E+2,"default":0.50,"step":-0}}}})");
             });
           }},
      {.name = "no schema prints nothing",
       .args = {"automations", "packages", "schema", kPkg110},
       .requests = {kUser, "GET " + kPackagePath + kPkg110}},
      {.name = "schema without an id is an invalid value, not a missing argument",
       .args = {"automations", "packages", "schema"},
       .status = 1,
       .err = refused("Invalid argument value.")},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(AutomationPackagesTest, Update) {
  // The flags without brackets are required and the bracketed one is optional, which the cases
  // below bear out: no limit is accepted, no custom URL is an error.
  const std::string useLine =
      "zv automations packages update --package-id <package-id_value> --custom-url <custom-url_value> "
      "[--memory-limit <memory-limit_value>]";
  // What counts for the custom URL is whether the flag was given, not whether it has a value: `""`
  // is sent as an empty string, but no flag ends the command before any request. For the limit,
  // 2048 travels as a number, while -1 becomes null just like an absent flag.
  const std::vector<Case> cases = {
      {.name = "both fields always travel, no limit as null",
       .args = {"automations", "packages", "update", "--package-id", kPkg110, "--custom-url", "https://qc.example.org"},
       .out = std::string(kPkg110) + "\t" + kQC +
              "\t1.1.0\t65f1c0de2b9e4a0011aa0002\talice\t2024-06-01T10:00:00Z\tfalse\thttps://qc.example.org\t\t\n",
       .requests = {kUser, "PATCH " + kPackagePath + kPkg110 + R"( {"custom_url":"https://qc.example.org","memory_limit":null})"}},
      {.name = "an empty custom URL given passes; a limit",
       .args = {"automations", "packages", "update", "--package-id", kPkg100, "--custom-url", "", "--memory-limit",
                "2048", "--dryrun"},
       .out = std::string(kPkg100) + "\t" + kQC + "\t1.0.0\t65f1c0de2b9e4a0011aa0001\trfranklin\t2024-03-13T16:00:00Z\tfalse\t\t2048\t\n",
       .requests = {kUser, "PATCH " + kPackagePath + kPkg100 + R"( {"custom_url":"","memory_limit":2048})"}},
      {.name = "a negative limit is none",
       .args = {"automations", "packages", "update", "--package-id", kPkg100, "--custom-url", "x", "--memory-limit",
                "-1", "--output", "json"},
       .out = std::string(R"({"id":")") + kPkg100 + R"(","automation":")" + kQC +
              R"(","version":"1.0.0","location":"65f1c0de2b9e4a0011aa0001","created_by":"rfranklin",)"
              R"("created_on":"2024-03-13T16:00:00Z","archived":false,"custom_url":"x","memory_limit":null,"python":"3.9"})"
              "\n",
       .requests = {kUser, "PATCH " + kPackagePath + kPkg100 + R"( {"custom_url":"x","memory_limit":null})"}},
      {.name = "no custom URL",
       .args = {"automations", "packages", "update", "--package-id", kPkg100},
       .status = 1,
       .err = missing(" Flag `custom-url` is required.", useLine)},
      {.name = "a package id that is no UUID",
       .args = {"automations", "packages", "update", "--package-id", "1.0.0", "--custom-url", "x"},
       .status = 1,
       .err = refused("Invalid package ID `1.0.0`.")},
      {.name = "a package that does not exist",
       .args = {"automations", "packages", "update", "--package-id", kUnknown, "--custom-url", "x"},
       .out = "\n",
       .requests = {kUser, "PATCH " + kPackagePath + kUnknown + R"( {"custom_url":"x","memory_limit":null})"},
       .status = 1,
       .err = failed("Failed to update automation package. Package not found."),
       .usage = useLine},
  };
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
