// The requests of a package upload as the client sends them: the part
// instruction's query, the report and completion bodies, the abort's null.
#include <string>

#include <gtest/gtest.h>

#include "tarnvale/automation.h"
#include "tarnvale/client_fixture.h"

namespace zv::tarnvale::testing {
namespace {

// The tests reach an upload by way of an automation, as InitializePackageUpload is a method of the
// fetched automation.
class AutomationUploadTest : public ClientFixture {
 protected:
  // Two requests are made here, one for the automation and one that starts the upload, so route is
  // changed between them. A caller that checks the start request must do so before it sends
  // another.
  std::shared_ptr<AutomationUpload> open(std::shared_ptr<restClient>& c) {
    route = [](const http::Request&) -> errors::Result<http::Response> {
      return answer(200, R"({"id":"a1","name":"QC"})");
    };
    auto a = c->GetCurrentUser()->GetAutomationByID("a1");
    EXPECT_TRUE(a.ok());
    route = [](const http::Request&) -> errors::Result<http::Response> {
      // The answer differs from the request on purpose: it gives a part size of 4 where 67108864
      // was asked for, and an upload id with a space that has to be escaped in later paths.
      return answer(201, R"({"upload_id":"u 1","automation_id":"a1","name":"qc.zip","size":10,"part_size":4,"parallel_uploads":true})");
    };
    auto upload = (*a)->InitializePackageUpload("qc.zip", 10, 67108864, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(upload.ok());
    return upload ? *upload : nullptr;
  }
};

// Walks one upload through its steps in order: start, part instruction, part report, completion
// and abort. Each step sets route first and then looks at the last request.
TEST_F(AutomationUploadTest, EveryRequestOfTheProtocol) {
  auto c = connect();
  ASSERT_NE(c, nullptr);
  auto upload = open(c);
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(later().back().body,
            R"({"automation_id":"a1","name":"qc.zip","size":10,"part_size":67108864,"md5":"d41d8cd98f00b204e9800998ecf8427e"})");
  EXPECT_EQ(upload->GetUploadId(), "u 1");
  // The upload keeps the part size of the answer. A caller that cut the file by the size it had
  // asked for would send the wrong parts.
  EXPECT_EQ(upload->GetPartSize(), 4);
  EXPECT_TRUE(upload->GetParallelUploads());

  route = [](const http::Request&) -> errors::Result<http::Response> {
    // The number 7 in the report's list is not a header name and must be skipped without failing
    // the call.
    return answer(200, R"({"method":"PUT","url":"https://s/b?sig=1","headers":{"Content-MD5":"x"},)"
                       R"("success_codes":[200,201],"report":{"headers":["ETag",7,"X-Sum"]}})");
  };
  auto part = upload->GetUploadPartUrl(3, "d41d8cd98f00b204e9800998ecf8427e");
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(later().back().url,
            std::string(kEndpoint) + "automation/upload/u%201/part/3?md5=d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(later().back().body, "{}");
  EXPECT_EQ(part->GetMethod(), "PUT");
  EXPECT_EQ(part->GetSuccessCodes(), (std::vector<int>{200, 201}));
  EXPECT_EQ(part->GetReportHeaders(), (std::vector<std::string>{"ETag", "X-Sum"})) << "names only";
  // An empty checksum leaves out the whole query, not just the value of md5.
  ASSERT_TRUE(upload->GetUploadPartUrl(1, "").ok());
  EXPECT_EQ(later().back().url, std::string(kEndpoint) + "automation/upload/u%201/part/1");

  route = [](const http::Request&) -> errors::Result<http::Response> { return answer(200, "not even JSON"); };
  const std::map<std::string, std::string> headers{{"ETag", "x"}};
  ASSERT_EQ(upload->ReportPart(1, &headers), nullptr) << "the answer's body is not read";
  EXPECT_EQ(pathOf(later().back().url), "/v2/automation/upload/u%201/part");
  EXPECT_EQ(later().back().body, R"({"part_number":1,"response":{"headers":{"ETag":"x"}}})");
  // A null pointer is written as a JSON null for the headers, so the response object itself is
  // still sent.
  ASSERT_EQ(upload->ReportPart(2, nullptr), nullptr);
  EXPECT_EQ(later().back().body, R"({"part_number":2,"response":{"headers":null}})");

  route = [](const http::Request&) -> errors::Result<http::Response> {
    // The creation time is not a valid time, and the completion still succeeds with the id and the
    // size read.
    return answer(200, R"({"id":"f1","name":"qc.zip","size":10,"created_on":"x"})");
  };
  auto done = upload->Complete();
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(later().back().method, "POST");
  EXPECT_EQ(pathOf(later().back().url), "/v2/automation/upload/u%201/complete");
  EXPECT_EQ(later().back().body, "{}");
  EXPECT_EQ(done->GetId(), "f1");
  EXPECT_EQ(done->GetSize(), 10);

  ASSERT_EQ(upload->Abort(), nullptr);
  EXPECT_EQ(later().back().method, "DELETE");
  EXPECT_EQ(later().back().body, "null");
}

// A missing list, a string where the list should be and a null report all give an empty list of
// names and no error.
TEST_F(AutomationUploadTest, AReportWithoutItsListNamesNoHeader) {
  for (const char* report : {R"({})", R"({"headers":"ETag"})", R"(null)"}) {
    SCOPED_TRACE(report);
    automationUploadPartUrlInfo info;
    // The result of parse is used unchecked, which holds because all three literals are valid
    // JSON.
    info.Report = *RawJSON::parse(report);
    EXPECT_TRUE(AutomationUploadPartUrl(info).GetReportHeaders().empty());
  }
}

}  // namespace
}  // namespace zv::tarnvale::testing
