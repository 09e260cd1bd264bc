// `zv files metadata` against the fake platform: what each command prints,
// the exact bodies of edit (merged) and put (replaced), and its refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/files/files_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// The expected requests are written as method and target, with the body after a space when there
// is one. That is why kPatchF1 ends in a space: each case appends its JSON directly to it.
const std::string kUser = "GET /v2/user";
const std::string kGetF1 = "GET /v2/files/f1";
const std::string kPatchF1 = "PATCH /v2/files/f1 ";
const std::string kEditUseLine = "zv files metadata edit <file_id> --metadata <metadata_value>";
const std::string kPutUseLine = "zv files metadata put <file_id> --metadata <metadata_value>";
const std::string kGetUseLine = "zv files metadata get <file_id>";

// The message comes back at the end of zv's own error text: `Locked.` follows the sentence naming
// the file that failed to update.
Answer refusal(const std::string& message) { return Answer::error(400, 400, message); }

// f1 answered as written, so that its metadata's numbers reach zv exactly so.
const std::string kExactF1 =
    R"({"id":"f1","name":"reads.fastq","project":"rfranklin/genomics","type":"file",)"
    R"("metadata":{"ratio":0.50,"reads":1E+12,"depth":[-0,2.0]}})";
// Despite its name, failRequest serves a successful 200 here. The 1 picks the first request to
// f1's path, which is the read before any update, so a later PATCH does not get this answer.
void answerF1AsWritten(FakePlatform& fake) { fake.failRequest(1, Answer::verbatim(200, kExactF1), "/v2/files/f1"); }

class MetadataTest : public FilesCommandTest {};

TEST_F(MetadataTest, Get) {
  // Both formats print keys in sorted order: the exact answer holds ratio, reads, depth and comes
  // out as depth, ratio, reads. They differ in numbers. JSON repeats the platform's digits, so
  // 12345678901234567890 survives although a double cannot hold it, while text prints
  // 1.2345678901234567e+19 and turns -0 into 0 and 2.0 into 2. A file without metadata gives null
  // in JSON but an empty string in text. A missing id is refused with no request listed, not even
  // the one for the user.
  const std::vector<Case> cases = {
      {.name = "text: pairs in order",
       .args = {"files", "metadata", "get", "f1"},
       .out = "'f1'\t'b=2,big=1.2345678901234567e+19,nested=map[x:[1 true]],sample=s1'\n",
       .requests = {kUser, kGetF1}},
      {.name = "json keeps the values' types",
       .args = {"files", "metadata", "get", "f1", "--output", "json"},
       .out = R"({"file_id":"f1","metadata":{"b":2,"big":12345678901234567890,"nested":{"x":[1,true]},"sample":"s1"}})"
              "\n",
       .requests = {kUser, kGetF1}},
      {.name = "json: numbers as the platform wrote them",
       .args = {"files", "metadata", "get", "f1", "--output", "json"},
       .out = R"({"file_id":"f1","metadata":{"depth":[-0,2.0],"ratio":0.50,"reads":1E+12}})"
              "\n",
       .requests = {kUser, kGetF1},
       .arrange = answerF1AsWritten},
      {.name = "text: numbers in their shortest form",
       .args = {"files", "metadata", "get", "f1"},
       .out = "'f1'\t'depth=[0 2],ratio=0.5,reads=1e+12'\n",
       .requests = {kUser, kGetF1},
       .arrange = answerF1AsWritten},
      {.name = "a file without metadata",
       .args = {"files", "metadata", "get", "f2", "--output", "json"},
       .out = R"({"file_id":"f2","metadata":null})"
              "\n",
       .requests = {kUser, "GET /v2/files/f2"}},
      {.name = "its text",
       .args = {"files", "metadata", "get", "f2"},
       .out = "'f2'\t''\n",
       .requests = {kUser, "GET /v2/files/f2"}},
      {.name = "table",
       .args = {"files", "metadata", "get", "f3", "--output", "table"},
       .out = cellTable({{"FileID", "Metadata"},
                         {"f3", "sample=s2"}}) + "\n",
       .requests = {kUser, "GET /v2/files/f3"}},
      {.name = "no id",
       .args = {"files", "metadata", "get"},
       .status = 1,
       .err = missing("Missing argument: `file_id`. ", kGetUseLine)},
      {.name = "a file that cannot be read",
       .args = {"files", "metadata", "get", "nope"},
       .requests = {kUser, "GET /v2/files/nope"},
       .status = 1,
       .err = failed("Failed to retrieve file with file ID `nope`. Resource not found."),
       .usage = kGetUseLine},
  };
  for (const auto& c : cases) runCase(c);
}

// Both commands read the file before they patch it, because the body repeats its name and, where
// it has them, its tags. Edit lays the given pairs over the metadata it read; put sends the given
// pairs alone. Values from the command line are sent as strings, so `n=5` becomes "5" beside the
// untouched number 2 of `b`.
TEST_F(MetadataTest, EditMergesAndPutReplaces) {
  // This tail closes the whole request object, so a body joined to it must close only its
  // metadata. The bodies for f2 and for the exact answer close themselves, as those files carry no
  // tags and none are sent.
  const std::string tags = R"(,"tags":["t1","raw"]})";
  // A dry run stops after the read: it prints the merged or replaced metadata, and its case lists
  // no PATCH. A malformed pair ends with 255 and a missing flag with 1, both before any request.
  // The refused update targets request 2 on f1's path, since request 1 is the read that must
  // succeed for the PATCH to be sent at all; its case expects the error and no output.
  const std::vector<Case> cases = {
      {.name = "edit: untouched values go back exactly",
       .args = {"files", "metadata", "edit", "f1", "--metadata", "sample=s9", "--metadata", "n=5", "--output", "json"},
       .out = R"({"file_id":"f1","metadata":{"b":2,"big":12345678901234567890,"n":"5","nested":{"x":[1,true]},"sample":"s9"}})"
              "\n",
       .requests = {kUser, kGetF1,
                    kPatchF1 + R"({"name":"reads.fastq","metadata":{"b":2,"big":12345678901234567890,"n":"5","nested":{"x":[1,true]},"sample":"s9"})" + tags}},
      {.name = "edit: untouched numbers go back as the platform wrote them",
       .args = {"files", "metadata", "edit", "f1", "--metadata", "sample=s9", "--dryrun", "--output", "json"},
       .out = R"({"file_id":"f1","metadata":{"depth":[-0,2.0],"ratio":0.50,"reads":1E+12,"sample":"s9"}})"
              "\n",
       .requests = {kUser, kGetF1},
       .arrange = answerF1AsWritten},
      {.name = "edit sends them so",
       .args = {"files", "metadata", "edit", "f1", "--metadata", "sample=s9"},
       .out = "'f1'\t'depth=[0 2],ratio=0.5,reads=1e+12,sample=s9'\n",
       .requests = {kUser, kGetF1,
                    kPatchF1 + R"({"name":"reads.fastq","metadata":{"depth":[-0,2.0],"ratio":0.50,"reads":1E+12,"sample":"s9"}})"},
       .arrange = answerF1AsWritten},
      {.name = "put: exactly the pairs, the last of a key",
       .args = {"files", "metadata", "put", "f1", "--metadata", "a=1", "--metadata", "a=2"},
       .out = "'f1'\t'a=2'\n",
       .requests = {kUser, kGetF1, kPatchF1 + R"({"name":"reads.fastq","metadata":{"a":"2"})" + tags}},
      {.name = "edit of a file without metadata",
       .args = {"files", "metadata", "edit", "f2", "--metadata", "k="},
       .out = "'f2'\t'k='\n",
       .requests = {kUser, "GET /v2/files/f2", R"(PATCH /v2/files/f2 {"name":"notes <&>.txt","metadata":{"k":""}})"}},
      {.name = "dry run: what would be sent, nothing sent",
       .args = {"files", "metadata", "edit", "f3", "--metadata", "a=1", "--dryrun"},
       .out = "'f3'\t'a=1,sample=s2'\n",
       .requests = {kUser, "GET /v2/files/f3"}},
      {.name = "put dry run",
       .args = {"files", "metadata", "put", "f3", "--metadata", "a=1", "--dryrun"},
       .out = "'f3'\t'a=1'\n",
       .requests = {kUser, "GET /v2/files/f3"}},
      {.name = "edit: a pair with two values",
       .args = {"files", "metadata", "edit", "f1", "--metadata", "a=b=c"},
       .status = 255,
       .err = "Error: metadata flag key `a` has no value",
       .usage = kEditUseLine},
      {.name = "put: a pair without a value",
       .args = {"files", "metadata", "put", "f1", "--metadata", "a"},
       .status = 255,
       .err = "Error: metadata flag key `a` has no value",
       .usage = kPutUseLine},
      {.name = "no pairs",
       .args = {"files", "metadata", "put", "f1"},
       .status = 1,
       .err = missing(" Flag `metadata` is required.", kPutUseLine)},
      {.name = "a refused update prints no record",
       .args = {"files", "metadata", "put", "f1", "--metadata", "a=1"},
       .requests = {kUser, kGetF1, kPatchF1 + R"({"name":"reads.fastq","metadata":{"a":"1"})" + tags},
       .status = 1,
       .err = failed("Failed to update file with file ID `f1`. Locked."),
       .usage = kPutUseLine,
       .arrange = [](FakePlatform& fake) { fake.failRequest(2, refusal("Locked."), "/v2/files/f1"); }},
  };
  // Each case carries its own arrange step, so an answer planted for one case is set up only where
  // that case names it.
  for (const auto& c : cases) runCase(c);
}

}  // namespace
}  // namespace zv::cmd::blackbox
