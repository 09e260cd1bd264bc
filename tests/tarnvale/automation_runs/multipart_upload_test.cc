// The multipart upload resource against the fake platform: the requests of
// opening, part instructions, reports, completion and abort, and the records
// they give.
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "tarnvale/automation_runs/runs_fixture.h"
#include "tarnvale/multipart_upload.h"

namespace zv::tarnvale {
namespace {

using json = nlohmann::json;

// At file scope, so the reference that ownRequest returns stays valid.
const std::string kProject = "rfranklin/genomics";

// A request made outside the library's builder.
class ownRequest final : public CreateUploadRequest {
 public:
  const std::string& GetMD5() const override { return md5_; }
  const std::string& GetName() const override { return name_; }
  // True here, while the body expected for this request says false: the path follows this getter
  // and the body doesn't.
  bool GetOverwrite() const override { return true; }
  // Zero means no part_size in the body.
  std::int64_t GetPartSize() const override { return 0; }
  const std::string& GetProjectID() const override { return kProject; }
  std::int64_t GetSize() const override { return 42; }

 private:
  // Held as members because the getters return references, which would dangle if they pointed to
  // locals.
  std::string md5_ = "d41d8cd98f00b204e9800998ecf8427e";
  std::string name_ = "own.txt";
};

class MultipartUploadTest : public RunsAPIFixture {
 protected:
  // Opens a 12-byte upload. A fatal ASSERT can't be used in a function that returns a value, so a
  // failure is recorded with EXPECT and a null pointer is returned. Callers have to check for null
  // before going on.
  std::shared_ptr<Upload> opened(const std::string& name) {
    auto request = client->GetUploadRequestBuilder().SetProjectID(kProject).SetFileName(name).SetSize(12).Build();
    auto upload = client->InitUpload(*request);
    EXPECT_TRUE(upload.ok()) << errors::message(upload.error());
    return upload ? *upload : nullptr;
  }
};

TEST_F(MultipartUploadTest, OpeningSendsTheRequestAndReadsTheUploadBack) {
  struct Case {
    std::string name;
    std::shared_ptr<CreateUploadRequest> request;
    std::string post;
  };
  // The wanted bodies fix both the key order and what is left out: size, part_size and md5 vanish
  // when zero or empty, while Overwrite is written even when false. In the path, overwrite appears
  // only when it is true.
  const std::vector<Case> cases = {
      {"overwrite asked for in the path and the body",
       client->GetUploadRequestBuilder()
           .SetProjectID(kProject)
           .SetFileName("a.txt")
           .SetSize(10)
           .SetPartSize(5)
           .SetMD5("abc")
           .SetOverwrite(true)
           .Build(),
       R"(POST /v2/upload/multipart?overwrite=true {"project":"rfranklin/genomics","name":"a.txt","size":10,"part_size":5,"md5":"abc","Overwrite":true})"},
      {"no size and no MD5: project, name and Overwrite alone",
       client->GetUploadRequestBuilder().SetProjectID(kProject).SetFileName("b.txt").Build(),
       R"(POST /v2/upload/multipart {"project":"rfranklin/genomics","name":"b.txt","Overwrite":false})"},
      {"another implementation is copied with Overwrite false, the path asks all the same",
       std::make_shared<ownRequest>(),
       R"(POST /v2/upload/multipart?overwrite=true {"project":"rfranklin/genomics","name":"own.txt","size":42,"md5":"d41d8cd98f00b204e9800998ecf8427e","Overwrite":false})"},
  };
  // The fake numbers uploads mp1, mp2, mp3 in the order they are opened, and clearing the journal
  // doesn't restart that count. Each case must therefore open exactly one upload.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    auto upload = client->InitUpload(*c.request);
    ASSERT_TRUE(upload.ok()) << errors::message(upload.error());
    const std::string id = "mp" + std::to_string(++n);
    // Opening takes two requests: the POST, then a GET for the full record.
    EXPECT_EQ(requests(), (std::vector<std::string>{c.post, "GET /v2/upload/multipart/" + id}));
    // The short answer of the open is completed by the reload.
    EXPECT_EQ((*upload)->GetUploadID(), id);
    EXPECT_EQ((*upload)->GetName(), c.request->GetName());
    EXPECT_EQ((*upload)->GetProjectID(), kProject);
    EXPECT_EQ((*upload)->GetSize(), c.request->GetSize());
    EXPECT_TRUE((*upload)->IsParallelUploads());
    EXPECT_EQ(utctime::rfc3339((*upload)->GetInitiatedOn()), "2026-12-15T21:30:00Z");
    EXPECT_EQ((*upload)->GetHref(), fake.baseUrl() + "/v2/upload/multipart/" + id);
  }
  auto active = client->GetCurrentlyActiveUploads();
  ASSERT_TRUE(active.ok());
  // All three uploads are still open, listed in the order of opening, so the last is the one from
  // ownRequest.
  ASSERT_EQ(active->size(), 3u);
  EXPECT_EQ((*active)[2]->GetName(), "own.txt");

  // A builder's request is a copy: later changes to the builder leave it alone.
  auto builder = client->GetUploadRequestBuilder().SetFileName("first");
  auto built = builder.Build();
  builder.SetFileName("second");
  EXPECT_EQ(built->GetName(), "first");

  // Without a project the open fails. Only the failure is checked here, not whether a request was
  // sent.
  auto refused = client->InitUpload(*client->GetUploadRequestBuilder().SetFileName("no-project").Build());
  EXPECT_FALSE(refused.ok());
}

TEST_F(MultipartUploadTest, PartsReportedAndCompleted) {
  auto upload = opened("reads.fastq");
  ASSERT_NE(upload, nullptr);
  const std::string base = "/v2/upload/multipart/" + upload->GetUploadID();
  fake.clearJournal();
  // With an empty MD5 the target has no query at all.
  auto part = upload->GetPartUpload(2, "");
  ASSERT_TRUE(part.ok()) << errors::message(part.error());
  EXPECT_EQ(fake.journal().back().target, base + "/part/2");
  EXPECT_EQ(part->GetMethod(), "PUT");
  // The part's bytes go to a different base address from the API's, so the URL has to be used as
  // given.
  EXPECT_EQ(part->GetURL(), fake.secondBaseUrl() + "/parts/" + upload->GetUploadID() + "/2");
  EXPECT_EQ(part->GetHeaders(), (std::map<std::string, std::string>{{"ETag", "\"expected-2\""}}));
  EXPECT_EQ(part->GetReportHeaders(), std::vector<std::string>{"ETag"});
  EXPECT_EQ(part->GetReportSuccessCodes(), (std::vector<int>{200, 201}));
  EXPECT_EQ(utctime::rfc3339(part->GetExpires()), "2026-12-15T22:30:00Z");
  // An MD5 travels as an encoded query value.
  ASSERT_TRUE(upload->GetPartUpload(1, "q+/w==").ok());
  // Each of the special characters is escaped: + becomes %2B, / becomes %2F and = becomes %3D. A
  // bare + in a query is commonly read as a blank.
  EXPECT_EQ(fake.journal().back().target, base + "/part/1?md5=q%2B%2Fw%3D%3D");

  fake.clearJournal();
  // Without headers the response is an empty object, with no headers key inside it. The quotes in
  // the other ETags belong to the value, so they show up escaped in the JSON.
  ASSERT_EQ(upload->ReportUploadedPart(1, {}), nullptr);
  ASSERT_EQ(upload->ReportUploadedPart(2, {{"ETag", "\"e2\""}}), nullptr);
  ASSERT_EQ(upload->ReportUploadedPart(3, {{"ETag", "\"e3\""}}), nullptr);
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            "POST " + base + R"(/part {"part_number":1,"response":{}})",
                            "POST " + base + R"(/part {"part_number":2,"response":{"headers":{"ETag":"\"e2\""}}})",
                            "POST " + base + R"(/part {"part_number":3,"response":{"headers":{"ETag":"\"e3\""}}})"}));
  // Reporting doesn't touch the local record. The parts appear only after Reload reads the upload
  // again.
  EXPECT_TRUE(upload->GetParts().empty());
  ASSERT_EQ(upload->Reload(), nullptr);
  EXPECT_EQ(upload->GetUploadedPartsCount(), 3);
  auto parts = upload->GetParts();
  ASSERT_EQ(parts.size(), 3u);
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].GetPartNumber(), static_cast<std::int64_t>(i + 1));
  // Part 1 was reported without an ETag, yet the key is present with empty text after the reload;
  // at() would throw if it were missing.
  EXPECT_EQ(parts[0].GetResponse().GetHeaders().at("ETag"), "");
  EXPECT_EQ(parts[2].GetResponse().GetHeaders().at("ETag"), "\"e3\"");
  // Each part is its own record.
  parts[0].SetPartNumber(9).SetResponse(UploadedPartResponse().SetHeaders({{"ETag", "x"}}));
  // GetParts hands out copies, so the edit above doesn't reach the upload.
  EXPECT_EQ(upload->GetParts()[0].GetPartNumber(), 1);

  fake.clearJournal();
  auto file = upload->CompleteUpload();
  ASSERT_TRUE(file.ok()) << errors::message(file.error());
  EXPECT_EQ(requests(), std::vector<std::string>{"POST " + base + "/complete {}"});
  EXPECT_EQ((*file)->GetName(), "reads.fastq");
  // The size is the 12 bytes that opened() declared, not a sum of reported parts.
  EXPECT_EQ((*file)->GetSize(), 12);
  // The file is bound to the transport: it reads itself back.
  ASSERT_EQ((*file)->Reload(), nullptr);
  EXPECT_EQ(fake.journal().back().target, "/v2/files/" + (*file)->GetID());
}

TEST_F(MultipartUploadTest, FoundByIDReloadedAndAborted) {
  auto upload = opened("later.txt");
  ASSERT_NE(upload, nullptr);
  fake.clearJournal();
  // A second handle to the same upload, read from the platform by its id.
  auto found = client->GetUploadByID(upload->GetUploadID());
  ASSERT_TRUE(found.ok()) << errors::message(found.error());
  (*found)->SetName("local only").SetPartSize(7).SetProjectID("p/q");
  EXPECT_EQ((*found)->GetName(), "local only");
  EXPECT_EQ((*found)->GetPartSize(), 7);
  ASSERT_EQ((*found)->Reload(), nullptr);
  // Reload overwrites the local edits with the platform's record, so a name set only locally is
  // lost.
  EXPECT_EQ((*found)->GetName(), "later.txt");
  ASSERT_EQ((*found)->AbortUpload(), nullptr);
  const std::string path = "/v2/upload/multipart/" + upload->GetUploadID();
  // The two GETs are the lookup and the reload. The setters sent nothing, or their requests would
  // stand between these.
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET " + path, "GET " + path, "DELETE " + path + " {}"}));
  EXPECT_FALSE(client->GetUploadByID(upload->GetUploadID()).ok());
  // Placed in the path, two dots would name the level above the uploads.
  EXPECT_FALSE(client->GetUploadByID("..").ok());

  // What the platform has no request for fails, unsent.
  fake.clearJournal();
  // These run on an upload that is already aborted, and still give the not-supported error rather
  // than one about a missing upload, since no request is made.
  EXPECT_EQ(upload->Save(), errUploadNotSupported());
  EXPECT_EQ(upload->SetSize(1), errUploadNotSupported());
  EXPECT_EQ(upload->SetMD5("m"), errUploadNotSupported());
  EXPECT_EQ(upload->SetParts({}), errUploadNotSupported());
  EXPECT_EQ(upload->ReportUploadedParts({}), errUploadNotSupported());
  EXPECT_FALSE(upload->GetMD5().ok());
  EXPECT_TRUE(fake.journal().empty());
}

}  // namespace
}  // namespace zv::tarnvale
