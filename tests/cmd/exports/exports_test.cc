// `zv exports` against the fake platform: each form of each command, the
// bodies sent, and the ways they end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/volumes/storage_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the export commands through tables of cases, each giving the arguments, the expected
// streams and exit status, and the requests that must reach the fake platform. A case that needs
// another answer than the seeded one installs it through its arrange function. Argument errors are
// expected to stop a command before its first request, so those cases list none, while the others
// begin with the user lookup. Failures reported by the platform leave a lone newline on standard
// output and name the command's use line.
const std::string kUser = "GET /v2/user";
// The job the listing shows as COMPLETED, with properties and both times filled in; the cases for
// absent properties use the PENDING job instead.
const std::string kDone = "aH1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p";
// Shared by two different endings of start: flags missing before any request, and a refusal by the
// platform after the POST.
const std::string kStartUseLine = "zv exports start --file <file_value> --destination_volume <destination_volume_value> "
                                  "--location <location_value> [--properties <properties_value> ...] [--overwrite]";

class ExportsTest : public StorageCommandTest {};

TEST_F(ExportsTest, ListAndGet) {
  // Four jobs come in pages of three, so the second request starts at offset 3. The first carries
  // no query at all. The case whose second page fails expects the same three requests, since the
  // failing one was still sent.
  const std::vector<std::string> pages = {kUser, "GET /v2/storage/exports", "GET /v2/storage/exports?offset=3&limit=3"};
  // Text quotes each field and joins them with tabs; an object becomes key=value pairs joined by
  // commas. When page two fails, the three jobs of page one must not be printed, hence an output
  // of just a newline. Absent properties are the one value that differs by form: null in JSON, an
  // empty quoted field in text.
  const std::vector<Case> cases = {
      {.name = "list in text, every page",
       .args = {"exports", "list"},
       .out = "'" + kDone + "'\t'COMPLETED'\n'bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q'\t'PENDING'\n"
              "'cJ3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r'\t'RUNNING'\n'dK4e5F6g7H8i9J0k1L2m3N4o5P6q7R8s'\t'FAILED'\n",
       .requests = pages},
      {.name = "list in json: id and state",
       .args = {"exports", "list", "--output", "json"},
       .out = "{\"id\":\"" + kDone + "\",\"state\":\"COMPLETED\"}\n{\"id\":\"bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q\",\"state\":\"PENDING\"}\n"
              "{\"id\":\"cJ3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r\",\"state\":\"RUNNING\"}\n"
              "{\"id\":\"dK4e5F6g7H8i9J0k1L2m3N4o5P6q7R8s\",\"state\":\"FAILED\"}\n",
       .requests = pages},
      {.name = "no jobs: the headers alone",
       .args = {"exports", "list", "--output", "table"},
       .out = cellTable({{"ID", "State"}}) + "\n",
       .requests = {kUser, "GET /v2/storage/exports"},
       .arrange = [](FakePlatform& f) { f.addCollection("storage/exports", {}); }},
      {.name = "list fails on a later page",
       .args = {"exports", "list"},
       .out = "\n",
       .requests = pages,
       .status = 1,
       .err = failed("Failed to retrieve export jobs. Service unavailable."),
       .usage = "zv exports list",
       .arrange = [](FakePlatform& f) { f.failPage("storage/exports", 2, Answer::error(503, 503, "Service unavailable.")); }},
      {.name = "get in text",
       .args = {"exports", "get", kDone},
       .out = "'" + kDone + "'\t'COMPLETED'\t'file=65a1f0c2e4b0a1b2c3d4e5f7'\t"
              "'location=exports/results.vcf,volume=rfranklin/genomics-raw'\t'2024-02-01T09:00:00Z'\t'2024-02-01T09:00:30Z'\t"
              "'part_size=5.24288e+06,sse_algorithm=AES256'\t'true'\n",
       .requests = {kUser, "GET /v2/storage/exports/" + kDone}},
      {.name = "get without properties: null in json",
       .args = {"exports", "get", "bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q", "--output", "json"},
       .out = R"({"id":"bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q","state":"PENDING","source":{"file":"65a1f0c2e4b0a1b2c3d4e5f8"},)"
              R"("destination":{"location":"exports/reads.fq","volume":"rfranklin/genomics-raw"},"started_on":"2024-02-01T09:05:00Z",)"
              R"("finished_on":"","properties":null,"overwrite":false})"
              "\n",
       .requests = {kUser, "GET /v2/storage/exports/bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q"}},
      {.name = "get without properties: '' in text",
       .args = {"exports", "get", "bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q"},
       .out = "'bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q'\t'PENDING'\t'file=65a1f0c2e4b0a1b2c3d4e5f8'\t"
              "'location=exports/reads.fq,volume=rfranklin/genomics-raw'\t'2024-02-01T09:05:00Z'\t''\t''\t'false'\n",
       .requests = {kUser, "GET /v2/storage/exports/bI2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q"}},
      {.name = "get of an unknown job",
       .args = {"exports", "get", "nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/exports/nope"},
       .status = 1,
       .err = failed("Failed to retrieve export job `nope`. Resource not found."),
       .usage = "zv exports get <export_id>"},
      {.name = "get without an id",
       .args = {"exports", "get"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `export_id`. ", "zv exports get <export_id>")},
      {.name = "a positional argument to list",
       .args = {"exports", "list", "x"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help exports list' for usage.\n"},
  };
  for (const auto& c : cases) runCase(c);
}

// The job's objects as the platform wrote their numbers: exactly so in
// JSON, by their values in text; start prints the platform's answer.
TEST_F(ExportsTest, NumbersAsWritten) {
  // The numbers are spelled so that reading them into a double and printing them again would
  // change them: 1.0, -0, 1E+12 and 2.50. The job also has no times, and its destination keys are
  // out of alphabetical order.
  const std::string job = "{\"id\":\"" + kDone + R"(","state":"COMPLETED","source":{"file":"f1","part":1.0},)"
                          R"("destination":{"volume":"rfranklin/genomics-raw","location":"x","copies":-0},)"
                          R"("properties":{"size":1E+12,"cost":2.50},"overwrite":false})";
  // What the job above must become: nested keys sorted, so copies precedes location and volume,
  // absent times as empty strings, and each number in its original spelling. The get and start
  // cases share this text.
  const std::string json = "{\"id\":\"" + kDone + R"(","state":"COMPLETED","source":{"file":"f1","part":1.0},)"
                           R"("destination":{"copies":-0,"location":"x","volume":"rfranklin/genomics-raw"},)"
                           R"("started_on":"","finished_on":"","properties":{"cost":2.50,"size":1E+12},"overwrite":false})"
                           "\n";
  // In text the same numbers print by value: 1.0 as 1, -0 as 0, 2.50 as 2.5 and 1E+12 as 1e+12.
  // Each arrange replaces the first answer under the given path with the job. The start case sends
  // neither properties nor copies, yet expects both in its output, which shows that the answer is
  // printed and not the request.
  const std::vector<Case> cases = {
      {.name = "get, json",
       .args = {"exports", "get", kDone, "--output", "json"},
       .out = json,
       .requests = {kUser, "GET /v2/storage/exports/" + kDone},
       .arrange = [job](FakePlatform& f) { f.failRequest(1, Answer::verbatim(200, job), "/v2/storage/exports/"); }},
      {.name = "get, text",
       .args = {"exports", "get", kDone},
       .out = "'" + kDone + "'\t'COMPLETED'\t'file=f1,part=1'\t'copies=0,location=x,volume=rfranklin/genomics-raw'\t"
              "''\t''\t'cost=2.5,size=1e+12'\t'false'\n",
       .requests = {kUser, "GET /v2/storage/exports/" + kDone},
       .arrange = [job](FakePlatform& f) { f.failRequest(1, Answer::verbatim(200, job), "/v2/storage/exports/"); }},
      {.name = "start, json",
       .args = {"exports", "start", "--file", "f1", "--destination_volume", "rfranklin/genomics-raw", "--location",
                "x", "--output", "json"},
       .out = json,
       .requests = {kUser, R"(POST /v2/storage/exports {"source":{"file":"f1"},)"
                           R"("destination":{"volume":"rfranklin/genomics-raw","location":"x"}})"},
       .arrange = [job](FakePlatform& f) { f.failRequest(1, Answer::verbatim(201, job), "/v2/storage/exports"); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(ExportsTest, Start) {
  const std::string post = "POST /v2/storage/exports ";
  const std::vector<std::string> base = {"exports", "start", "--file", "f1", "--destination_volume",
                                         "rfranklin/genomics-raw", "--location", "out/a b&c.txt"};
  // Works on a copy, so base stays usable for the cases that add nothing. With one more flag, the
  // eight words of base become nine.
  auto with = [&base](const std::vector<std::string>& more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The destination as it is sent, volume before location. Printed output has the two sorted, so
  // this fragment serves for request bodies only.
  const std::string dest = R"("destination":{"volume":"rfranklin/genomics-raw","location":"out/a b&c.txt"})";
  // A repeated property keeps its last value: a=1 followed by a=4 is sent and printed as 4,
  // whether pairs share a flag or not. Keys left out of the command stay out of the body, so a
  // plain start sends source and destination alone. A value may not contain an equals sign, so
  // a=b=c is refused under key a. In the table case the location breaks at its space because the
  // cell wraps there.
  const std::vector<Case> cases = {
      {.name = "neither properties nor overwrite: two keys",
       .args = base,
       .out = "'export00000000000000000000000005'\t'PENDING'\t'file=f1'\t'location=out/a b&c.txt,volume=rfranklin/genomics-raw'\t"
              "'2024-03-13T15:54:03Z'\t''\t''\t'false'\n",
       .requests = {kUser, post + R"({"source":{"file":"f1"},)" + dest + "}"}},
      {.name = "properties in one flag or two, overwrite",
       .args = with({"--properties", "a=1,b=2", "--properties", "c=3", "--properties", "a=4", "--overwrite", "--output", "json"}),
       .out = R"({"id":"export00000000000000000000000005","state":"PENDING","source":{"file":"f1"},)"
              R"("destination":{"location":"out/a b\u0026c.txt","volume":"rfranklin/genomics-raw"},"started_on":"2024-03-13T15:54:03Z",)"
              R"("finished_on":"","properties":{"a":"4","b":"2","c":"3"},"overwrite":true})"
              "\n",
       .requests = {kUser, post + R"({"source":{"file":"f1"},)" + dest +
                               R"(,"properties":{"a":"4","b":"2","c":"3"},"overwrite":true})"}},
      {.name = "dry run: the canned job, nothing sent; empty times in the table",
       .args = with({"--dryrun", "--output", "table"}),
       .out = cellTable({{"ID", "State", "Source", "Destination", "StartedOn", "FinishedOn", "Properties", "Overwrite"},
                         {"2fzgXdc7zqeYFMiVvTCZdLBKgUpKdUhn", "PENDING", "file=f1",
                          "location=out/a\nb&c.txt,volume=rfranklin/genomics-raw", "", "", "", "false"}}) + "\n",
       .requests = {kUser}},
      {.name = "dry run in json: properties null when none",
       .args = with({"--dryrun", "--output", "json"}),
       .out = R"({"id":"2fzgXdc7zqeYFMiVvTCZdLBKgUpKdUhn","state":"PENDING","source":{"file":"f1"},)"
              R"("destination":{"location":"out/a b\u0026c.txt","volume":"rfranklin/genomics-raw"},"started_on":"",)"
              R"("finished_on":"","properties":null,"overwrite":false})"
              "\n",
       .requests = {kUser}},
      {.name = "a property with two =",
       .args = with({"--properties", "a=b=c"}),
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Property flag key `a` has no value")},
      {.name = "a property without =",
       .args = with({"--properties", "flag"}),
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Property flag key `flag` has no value")},
      {.name = "required flags missing",
       .args = {"exports", "start", "--file", "f1"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing(" Flags `destination_volume`, `location` are required.", kStartUseLine)},
      {.name = "the platform refuses",
       .args = base,
       .out = "\n",
       .requests = {kUser, post + R"({"source":{"file":"f1"},)" + dest + "}"},
       .status = 1,
       .err = failed("Could not start export job. Volume is read-only."),
       .usage = kStartUseLine,
       .arrange = [](FakePlatform& f) { f.failRequest(1, Answer::error(400, 400, "Volume is read-only."), "/v2/storage/exports"); }},
  };
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
