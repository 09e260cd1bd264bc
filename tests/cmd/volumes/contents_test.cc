// `zv volumes contents` against the fake platform: the listing's exact
// layout page by page, its walk over the levels, and the single object.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/volumes/storage_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs `zv volumes contents list` and `get` and compares standard output, errors, exit status and
// the sequence of requests with fixed expectations. Each test fills a table of cases and hands
// them one by one to runCase, which builds a new fake platform, lets the case's arrange hook
// change it and then starts the command, so no case sees another's changes. The expected requests
// show the path a command takes: the user, then the volume, then the listing or the object. A call
// refused for its arguments expects no request and an empty standard output; one that fails later
// expects a closing newline there.
const std::string kUser = "GET /v2/user";
const std::string kRaw = "rfranklin/genomics-raw";
const std::string kGetRaw = "GET /v2/storage/volumes/rfranklin/genomics-raw";
// Target of the first page at the top level and the stem of the other list requests: the prefix is
// appended first and the continuation token last, as in
// `&prefix=runs%2F2023%2F&continuation_token=3`. The order matters because requests are compared
// as whole strings.
const std::string kList = "GET /v2/storage/volumes/rfranklin/genomics-raw/list?fields=_all";
const std::string kGetPages = "GET /v2/storage/volumes/rfranklin/pages";
const std::string kListPages = "GET /v2/storage/volumes/rfranklin/pages/list?fields=_all";
// Expected in two places: as a case's usage when the command fails at its work, and inside
// missing() when the volume id is absent.
const std::string kListUseLine =
    "zv volumes contents list <volume_id> [--prefix <prefix_value>] [--recursive] [--human-readable] [--summarize]";

// Both numbers come in as json rather than as integers, so that a caller can also pass a size
// written as text, as addPagesVolume does with "12".
json s3(const std::string& location, json millis, json size) {
  return {{"location", location}, {"type", "s3"}, {"metadata", {{"lastModified", millis}, {"size", size}}}};
}

// Eight entries, three to a page: sizes that keep the column at ten, one
// that widens it on the second page, objects of every type.
void addPagesVolume(FakePlatform& f) {
  // The record is needed besides the objects because the command fetches the volume before it
  // lists it; the id must match the one in kGetPages.
  f.appendRecord("storage/volumes", {{"id", "rfranklin/pages"}, {"name", "pages"}, {"active", true}});
  // At three to a page the entries fall into a01 to a03, a04 to a06, and a07 with a08. The size
  // 1234567890 has ten digits and just fills the column; 12345678901 has eleven and stands on the
  // second page. The entries also differ in where the time sits (`updated.value` for gcs,
  // `lastModified` for the others) and include time zero and 1700000001999, which is no whole
  // second. Moving or adding an entry changes the golden files and the tokens in the test below.
  f.addCollection("storage/volumes/rfranklin/pages/objects",
                  {s3("a01.txt", 1500, 5), s3("a02.txt", 1699999999000, 1234567890), s3("a03/inner.txt", 0, 1),
                   {{"location", "a04.txt"}, {"type", "gcs"},
                    {"metadata", {{"updated", {{"value", 1700000000000}}}, {"size", 7}}}},
                   s3("a05.txt", 1700000001999, 12345678901LL),
                   {{"location", "a06.txt"}, {"type", "azure"}, {"metadata", {{"size", 9}, {"lastModified", 5000}}}},
                   s3("a07.txt", 1700000002000, "12"), s3("a08.txt", 1700000003000, 3)});
}

// A file that cannot be opened gives an empty string and no error of its own, so a wrong name
// shows up as a mismatch with an empty expectation.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(ZV_TEST_SOURCE_DIR) + "/golden/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ContentsTest : public StorageCommandTest {};

TEST_F(ContentsTest, ThreePagesWithTheWideningColumn) {
  // The continuation token equals the number of entries already delivered: 3 after the first page,
  // 6 after the second. The third page holds two entries and ends the walk, so no request with a
  // token of 9 may follow. All cases share this list because the output form must not change what
  // is asked of the platform.
  const std::vector<std::string> pages = {kUser, kGetPages, kListPages, kListPages + "&continuation_token=3",
                                          kListPages + "&continuation_token=6"};
  // Text and table point to the same golden file, which is what proves the two forms equal. The
  // json case passes --summarize as well, yet its golden file has no totals.
  const std::vector<Case> cases = {
      {.name = "text, summarized",
       .args = {"volumes", "contents", "list", "rfranklin/pages", "--summarize"},
       .out = golden("three_pages.txt"),
       .requests = pages,
       .arrange = addPagesVolume},
      {.name = "human-readable sizes, summarized",
       .args = {"volumes", "contents", "list", "rfranklin/pages", "--summarize", "--human-readable"},
       .out = golden("three_pages_human.txt"),
       .requests = pages,
       .arrange = addPagesVolume},
      {.name = "table is the text form",
       .args = {"volumes", "contents", "list", "rfranklin/pages", "--summarize", "--output", "table"},
       .out = golden("three_pages.txt"),
       .requests = pages,
       .arrange = addPagesVolume},
      {.name = "json: one document per entry, no totals",
       .args = {"volumes", "contents", "list", "rfranklin/pages", "--summarize", "--output", "json"},
       .out = golden("three_pages.json"),
       .requests = pages,
       .arrange = addPagesVolume},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(ContentsTest, Levels) {
  // Prefix values are appended in their encoded form: a slash is `%2F`, a blank is `+`, and a real
  // plus sign is `%2B`, so `run 1&2` becomes `run+1%262`.
  const std::string list = kList + "&prefix=";
  // The recursive case fixes the order of the walk: runs/, both pages of runs/2023/, then
  // runs/2024/, and only then runs/2023/qc/, which was found earlier but lies one level deeper.
  // Its total adds up as 10485760 for the four files of 2023, 3221225472 for 2024 and 20480 for
  // the summary, 3231731712 in all. The loop case expects a single list request, since a level
  // that was already visited is not queued again.
  const std::vector<Case> cases = {
      {.name = "the top level: PRE lines, a special key intact",
       .args = {"volumes", "contents", "list", kRaw},
       .out = "2023-11-14 22:13:20       1023 README.md\n"
              "                           PRE loop//\n"
              "                           PRE refs//\n"
              "2023-11-14 22:13:30 12345678901 run 1&2 #3 +50%.txt\n"
              "2023-11-14 22:13:25        1536 samples.csv\n"
              "                           PRE runs//\n",
       .requests = {kUser, kGetRaw, kList, kList + "&continuation_token=3"}},
      {.name = "recursive, breadth first; the level that lists itself is walked once",
       .args = {"volumes", "contents", "list", kRaw, "--prefix", "runs/", "--recursive", "--summarize"},
       .out = "2023-11-14 19:26:41    1048576 runs/2023/run01.bam\n"
              "2023-11-14 19:26:42    2097152 runs/2023/run02.bam\n"
              "2023-11-14 19:26:43    3145728 runs/2023/run03.bam\n"
              "2023-11-14 19:26:44    4194304 runs/2023/run04.bam\n"
              "2024-01-01 00:00:00 3221225472 runs/2024/run01.bam\n"
              "2023-11-14 22:13:19      20480 runs/2023/qc/summary.html\n"
              "\nTotal Objects: 6\n   Total Size: 3231731712\n",
       .requests = {kUser, kGetRaw, list + "runs%2F", list + "runs%2F2023%2F",
                    list + "runs%2F2023%2F&continuation_token=3", list + "runs%2F2024%2F", list + "runs%2F2023%2Fqc%2F"}},
      {.name = "json: the metadata's numbers as the platform wrote them",
       .args = {"volumes", "contents", "list", kRaw, "--prefix", "big/", "--output", "json"},
       .out = R"({"location":"big/a.bin","type":"s3","metadata":{"lastModified":1.7E+12,"size":1E+12}})"
              "\n",
       .requests = {kUser, kGetRaw, list + "big%2F"},
       .arrange = [](FakePlatform& f) {
         // The answer is raw text because the point is the spelling of its numbers, `1E+12` and
         // `1.7E+12`. The metadata keys are sent with size first, while the expected line has
         // lastModified first.
         f.failRequest(1, Answer::verbatim(200, R"({"items":[{"location":"big/a.bin","type":"s3",)"
                                                R"("metadata":{"size":1E+12,"lastModified":1.7E+12}}]})"),
                       "/v2/storage/volumes/rfranklin/genomics-raw/list");
       }},
      {.name = "a level listing itself and an earlier one is not listed again",
       .args = {"volumes", "contents", "list", kRaw, "--prefix", "loop/", "--recursive"},
       .out = "",
       .requests = {kUser, kGetRaw, list + "loop%2F"}},
      {.name = "human-readable PRE lines",
       .args = {"volumes", "contents", "list", kRaw, "--prefix", "runs/", "--human-readable"},
       .out = "                            PRE   runs/2023//\n"
              "                            PRE   runs/2024//\n",
       .requests = {kUser, kGetRaw, list + "runs%2F"}},
      {.name = "nothing at the prefix, summarized",
       .args = {"volumes", "contents", "list", kRaw, "--prefix", "none/", "--summarize", "--human-readable"},
       .out = "\nTotal Objects: 0\n   Total Size: 0 Bytes\n",
       .requests = {kUser, kGetRaw, list + "none%2F"}},
      {.name = "a prefix with blanks and signs arrives intact",
       .args = {"volumes", "contents", "list", kRaw, "--prefix", "run 1&2 #3 +50%"},
       .out = "2023-11-14 22:13:30 12345678901 run 1&2 #3 +50%.txt\n",
       .requests = {kUser, kGetRaw, list + "run+1%262+%233+%2B50%25"}},
      {.name = "a failing level after two printed ones",
       .args = {"volumes", "contents", "list", kRaw, "--prefix", "runs/", "--recursive"},
       .out = "2023-11-14 19:26:41    1048576 runs/2023/run01.bam\n"
              "2023-11-14 19:26:42    2097152 runs/2023/run02.bam\n"
              "2023-11-14 19:26:43    3145728 runs/2023/run03.bam\n"
              "2023-11-14 19:26:44    4194304 runs/2023/run04.bam\n\n",
       .requests = {kUser, kGetRaw, list + "runs%2F", list + "runs%2F2023%2F",
                    list + "runs%2F2023%2F&continuation_token=3", list + "runs%2F2024%2F"},
       .status = 1,
       .err = failed("Could not list volume `rfranklin/genomics-raw` on prefix `runs/2024/` Bucket unreachable."),
       .usage = kListUseLine,
       .arrange = [](FakePlatform& f) {
         // The target carries the whole query, so count 1 means the first request for runs/2024/
         // and leaves the earlier levels alone; a target ending at `/list` would already hit
         // runs/. The deeper runs/2023/qc/ is missing from the expected requests because the
         // failure ends the walk.
         f.failRequest(1, Answer::error(502, 502, "Bucket unreachable."),
                       "/v2/storage/volumes/rfranklin/genomics-raw/list?fields=_all&prefix=runs%2F2024%2F");
       }},
      {.name = "the top level fails on its second page",
       .args = {"volumes", "contents", "list", kRaw},
       .out = "2023-11-14 22:13:20       1023 README.md\n"
              "                           PRE loop//\n"
              "                           PRE refs//\n\n",
       .requests = {kUser, kGetRaw, kList, kList + "&continuation_token=3"},
       .status = 1,
       .err = failed("Could not list volume `rfranklin/genomics-raw` Bucket unreachable."),
       .usage = kListUseLine,
       .arrange = [](FakePlatform& f) {
         // Counts only requests to the list target, so 2 is the second page; the user and volume
         // lookups do not count. The lines of the first page stay printed, unlike in `zv volumes
         // list`, where a failing page leaves no partial list.
         f.failRequest(2, Answer::error(502, 502, "Bucket unreachable."), "/v2/storage/volumes/rfranklin/genomics-raw/list");
       }},
      {.name = "an unknown volume",
       .args = {"volumes", "contents", "list", "rfranklin/nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/storage/volumes/rfranklin/nope"},
       .status = 1,
       .err = failed("Could not retrieve volume `rfranklin/nope` Resource not found."),
       .usage = kListUseLine},
      {.name = "no volume id",
       .args = {"volumes", "contents", "list"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing("Missing argument: `volume_id`. ", kListUseLine)},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(ContentsTest, Get) {
  // The encoded location is appended to this and `&fields=_all` comes after it, the reverse of the
  // order in kList.
  const std::string object = "GET /v2/storage/volumes/rfranklin/genomics-raw/object?location=";
  const std::string useLine = "zv volumes contents get <volume_id> --object <object_value>";
  // The volume is fetched before the object in each case that reaches the platform, so an unknown
  // object still shows kGetRaw among its requests. An unknown word after the sub-group gets a hint
  // to the help and no usage text.
  const std::vector<Case> cases = {
      {.name = "text: three values, a special key intact",
       .args = {"volumes", "contents", "get", kRaw, "--object", "run 1&2 #3 +50%.txt"},
       .out = "'run 1&2 #3 +50%.txt'\t'rfranklin/genomics-raw'\t's3'\n",
       .requests = {kUser, kGetRaw, object + "run+1%262+%233+%2B50%25.txt&fields=_all"}},
      {.name = "json with the metadata",
       .args = {"volumes", "contents", "get", kRaw, "--object", "refs/GRCh38.fa", "--output", "json"},
       .out = R"({"location":"refs/GRCh38.fa","volume":"rfranklin/genomics-raw","type":"gcs","metadata":)"
              R"({"contentType":"application/octet-stream","size":3099750718,"updated":{"value":1650000000000}}})"
              "\n",
       .requests = {kUser, kGetRaw, object + "refs%2FGRCh38.fa&fields=_all"}},
      {.name = "json: the metadata's numbers as the platform wrote them",
       .args = {"volumes", "contents", "get", kRaw, "--object", "big.bin", "--output", "json"},
       .out = R"({"location":"big.bin","volume":"rfranklin/genomics-raw","type":"s3","metadata":)"
              R"({"lastModified":1.7E+12,"ratio":0.50,"size":1E+12}})"
              "\n",
       .requests = {kUser, kGetRaw, object + "big.bin&fields=_all"},
       .arrange = [](FakePlatform& f) {
         // `0.50` is the telling value: read into a floating-point number and written again, it
         // would lose its last zero.
         f.failRequest(1, Answer::verbatim(200, R"({"location":"big.bin","volume":"rfranklin/genomics-raw",)"
                                                R"("type":"s3","metadata":{"size":1E+12,"lastModified":1.7E+12,)"
                                                R"("ratio":0.50}})"),
                       "/v2/storage/volumes/rfranklin/genomics-raw/object");
       }},
      {.name = "table",
       .args = {"volumes", "contents", "get", kRaw, "--object", "refs/GRCh38.fa", "--output", "table"},
       .out = cellTable({{"Location", "Volume", "Type"},
                         {"refs/GRCh38.fa", "rfranklin/genomics-raw", "gcs"}}) + "\n",
       .requests = {kUser, kGetRaw, object + "refs%2FGRCh38.fa&fields=_all"}},
      {.name = "an unknown object",
       .args = {"volumes", "contents", "get", kRaw, "--object", "nope"},
       .out = "\n",
       .requests = {kUser, kGetRaw, object + "nope&fields=_all"},
       .status = 1,
       .err = failed("Could not retrieve volume item `nope` Object not found."),
       .usage = useLine},
      {.name = "no object flag",
       .args = {"volumes", "contents", "get", kRaw},
       .out = "",
       .requests = {},
       .status = 1,
       .err = missing(" Flag `object` is required.", useLine)},
      {.name = "a word after the sub-group",
       .args = {"volumes", "contents", "show"},
       .out = "",
       .requests = {},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help volumes contents' for usage.\n"},
  };
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
