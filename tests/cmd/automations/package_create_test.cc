// `zv automations packages create` against the fake platform: the schema
// read from the archive, the version check, the parts sent to storage and
// reassembled there byte for byte, the failures that abort the upload, and
// the signals that do and do not.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/automations/automations_fixture.h"
#include "fakes/object_storage.h"
#include "lib/json/jsondoc.h"

namespace zv::cmd::blackbox {
namespace {

using ojson = nlohmann::ordered_json;

// Runs `zv automations packages create` on ZIP archives built by the tests and compares the
// output, the exact sequence of requests and the upload record the fake keeps. A full run asks for
// the user, reads the schema from the archive, looks up the automation and its versions, opens an
// upload, asks for and reports each part, completes the upload and registers the package. The
// tests stop this chain at different points: before the upload opens, during the parts, at
// registration, or by a signal. uploadRequests builds the middle of the expected chain and joined
// puts the pieces together; runSignalled drives the program itself, as it has to act while it
// runs.
const std::string kUser = "GET /v2/user";
const std::string kAutomation = std::string("/v2/automation/automations/") + kQC;
// Archived packages are asked for too, because a version that an archived package has cannot be
// used again.
const std::string kVersions = "GET " + kAutomation + "/packages?include_archived=true";
const std::string kUseLine =
    "zv automations packages create --automation-id <automation-id_value> --version <version_value> "
    "[--memory-limit <memory-limit_value>] --file <file_value> [--python <python_value>]";
// Written without blanks because RegisteringFails pastes it as it stands into an expected request
// body, where the other text is compact JSON as well.
const std::string kSchema = R"({"inputs":{"sample":{"type":"string"}}})";
// The last component, qc.zip, is the name sent when the upload is opened, while the error messages
// quote the whole path. Both are spelled out in the expectations below.
const std::string kArchivePath = "pkg/qc.zip";
// The first upload the fake opens, and the file it stores.
const std::string kUpload = "/v2/automation/upload/upload-1";
// Both constants carry the id upload-1, so they fit a test that opens one upload on a fresh
// platform.
const std::string kStoredFile = "ffffffffffffffffupload-1";

// Bytes that deflate cannot shrink, so that the archive spans several parts.
std::string noise(std::size_t n) {
  std::string out(n, '\0');
  // An xorshift generator with a fixed start value: each run gets the same bytes, so archive sizes
  // and checksums do not vary for this reason. The start must not be 0, since shifts and XORs of 0
  // stay 0 and the output would compress to almost nothing.
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Keeps the low 8 of the 32 bits as the next byte.
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

// Used for the whole archive, for each part and for the ETag that storage answers, so the expected
// requests are worked out from the bytes and not copied from a run.
std::string md5Hex(const std::string& bytes) { return fakes::hexOf(fakes::md5Raw(bytes)); }

// Returns the bytes of the archive; a case puts them at kArchivePath through .files, and
// runSignalled writes them itself.
std::string archiveWith(const std::vector<std::pair<std::string, std::string>>& entries) {
  return zipArchive(entries, ::testing::TempDir());
}

// The requests of a whole upload of the archive in parts of partSize.
std::vector<std::string> uploadRequests(const std::string& archive, std::size_t partSize) {
  // part_size in the opening request is what the program asks for and is the same in each test.
  // The partSize parameter is what the platform answers and decides how the archive is cut. ojson
  // keeps the keys in the order written here, which matters because the bodies are compared as
  // text.
  std::vector<std::string> requests = {
      "POST /v2/automation/upload " + ojson{{"automation_id", kQC},
                                           {"name", "qc.zip"},
                                           {"size", archive.size()},
                                           {"part_size", 67108864},
                                           {"md5", md5Hex(archive)}}
                                          .dump()};
  // Parts are numbered from 1. An archive of 9200 bytes in parts of 4096 starts them at 0, 4096
  // and 8192, and substr shortens the last to 1008 bytes. partSize must not be 0, or offset would
  // stand still.
  for (std::size_t offset = 0, n = 1; offset < archive.size(); offset += partSize, ++n) {
    const std::string part = archive.substr(offset, partSize);
    // Two requests for each part: one asks where to send it, giving its checksum, and one reports
    // the ETag header that storage answered. The ETag's quotes are part of its value, so they
    // appear escaped in the body. Sending the bytes themselves has no line in this list.
    requests.push_back("GET " + kUpload + "/part/" + std::to_string(n) + "?md5=" + md5Hex(part));
    requests.push_back("POST " + kUpload + "/part " +
                       ojson{{"part_number", n}, {"response", {{"headers", {{"ETag", "\"" + md5Hex(part) + "\""}}}}}}
                           .dump());
  }
  // Completion comes after the last part has been reported.
  requests.push_back("POST " + kUpload + "/complete {}");
  return requests;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  // head is taken by value, so the caller's list can be the start of several sequences, as with
  // head and opened below.
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

void uploadSettings(FakePlatform& fake, json settings) {
  // Adds the id to its own copy, so the caller's settings stay as they were. Tests use the record
  // to choose the part size, refuse a part, ask for headers to be reported, or delay an answer.
  settings["id"] = "upload";
  fake.putRecord("automation/settings", settings);
}

json uploadRecord(FakePlatform& fake) {
  auto uploads = fake.records("automation/uploads");
  // Takes the first upload, which is enough because a run here opens at most one. Without an
  // upload the result is null, and value() throws on a null, so read fields only after a run that
  // opened one.
  return uploads.empty() ? json() : uploads.front();
}

// Needs nothing beyond the shared fixture; the class gives these tests a suite name of their own.
class PackageCreateTest : public AutomationCommandTest {};

TEST_F(PackageCreateTest, UploadsInPartsAndRegisters) {
  // The noise makes up nearly the whole size; .schema is the entry the command has to find.
  const std::string archive = archiveWith({{"main.py", noise(9000)}, {".schema", kSchema}});
  // With parts of 4096 bytes, a size above 8192 and up to 12288 means exactly three parts. The
  // checks stop the test if a change to the archive would quietly turn it into a test of two parts
  // or four.
  ASSERT_GT(archive.size(), 8192u);
  ASSERT_LE(archive.size(), 3 * 4096u);
  // The part of the output line that both cases share. It ends with the TAB in front of the memory
  // limit, so one case adds nothing there and the other adds 2500.
  const std::string created = "cccccccc-0000-4000-8000-000000000002\t" + std::string(kQC) + "\t1.2.0\t" + kStoredFile +
                              "\trfranklin\t2026-12-15T20:35:00Z\tfalse\t\t";
  const std::vector<std::string> head = {kUser, "GET " + kAutomation, kVersions};

  struct Upload {
    Case c;
    std::size_t partSize;
  };
  // A limit of 0 is sent as null, the same as no limit. The python key is in the body only when
  // --python was given. The second case sets no part size at the platform, so the size asked for
  // holds and the small archive goes up as one part. Its --dryrun changes nothing: the upload and
  // the registration are expected in full.
  const std::vector<Upload> uploads = {
      {{.name = "three parts of the platform's size, the last one shorter; no limit, a Python version",
        .args = {"automations", "packages", "create", "--automation-id", kQC, "--version", "1.2.0", "--file",
                 kArchivePath, "--python", "3.12", "--memory-limit", "0"},
        .out = created + "\t\n",
        .requests = joined(joined(head, uploadRequests(archive, 4096)),
                           {"POST " + kAutomation + "/packages " +
                            ojson{{"version", "1.2.0"}, {"location", kStoredFile}, {"schema", ojson::parse(kSchema)},
                                 {"memory_limit", nullptr}, {"python", "3.12"}}
                                .dump()}),
        .arrange = [](FakePlatform& f) { uploadSettings(f, {{"part_size", 4096}}); },
        .files = {{kArchivePath, archive}}},
       4096},
      {{.name = "one part of the size asked for, a limit, and dryrun does not stop it",
        .args = {"automations", "packages", "create", "--automation-id", kQC, "--version", "1.2.0", "--file",
                 kArchivePath, "--memory-limit", "2500", "--dryrun"},
        .out = created + "2500\t\n",
        .requests = joined(joined(head, uploadRequests(archive, 67108864)),
                           {"POST " + kAutomation + "/packages " +
                            ojson{{"version", "1.2.0"}, {"location", kStoredFile}, {"schema", ojson::parse(kSchema)},
                                 {"memory_limit", 2500}}
                                .dump()}),
        .files = {{kArchivePath, archive}}},
       67108864},
  };
  // The platform that runCase returns is kept so that its upload record can be read after the run.
  // Comparing the stored content with the archive shows that the parts were joined in the right
  // order with no byte lost.
  for (const auto& u : uploads) {
    auto platform = runCase(u.c);
    const json record = uploadRecord(platform->fake);
    EXPECT_EQ(record.value("state", ""), "completed") << u.c.name;
    EXPECT_EQ(record.value("content_base64", ""), fakes::base64Of(archive)) << u.c.name;
  }
}

TEST_F(PackageCreateTest, NullSchemaAndAnEmptyArchive) {
  // The archive is not without entries: it holds a single .schema whose content is the JSON value
  // null. That is accepted, and the package is registered with "schema":null, not with the key
  // left out. No --python is sent, and the output shows the version the platform filled in.
  const std::string archive = archiveWith({{".schema", "null"}});
  auto platform = runCase(
      {.name = "a schema of null registers none",
       .args = {"automations", "packages", "create", "--automation-id", kQC, "--version", "2.0.0", "--file",
                kArchivePath, "--output", "json"},
       .out = R"({"id":"cccccccc-0000-4000-8000-000000000002","automation":")" + std::string(kQC) +
              R"(","version":"2.0.0","location":")" + kStoredFile +
              R"(","created_by":"rfranklin","created_on":"2026-12-15T20:35:00Z","archived":false,"custom_url":"",)"
              R"("memory_limit":null,"python":"3.11"})" "\n",
       .requests = joined(joined({kUser, "GET " + kAutomation, kVersions}, uploadRequests(archive, 67108864)),
                          {"POST " + kAutomation +
                           R"(/packages {"version":"2.0.0","location":")" + kStoredFile +
                           R"(","schema":null,"memory_limit":null})"}),
       .files = {{kArchivePath, archive}}});
  EXPECT_EQ(uploadRecord(platform->fake).value("content_base64", ""), fakes::base64Of(archive));
}

TEST_F(PackageCreateTest, RefusedBeforeAnyUpload) {
  // This archive does have a .schema, but under src/, and only one at the root counts.
  const std::string schemaInFolder = archiveWith({{"src/.schema", kSchema}, {"main.py", "print(1)"}});
  // Valid JSON of the wrong kind: a schema has to be an object or null.
  const std::string listSchema = archiveWith({{".schema", "[1,2]"}});
  const std::string badSchema = archiveWith({{".schema", "{\"a\":"}});
  // Blanks deflate to almost nothing: a small archive that unpacks past the cap.
  const std::string hugeSchema = archiveWith({{".schema", "{" + std::string((16u << 20), ' ') + "}"}});
  // A good archive, for the cases that have to get past the reading of the schema and fail later.
  const std::string fine = archiveWith({{".schema", kSchema}});
  const std::vector<std::string> create = {"automations", "packages", "create", "--automation-id", kQC,
                                           "--version",   "1.2.0",    "--file",   kArchivePath};
  const std::string failedCreate = "Failed to create automation package. ";
  // A refused archive ends before the automation is looked up: the report
  // and the usage. No archive: nothing written at the path.
  struct RefusedArchive {
    // Shown in the trace of the case when it fails.
    std::string name;
    // Empty when the case should find no file at the path. That gives the same message as a file
    // that is no ZIP archive.
    std::optional<std::string> archive;
    std::string error;
  };
  // The parser's message for broken JSON is taken from whyRefused on the same text, so the case
  // does not depend on the wording of the JSON library.
  const std::vector<RefusedArchive> refusedArchives = {
      {"a .schema only inside a folder", schemaInFolder, "Missing .schema file on path pkg/qc.zip."},
      {"a .schema holding a list", listSchema, "json: cannot unmarshal array into an object"},
      {"a .schema that is not JSON", badSchema, ".schema: " + zv::json::whyRefused("{\"a\":")},
      {"a .schema past 16 MiB once unpacked", hugeSchema, "the .schema entry of pkg/qc.zip is larger than 16 MiB"},
      {"no ZIP archive", "print('no archive')\n", "zip: not a valid zip file: pkg/qc.zip"},
      {"no archive at all", std::nullopt, "zip: not a valid zip file: pkg/qc.zip"},
  };
  std::vector<Case> cases;
  for (const auto& r : refusedArchives) {
    // The only request is the one for the user: the archive is read before the automation is
    // looked up, so a bad archive costs no further requests.
    Case c{.name = r.name,
           .args = create,
           .out = "\n",
           .requests = {kUser},
           .status = 1,
           .err = failed(failedCreate + r.error),
           .usage = kUseLine};
    // Without an archive, files stays unset and nothing is written into the sandbox.
    if (r.archive) c.files = {{kArchivePath, *r.archive}};
    cases.push_back(std::move(c));
  }
  // The first two cases use the good archive and fail at the platform's answers: at the list of
  // versions, and at the lookup of the automation. The last two are refused for their arguments
  // alone, before any request; x.zip is not written there, which shows that the id is checked
  // before the file is opened.
  const std::vector<Case> others = {
      {.name = "a version that an archived package has",
       .args = {"automations", "packages", "create", "--automation-id", kQC, "--version", "0.9.0", "--file",
                kArchivePath},
       .out = "\n",
       .requests = {kUser, "GET " + kAutomation, kVersions},
       .status = 1,
       .err = failed(failedCreate + "Code package with version 0.9.0 already exists."),
       .usage = kUseLine,
       .files = {{kArchivePath, fine}}},
      {.name = "an automation that does not exist",
       .args = {"automations", "packages", "create", "--automation-id", kUnknown, "--version", "1.2.0", "--file",
                kArchivePath},
       .out = "\n",
       .requests = {kUser, std::string("GET /v2/automation/automations/") + kUnknown},
       .status = 1,
       .err = failed("Failed to find automation with id: \"" + std::string(kUnknown) + "\". Resource not found."),
       .usage = kUseLine,
       .files = {{kArchivePath, fine}}},
      {.name = "an automation id that is no UUID",
       .args = {"automations", "packages", "create", "--automation-id", "qc", "--version", "1", "--file", "x.zip"},
       .status = 1,
       .err = refused("Invalid 'automation-id' argument value.")},
      {.name = "no version and no file",
       .args = {"automations", "packages", "create", "--automation-id", kQC},
       .status = 1,
       .err = missing(" Flags `version`, `file` are required.", kUseLine)},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  for (const auto& c : cases) runCase(c);
}

// A failure once the upload is open aborts it at the platform with the body null.
TEST_F(PackageCreateTest, FailuresAbortTheUpload) {
  const std::string archive = archiveWith({{"main.py", noise(9000)}, {".schema", kSchema}});
  // Bytes 0 to 4095 and 4096 to 8191, as the program cuts them when the platform sets a part size
  // of 4096.
  const std::string part1 = archive.substr(0, 4096);
  const std::string part2 = archive.substr(4096, 4096);
  // What precedes the first part in each failure. The upload exists from the last of these
  // requests on, so whatever fails after it has to end in an abort.
  const std::vector<std::string> opened = {
      kUser, "GET " + kAutomation, kVersions,
      "POST /v2/automation/upload " + ojson{{"automation_id", kQC},
                                           {"name", "qc.zip"},
                                           {"size", archive.size()},
                                           {"part_size", 67108864},
                                           {"md5", md5Hex(archive)}}
                                          .dump()};
  // The first part done in full: asked for and reported. A failure at part 2 has these two
  // requests before it.
  const std::vector<std::string> firstPart = {
      "GET " + kUpload + "/part/1?md5=" + md5Hex(part1),
      "POST " + kUpload + "/part " +
          ojson{{"part_number", 1}, {"response", {{"headers", {{"ETag", "\"" + md5Hex(part1) + "\""}}}}}}.dump()};
  // The abort sends the JSON value null as its body, unlike completion, which sends an empty
  // object.
  const std::string abort = "DELETE " + kUpload + " null";
  const std::vector<std::string> create = {"automations", "packages", "create", "--automation-id", kQC,
                                           "--version",   "1.2.0",    "--file",   kArchivePath};
  const std::string failedCreate = "Failed to create automation package. ";
  // Every failure runs the same command on the same archive and ends with
  // the report and the usage.
  struct Failure {
    std::string name;
    std::vector<std::string> requests;
    std::string err;
    std::function<void(FakePlatform&)> arrange;
  };
  // A refused part is asked for but not reported. A header that storage did not send also stops
  // the run before the report. Part sizes of 0 and -1 are refused before any part is asked for, so
  // the abort follows the opening directly. When the abort itself fails, its error is printed
  // first and the failure that caused it still ends the output.
  const std::vector<Failure> failures = {
      {"storage answers a status outside the success codes",
       joined(joined(opened, firstPart), {"GET " + kUpload + "/part/2?md5=" + md5Hex(part2), abort}),
       failed(failedCreate + "Failed to upload automation part."),
       [](FakePlatform& f) { uploadSettings(f, {{"part_size", 4096}, {"refuse_part", 2}}); }},
      {"a header to report that storage did not send",
       joined(opened, {"GET " + kUpload + "/part/1?md5=" + md5Hex(part1), abort}),
       failed(failedCreate + "Upload response header `X-Part-Checksum` not found."),
       [](FakePlatform& f) {
         uploadSettings(f, {{"part_size", 4096}, {"report_headers", json::array({"ETag", "X-Part-Checksum"})}});
       }},
      {"a part size of 0 from the platform", joined(opened, {abort}),
       failed(failedCreate + "the platform gave the upload a part size of 0 bytes"),
       [](FakePlatform& f) { uploadSettings(f, {{"part_size", 0}}); }},
      {"a failing abort is reported too", joined(opened, {abort}),
       "zv: <ERROR> Failed to abort upload: upload-1 Gone.\n" +
           failed(failedCreate + "the platform gave the upload a part size of -1 bytes"),
       [](FakePlatform& f) {
         uploadSettings(f, {{"part_size", -1}});
         f.addRoute("DELETE", "/v2/automation/upload/.*",
                    [](const fakes::Request&) { return Answer::error(410, 410, "Gone."); });
       }},
  };
  std::vector<Case> cases;
  for (const auto& f : failures) {
    cases.push_back({.name = f.name,
                     .args = create,
                     .out = "\n",
                     .requests = f.requests,
                     .status = 1,
                     .err = f.err,
                     .usage = kUseLine,
                     .arrange = f.arrange,
                     .files = {{kArchivePath, archive}}});
  }
  for (const auto& c : cases) {
    auto platform = runCase(c);
    // Asks only that the upload is not completed, since in the last case the added route answers
    // the DELETE with 410 and the record need not say aborted.
    EXPECT_NE(uploadRecord(platform->fake).value("state", ""), "completed") << c.name;
  }
}

// Registering fails after a completed upload: the upload stays as it is.
TEST_F(PackageCreateTest, RegisteringFails) {
  const std::string archive = archiveWith({{".schema", kSchema}});
  // The expected requests end with the POST of the package and hold no DELETE: once the upload is
  // complete, a failure to register does not abort it. The added route makes the platform answer
  // that POST with 403.
  auto platform = runCase(
      {.name = "the platform refuses the package",
       .args = {"automations", "packages", "create", "--automation-id", kQC, "--version", "1.2.0", "--file",
                kArchivePath},
       .out = "\n",
       .requests = joined(joined({kUser, "GET " + kAutomation, kVersions}, uploadRequests(archive, 67108864)),
                          {"POST " + kAutomation + R"(/packages {"version":"1.2.0","location":")" + kStoredFile +
                           R"(","schema":)" + kSchema + R"(,"memory_limit":null})"}),
       .status = 1,
       .err = failed("Failed to create automation package. Quota exceeded."),
       .usage = kUseLine,
       .arrange =
           [](FakePlatform& f) {
             f.addRoute("POST", std::string("/v2/automation/automations/") + kQC + "/packages",
                        [](const fakes::Request&) { return Answer::error(403, 403, "Quota exceeded."); });
           },
       .files = {{kArchivePath, archive}}});
  EXPECT_EQ(uploadRecord(platform->fake).value("state", ""), "completed");
}

// Runs the upload while a signal arrives once the fake received a request
// whose target starts with trigger; and a second one, when given, once the
// abort has reached the fake.
struct SignalledRun {
  RunResult result;
  // Method and target without the body, unlike the lists the cases above compare.
  std::vector<std::string> requests;
  json upload;
  // Set when a signal's text was found in the journal. The tests check it first, because a run
  // that ended before its signal would prove nothing.
  bool signalled = false;
};

SignalledRun runSignalled(const std::string& trigger, const json& settings, int sig, int onAbort = 0) {
  const std::string archive = archiveWith({{"main.py", noise(9000)}, {".schema", kSchema}});
  // The settings must be in place before the program starts, as they shape the answers to its
  // first upload. settings is held by reference, which is fine because the caller's object lasts
  // for the whole call.
  AutomationPlatform platform([&settings](FakePlatform& f) { uploadSettings(f, settings); });
  Sandbox box(ZV_BINARY);
  box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  box.writeFile(kArchivePath, archive);
  // box.run returns when the program has ended, so it runs on another thread while this one
  // watches the journal. box is captured by reference and stays alive, since run.get() below waits
  // for the thread before the function returns.
  auto run = std::async(std::launch::async, [&box] {
    return box.run({"automations", "packages", "create", "--automation-id", kQC, "--version", "1.2.0", "--file",
                    kArchivePath});
  });
  SignalledRun out;
  // Bounds the wait for a trigger that does not come; the loop also stops as soon as the program
  // has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Each signal once a request that holds its text arrived.
  std::vector<std::pair<std::string, int>> pending = {{trigger, sig}};
  // 0 stands for no second signal. Only the front of the list is looked at, so the second is not
  // considered until the first has been sent.
  if (onAbort != 0) pending.push_back({"DELETE " + kUpload, onAbort});
  while (!pending.empty() && std::chrono::steady_clock::now() < deadline &&
         run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    // A copy of the pair, so removing the front below does not touch text or next.
    const auto [text, next] = pending.front();
    for (const auto& e : platform.fake.journal()) {
      // The text may be anywhere in "METHOD target", so a trigger can be a bare path or start with
      // the method. A trigger ending in /part/2 does not match the report of part 1, whose target
      // ends in /part.
      if ((e.method + " " + e.target).find(text) == std::string::npos) continue;
      for (pid_t child : childProcesses()) ::kill(child, next);
      out.signalled = true;
      pending.erase(pending.begin());
      // At most one signal for each pass: the next is looked for after the wait of 5 milliseconds
      // in the loop condition.
      break;
    }
  }
  // The journal and the record are read after the program has ended, so they include requests that
  // came after the signal.
  out.result = run.get();
  for (const auto& e : platform.fake.journal()) out.requests.push_back(e.method + " " + e.target);
  out.upload = uploadRecord(platform.fake);
  return out;
}

TEST_F(PackageCreateTest, SignalDuringThePartsAbortsTheUpload) {
  // Hides the Case of the fixture inside this test; the two have different fields.
  struct Case {
    std::string name;
    json settings;
    int sig;
    bool abortIsLast = true;  // else the part's report follows it
    int onAbort = 0;          // a second signal while the abort is on its way
  };
  // part_delay_ms keeps part 2 on its way long enough for a signal to reach it, given that the
  // journal is polled every 5 milliseconds. The cases with abort_delay_ms hold back the answer to
  // the DELETE for longer than the part takes, so other things happen while the abort is pending.
  const std::vector<Case> cases = {
      {"interrupt", {{"part_size", 4096}, {"part_delay_ms", 300}}, SIGINT},
      {"terminate", {{"part_size", 4096}, {"part_delay_ms", 300}}, SIGTERM},
      // The part on its way fails once the platform has the abort, while the
      // abort's answer is still to come: the failure must not abort again.
      {"a part fails while the abort is answered",
       {{"part_size", 4096}, {"part_delay_ms", 500}, {"abort_delay_ms", 2500}},
       SIGINT,
       false},
      // The second waits for the abort that the first began.
      {"two interrupts", {{"part_size", 4096}, {"part_delay_ms", 500}, {"abort_delay_ms", 1000}}, SIGINT, false,
       SIGINT},
      {"terminate twice", {{"part_size", 4096}, {"part_delay_ms", 500}, {"abort_delay_ms", 1000}}, SIGTERM, false,
       SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The trigger is the request for the address of part 2, so part 1 is already done and the
    // upload is open.
    SignalledRun r = runSignalled(kUpload + "/part/2", c.settings, c.sig, c.onAbort);
    ASSERT_TRUE(r.signalled);
    // An interrupted run ends with status 1 and prints nothing, neither a report nor the usage.
    EXPECT_TRUE(r.result.exited(1)) << r.result.describe();
    EXPECT_EQ(r.result.out, "");
    EXPECT_EQ(r.result.err, "");
    // back() on an empty list is undefined, so the test has to stop here if no request arrived.
    ASSERT_FALSE(r.requests.empty());
    if (c.abortIsLast) {
      EXPECT_EQ(r.requests.back(), "DELETE " + kUpload);
    }
    // Exactly one abort, also when a part fails or a second signal comes while the first abort
    // waits for its answer.
    EXPECT_EQ(std::count(r.requests.begin(), r.requests.end(), "DELETE " + kUpload), 1);
    EXPECT_EQ(r.upload.value("state", ""), "aborted");
  }
}

TEST_F(PackageCreateTest, SignalAfterCompletionWasSentLeavesItAlone) {
  // The signal arrives while the answer to the completion is held back for 1500 milliseconds. By
  // then the platform may already have the whole file, so the run is expected to go on: it
  // registers the package, prints it and exits with 0.
  SignalledRun r = runSignalled(kUpload + "/complete", {{"part_size", 4096}, {"complete_delay_ms", 1500}}, SIGINT);
  ASSERT_TRUE(r.signalled);
  EXPECT_TRUE(r.result.exited(0)) << r.result.describe();
  EXPECT_EQ(r.result.out, "cccccccc-0000-4000-8000-000000000002\t" + std::string(kQC) + "\t1.2.0\t" + kStoredFile +
                              "\trfranklin\t2026-12-15T20:35:00Z\tfalse\t\t\t\n");
  EXPECT_EQ(r.upload.value("state", ""), "completed");
  // No abort may follow, whatever its target; the last request is the registration of the package.
  for (const auto& request : r.requests) EXPECT_FALSE(request.starts_with("DELETE")) << request;
  EXPECT_EQ(r.requests.back(), "POST " + kAutomation + "/packages");
}

}  // namespace
}  // namespace zv::cmd::blackbox
