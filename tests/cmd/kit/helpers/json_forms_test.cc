// The JSON texts the kit writes itself: the error record of a failure and the
// profile shown in the log. Each expected text is the one these have always
// been written as.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/error.h"
#include "cmd/kit/profile_v1.h"
#include "tarnvale/error.h"

namespace zv::cmd {
namespace {

// The record up to its system information, which differs from run to run;
// the record must end with it.
std::string withoutSysinfo(const std::string& record) {
  const std::size_t at = record.find(",\"sysinfo\":{");
  EXPECT_NE(at, std::string::npos) << record;
  EXPECT_TRUE(record.ends_with("}}}")) << record;
  return record.substr(0, at);
}

errors::Error failure(std::string text, errors::Error cause, std::vector<errors::Frame> stack = {}) {
  return std::make_shared<errors::ErrorValue>(std::move(text), std::move(cause), std::move(stack));
}

TEST(FailureRecordTest, KeepsItsLayoutAndEscapes) {
  // The platform's message with markup, quotes, controls, a line separator
  // and a byte that is not UTF-8.
  const errors::Error refused = std::make_shared<tarnvale::Error>(
      "req-7", 404, 7001, "No <project> & \"x\"\n\x01 \xE2\x80\xA8 \xFF!", "https://docs.example.com/?a=1&b=<2>");
  struct Case {
    std::string name;
    errors::Error err;
    std::string message, type;
    bool withTrace;
    std::string record;  // without its system information
  };
  const std::vector<Case> cases = {
      {"the platform's refusal as the cause",
       failure("outer", refused),
       "Failed to get project `a&b`.",
       "error",
       false,
       R"({"status":"error","error":{"message":"Failed to get project `a\u0026b`.","cause":{"message":)"
       R"("No \u003cproject\u003e \u0026 \"x\"\n\u0001 \u2028 )"
       "\xEF\xBF\xBD"
       R"(!","error":{"RequestID":"req-7","status":404,"code":7001,"message":)"
       R"("No \u003cproject\u003e \u0026 \"x\"\n\u0001 \u2028 )"
       "\xEF\xBF\xBD"
       R"(!","moreInfo":"https://docs.example.com/?a=1\u0026b=\u003c2\u003e"}},"type":"error")"},
      {"a plain cause has no fields",
       failure("outer", errors::NewPlain("disk <full>")),
       "Failed.",
       "fatal",
       true,
       R"({"status":"error","error":{"message":"Failed.","cause":{"message":"disk \u003cfull\u003e","error":{}},)"
       R"("type":"fatal")"},
      {"the frames, each without its empty parts",
       failure("outer", errors::NewPlain("root"), {{"a.cc", 12, "f<>"}, {"", 0, "g"}, {"b.cc", 0, ""}, {"", 0, ""}}),
       "Failed.",
       "fatal",
       true,
       R"({"status":"error","error":{"message":"Failed.","cause":{"message":"root","error":{}},"type":"fatal",)"
       R"("trace":[{"file":"a.cc","line":12,"func":"f\u003c\u003e"},{"func":"g"},{"file":"b.cc"},{}])"},
      {"no trace asked for",
       failure("outer", errors::NewPlain("root"), {{"a.cc", 12, "f"}}),
       "Failed.",
       "error",
       false,
       R"({"status":"error","error":{"message":"Failed.","cause":{"message":"root","error":{}},"type":"error")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withoutSysinfo(errorRecord(c.err, c.message, c.type, c.withTrace)), c.record);
  }
}

TEST(FailureRecordTest, SysinfoIsAnObjectOfTexts) {
  const std::string record = errorRecord(errors::NewPlain("x"), "m", "error", false);
  const std::size_t at = record.find(",\"sysinfo\":{\"host.arch\":\"");
  ASSERT_NE(at, std::string::npos) << record;
  EXPECT_NE(record.find("\",\"mem.used\":\"", at), std::string::npos) << record;
}

TEST(ProfileConfigTest, StringIsTheCompactRecord) {
  struct Case {
    ProfileConfigV1 profile;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"default", "https://api.tarnvale.com/v2/", "****************abcd", false},
       R"({"profile":"default","api_endpoint":"https://api.tarnvale.com/v2/","auth_token":"****************abcd",)"
       R"("advance_access":false})"},
      {{"lab-<2>", "https://u:*****@h.example/?a=1&b=2", "", true},
       R"({"profile":"lab-\u003c2\u003e","api_endpoint":"https://u:*****@h.example/?a=1\u0026b=2","auth_token":"",)"
       R"("advance_access":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.profile.String(), c.text);
}

}  // namespace
}  // namespace zv::cmd
