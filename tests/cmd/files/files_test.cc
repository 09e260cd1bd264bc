// `zv files` against the fake platform: every way each command ends, what it
// prints in each output form and what reached the platform.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/files/files_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Checks the file commands by running the program against a freshly seeded fake and comparing
// output, exit status and the exact requests. Most tests are tables handed to the fixture's
// runCase, which applies a case's arrange function before the program starts. The table form of
// get and the url command drive the program themselves, because one inspects table cells and the
// other needs an address known only at run time. Copy, update and delete are expected to read the
// file before they change anything, and a dry run ends after those reads. Cases that stop at an
// argument error leave their requests empty, which asserts that nothing was sent.
const std::string kUser = "GET /v2/user";
// The listing reads the project before its files, so this request comes between the user lookup
// and the first page.
const std::string kGetGenomics = "GET /v2/projects/rfranklin/genomics";
// The slash of the project ID is escaped here because it sits in a query value; in the path above
// it stays a plain slash.
const std::string kListGenomics = "GET /v2/files?project=rfranklin%2Fgenomics";
const std::string kGetF1 = "GET /v2/files/f1";
// Setting usage in a case also changes the output it expects: the fixture then ignores out and
// wants a lone newline, or the error's own text when err begins with "Error: ". Failures that end
// the run at once print no use line, so their cases leave usage unset and expect empty output.
const std::string kListUseLine =
    "zv files list [--project <project_value>] [--public] [--filenames <filenames_value>] "
    "[--metadata <metadata_value>] [--origin <origin_value>] [--tags <tags_value>]";
const std::string kGetUseLine = "zv files get <file_id>";
const std::string kCopyUseLine = "zv files copy <file_id> --project <project_value> [--name <name_value>]";
// The metadata and tag flags may be repeated although the line shows each once; the update cases
// below pass both twice.
const std::string kUpdateUseLine =
    "zv files update <file_id> [--name <name_value>] [--metadata <metadata_value>] [--tag <tag_value>]";
const std::string kDeleteUseLine = "zv files delete <file_id>";
const std::string kURLUseLine = "zv files url <file_id>";

const std::string kF1Text =
    "'f1'\t'reads.fastq'\t'rfranklin/genomics'\t'2021-07-20 10:00:00 +0000 UTC'\t'2021-07-21 11:30:00.25 +0000 UTC'\t"
    "'file'\t'root1'\t'1000'\t'b=2,big=1.2345678901234567e+19,nested=map[x:[1 true]],sample=s1'\t't1,raw'\t'T1'\t"
    "'type:PLATFORM'\n";

// An error answer with 400 as both status and code; the message is what the commands append to
// their own sentence.
Answer refusal(const std::string& message) { return Answer::error(400, 400, message); }

class FilesTest : public FilesCommandTest {};

TEST_F(FilesTest, List) {
  // The seed has more entries in this project than are listed: f3 lies inside the folder d1 and
  // root1 is the root itself, so f1, f2 and d1 are what remains.
  const std::string genomicsText =
      "'f1'\t'reads.fastq'\t'rfranklin/genomics'\n'f2'\t'notes <&>.txt'\t'rfranklin/genomics'\n"
      "'d1'\t'runs'\t'rfranklin/genomics'\n";
  // The fixture sets pages of two, so three entries take two requests, the second at offset 2. The
  // failing-page cases reuse this list because the bad page is requested before it fails.
  const std::vector<std::string> genomicsRequests = {kUser, kGetGenomics, kListGenomics,
                                                     kListGenomics + "&offset=2&limit=2"};
  // Filters travel in the query and are escaped there: the name "a b" becomes a+b and "x&y"
  // becomes x%26y, each repeated flag giving its own pair. An empty result prints nothing in text
  // but still prints headers as a table. Failures come in three kinds: bad arguments send nothing,
  // an unreadable project stops before the files are requested, and a failing page discards the
  // pages already read and adds the use line.
  const std::vector<Case> cases = {
      {.name = "text: every page, folders like files",
       .args = {"files", "list", "--project", "rfranklin/genomics"},
       .out = genomicsText,
       .requests = genomicsRequests},
      {.name = "json: one document per entry",
       .args = {"files", "list", "--project", "rfranklin/genomics", "--output", "json"},
       .out = R"({"id":"f1","name":"reads.fastq","project":"rfranklin/genomics"})"
              "\n"
              R"({"id":"f2","name":"notes \u003c\u0026\u003e.txt","project":"rfranklin/genomics"})"
              "\n"
              R"({"id":"d1","name":"runs","project":"rfranklin/genomics"})"
              "\n",
       .requests = genomicsRequests},
      {.name = "table: one for all",
       .args = {"files", "list", "--project", "rfranklin/genomics", "--output", "table"},
       .out = cellTable({{"ID", "Name", "ProjectID"},
                         {"f1", "reads.fastq", "rfranklin/genomics"},
                         {"f2", "notes <&>.txt", "rfranklin/genomics"},
                         {"d1", "runs", "rfranklin/genomics"}}) + "\n",
       .requests = genomicsRequests},
      {.name = "public data",
       .args = {"files", "list", "--public"},
       .out = "'p1'\t'hg38.fa'\t'admin/tvl-public-data'\n",
       .requests = {kUser, "GET /v2/projects/admin/tvl-public-data", "GET /v2/files?project=admin%2Ftvl-public-data"}},
      {.name = "metadata and origin filters are the query",
       .args = {"files", "list", "--project", "rfranklin/genomics", "--metadata", "sample=s1", "--origin", "T1"},
       .out = "'f1'\t'reads.fastq'\t'rfranklin/genomics'\n",
       .requests = {kUser, kGetGenomics, kListGenomics + "&metadata.sample=s1&origin.task=T1"}},
      {.name = "repeated names and tags: one pair each",
       .args = {"files", "list", "--project", "rfranklin/genomics", "--filenames", "a b", "--filenames", "x&y",
                "--tags", "t1", "--tags", "raw"},
       .out = "",
       .requests = {kUser, kGetGenomics, kListGenomics + "&name=a+b&name=x%26y&tag=t1&tag=raw"}},
      {.name = "a table of nothing has its headers",
       .args = {"files", "list", "--project", "rfranklin/other", "--output", "table"},
       .out = cellTable({{"ID", "Name", "ProjectID"}}) + "\n",
       .requests = {kUser, "GET /v2/projects/rfranklin/other", "GET /v2/files?project=rfranklin%2Fother"}},
      {.name = "nothing to list",
       .args = {"files", "list"},
       .status = 1,
       .err = refused("Must provide what to list. Use `--project` or `--public` flag.")},
      {.name = "colliding flags",
       .args = {"files", "list", "--project", "rfranklin/genomics", "--public"},
       .status = 1,
       .err = refused("Must not provide flags that collide: --project, --public.")},
      {.name = "an invalid project",
       .args = {"files", "list", "--project", "genomics"},
       .status = 1,
       .err = refused("Invalid project ID `genomics`.")},
      {.name = "a pair without a value",
       .args = {"files", "list", "--project", "rfranklin/genomics", "--metadata", "sample"},
       .status = 1,
       .err = "zv: <ERROR> Badly structured flag format: metadata flag key `sample` has no value\n"},
      {.name = "a project that cannot be read ends the run",
       .args = {"files", "list", "--project", "rfranklin/nope"},
       .requests = {kUser, "GET /v2/projects/rfranklin/nope"},
       .status = 1,
       .err = "zv: <ERROR> Failed to retrieve project `rfranklin/nope`. Resource not found.\n"},
      {.name = "a later page that fails fails the listing",
       .args = {"files", "list", "--project", "rfranklin/genomics"},
       .requests = genomicsRequests,
       .status = 1,
       .err = failed("Failed to retrieve files for project `rfranklin/genomics`. Page refused."),
       .usage = kListUseLine,
       .arrange = [](FakePlatform& fake) { fake.failPage("files", 2, refusal("Page refused.")); }},
      {.name = "a later page that does not decode fails the listing, the entries before its fault unprinted",
       .args = {"files", "list", "--project", "rfranklin/genomics"},
       .requests = genomicsRequests,
       .status = 1,
       .err = failed("Failed to retrieve files for project `rfranklin/genomics`. json: cannot unmarshal number into "
                     "field id of type string"),
       .usage = kListUseLine,
       .arrange =
           [](FakePlatform& fake) {
             // The first entry is valid and the second has a number as its id. One bad entry must
             // fail the whole listing, so neither d1 nor the two files of the first page may
             // appear.
             fake.failPage("files", 2, Answer::verbatim(200, R"({"items":[{"id":"d1","name":"runs"},{"id":7}]})"));
           }},
      {.name = "the public listing's failure",
       .args = {"files", "list", "--public"},
       .requests = {kUser, "GET /v2/projects/admin/tvl-public-data", "GET /v2/files?project=admin%2Ftvl-public-data"},
       .status = 1,
       .err = failed("Failed to retrieve public files. Page refused."),
       .usage = kListUseLine,
       .arrange = [](FakePlatform& fake) { fake.failPage("files", 1, refusal("Page refused.")); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(FilesTest, Get) {
  // f2 is seeded without type, times, size or metadata, which shows the defaults: year 1 for
  // times, 0 for size, null for metadata and tags in JSON. Its storage type is empty in JSON but
  // PLATFORM in text. f3 has a modification time that does not parse and prints as the year 1 time
  // instead of failing; its lower-case storage type prints as VOLUME. The identifier ".." is
  // refused even before the user lookup.
  const std::vector<Case> cases = {
      {.name = "text",
       .args = {"files", "get", "f1"},
       .out = kF1Text,
       .requests = {kUser, kGetF1}},
      {.name = "json keeps the metadata's types",
       .args = {"files", "get", "f1", "--output", "json"},
       .out = R"({"id":"f1","name":"reads.fastq","project":"rfranklin/genomics","created_on":"2021-07-20T10:00:00Z",)"
              R"("modified_on":"2021-07-21T11:30:00.25Z","type":"file","parent":"root1","size":1000,)"
              R"("metadata":{"b":2,"big":12345678901234567890,"nested":{"x":[1,true]},"sample":"s1"},)"
              R"("tags":["t1","raw"],"origin":{"task":"T1"},"storage":{"type":"PLATFORM"}})"
              "\n",
       .requests = {kUser, kGetF1}},
      {.name = "json of a file without metadata, tags, origin or storage",
       .args = {"files", "get", "f2", "--output", "json"},
       .out = R"({"id":"f2","name":"notes \u003c\u0026\u003e.txt","project":"rfranklin/genomics",)"
              R"("created_on":"0001-01-01T00:00:00Z","modified_on":"0001-01-01T00:00:00Z","type":"","parent":"root1",)"
              R"("size":0,"metadata":null,"tags":null,"origin":{},"storage":{"type":""}})"
              "\n",
       .requests = {kUser, "GET /v2/files/f2"}},
      {.name = "text of the same file",
       .args = {"files", "get", "f2"},
       .out = "'f2'\t'notes <&>.txt'\t'rfranklin/genomics'\t'0001-01-01 00:00:00 +0000 UTC'\t"
              "'0001-01-01 00:00:00 +0000 UTC'\t''\t'root1'\t'0'\t''\t''\t''\t'type:PLATFORM'\n",
       .requests = {kUser, "GET /v2/files/f2"}},
      {.name = "a file on a volume",
       .args = {"files", "get", "f3"},
       .out = "'f3'\t'out.bam'\t'rfranklin/genomics'\t'2022-01-02 03:04:05 +0000 UTC'\t"
              "'0001-01-01 00:00:00 +0000 UTC'\t'file'\t'd1'\t'42'\t'sample=s2'\t''\t'T1'\t"
              "'type:VOLUME,location:data/out.bam,volume:rfranklin/vol'\n",
       .requests = {kUser, "GET /v2/files/f3"}},
      {.name = "an id that is no path segment is refused before any request",
       .args = {"files", "get", ".."},
       .status = 1,
       .err = refused("Invalid identifier `..`.")},
      {.name = "no id",
       .args = {"files", "get"},
       .status = 1,
       .err = missing("Missing argument: `file_id`. ", kGetUseLine)},
      {.name = "a file that cannot be read",
       .args = {"files", "get", "nope"},
       .requests = {kUser, "GET /v2/files/nope"},
       .status = 1,
       .err = failed("Failed to retrieve file with file ID `nope`. Resource not found."),
       .usage = kGetUseLine},
  };
  for (const auto& c : cases) runCase(c);
}

// The cells of a table line, without the blanks around them.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  // A line without any bar, such as a rule drawn from other characters, gives no cells.
  std::size_t start = line.find('|');
  while (start != std::string::npos) {
    const std::size_t end = line.find('|', start + 1);
    // Text after the last bar belongs to no cell and is dropped.
    if (end == std::string::npos) break;
    std::string cell = line.substr(start + 1, end - start - 1);
    // For a blank cell nothing is found, and erasing from 0 up to npos empties it, so it stays in
    // the result as an empty string and later columns keep their positions.
    cell.erase(0, cell.find_first_not_of(' '));
    // On an emptied cell the search gives npos, and adding 1 wraps it to 0, which is a valid
    // position even in an empty string.
    cell.erase(cell.find_last_not_of(' ') + 1);
    out.push_back(cell);
    // The closing bar of one cell opens the next: "| a |  |" yields "a" and then an empty cell.
    start = end;
  }
  return out;
}

// Compares trimmed cells one by one, so column widths and padding do not matter here.
TEST(FilesGetTable, HeadersAndTheValuesOfTheTextForm) {
  FilesPlatform platform;
  Sandbox box(ZV_BINARY);
  // The platform's constructor has already started the fake, so its endpoint exists by now; the
  // program learns of it through the sandbox's environment.
  box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  RunResult r = runZv(box, {"files", "get", "f3", "--output", "table"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const auto lines = splitLines(r.out);
  // Headers are on the second line and values on the fourth. This must be an ASSERT, since with
  // fewer lines the indexing below would read past the end.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(cells(lines[1]), (std::vector<std::string>{"ID", "Name", "ProjectID", "Creation Time", "Modification Time",
                                                       "Type", "Parent", "Size", "Metadata", "Tags", "Origin Task",
                                                       "Storage"}));
  // The seeded tags are an empty array, so their cell is empty but must still be counted between
  // the metadata and the task.
  EXPECT_EQ(cells(lines[3]),
            (std::vector<std::string>{"f3", "out.bam", "rfranklin/genomics", "2022-01-02 03:04:05 +0000 UTC",
                                      "0001-01-01 00:00:00 +0000 UTC", "file", "d1", "42", "sample=s2", "", "T1",
                                      "type:VOLUME,location:data/out.bam,volume:rfranklin/vol"}));
}

TEST_F(FilesTest, Copy) {
  // The trailing space separates the path from the body that each case appends.
  const std::string post = "POST /v2/files/f1/actions/copy ";
  const std::string getOther = "GET /v2/projects/rfranklin/other";
  // The source is read first and the destination second, so an unreadable source leaves the
  // destination unrequested. The body carries a name only when the flag is given; without it the
  // copy keeps the source's name, as the table case shows. A dry run prints the source itself,
  // with its own id and project. The refusal is tied to the actions path, so the earlier read of
  // f1 does not use it up and the first match is the POST.
  const std::vector<Case> cases = {
      {.name = "into another project under its name",
       .args = {"files", "copy", "f1", "--project", "rfranklin/other"},
       .out = "Copied file `64f0c0ffee00000000000006`.\n",
       .requests = {kUser, kGetF1, getOther, post + R"({"project":"rfranklin/other"})"}},
      {.name = "under a new name, json",
       .args = {"files", "copy", "f1", "--project", "rfranklin/other", "--name", "b.fastq", "--output", "json"},
       .out = R"({"id":"64f0c0ffee00000000000006","name":"b.fastq","project":"rfranklin/other"})"
              "\n",
       .requests = {kUser, kGetF1, getOther, post + R"({"name":"b.fastq","project":"rfranklin/other"})"}},
      {.name = "table",
       .args = {"files", "copy", "f1", "--project", "rfranklin/other", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {"64f0c0ffee00000000000006", "reads.fastq"}}) + "\n",
       .requests = {kUser, kGetF1, getOther, post + R"({"project":"rfranklin/other"})"}},
      {.name = "dry run: the source, no copy",
       .args = {"files", "copy", "f1", "--project", "rfranklin/other", "--dryrun", "--output", "json"},
       .out = R"({"id":"f1","name":"reads.fastq","project":"rfranklin/genomics"})"
              "\n",
       .requests = {kUser, kGetF1, getOther}},
      {.name = "an invalid destination before any request",
       .args = {"files", "copy", "f1", "--project", "proj"},
       .status = 1,
       .err = refused("Invalid destination project ID `proj`.")},
      {.name = "no destination",
       .args = {"files", "copy", "f1"},
       .status = 1,
       .err = missing(" Flag `project` is required.", kCopyUseLine)},
      {.name = "a source that cannot be read ends the run",
       .args = {"files", "copy", "nope", "--project", "rfranklin/other"},
       .requests = {kUser, "GET /v2/files/nope"},
       .status = 1,
       .err = "zv: <ERROR> Failed to retrieve file with file ID `nope`. Resource not found.\n"},
      {.name = "a destination that cannot be read ends the run",
       .args = {"files", "copy", "f1", "--project", "rfranklin/nope"},
       .requests = {kUser, kGetF1, "GET /v2/projects/rfranklin/nope"},
       .status = 1,
       .err = "zv: <ERROR> Failed to retrieve destination project with ID `rfranklin/nope`. Resource not found.\n"},
      {.name = "a refused copy",
       .args = {"files", "copy", "f1", "--project", "rfranklin/other"},
       .requests = {kUser, kGetF1, getOther, post + R"({"project":"rfranklin/other"})"},
       .status = 1,
       .err = failed("Failed to copy file with file ID `f1` to destination project `rfranklin/other`. No copy right."),
       .usage = kCopyUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(1, refusal("No copy right."), "/v2/files/f1/actions"); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(FilesTest, Update) {
  const std::string patch = "PATCH /v2/files/f1 ";
  // Same key order as the seed, not the order that is sent. Parsing and dumping it in the refusal
  // case sorts the keys to b, big, nested, sample; the large integer fits an unsigned 64-bit
  // value, so it survives exactly.
  const std::string f1Metadata = R"({"sample":"s1","b":2,"big":12345678901234567890,"nested":{"x":[1,true]}})";
  // The PATCH carries name, metadata and tags in every case, with fetched values filling in for
  // flags not given; otherwise a change of tags could not be told from a clearing of the rest. New
  // metadata replaces the old entirely and its values are strings, so n=5 is sent as "5".
  // Malformed pairs exit with 255 here, unlike the same mistake in list, which exits with 1. The
  // refusal is set on the second request for f1, because the first is the read.
  const std::vector<Case> cases = {
      {.name = "tags only: name and metadata go back as fetched",
       .args = {"files", "update", "f1", "--tag", "a", "--tag", "b"},
       .out = "Updated file `f1`.\n",
       .requests = {kUser, kGetF1,
                    patch + R"({"name":"reads.fastq","metadata":{"b":2,"big":12345678901234567890,"nested":{"x":[1,true]},"sample":"s1"},"tags":["a","b"]})"}},
      {.name = "metadata becomes exactly the pairs, json",
       .args = {"files", "update", "f1", "--metadata", "k=v", "--metadata", "n=5", "--output", "json"},
       .out = R"({"id":"f1","name":"reads.fastq"})"
              "\n",
       .requests = {kUser, kGetF1, patch + R"({"name":"reads.fastq","metadata":{"k":"v","n":"5"},"tags":["t1","raw"]})"}},
      {.name = "a new name, table",
       .args = {"files", "update", "f1", "--name", "r.fq", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {"f1", "r.fq"}}) + "\n",
       .requests = {kUser, kGetF1,
                    patch + R"({"name":"r.fq","metadata":{"b":2,"big":12345678901234567890,"nested":{"x":[1,true]},"sample":"s1"},"tags":["t1","raw"]})"}},
      {.name = "dry run sends no change",
       .args = {"files", "update", "f1", "--name", "r.fq", "--dryrun"},
       .out = "Updated file `f1`.\n",
       .requests = {kUser, kGetF1}},
      {.name = "a pair without a value is a usage error",
       .args = {"files", "update", "f1", "--metadata", "k"},
       .status = 255,
       .err = "Error: metadata flag key `k` has no value",
       .usage = kUpdateUseLine},
      {.name = "a pair with two values names its key",
       .args = {"files", "update", "f1", "--metadata", "a=b=c"},
       .status = 255,
       .err = "Error: metadata flag key `a` has no value",
       .usage = kUpdateUseLine},
      {.name = "nothing to update",
       .args = {"files", "update", "f1"},
       .status = 1,
       .err = refused("Must enter at least one parameter to update.")},
      {.name = "a refused update",
       .args = {"files", "update", "f1", "--tag", "a"},
       .requests = {kUser, kGetF1, patch + R"({"name":"reads.fastq","metadata":)" + json::parse(f1Metadata).dump() +
                                       R"(,"tags":["a"]})"},
       .status = 1,
       .err = failed("Failed to update file with file ID `f1`. Locked."),
       .usage = kUpdateUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(2, refusal("Locked."), "/v2/files/f1"); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(FilesTest, Delete) {
  // The DELETE is expected with an empty object as its body. The name in the JSON output comes
  // from the earlier read, which is why an unreadable file ends the run with no DELETE sent. As
  // with update, the refusal counts the read as request 1 and so strikes the DELETE as request 2.
  const std::vector<Case> cases = {
      {.name = "text",
       .args = {"files", "delete", "f1"},
       .out = "Deleted file `f1`.\n",
       .requests = {kUser, kGetF1, "DELETE /v2/files/f1 {}"}},
      {.name = "json names the file as fetched",
       .args = {"files", "delete", "f2", "--output", "json"},
       .out = R"({"id":"f2","name":"notes \u003c\u0026\u003e.txt"})"
              "\n",
       .requests = {kUser, "GET /v2/files/f2", "DELETE /v2/files/f2 {}"}},
      {.name = "dry run sends no DELETE",
       .args = {"files", "delete", "f1", "--dryrun"},
       .out = "Deleted file `f1`.\n",
       .requests = {kUser, kGetF1}},
      {.name = "a file that cannot be read ends the run",
       .args = {"files", "delete", "nope"},
       .requests = {kUser, "GET /v2/files/nope"},
       .status = 1,
       .err = "zv: <ERROR> Failed to retrieve file with file ID `nope`. Resource not found.\n"},
      {.name = "a refused delete",
       .args = {"files", "delete", "f1"},
       .requests = {kUser, kGetF1, "DELETE /v2/files/f1 {}"},
       .status = 1,
       .err = failed("Failed to delete file with file ID `f1`. In use."),
       .usage = kDeleteUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(2, refusal("In use."), "/v2/files/f1"); }},
  };
  for (const auto& c : cases) runCase(c);
}

TEST_F(FilesTest, URL) {
  // The file is read twice before its download information is requested; a dropped or added read
  // would fail the comparison.
  const std::vector<std::string> requests = {kUser, kGetF1, kGetF1, "GET /v2/files/f1/download_info"};
  // Builds the expected address from the fake of the current run, so it must be called with the
  // same platform the program talked to.
  const auto signedURL = [](FakePlatform& fake) { return fake.fileUrl("f1") + "?X-Signature=s3cr3t&Expires=1700000000"; };
  // The port of the second listener differs from run to run: each case checks its own.
  struct URLCase {
    std::string name;
    std::vector<std::string> args;
    // A function instead of fixed text, because the address goes in only after the platform has
    // started.
    std::function<std::string(const std::string&)> out;
  };
  const std::vector<URLCase> cases = {
      {"text", {"files", "url", "f1"}, [](const std::string& u) { return "'" + u + "'\n"; }},
      {"json escapes the query's &",
       {"files", "url", "f1", "--output", "json"},
       [](const std::string& u) {
         // Escapes the first ampersand alone, which is enough while the query has two parameters.
         // A third one would need another replacement here.
         return R"({"url":")" + u.substr(0, u.find('&')) + "\\u0026" + u.substr(u.find('&') + 1) + "\"}\n";
       }},
      {"table: one column",
       {"files", "url", "f1", "--output", "table"},
       [](const std::string& u) { return zv::testing::cellTable({{"URL"}, {u}}) + "\n"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case keeps its journal to the requests of one run, so the comparison
    // below can be exact.
    FilesPlatform platform;
    Sandbox box(ZV_BINARY);
    box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
    box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    RunResult r = runZv(box, c.args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(withTableCells(r.out), c.out(signedURL(platform.fake)));
    EXPECT_EQ(r.err, "");
    std::vector<std::string> sent;
    // Turns each journal entry into the same kind of string the expected list holds; comparing
    // whole vectors then checks number and order together.
    for (const auto& e : platform.fake.journal()) sent.push_back(described(e));
    EXPECT_EQ(sent, requests);
  }
  // This ending prints no address, so it can go through the ordinary runner.
  runCase({.name = "no download information",
           .args = {"files", "url", "f1"},
           .requests = requests,
           .status = 1,
           .err = failed("Failed to retrieve file URL for file ID `f1`. No copy right."),
           .usage = kURLUseLine,
           .arrange = [](FakePlatform& fake) {
             // The longer path leaves both reads of f1 answered as usual, and the first match is
             // the request for download information.
             fake.failRequest(1, refusal("No copy right."), "/v2/files/f1/download_info");
           }});
}

// With a word that is no subcommand, the group itself refuses the call; the absent requests assert
// that this happens without contacting the platform.
TEST_F(FilesTest, TheGroupRejectsWords) {
  runCase({.name = "a positional argument",
           .args = {"files", "nope"},
           .status = 1,
           .err = "zv: <ERROR> Invalid command call. Run 'zv help files' for usage.\n"});
}

}  // namespace
}  // namespace zv::cmd::blackbox
