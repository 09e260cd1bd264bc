// The package upload's parts without a platform: the part plan, the schema
// read from archives, and the part requests as storage receives them.
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/automations/automations_fixture.h"
#include "cmd/automations/packages/upload.h"
#include "fakes/object_storage.h"

namespace zv::cmd::automations::packages {
namespace {

// The count is the size divided by the part size, rounded up: 150 MiB in parts of 64 MiB is two
// full parts (128 MiB) and one of 22 MiB, so 3.
TEST(PartCount, PlansAndRefusals) {
  constexpr std::int64_t MiB = 1 << 20;
  struct Row {
    std::int64_t size, partSize;
    std::int64_t parts;  // -1: refused
  };
  // An upload of 0 bytes needs 0 parts even when the part size is 0 as well, so the empty size has
  // to be settled before the part size is judged or divided by. With 10 bytes to send, a part size
  // of 0 or below is refused. The last row would need 2^40 parts, more than a 32-bit part number
  // can count.
  const std::vector<Row> rows = {
      {10, 4, 3},           {8, 4, 2},         {150 * MiB, 64 * MiB, 3}, {64 * MiB, 64 * MiB, 1},
      {0, 64 * MiB, 0},     {0, 0, 0},         {10, 0, -1},              {10, -4, -1},
      {-1, 4, -1},          {std::int64_t{1} << 40, 1, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.size) + " in parts of " + std::to_string(row.partSize));
    auto parts = partCount(row.size, row.partSize);
    if (row.parts < 0) {
      EXPECT_FALSE(parts.ok());
    } else {
      // The assertion ends the test here on a failure, because the next line reads the value out
      // of the result.
      ASSERT_TRUE(parts.ok()) << errors::message(parts.error());
      EXPECT_EQ(*parts, row.parts);
    }
  }
}

// The stream is a temporary that is flushed and closed at the end of its statement, so the caller
// can open the returned path at once. A second call with the same name replaces the earlier file.
std::string writeFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(LoadSchema, TheFirstRootEntry) {
  using blackbox::zipArchive;
  const std::string dir = ::testing::TempDir();
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string schema;  // the object's JSON, "none", or the failure's text
  };
  // Blank text is an error and not the same as null, which counts as no schema. A key written
  // twice keeps its last value, the keys come out sorted, and 1.50 keeps its digits. The two size
  // rows differ by one space: two braces and kMaxSchemaBytes - 2 spaces make exactly the cap, one
  // more space goes past it.
  const std::vector<Row> rows = {
      {"an object", {{"main.py", "x"}, {".schema", R"({"a":1})"}}, R"({"a":1})"},
      {"the first of two", {{".schema", R"({"first":true})"}, {".schema", R"({"second":true})"}}, R"({"first":true})"},
      {"null is no schema", {{".schema", "null"}}, "none"},
      {"a folder's entry does not count", {{"pkg/.schema", "{}"}, {"x.schema", "{}"}}, "Missing .schema file on path "},
      {"a number", {{".schema", "7"}}, "json: cannot unmarshal number into an object"},
      {"a boolean", {{".schema", "true"}}, "json: cannot unmarshal boolean into an object"},
      {"an empty entry", {{".schema", "  \n "}}, ".schema: EOF"},
      {"a key written twice", {{".schema", R"({"b":1.50,"a":1,"a":2})"}}, R"({"a":2,"b":1.50})"},
      {"too deep", {{".schema", std::string(600, '[') + std::string(600, ']')}}, ".schema: nesting deeper than 512 levels"},
      {"exactly the cap", {{".schema", "{" + std::string(kMaxSchemaBytes - 2, ' ') + "}"}}, "{}"},
      {"one byte past it", {{".schema", "{" + std::string(kMaxSchemaBytes - 1, ' ') + "}"}}, "is larger than 16 MiB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one file name, so the archive has to be written and loaded within the same
    // turn of the loop.
    const std::string path = writeFile("schema.zip", zipArchive(row.entries, dir));
    auto schema = loadSchema(path);
    // The outcome picks how the schema column is read: as a part of the error message, as the word
    // none, or as the exact text. A row that expects a failure but gets a schema still fails, as
    // its message does not equal the JSON.
    if (!schema) {
      EXPECT_NE(errors::message(schema.error()).find(row.schema), std::string::npos) << errors::message(schema.error());
    } else if (schema->absent()) {
      EXPECT_EQ(row.schema, "none");
    } else {
      EXPECT_EQ(schema->text(), row.schema);
    }
  }
}

// An upload whose requests are recorded, answering the instructions given.
class RecordingUpload final : public tarnvale::AutomationUpload {
 public:
  RecordingUpload(std::int64_t size, std::int64_t partSize, std::vector<std::string> reportHeaders)
      : size_(size), partSize_(partSize), reportHeaders_(std::move(reportHeaders)) {}

  errors::Error Abort() override { return nullptr; }
  errors::Result<tarnvale::AutomationCompleteUpload> Complete() override {
    // The entry shows both that the upload was completed and when, so a test can check that it
    // comes last or is absent.
    calls.push_back("complete");
    tarnvale::automationCompleteUploadInfo info;
    info.ID = "stored";
    return tarnvale::AutomationCompleteUpload(info);
  }
  // The string getters return references, so they need a member that outlives the call; a local
  // string would leave the caller with a dangling one.
  const std::string& GetAutomationId() const override { return empty_; }
  const std::string& GetHref() const override { return empty_; }
  const std::string& GetName() const override { return empty_; }
  bool GetParallelUploads() const override { return false; }
  std::int64_t GetPartSize() const override { return partSize_; }
  std::int64_t GetSize() const override { return size_; }
  const std::string& GetUploadId() const override { return empty_; }
  errors::Result<tarnvale::AutomationUploadPartUrl> GetUploadPartUrl(int n, const std::string& md5) override {
    // The digest is recorded as it was handed in, and the test compares it with one computed from
    // the expected bytes of that part.
    calls.push_back("part " + std::to_string(n) + " " + md5);
    tarnvale::automationUploadPartUrlInfo info;
    info.Method = "PUT";
    // The URL ends in the part number, which ties a request seen by storage to the instruction it
    // came from.
    info.URL = "https://storage.example.com/b/" + std::to_string(n);
    // The names are in lower case here and expected as Content-Md5 and X-Amz-Acl in the request,
    // so the test sees that they are brought into canonical form.
    info.Headers = {{"content-md5", "m" + std::to_string(n)}, {"x-amz-acl", "private"}};
    // With 200 as the one success code, an answer of 201 has to count as a failed part.
    info.SuccessCodes = {200};
    // For the header ETag this becomes {"headers":["ETag"]}. The parse result is dereferenced
    // unchecked, which holds because a dumped document is valid JSON.
    info.Report = *tarnvale::RawJSON::parse(nlohmann::json{{"headers", reportHeaders_}}.dump());
    return tarnvale::AutomationUploadPartUrl(info);
  }
  errors::Error Reload() override { return nullptr; }
  // Without headers the line is just "report 1". With them, the map's order by name makes the
  // recorded line predictable.
  errors::Error ReportPart(int n, const std::map<std::string, std::string>* headers) override {
    std::string line = "report " + std::to_string(n);
    if (headers) {
      for (const auto& [name, value] : *headers) line += " " + name + "=" + value;
    }
    calls.push_back(line);
    return nullptr;
  }

  std::vector<std::string> calls;

 private:
  std::int64_t size_, partSize_;
  std::vector<std::string> reportHeaders_;
  std::string empty_;
};

struct SentPart {
  std::string method, url, body;
  std::vector<http::Header> headers;
};

// The function keeps a reference to the caller's vector, so that vector must outlive the returned
// transport. The tests declare it before the uploader for this reason.
std::shared_ptr<http::RoundTripper> storage(std::vector<SentPart>& sent, int status = 200) {
  return std::make_shared<http::RoundTripFunc>([&sent, status](const http::Request& r) -> errors::Result<http::Response> {
    SentPart part{r.method, r.url, "", r.headers.all()};
    // The buffer is smaller than a 4-byte part, so "0123" takes at least two reads and the body
    // source has to remember its place between them. A read of 0 bytes ends the body.
    char buffer[3];
    for (std::size_t n; (n = r.bodySource(buffer, sizeof buffer)) > 0;) part.body.append(buffer, n);
    EXPECT_EQ(r.bodyLength, static_cast<std::int64_t>(part.body.size()));
    sent.push_back(part);
    http::Response answer;
    answer.status = status;
    // The request is already in the vector, so the first answer carries "e1", quotes included. It
    // is set as etag and reported as ETag, so the lookup must ignore case.
    answer.headers.set("etag", "\"e" + std::to_string(sent.size()) + "\"");
    return answer;
  });
}

TEST(PackageUploader, PartsWithExactlyTheInstructionsHeaders) {
  const std::string path = writeFile("ten.zip", "0123456789");
  RecordingUpload upload(10, 4, {"ETag"});
  std::vector<SentPart> sent;
  PackageUploader uploader(storage(sent));
  auto stored = uploader.uploadPackage(upload, path, nullptr);
  ASSERT_TRUE(stored.ok()) << errors::message(stored.error());
  EXPECT_EQ(stored->GetId(), "stored");

  // The count is asserted before the loop, since a fourth request would index past the three
  // expected bodies.
  ASSERT_EQ(sent.size(), 3u);
  const std::vector<std::string> bodies = {"0123", "4567", "89"};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].method, "PUT");
    EXPECT_EQ(sent[i].url, "https://storage.example.com/b/" + std::to_string(i + 1));
    EXPECT_EQ(sent[i].body, bodies[i]);
    // The instruction's headers in canonical form, and nothing of the API.
    std::vector<std::string> names;
    for (const auto& h : sent[i].headers) names.push_back(h.name + ": " + h.value);
    // The whole list is compared, so one additional header on the request makes the test fail.
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Md5: m" + std::to_string(i + 1), "X-Amz-Acl: private"}));
  }
  // Each part is asked for, sent and reported before the next one begins, and completion follows
  // the last report. The quotes around e1 belong to the reported value.
  EXPECT_EQ(upload.calls, (std::vector<std::string>{
                              "part 1 " + zv::fakes::hexOf(zv::fakes::md5Raw("0123")),
                              "report 1 ETag=\"e1\"",
                              "part 2 " + zv::fakes::hexOf(zv::fakes::md5Raw("4567")),
                              "report 2 ETag=\"e2\"",
                              "part 3 " + zv::fakes::hexOf(zv::fakes::md5Raw("89")),
                              "report 3 ETag=\"e3\"",
                              "complete",
                          }));
}

TEST(PackageUploader, Failures) {
  const std::string path = writeFile("ten.zip", "0123456789");
  struct Row {
    std::string name;
    std::int64_t size, partSize;
    std::vector<std::string> reportHeaders;
    int status;
    std::string failure;
    std::size_t partsSent;
  };
  // The first two failures show up in storage's answer, so one part has gone out by then. The last
  // two are found before anything is sent: a part size of 0 cannot divide the 10 bytes, and the
  // 10-byte file cannot fill an upload of 20.
  const std::vector<Row> rows = {
      {"a status outside the success codes", 10, 4, {"ETag"}, 201, "Failed to upload automation part.", 1},
      {"a missing header to report", 10, 4, {"ETag", "X-Sum"}, 200, "Upload response header `X-Sum` not found.", 1},
      {"a part size of 0", 10, 0, {"ETag"}, 200, "the platform gave the upload a part size of 0 bytes", 0},
      {"a file shorter than the upload", 20, 8, {"ETag"}, 200, "is shorter than the upload's 20 bytes", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingUpload upload(row.size, row.partSize, row.reportHeaders);
    std::vector<SentPart> sent;
    PackageUploader uploader(storage(sent, row.status));
    auto stored = uploader.uploadPackage(upload, path, nullptr);
    ASSERT_FALSE(stored.ok());
    EXPECT_NE(errors::message(stored.error()).find(row.failure), std::string::npos) << errors::message(stored.error());
    EXPECT_EQ(sent.size(), row.partsSent);
    // A failed upload must not be completed, or the platform would take a package with parts
    // missing.
    EXPECT_TRUE(std::find(upload.calls.begin(), upload.calls.end(), "complete") == upload.calls.end());
  }
}

}  // namespace
}  // namespace zv::cmd::automations::packages
