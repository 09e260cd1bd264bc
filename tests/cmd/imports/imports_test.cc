// `zv imports` against the fake platform: each form of each command, the
// filters and bodies sent, and the ways they end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/volumes/storage_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the built zv's `imports list`, `get` and `start` against a fake platform and compares what
// is printed, what is sent and how the run ends. The tests are tables of Case rows for the shared
// fixture's runCase; a row may change the fake beforehand through its arrange step. A request list
// that is not empty begins with kUser, the look-up made ahead of the command's own calls, while
// rows refused for their arguments expect an empty list. One row of the Get test is run by hand,
// since its notice goes to standard output.
const std::string kUser = "GET /v2/user";
// These ids have to match jobs that the fake holds from the start. The fourth, running job is
// spelled out in the List test because no other test asks for it.
const std::string kDone = "6dKq1wR3tY5uI7oP9aS2dF4gH6jK8lZ0";
const std::string kPending = "7eLr2xS4uZ6vJ8qA0bT3eG5hI7kL9mX1";
const std::string kFailed = "9gNt4zU6wB8xL0sC2dV5gI7jK9mN1oZ3";
const std::string kStartUseLine = "zv imports start --source_volume <source_volume_value> --location <location_value> "
                                  "--destination <destination_value> [--name <name_value>] [--overwrite]";

class ImportsTest : public StorageCommandTest {};

// The fake hands out three of its four jobs at a time, so a full listing takes a second request
// for offset=3&limit=3. That holds even with --limit 10: the next page has its own numbers, while
// the project, state and volume filters are carried over.
TEST_F(ImportsTest, List) {
  // The filter row checks what is sent, not what is selected: it asks for COMPLETED and still
  // expects all four jobs. A slash must be encoded, so rfranklin/genomics travels as
  // rfranklin%2Fgenomics, and the first query has its keys in alphabetical order whatever the
  // order of the flags. A bad limit, offset, state or project must be refused before the user
  // look-up, as those rows expect no request.
  const std::vector<Case> cases = {
      {.name = "no filters: the closing slash, no query, every page",
       .args = {"imports", "list"},
       .out = "'" + kDone + "'\t'COMPLETED'\n'" + kPending + "'\t'PENDING'\n'8fMs3yT5vA7wK9rB1cU4fH6iJ8lM0nY2'\t'RUNNING'\n'" +
              kFailed + "'\t'FAILED'\n",
       .requests = {kUser, "GET /v2/storage/imports/", "GET /v2/storage/imports/?offset=3&limit=3"}},
      {.name = "every filter as an encoded query value",
       .args = {"imports", "list", "--state", "COMPLETED", "--limit", "10", "--offset", "0", "--project",
                "rfranklin/genomics", "--volume", "rfranklin/genomics-raw", "--output", "json"},
       .out = "{\"id\":\"" + kDone + "\",\"state\":\"COMPLETED\"}\n{\"id\":\"" + kPending + "\",\"state\":\"PENDING\"}\n"
              "{\"id\":\"8fMs3yT5vA7wK9rB1cU4fH6iJ8lM0nY2\",\"state\":\"RUNNING\"}\n{\"id\":\"" + kFailed +
              "\",\"state\":\"FAILED\"}\n",
       .requests = {kUser, "GET /v2/storage/imports/?limit=10&offset=0&project=rfranklin%2Fgenomics&state=COMPLETED"
                           "&volume=rfranklin%2Fgenomics-raw",
                    "GET /v2/storage/imports/?project=rfranklin%2Fgenomics&state=COMPLETED&volume=rfranklin%2Fgenomics-raw"
                    "&offset=3&limit=3"}},
      {.name = "no jobs: the headers alone",
       .args = {"imports", "list", "--output", "table"},
       .out = cellTable({{"ID", "State"}}) + "\n",
       .requests = {kUser, "GET /v2/storage/imports/"},
       .arrange = [](FakePlatform& f) { f.addCollection("storage/imports", {}); }},
      {.name = "a limit that is no number",
       .args = {"imports", "list", "--limit", "ten"},
       .out = "", .requests = {}, .status = 1,
       .err = "zv: <ERROR> Bad arg - limit: `ten` strconv.Atoi: parsing \"ten\": invalid syntax\n"},
      {.name = "an offset that is no number",
       .args = {"imports", "list", "--offset", "5x"},
       .out = "", .requests = {}, .status = 1,
       .err = "zv: <ERROR> Invalid syntax - offset: `5x` strconv.Atoi: parsing \"5x\": invalid syntax\n"},
      {.name = "a state in the wrong case",
       .args = {"imports", "list", "--state", "completed"},
       .out = "", .requests = {}, .status = 1, .err = refused("Bad arg - State: `completed`")},
      {.name = "a project without owner",
       .args = {"imports", "list", "--project", "alice"},
       .out = "", .requests = {}, .status = 1, .err = refused("Bad arg - Project: `alice`")},
      {.name = "the listing fails",
       .args = {"imports", "list"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/imports/"},
       .status = 1,
       .err = failed("Failed to retrieve import jobs. Service unavailable."),
       .usage = "zv imports list [--volume <volume_value>] [--project <project_value>] [--state <state_value>] "
                "[--offset <offset_value>] [--limit <limit_value>]",
       .arrange = [](FakePlatform& f) { f.failPage("storage/imports", 1, Answer::error(503, 503, "Service unavailable.")); }},
  };
  for (const auto& c : cases) runCase(c);
}

// Text and table output have five columns, the last one for the error, so a completed job shows an
// empty value there; its file appears in JSON or with --result.
TEST_F(ImportsTest, Get) {
  const std::string getDone = "GET /v2/storage/imports/" + kDone;
  // A job without a file has no `result` key in JSON, and with --result it ends with status 1
  // although the request went well. With --result the times change form, 2024-01-03T10:00:05Z
  // becoming 2024-01-03 10:00:05 +0000 UTC, and storage pairs use colons where source and
  // destination use equals signs.
  const std::vector<Case> cases = {
      {.name = "text: five values, no result",
       .args = {"imports", "get", kDone},
       .out = "'" + kDone + "'\t'COMPLETED'\t'location=runs/2023/run01.bam,volume=rfranklin/genomics-raw'\t"
              "'name=run01.bam,project=rfranklin/genomics'\t''\n",
       .requests = {kUser, getDone}},
      {.name = "json of a completed job carries its file",
       .args = {"imports", "get", kDone, "--output", "json"},
       .out = "{\"id\":\"" + kDone + R"(","state":"COMPLETED","source":{"location":"runs/2023/run01.bam","volume":"rfranklin/genomics-raw"},)"
              R"("destination":{"name":"run01.bam","project":"rfranklin/genomics"},"result":{"href":"https://api.tarnvale.example/v2/files/65a1f0c2e4b0a1b2c3d4e5f6",)"
              R"("id":"65a1f0c2e4b0a1b2c3d4e5f6","name":"run01.bam","project":"rfranklin/genomics","created_on":"2024-01-03T10:00:05Z",)"
              R"("modified_on":"2024-01-03T10:00:05Z","type":"file","parent":"64f1d3c2e4b0a1b2c3d4e5f6","size":1048576,"origin":{},)"
              R"("storage":{"type":"VOLUME","location":"runs/2023/run01.bam","volume":"rfranklin/genomics-raw"}}})"
              "\n",
       .requests = {kUser, getDone}},
      {.name = "json of a pending job has no result",
       .args = {"imports", "get", kPending, "--output", "json"},
       .out = "{\"id\":\"" + kPending + R"(","state":"PENDING","source":{"location":"runs/2023/run02.bam","volume":"rfranklin/genomics-raw"},)"
              R"("destination":{"project":"rfranklin/genomics"}})"
              "\n",
       .requests = {kUser, "GET /v2/storage/imports/" + kPending}},
      {.name = "a failed job's error in the table",
       .args = {"imports", "get", kFailed, "--output", "table"},
       .out = cellTable({{"ID", "State", "Source", "Destination", "Error"},
                         {"9gNt4zU6wB8xL0sC2dV5gI7jK9mN1oZ3", "FAILED",
                          "location=missing.bam,volume=rfranklin/genomics-raw", "project=rfranklin/genomics",
                          "code=9404,message=Object not\nfound in the\nvolume.,status=404"}}) + "\n",
       .requests = {kUser, "GET /v2/storage/imports/" + kFailed}},
      {.name = "--result prints the file as the files commands do",
       .args = {"imports", "get", kDone, "--result"},
       .out = "'65a1f0c2e4b0a1b2c3d4e5f6'\t'run01.bam'\t'rfranklin/genomics'\t'2024-01-03 10:00:05 +0000 UTC'\t"
              "'2024-01-03 10:00:05 +0000 UTC'\t'file'\t'64f1d3c2e4b0a1b2c3d4e5f6'\t'1048576'\t''\t''\t''\t"
              "'type:VOLUME,location:runs/2023/run01.bam,volume:rfranklin/genomics-raw'\n",
       .requests = {kUser, getDone}},
      {.name = "--result of a pending job",
       .args = {"imports", "get", kPending, "--result"},
       .out = "Import result is not available.\n\n",
       .requests = {kUser, "GET /v2/storage/imports/" + kPending},
       .status = 1,
       .err = "",
       .usage = "zv imports get <import_id> [--result]"},
      {.name = "an unknown job",
       .args = {"imports", "get", "nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/imports/nope"},
       .status = 1,
       .err = failed("Failed to retrieve import job `nope`. Resource not found."),
       .usage = "zv imports get <import_id> [--result]"},
      {.name = "no id",
       .args = {"imports", "get"},
       .out = "", .requests = {}, .status = 1,
       .err = missing("Missing argument: `import_id`. ", "zv imports get <import_id> [--result]")},
  };
  for (const auto& c : cases) {
    // Picks the row for --result of a pending job, which has a usage line but no error text.
    // Successful rows have neither and the unknown job has both, so those go to runCase.
    if (c.err.empty() && !c.usage.empty()) {
      // No report before the tree's lines: the notice went to standard output.
      Case plain = c;
      plain.usage.clear();
      plain.err = "";
      // This row bypasses runCase, so it needs a platform and a sandbox of its own, and the
      // platform must stay up until the run has ended.
      StoragePlatform platform;
      Sandbox box(ZV_BINARY);
      // The child finds the fake through these two variables; no credentials file is written for
      // it.
      box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
      box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
      RunResult r = runZv(box, c.args);
      EXPECT_TRUE(r.exited(1)) << r.describe();
      EXPECT_EQ(withTableCells(r.out), c.out);
      // With an empty error text the report starts with a bare `Error: ` line. The comparison
      // covers that beginning and leaves the rest open.
      EXPECT_TRUE(r.err.starts_with("Error: \n")) << r.err;
      continue;
    }
    runCase(c);
  }
}

// The job's objects and its file's metadata as the platform wrote their
// numbers: exactly so in JSON, by their values in text.
TEST_F(ImportsTest, NumbersAsWritten) {
  // The numbers are spelled in ways that a round trip through a double would lose: 1.0, -0, 1E+12
  // and 2.50. The job has both an error and a result, so one answer covers the objects and the
  // file's metadata.
  const std::string job = "{\"id\":\"" + kFailed + R"(","state":"FAILED",)"
                          R"("source":{"volume":"rfranklin/genomics-raw","location":"a.bam","part":1.0},)"
                          R"("destination":{"project":"rfranklin/genomics","name":"a.bam","copies":-0},)"
                          R"("error":{"code":1E+12,"cost":2.50},)"
                          R"("result":{"id":"f1","name":"a.bam","type":"file","metadata":{"ratio":2.50,"reads":1E+12},)"
                          R"("storage":{"type":"VOLUME"}}})";
  // failRequest gets a 200 answer here, so nothing fails: it puts the raw text in place of the
  // fake's own reply.
  const auto answerAsWritten = [job](FakePlatform& f) {
    f.failRequest(1, Answer::verbatim(200, job), "/v2/storage/imports/");
  };
  const std::string getFailed = "GET /v2/storage/imports/" + kFailed;
  // JSON must repeat the numbers letter for letter while sorting the keys of source and
  // destination: volume, location, part comes out as location, part, volume. It also adds an empty
  // origin that the answer did not have. Text prints by value: 1.0 becomes 1, -0 becomes 0, 1E+12
  // becomes 1e+12 and 2.50 becomes 2.5.
  const std::vector<Case> cases = {
      {.name = "json",
       .args = {"imports", "get", kFailed, "--output", "json"},
       .out = "{\"id\":\"" + kFailed + R"(","state":"FAILED",)"
              R"("source":{"location":"a.bam","part":1.0,"volume":"rfranklin/genomics-raw"},)"
              R"("destination":{"copies":-0,"name":"a.bam","project":"rfranklin/genomics"},)"
              R"("error":{"code":1E+12,"cost":2.50},)"
              R"("result":{"id":"f1","name":"a.bam","type":"file","metadata":{"ratio":2.50,"reads":1E+12},)"
              R"("origin":{},"storage":{"type":"VOLUME"}}})"
              "\n",
       .requests = {kUser, getFailed},
       .arrange = answerAsWritten},
      {.name = "text",
       .args = {"imports", "get", kFailed},
       .out = "'" + kFailed + "'\t'FAILED'\t'location=a.bam,part=1,volume=rfranklin/genomics-raw'\t"
              "'copies=0,name=a.bam,project=rfranklin/genomics'\t'code=1e+12,cost=2.5'\n",
       .requests = {kUser, getFailed},
       .arrange = answerAsWritten},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(ImportsTest, Start) {
  // The blank at the end parts the path from the body in the recorded request, so the rows can
  // compare the JSON that was sent byte for byte.
  const std::string post = "POST /v2/storage/imports ";
  // The location holds a blank, &, #, + and %, which have a meaning in URLs. It travels inside a
  // JSON body, so it must arrive unchanged.
  const std::vector<std::string> base = {"imports", "start", "--source_volume", "rfranklin/genomics-raw", "--location",
                                         "run 1&2 #3 +50%.txt", "--destination", "rfranklin/genomics"};
  // Appends to a copy, because base itself is used as it stands by two other rows.
  auto with = [&base](const std::vector<std::string>& more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The start of the expected body, up to and including the comma; a row adds the destination and
  // closes the outer brace itself.
  const std::string source = R"({"source":{"volume":"rfranklin/genomics-raw","location":"run 1&2 #3 +50%.txt"},)";
  const std::vector<Case> cases = {
      {.name = "no name, no overwrite: the destination holds the project only",
       .args = base,
       .out = "'import00000000000000000000000005'\t'PENDING'\t'location=run 1&2 #3 +50%.txt,volume=rfranklin/genomics-raw'\t"
              "'project=rfranklin/genomics'\t''\n",
       .requests = {kUser, post + source + R"("destination":{"project":"rfranklin/genomics"}})"}},
      {.name = "a name and overwrite",
       .args = with({"--name", "alias.txt", "--overwrite"}),
       .out = "'import00000000000000000000000005'\t'PENDING'\t'location=run 1&2 #3 +50%.txt,volume=rfranklin/genomics-raw'\t"
              "'name=alias.txt,project=rfranklin/genomics'\t''\n",
       .requests = {kUser, post + source + R"("destination":{"project":"rfranklin/genomics","name":"alias.txt"},"overwrite":true})"}},
      {.name = "dry run: the canned completed job with an empty name, nothing sent",
       .args = with({"--dryrun", "--output", "json"}),
       .out = R"({"id":"ZvQe7mKp2Rt9WxLa4NcH8yUd3FjB6sGo","state":"COMPLETED","source":{"location":"run 1\u00262 #3 +50%.txt",)"
              R"("volume":"rfranklin/genomics-raw"},"destination":{"name":"","project":"rfranklin/genomics"}})"
              "\n",
       .requests = {kUser}},
      {.name = "a destination without owner",
       .args = {"imports", "start", "--source_volume", "v", "--location", "l", "--destination", "myproject"},
       .out = "", .requests = {}, .status = 1, .err = refused("Invalid destination project ID `myproject`.")},
      {.name = "required flags missing",
       .args = {"imports", "start", "--location", "l"},
       .out = "", .requests = {}, .status = 1,
       .err = missing(" Flags `source_volume`, `destination` are required.", kStartUseLine)},
      {.name = "the platform refuses",
       .args = base,
       .out = "\n",
       .requests = {kUser, post + source + R"("destination":{"project":"rfranklin/genomics"}})"},
       .status = 1,
       .err = failed("Could not start import job. Volume is inactive."),
       .usage = kStartUseLine,
       .arrange = [](FakePlatform& f) { f.failRequest(1, Answer::error(400, 400, "Volume is inactive."), "/v2/storage/imports"); }},
  };
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
