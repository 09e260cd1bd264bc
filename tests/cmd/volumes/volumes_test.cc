// `zv volumes` against the fake platform: what each command prints in each
// output form, what reached the platform, and every way it ends.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/volumes/storage_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the `zv volumes` commands from list to update against a fake platform and checks what they
// print, how they exit and which requests they send, in order. Most tests are tables of cases
// passed to runCase, which gives each case a platform of its own. Tests that need a file, several
// runs on one platform or a looser check build the platform and a sandbox themselves and read the
// platform's journal. The commands on a single existing volume fetch it first and decide from that
// record what to send, so the seeded state of each volume shapes the expected requests.
const std::string kUser = "GET /v2/user";
const std::string kRaw = "rfranklin/genomics-raw";
const std::string kGetRaw = "GET /v2/storage/volumes/rfranklin/genomics-raw";
const std::string kGetArchive = "GET /v2/storage/volumes/rfranklin/archive";
// The text form of a service object: keys in alphabetical order, a nested object as `map[key:value
// key:value]`. A credential shows sixteen stars and its last four characters, and the number of
// stars does not depend on its length: eight characters and twelve both get sixteen. Very short
// values, such as the three-letter ones in the create and update cases, become five stars with
// nothing of the value shown.
const std::string kRawService =
    "bucket=tv-genomics-raw,credentials=map[access_key_id:****************MPLE],endpoint=s3.amazonaws.com,"
    "prefix=runs/,region=eu-west-1,sse_algorithm=AES256,type=s3";
// Eight quoted values separated by tabs, in the order of the table headings in the Get test: id,
// name, active, description, access mode, created, updated, service. Reactivating this volume
// expects the same text, since it is already active and must come back unchanged.
const std::string kRawText = "'rfranklin/genomics-raw'\t'genomics-raw'\t'true'\t'Raw reads from the sequencers'\t'RW'\t"
                             "'2023-11-14T22:13:20Z'\t'2024-01-02T08:00:00Z'\t'" + kRawService + "'\n";
// The same service as kRawService in JSON. The mask is applied inside the nested credentials
// object and leaves the key names readable.
const std::string kRawServiceJSON =
    R"({"bucket":"tv-genomics-raw","credentials":{"access_key_id":"****************MPLE"},"endpoint":"s3.amazonaws.com",)"
    R"("prefix":"runs/","region":"eu-west-1","sse_algorithm":"AES256","type":"s3"})";
// This volume is seeded inactive, which makes it the subject for reactivation and for the notice
// of a needless deactivation. Its prefix is present but empty, so the text keeps `prefix=` instead
// of dropping the key.
const std::string kArchiveText =
    "'rfranklin/archive'\t'archive'\t'false'\t'Cold archive'\t'RO'\t'2022-05-01T10:00:00Z'\t'2023-06-30T17:45:00Z'\t"
    "'bucket=tv-archive,credentials=map[client_email:****************.com],prefix=,"
    "root_url=https://www.googleapis.com/,type=gcs'\n";

class VolumesTest : public StorageCommandTest {};

TEST_F(VolumesTest, List) {
  // Five volumes at three to a page take two requests: the first has no query, the second
  // continues with offset 3 and limit 3. The command holds its output until the last page has
  // arrived, so a failing second page leaves only the newline of a failed run and none of the
  // first three volumes. The two cases without volumes replace the seeded collection by an empty
  // one and expect one request, with no second page asked for.
  const std::vector<Case> cases = {
      {.name = "text: every page, each line ending in a tab",
       .args = {"volumes", "list"},
       .out = "'rfranklin/genomics-raw'\t'genomics-raw'\t\n'rfranklin/archive'\t'archive'\t\n"
              "'mwilkins/xray'\t'xray'\t\n'rfranklin/scratch'\t'scratch'\t\n'rfranklin/results'\t'results'\t\n",
       .requests = {kUser, "GET /v2/storage/volumes", "GET /v2/storage/volumes?offset=3&limit=3"}},
      {.name = "json: id and name only",
       .args = {"volumes", "list", "--output", "json"},
       .out = "{\"id\":\"rfranklin/genomics-raw\",\"name\":\"genomics-raw\"}\n{\"id\":\"rfranklin/archive\",\"name\":\"archive\"}\n"
              "{\"id\":\"mwilkins/xray\",\"name\":\"xray\"}\n{\"id\":\"rfranklin/scratch\",\"name\":\"scratch\"}\n"
              "{\"id\":\"rfranklin/results\",\"name\":\"results\"}\n",
       .requests = {kUser, "GET /v2/storage/volumes", "GET /v2/storage/volumes?offset=3&limit=3"}},
      {.name = "table",
       .args = {"volumes", "list", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {"rfranklin/genomics-raw", "genomics-raw"},
                         {"rfranklin/archive", "archive"},
                         {"mwilkins/xray", "xray"},
                         {"rfranklin/scratch", "scratch"},
                         {"rfranklin/results", "results"}}) + "\n",
       .requests = {kUser, "GET /v2/storage/volumes", "GET /v2/storage/volumes?offset=3&limit=3"}},
      {.name = "no volumes: nothing in text",
       .args = {"volumes", "list"},
       .out = "",
       .requests = {kUser, "GET /v2/storage/volumes"},
       .arrange = [](FakePlatform& f) { f.addCollection("storage/volumes", {}); }},
      {.name = "no volumes: the headers alone in a table",
       .args = {"volumes", "list", "--output", "table"},
       .out = cellTable({{"ID", "Name"}}) + "\n",
       .requests = {kUser, "GET /v2/storage/volumes"},
       .arrange = [](FakePlatform& f) { f.addCollection("storage/volumes", {}); }},
      {.name = "a later page fails: no partial list",
       .args = {"volumes", "list"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/volumes", "GET /v2/storage/volumes?offset=3&limit=3"},
       .status = 1,
       .err = failed("Failed to list volumes. Service unavailable."),
       .usage = "zv volumes list",
       .arrange = [](FakePlatform& f) { f.failPage("storage/volumes", 2, Answer::error(503, 503, "Service unavailable.")); }},
      {.name = "a positional argument",
       .args = {"volumes", "list", "extra"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help volumes list' for usage.\n"},
      {.name = "a word after the group",
       .args = {"volumes", "show"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help volumes' for usage.\n"},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(VolumesTest, Get) {
  // The volume mwilkins/xray has no description, update time or service: the table shows empty
  // cells, while the JSON leaves the keys out altogether. An id given through the environment does
  // not replace the argument, so that case expects the same error as a call with no id at all. For
  // `rfranklin/..` the user is still looked up, but the id is refused before a volume request is
  // built, because `..` in a path means a step upwards and not a name.
  const std::vector<Case> cases = {
      {.name = "text: credentials masked",
       .args = {"volumes", "get", kRaw},
       .out = kRawText,
       .requests = {kUser, kGetRaw}},
      {.name = "json: credentials masked",
       .args = {"volumes", "get", kRaw, "--output", "json"},
       .out = R"({"id":"rfranklin/genomics-raw","name":"genomics-raw","active":true,"description":"Raw reads from the sequencers",)"
              R"("access_mode":"RW","created_on":"2023-11-14T22:13:20Z","updated_on":"2024-01-02T08:00:00Z","service":)" +
              kRawServiceJSON + "}\n",
       .requests = {kUser, kGetRaw}},
      {.name = "table",
       .args = {"volumes", "get", "mwilkins/xray", "--output", "table"},
       .out = cellTable({{"ID", "Name", "Active", "Description", "Access mode", "Created on", "Updated on",
                          "Service Object"},
                         {"mwilkins/xray", "xray", "true", "", "RO", "2024-02-29T12:00:00Z", "", ""}}) + "\n",
       .requests = {kUser, "GET /v2/storage/volumes/mwilkins/xray"}},
      {.name = "an empty service: '' in text, no key in json",
       .args = {"volumes", "get", "mwilkins/xray", "--output", "json"},
       .out = R"({"id":"mwilkins/xray","name":"xray","active":true,"access_mode":"RO","created_on":"2024-02-29T12:00:00Z"})"
              "\n",
       .requests = {kUser, "GET /v2/storage/volumes/mwilkins/xray"}},
      {.name = "a configured id stands in for none",
       .args = {"volumes", "get"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `volume_id`. ", "zv volumes get <volume_id>"),
       .env = {{"ZV_ARGS.VOLUME", "rfranklin/archive"}}},
      {.name = "no id",
       .args = {"volumes", "get"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `volume_id`. ", "zv volumes get <volume_id>")},
      {.name = "a volume that does not exist",
       .args = {"volumes", "get", "rfranklin/nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/volumes/rfranklin/nope"},
       .status = 1,
       .err = failed("Failed to retrieve volume `rfranklin/nope`. Resource not found."),
       .usage = "zv volumes get <volume_id>"},
      {.name = "a dot segment makes no request",
       .args = {"volumes", "get", "rfranklin/.."},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = failed("Failed to retrieve volume `rfranklin/..`. Invalid identifier `rfranklin/..`."),
       .usage = "zv volumes get <volume_id>"},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(VolumesTest, Create) {
  // Ends in a blank because the expected form of a request with a body is method, target, blank,
  // body. The cases append the JSON directly to it.
  const std::string post = "POST /v2/storage/volumes ";
  // Only the name stands outside the brackets. The usage does not tell that without --service_file
  // the service object is read from standard input, which the cases below rely on.
  const std::string useLine = "zv volumes create --name <name_value> [--access_mode <access_mode_value>] "
                              "[--description <description_value>] [--service_file <service_file_value>]";
  // The inputs are named variables because a case keeps only the address of its standard input;
  // they must live until the loop below has run. The keys start with type here, while the expected
  // body has them sorted: bucket, credentials, type.
  const std::string service = R"({"type":"s3","bucket":"b1","credentials":{"access_key_id":"AKIA12345678","secret_access_key":"abc"}})";
  // Valid JSON but no object, so the command must refuse it by its kind and not by a parse error
  // alone.
  const std::string array = "[1]";
  const std::string empty;
  // Unlike an array, null is accepted and sent on as `"service":null`, distinct from the `{}` of
  // the next input.
  const std::string null = "null";
  const std::string object = "{}";
  // The cases fix the order of the checks. A missing name or a wrong access mode is refused before
  // any request; the service is read only after the user lookup, so a bad array or file leaves
  // kUser as the sole request. An access mode that was not given is absent from the body, and the
  // RO in the printed record comes from the platform's answer. The body carries the credentials as
  // given, while the output of the same run shows them masked.
  const std::vector<Case> cases = {
      {.name = "every flag: the body as given, the credentials masked in the record",
       .args = {"volumes", "create", "--name", "v1", "--access_mode", "RW", "--description", "First"},
       .out = "'rfranklin/v1'\t'v1'\t'true'\t'First'\t'RW'\t'2024-03-13T15:54:03Z'\t'2024-03-13T15:54:03Z'\t"
              "'bucket=b1,credentials=map[access_key_id:****************5678 secret_access_key:*****],type=s3'\n",
       .requests = {kUser, post + R"({"name":"v1","description":"First","access_mode":"RW","service":{"bucket":"b1",)"
                                  R"("credentials":{"access_key_id":"AKIA12345678","secret_access_key":"abc"},"type":"s3"}})"},
       .stdinData = &service},
      {.name = "an empty object: no access_mode key",
       .args = {"volumes", "create", "--name", "v2", "--output", "json"},
       .out = R"({"id":"rfranklin/v2","name":"v2","active":true,"access_mode":"RO","created_on":"2024-03-13T15:54:03Z",)"
              R"("updated_on":"2024-03-13T15:54:03Z"})"
              "\n",
       .requests = {kUser, post + R"({"name":"v2","service":{}})"},
       .stdinData = &object},
      {.name = "null: the service null",
       .args = {"volumes", "create", "--name", "v3", "--output", "json"},
       .out = R"({"id":"rfranklin/v3","name":"v3","active":true,"access_mode":"RO","created_on":"2024-03-13T15:54:03Z",)"
              R"("updated_on":"2024-03-13T15:54:03Z"})"
              "\n",
       .requests = {kUser, post + R"({"name":"v3","service":null})"},
       .stdinData = &null},
      {.name = "an array on standard input",
       .args = {"volumes", "create", "--name", "v4"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = "zv: <ERROR> Error reading standard input. ",
       .usage = useLine,
       .stdinData = &array},
      {.name = "nothing on standard input",
       .args = {"volumes", "create", "--name", "v4"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = "zv: <ERROR> Error reading standard input. ",
       .usage = useLine,
       .stdinData = &empty},
      {.name = "a service file that cannot be read",
       .args = {"volumes", "create", "--name", "v4", "--service_file", "/no/such/service.json"},
       .out = "\n",
       .requests = {kUser},
       .status = 1,
       .err = "zv: <ERROR> Error reading service object file `/no/such/service.json` ",
       .usage = useLine},
      {.name = "an access mode in the wrong case",
       .args = {"volumes", "create", "--name", "v4", "--access_mode", "rw"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid access mode.")},
      {.name = "no name",
       .args = {"volumes", "create"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing(" Flag `name` is required.", useLine)},
      {.name = "a name taken",
       .args = {"volumes", "create", "--name", "archive"},
       .out = "\n",
       .requests = {kUser, post + R"({"name":"archive","service":{}})"},
       .status = 1,
       .err = failed("Failed to create new volume. Volume already exists."),
       .usage = useLine,
       .stdinData = &object},
  };
  for (const auto& c : cases) runCase(c);
}

// Written out instead of using the case table because the service file must exist in the sandbox
// before the command line naming it can be formed, and because three runs share one file and one
// platform.
TEST_F(VolumesTest, CreateFromServiceFileAndDryRun) {
  StoragePlatform platform;
  Sandbox box(ZV_BINARY);
  box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  // The dry run stamps its record with the local time; UTC makes the stamp end in `Z`, as the
  // pattern below demands.
  box.setEnv("TZ", "UTC");
  box.writeFile("service.json", R"({"type":"gcs","bucket":"g","credentials":{"private_key":"-----KEY-----"}})");

  RunResult created = runZv(box, {"volumes", "create", "--name", "g1", "--service_file", box.path("service.json")});
  // Ends the test when the command failed, so that the last journal entry read next is the request
  // of this create and not the user lookup before it.
  ASSERT_TRUE(created.exited(0)) << created.describe();
  // The file's key reaches the platform unmasked and the object's keys arrive sorted. Together
  // with the next check this shows that masking touches the output only.
  EXPECT_EQ(platform.fake.journal().back().body,
            R"({"name":"g1","service":{"bucket":"g","credentials":{"private_key":"-----KEY-----"},"type":"gcs"}})");
  EXPECT_FALSE(contains(created.out, "-----KEY-----")) << created.out;

  // Without this the requests of the first create would still be counted and the size of 1
  // expected below could not hold.
  platform.fake.clearJournal();
  // No platform record exists for a dry run, so the command makes one up: active is false, unlike
  // the true of a volume really created, and no update time is shown.
  RunResult dry = runZv(box, {"volumes", "create", "--name", "g2", "--service_file", box.path("service.json"),
                              "--dryrun", "--output", "json"});
  ASSERT_TRUE(dry.exited(0)) << dry.describe();
  // The current user's name, RO, now in the local zone (UTC here), and the masked service.
  EXPECT_TRUE(std::regex_match(
      dry.out, std::regex(R"(\{"id":"rfranklin/g2","name":"g2","active":false,"access_mode":"RO","created_on":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",)"
                          R"("service":\{"bucket":"g","credentials":\{"private_key":"\*{16}----"\},"type":"gcs"\}\}\n)")))
      << dry.out;
  // The single request is the user lookup, needed to build the id `rfranklin/g2` from the user and
  // the given name. The assertion on the size also guards the access to the first entry.
  ASSERT_EQ(platform.fake.journal().size(), 1u);
  EXPECT_EQ(platform.fake.journal()[0].target, "/v2/user");

  // A zone east of UTC writes its offset.
  box.setEnv("TZ", "XST-5:30");
  // In a POSIX zone string the sign is reversed: `XST-5:30` lies five and a half hours ahead of
  // UTC, hence the `+05:30` expected in the output. This run uses the text form to cover the time
  // there as well.
  RunResult offset = runZv(box, {"volumes", "create", "--name", "g3", "--service_file", box.path("service.json"),
                                 "--dryrun"});
  ASSERT_TRUE(offset.exited(0)) << offset.describe();
  // A search, not a full match as for the JSON: only the quoted time with its offset matters here,
  // and the rest of the line is left open.
  EXPECT_TRUE(std::regex_search(offset.out, std::regex(R"('\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+05:30')"))) << offset.out;
}

TEST_F(VolumesTest, DeactivateAndReactivate) {
  // Used for the plain PATCH only. The forced case spells out its target, since `?force=true` has
  // to stand between the path and the blank before the body.
  const std::string patchRaw = "PATCH /v2/storage/volumes/rfranklin/genomics-raw ";
  const std::string patchArchive = "PATCH /v2/storage/volumes/rfranklin/archive ";
  // Differs from kRawText in two values, active and the update time. The new time
  // 2024-03-14T09:00:00Z can come only from the platform's answer, so it proves that the command
  // prints the answer and not the record it fetched. The dry run has no answer and expects the old
  // time with active already turned to false.
  const std::string rawAnswered = "'rfranklin/genomics-raw'\t'genomics-raw'\t'false'\t'Raw reads from the sequencers'\t'RW'\t"
                                  "'2023-11-14T22:13:20Z'\t'2024-03-14T09:00:00Z'\t'" + kRawService + "'\n";
  // The fetched record decides whether a PATCH is sent: when the volume is already in the wanted
  // state there is none, and the notice precedes the record. The notice belongs to the text form
  // and is dropped by --quiet and in JSON, where an extra line would break the output for a
  // parser. In the failing reactivation the count of 2 skips the GET of the same volume and hits
  // the PATCH. A volume that cannot be fetched is reported as a failed retrieval, not as a failed
  // reactivation.
  const std::vector<Case> cases = {
      {.name = "an active volume: the answer is printed",
       .args = {"volumes", "deactivate", kRaw},
       .out = rawAnswered,
       .requests = {kUser, kGetRaw, patchRaw + R"({"active":false})"}},
      {.name = "forced",
       .args = {"volumes", "deactivate", kRaw, "--force"},
       .out = rawAnswered,
       .requests = {kUser, kGetRaw, "PATCH /v2/storage/volumes/rfranklin/genomics-raw?force=true " R"({"active":false})"}},
      {.name = "running jobs refuse it unless forced",
       .args = {"volumes", "deactivate", "rfranklin/scratch"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/volumes/rfranklin/scratch",
                    "PATCH /v2/storage/volumes/rfranklin/scratch " R"({"active":false})"},
       .status = 1,
       .err = failed("Failed to deactivate volume `rfranklin/scratch`. Volume has running imports or exports."),
       .usage = "zv volumes deactivate <volume_id> [--force]"},
      {.name = "dry run: shown inactive, nothing sent",
       .args = {"volumes", "deactivate", kRaw, "--dryrun"},
       .out = "'rfranklin/genomics-raw'\t'genomics-raw'\t'false'\t'Raw reads from the sequencers'\t'RW'\t"
              "'2023-11-14T22:13:20Z'\t'2024-01-02T08:00:00Z'\t'" + kRawService + "'\n",
       .requests = {kUser, kGetRaw}},
      {.name = "already inactive: the notice, then the volume",
       .args = {"volumes", "deactivate", "rfranklin/archive"},
       .out = "Volume already deactivated.\n" + kArchiveText,
       .requests = {kUser, kGetArchive}},
      {.name = "already inactive, quiet: the volume alone",
       .args = {"volumes", "deactivate", "rfranklin/archive", "--quiet"},
       .out = kArchiveText,
       .requests = {kUser, kGetArchive}},
      {.name = "already inactive in json: no notice",
       .args = {"volumes", "deactivate", "rfranklin/archive", "--output", "json"},
       .out = R"({"id":"rfranklin/archive","name":"archive","active":false,"description":"Cold archive","access_mode":"RO",)"
              R"("created_on":"2022-05-01T10:00:00Z","updated_on":"2023-06-30T17:45:00Z","service":{"bucket":"tv-archive",)"
              R"("credentials":{"client_email":"****************.com"},"prefix":"","root_url":"https://www.googleapis.com/",)"
              R"("type":"gcs"}})"
              "\n",
       .requests = {kUser, kGetArchive}},
      {.name = "reactivate an inactive volume",
       .args = {"volumes", "reactivate", "rfranklin/archive"},
       .out = "'rfranklin/archive'\t'archive'\t'true'\t'Cold archive'\t'RO'\t'2022-05-01T10:00:00Z'\t'2024-03-14T09:00:00Z'\t"
              "'bucket=tv-archive,credentials=map[client_email:****************.com],prefix=,"
              "root_url=https://www.googleapis.com/,type=gcs'\n",
       .requests = {kUser, kGetArchive, patchArchive + R"({"active":true})"}},
      {.name = "reactivate an active volume: the notice",
       .args = {"volumes", "reactivate", kRaw},
       .out = "Volume already activated.\n" + kRawText,
       .requests = {kUser, kGetRaw}},
      {.name = "reactivate fails",
       .args = {"volumes", "reactivate", "rfranklin/archive"},
       .out = "\n",
       .requests = {kUser, kGetArchive, patchArchive + R"({"active":true})"},
       .status = 1,
       .err = failed("Failed to reactivate volume `rfranklin/archive`. Not allowed."),
       .usage = "zv volumes reactivate <volume_id>",
       .arrange = [](FakePlatform& f) { f.failRequest(2, Answer::error(403, 403, "Not allowed."), "/v2/storage/volumes/rfranklin/archive"); }},
      {.name = "reactivate: the volume cannot be fetched",
       .args = {"volumes", "reactivate", "rfranklin/nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/volumes/rfranklin/nope"},
       .status = 1,
       .err = failed("Failed to retrieve volume `rfranklin/nope`. Resource not found."),
       .usage = "zv volumes reactivate <volume_id>"},
      {.name = "deactivate without an id",
       .args = {"volumes", "deactivate"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `volume_id`. ", "zv volumes deactivate <volume_id> [--force]")},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(VolumesTest, Delete) {
  // The blank at the end belongs to the expected string even though a DELETE sends no body: the
  // body's place is there and stays empty.
  const std::string del = "DELETE /v2/storage/volumes/rfranklin/archive ";
  // The volume is fetched before it is deleted, so an unknown one fails with the retrieval message
  // and no DELETE is sent. The confirmation is the same plain line in JSON, with --quiet and in a
  // dry run; only the missing DELETE in the requests tells the dry run apart. In the last case the
  // count of 2 passes over the GET, whose target begins the same way, and refuses the DELETE.
  const std::vector<Case> cases = {
      {.name = "text", .args = {"volumes", "delete", "rfranklin/archive"}, .out = "Deleted volume rfranklin/archive\n",
       .requests = {kUser, kGetArchive, del}},
      {.name = "json prints the same plain line",
       .args = {"volumes", "delete", "rfranklin/archive", "--output", "json", "--quiet"},
       .out = "Deleted volume rfranklin/archive\n",
       .requests = {kUser, kGetArchive, del}},
      {.name = "dry run: the line, no DELETE",
       .args = {"volumes", "delete", "rfranklin/archive", "--dryrun"},
       .out = "Deleted volume rfranklin/archive\n",
       .requests = {kUser, kGetArchive}},
      // Owner and name: a later slash belongs to the name and reaches no other
      // endpoint. The fake routes the decoded path, so the answer is set for
      // the target as sent.
      {.name = "a slash in the name is encoded",
       .args = {"volumes", "delete", "rfranklin/archive/list"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/volumes/rfranklin/archive%2Flist"},
       .status = 1,
       .err = failed("Failed to retrieve volume `rfranklin/archive/list`. Resource not found."),
       .usage = "zv volumes delete <volume_id>",
       .arrange =
           [](FakePlatform& f) {
             // The first request to this target is the volume lookup, so the run ends there and
             // the case needs no rule for a DELETE.
             f.failRequest(1, Answer::error(404, 404, "Resource not found."),
                           "/v2/storage/volumes/rfranklin/archive%2Flist");
           }},
      {.name = "the platform refuses",
       .args = {"volumes", "delete", "rfranklin/archive"},
       .out = "\n",
       .requests = {kUser, kGetArchive, del},
       .status = 1,
       .err = failed("Failed to delete volume `rfranklin/archive`. Volume in use."),
       .usage = "zv volumes delete <volume_id>",
       .arrange = [](FakePlatform& f) { f.failRequest(2, Answer::error(409, 409, "Volume in use."), "/v2/storage/volumes"); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(VolumesTest, Update) {
  // Both --url and --credentials are required, so an update always replaces the two together; mode
  // and description are optional and keep their fetched values when left out.
  const std::string useLine = "zv volumes update <volume_id> [--access_mode <access_mode_value>] --url <url_value> "
                              "--credentials <credentials_value> [--description <description_value>]";
  // The body appended to this holds the complete set of settings and not just the changes: mode,
  // description, service and active are sent even where they equal the fetched record.
  const std::string patch = "PATCH /v2/storage/volumes/rfranklin/genomics-raw ";
  // The volume's own settings stay; the address and the credentials are replaced.
  const std::string sent =
      R"({"access_mode":"RW","description":"Raw reads from the sequencers","service":{"bucket":"tv-genomics-raw",)"
      R"("credentials":{"a":"12345678","b":"xyz"},"endpoint":"https://s3.eu-west-2.amazonaws.com","prefix":"runs/",)"
      R"("region":"eu-west-1","sse_algorithm":"AES256","type":"s3"},"active":true})";
  // The update time is still that of the fetched volume. The command prints its own changed copy
  // and not the platform's answer, which is why the real update and the dry run can share this
  // text.
  const std::string shown =
      "'rfranklin/genomics-raw'\t'genomics-raw'\t'true'\t'Raw reads from the sequencers'\t'RW'\t'2023-11-14T22:13:20Z'\t"
      "'2024-01-02T08:00:00Z'\t'bucket=tv-genomics-raw,credentials=map[a:****************5678 b:*****],"
      "endpoint=https://s3.eu-west-2.amazonaws.com,prefix=runs/,region=eu-west-1,sse_algorithm=AES256,type=s3'\n";
  // Each --credentials flag adds one `key=value` pair, and together they form the whole new
  // credentials object: the access key id the volume held before does not appear in the expected
  // body. One value is long enough to show its last four characters when masked, the other is not.
  const std::vector<std::string> flags = {"--url", "https://s3.eu-west-2.amazonaws.com", "--credentials", "a=12345678",
                                          "--credentials", "b=xyz"};
  // Puts the shared flags behind the given words and any extra flags last: three words, six shared
  // and one `--dryrun` make ten arguments. The first list is taken by value, so it can be extended
  // and returned without touching the caller's; flags is captured by reference and must outlive
  // the calls.
  auto with = [&flags](std::vector<std::string> args, const std::vector<std::string>& more = {}) {
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The service's type decides where the url goes: `endpoint` for s3, `root_url` for the others.
  // The volume mwilkins/xray has no service at all and gets a new one with `root_url` and no type.
  // Giving `k=1` and then `k=2` sends only the value 2. The credential `a=b=c` fails in the flag
  // parser, earlier than the command's own checks, and so ends with status 255 instead of 1.
  const std::vector<Case> cases = {
      {.name = "the kept settings and the new ones; the local volume printed, masked",
       .args = with({"volumes", "update", kRaw}),
       .out = shown,
       .requests = {kUser, kGetRaw, patch + sent}},
      {.name = "dry run: the same record, nothing sent",
       .args = with({"volumes", "update", kRaw}, {"--dryrun"}),
       .out = shown,
       .requests = {kUser, kGetRaw}},
      {.name = "a service other than s3 takes root_url; mode and description replaced",
       .args = {"volumes", "update", "rfranklin/archive", "--url", "https://storage.example.com/", "--credentials",
                "client_email=new@example.com", "--access_mode", "RW", "--description", "Warm"},
       .out = "'rfranklin/archive'\t'archive'\t'false'\t'Warm'\t'RW'\t'2022-05-01T10:00:00Z'\t'2023-06-30T17:45:00Z'\t"
              "'bucket=tv-archive,credentials=map[client_email:****************.com],prefix=,"
              "root_url=https://storage.example.com/,type=gcs'\n",
       .requests = {kUser, kGetArchive,
                    "PATCH /v2/storage/volumes/rfranklin/archive "
                    R"({"access_mode":"RW","description":"Warm","service":{"bucket":"tv-archive","credentials":)"
                    R"({"client_email":"new@example.com"},"prefix":"","root_url":"https://storage.example.com/","type":"gcs"},)"
                    R"("active":false})"}},
      {.name = "a later key replaces an earlier one",
       .args = {"volumes", "update", "mwilkins/xray", "--url", "u", "--credentials", "k=1", "--credentials", "k=2"},
       .out = "'mwilkins/xray'\t'xray'\t'true'\t''\t'RO'\t'2024-02-29T12:00:00Z'\t''\t'credentials=map[k:*****],root_url=u'\n",
       .requests = {kUser, "GET /v2/storage/volumes/mwilkins/xray",
                    "PATCH /v2/storage/volumes/mwilkins/xray "
                    R"({"access_mode":"RO","description":"","service":{"credentials":{"k":"2"},"root_url":"u"},"active":true})"}},
      {.name = "a credential with two = is refused by the parser",
       .args = {"volumes", "update", kRaw, "--url", "u", "--credentials", "a=b=c"},
       .out = "",
       .requests = {},
       .status = 255,
       .err = "Error: credentials flag key `a` has no value\n",
       .usage = ""},
      {.name = "no credentials",
       .args = {"volumes", "update", kRaw, "--url", "u"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing(" Flag `credentials` is required.", useLine)},
      {.name = "an access mode in the wrong case",
       .args = with({"volumes", "update", kRaw}, {"--access_mode", "ro"}),
       .out = "",
       .requests = {},
       .status = 1,
       .err = refused("Invalid access mode.")},
      {.name = "the platform refuses",
       .args = with({"volumes", "update", kRaw}),
       .out = "\n",
       .requests = {kUser, kGetRaw, patch + sent},
       .status = 1,
       .err = failed("Failed to update volume `rfranklin/genomics-raw`. Bad credentials."),
       .usage = useLine,
       .arrange = [](FakePlatform& f) { f.failRequest(2, Answer::error(400, 400, "Bad credentials."), "/v2/storage/volumes"); }},
  };
  for (const auto& c : cases) {
    // The status doubles as the mark of the parser case. This branch sets up its own run because
    // runCase would compare the whole error stream; a case's arrange hook, standard input and
    // environment are not applied here.
    if (c.status == 255) {
      // The parser's own error line and the usage follow; only the first line is fixed.
      StoragePlatform platform;
      Sandbox box(ZV_BINARY);
      box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
      box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
      RunResult r = runZv(box, c.args);
      EXPECT_TRUE(r.exited(255)) << r.describe();
      // Compares only as many characters as the expected line has. An output shorter than that is
      // cut at its end and fails the comparison normally.
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
      // Not even the user lookup may happen, since the parser stops the run before the command
      // begins.
      EXPECT_TRUE(platform.fake.journal().empty());
      continue;
    }
    // All other cases get the exact comparison of streams, status and requests.
    runCase(c);
  }
}

// No credential given on the command line or held by the platform reaches
// standard output, standard error or the log in the clear.
// Numbers in the service object the platform wrote as it wrote them: in the
// JSON form and in what update and create send; the text form shows their values.
TEST_F(VolumesTest, NumbersAsWritten) {
  // Each number has a spelling that would change if it were read into a number and written again:
  // `1E+12`, `2.50`, `-0` and `1.0`. The record is kept as text for that reason.
  const std::string record =
      R"({"id":"rfranklin/genomics-raw","name":"genomics-raw","active":true,"access_mode":"RW",)"
      R"("service":{"type":"s3","bucket":"b","max_size":1E+12,"rate":2.50,"floor":-0,"ratio":1.0,)"
      R"("credentials":{"access_key_id":"AKIA12345678"}}})";
  // The expected JSON sorts the keys and masks the credential but repeats the four numbers
  // character by character. It is shared by the get and create cases, which both print the record
  // above.
  const std::string service =
      R"({"bucket":"b","credentials":{"access_key_id":"****************5678"},"floor":-0,"max_size":1E+12,)"
      R"("rate":2.50,"ratio":1.0,"type":"s3"})";
  // Holds the same numbers without bucket or credentials, so the body that create sends can be
  // told apart from the record with which the platform answers.
  const std::string written = R"({"type":"s3","max_size":1E+12,"rate":2.50,"floor":-0,"ratio":1.0})";
  // Replaces the first answer below the volumes path, which is the GET of the volume; the user
  // lookup has another path and is not counted. In the update case the PATCH is the second such
  // request and gets the fake's usual answer, which does not matter there because the command
  // prints its own copy. The record is captured by value, so the hook holds its own text.
  const auto answerAsWritten = [record](FakePlatform& f) {
    f.failRequest(1, Answer::verbatim(200, record), "/v2/storage/volumes/");
  };
  // In the text form the same numbers appear as plain values: `-0` becomes 0, `1E+12` becomes
  // 1e+12, `2.50` becomes 2.5 and `1.0` becomes 1. The create case needs its own hook with a
  // target lacking the final slash, since a POST goes to the collection itself, and it answers
  // with status 201. Its printed name is therefore that of the canned record and not the v9 from
  // the command line.
  const std::vector<Case> cases = {
      {.name = "get, json",
       .args = {"volumes", "get", kRaw, "--output", "json"},
       .out = R"({"id":"rfranklin/genomics-raw","name":"genomics-raw","active":true,"access_mode":"RW","service":)" +
              service + "}\n",
       .requests = {kUser, kGetRaw},
       .arrange = answerAsWritten},
      {.name = "get, text: the values in their default form",
       .args = {"volumes", "get", kRaw},
       .out = "'rfranklin/genomics-raw'\t'genomics-raw'\t'true'\t''\t'RW'\t''\t''\t'bucket=b,credentials=map["
              "access_key_id:****************5678],floor=0,max_size=1e+12,rate=2.5,ratio=1,type=s3'\n",
       .requests = {kUser, kGetRaw},
       .arrange = answerAsWritten},
      {.name = "update sends the fetched numbers as written",
       .args = {"volumes", "update", kRaw, "--url", "https://e.example", "--credentials", "k=v", "--output", "json"},
       .out = R"({"id":"rfranklin/genomics-raw","name":"genomics-raw","active":true,"access_mode":"RW","service":)"
              R"({"bucket":"b","credentials":{"k":"*****"},"endpoint":"https://e.example","floor":-0,"max_size":1E+12,"rate":2.50,"ratio":1.0,"type":"s3"}})"
              "\n",
       .requests = {kUser, kGetRaw,
                    "PATCH /v2/storage/volumes/rfranklin/genomics-raw "
                    R"({"access_mode":"RW","description":"","service":{"bucket":"b","credentials":{"k":"v"},)"
                    R"("endpoint":"https://e.example","floor":-0,"max_size":1E+12,"rate":2.50,"ratio":1.0,"type":"s3"},"active":true})"},
       .arrange = answerAsWritten},
      {.name = "create sends the given numbers as written",
       .args = {"volumes", "create", "--name", "v9", "--output", "json"},
       .out = R"({"id":"rfranklin/genomics-raw","name":"genomics-raw","active":true,"access_mode":"RW","service":)" +
              service + "}\n",
       .requests = {kUser, R"(POST /v2/storage/volumes {"name":"v9","service":{"floor":-0,"max_size":1E+12,)"
                           R"("rate":2.50,"ratio":1.0,"type":"s3"}})"},
       .arrange = [record](FakePlatform& f) { f.failRequest(1, Answer::verbatim(201, record), "/v2/storage/volumes"); },
       .stdinData = &written},
  };
  for (const auto& c : cases) runCase(c);
}

// Looks for two credentials in what the commands leave behind: the one given on the command line
// and the one the platform already holds for the volume. The runs share one platform and one
// sandbox, so the journal and the log can be examined after the loop.
TEST_F(VolumesTest, CredentialsNeverInTheClear) {
  StoragePlatform platform;
  Sandbox box(ZV_BINARY);
  box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  // Asks for detailed logging, so that the search of the log covers far more than the messages of
  // a normal run.
  box.setEnv("ZV_LOG_LEVEL", "TRACE");
  // The real update has to stay first: its requests are the user, the volume and the PATCH, and
  // the last check of the test reads the PATCH at index 2 of the journal. The runs vary the output
  // form and --debug, because each of these writes the record in its own way.
  const std::vector<std::vector<std::string>> runs = {
      {"volumes", "update", kRaw, "--url", "u", "--credentials", "secret_access_key=TopSecretValue42", "--debug",
       "--output", "json"},
      {"volumes", "update", kRaw, "--url", "u", "--credentials", "secret_access_key=TopSecretValue42", "--dryrun",
       "--output", "table"},
      {"volumes", "get", kRaw, "--debug", "--output", "json"},
  };
  for (const auto& args : runs) {
    RunResult r = runZv(box, args);
    // A run that failed early would print no record, and the searches below would pass without
    // having tested anything.
    ASSERT_TRUE(r.exited(0)) << r.describe();
    // Searches for the beginning of the value only, so a partly shown secret is found too. Both
    // streams are joined because --debug output need not go to standard output.
    EXPECT_FALSE(contains(r.out + r.err, "TopSecretValue")) << r.out << r.err;
    // This piece is the front of the stored key id, which the mask hides; the last four characters
    // are shown on purpose and are not part of the search.
    EXPECT_FALSE(contains(r.out + r.err, "AKIAIOSFODNN7")) << r.out << r.err;
  }
  // Read once, after all three runs. The two checks that follow repeat the searches made on the
  // streams.
  const std::string log = box.readFile(kLogFile);
  EXPECT_FALSE(contains(log, "TopSecretValue")) << log;
  EXPECT_FALSE(contains(log, "AKIAIOSFODNN7")) << log;
  // The secret went to the platform as given.
  EXPECT_TRUE(contains(platform.fake.journal()[2].body, R"("secret_access_key":"TopSecretValue42")"));
}

}  // namespace
}  // namespace zv::cmd::blackbox
