// How failed calls are classified, against answers of the fake service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.h"
#include "client/drovan/error_body.h"
#include "lib/json/jsondoc.h"

namespace zv::client::drovan {
namespace {

using fakes::Answer;
using fakes::Fault;

// The content type is JSON unless a case passes another one; std::nullopt stands for an answer
// without one, as in unauthorizedEmptyBody.
Answer raw(int status, std::string body, std::optional<std::string> type = std::string("application/json")) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(type);
  return a;
}

// One answer of the service and the classification expected of it. The name becomes part of the
// test's name, so GoogleTest needs it unique and free of spaces and punctuation.
struct ClassifyCase {
  const char* name;
  Answer answer;
  ErrorType type;
  std::string textPrefix;  // the whole text when parsed is true
  // False for a body that cannot be decoded. The text then ends in the decoder's own reason, so
  // only its beginning is compared.
  bool parsed;
};

class ClassifyTest : public DrovanFixture, public ::testing::WithParamInterface<ClassifyCase> {};

// Gives the case's answer to the first GetFile call and checks the error it becomes. The type must
// be there even when the body is unreadable, because the HTTP status then decides it: the HTML
// answer with 502 still has to come out as ErrorBadGateway.
TEST_P(ClassifyTest, StatusAndMessageGiveTheType) {
  const auto& c = GetParam();
  service.addFault("GetFile", 1, Fault::with(c.answer));
  auto got = uploads().GetFile({}, "rfranklin/helix", "a.txt");
  ASSERT_FALSE(got.ok());
  const Error* err = asError(got.error());
  ASSERT_NE(err, nullptr) << errors::message(got.error());
  EXPECT_EQ(err->Type, c.type);
  if (c.parsed) {
    EXPECT_EQ(errors::message(got.error()), c.textPrefix);
  } else {
    EXPECT_TRUE(errors::message(got.error()).starts_with(c.textPrefix)) << errors::message(got.error());
    // A text that stops after "code 502: " without giving a reason must not pass.
    EXPECT_GT(errors::message(got.error()).size(), c.textPrefix.size());
  }
}

// The status in the body is 0, unlike the HTTP status of the answers built with it, so a text with
// "status code 404" shows that the number comes from the HTTP answer and not from the body.
std::string body(const std::string& message) {
  return nlohmann::json{{"status", 0}, {"code", "X"}, {"message", message}}.dump();
}

// A known phrase in the message outranks the status: "file skipped" on a 400 gives
// ErrorFileSkipped, and "already uploaded" wins when both phrases are present. The match is
// case-sensitive, so "File Skipped" on a 409 stays ErrorConflict. An empty or absent message drops
// the colon from the text. A detail with an unknown identifier is passed over, but a known one
// that does not decode, such as a delay of "1s", makes the whole body count as unparsed and leaves
// the type to the status.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"created", raw(201, body("made")), ErrorType::ErrorUnknown, "unexpected status code 201: made", true},
        ClassifyCase{"notFound", raw(404, body("file not found")), ErrorType::ErrorUnknown,
                     "unexpected status code 404: file not found", true},
        ClassifyCase{"badRequest", raw(400, body("bad")), ErrorType::ErrorBadRequest, "unexpected status code 400: bad",
                     true},
        ClassifyCase{"unauthorized", raw(401, body("")), ErrorType::ErrorUnauthorized, "unexpected status code 401", true},
        ClassifyCase{"forbidden", raw(403, "{}"), ErrorType::ErrorForbidden, "unexpected status code 403", true},
        ClassifyCase{"conflictEmptyObject", raw(409, "{}"), ErrorType::ErrorConflict, "unexpected status code 409", true},
        ClassifyCase{"tooMany", raw(429, "{}"), ErrorType::ErrorTooManyRequests, "unexpected status code 429", true},
        ClassifyCase{"internal", raw(500, "{}"), ErrorType::ErrorInternal, "unexpected status code 500", true},
        ClassifyCase{"badGatewayHtml", Answer::notJson(502), ErrorType::ErrorBadGateway,
                     "could not parse drovan response: code 502: ", false},
        ClassifyCase{"unavailable", raw(503, "{}"), ErrorType::ErrorServiceUnavailable, "unexpected status code 503",
                     true},
        ClassifyCase{"unauthorizedEmptyBody", raw(401, "", std::nullopt), ErrorType::ErrorUnauthorized,
                     "could not parse drovan response: code 401: ", false},
        ClassifyCase{"storageXml", fakes::storageError(503, "SlowDown", "Reduce your request rate."),
                     ErrorType::ErrorServiceUnavailable, "could not parse drovan response: code 503: ", false},
        ClassifyCase{"skippedOn400", raw(400, body("file skipped: a.txt exists")), ErrorType::ErrorFileSkipped,
                     "unexpected status code 400: file skipped: a.txt exists", true},
        ClassifyCase{"alreadyUploadedWins", raw(409, body("file skipped, file already uploaded")),
                     ErrorType::ErrorFileAlreadyUploaded,
                     "unexpected status code 409: file skipped, file already uploaded", true},
        ClassifyCase{"caseAsWritten", raw(409, body("File Skipped")), ErrorType::ErrorConflict,
                     "unexpected status code 409: File Skipped", true},
        ClassifyCase{"unknownDetailSkipped",
                     raw(400, R"({"message":"bad","details":{"other/Thing":{"x":[1,2]},
                                  "tarnvale/BadRequest":{"field_violations":[{"field":"size","description":"<0"}]}}})"),
                     ErrorType::ErrorBadRequest, "unexpected status code 400: bad", true},
        ClassifyCase{"retryDelayAsString", raw(503, R"({"message":"later","details":{"tarnvale/RetryInfo":{"delay":"1s"}}})"),
                     ErrorType::ErrorServiceUnavailable, "could not parse drovan response: code 503: ", false},
        ClassifyCase{"servingDataNotBase64",
                     raw(500, R"({"message":"x","details":{"tarnvale/RequestInfo":{"request_id":"r","serving_data":"@@"}}})"),
                     ErrorType::ErrorInternal, "could not parse drovan response: code 500: ", false}),
    [](const auto& info) { return info.param.name; });

// Each identifier under details selects a concrete type, which the test recovers by dynamic_cast
// from the pointer stored under that identifier. serving_data arrives as Base64 and is kept
// decoded, so "aGVsbG8=" reads as "hello".
TEST(ErrorBodyTest, KnownDetailsAreDecoded) {
  auto record = decodeErrorBody(R"({"status":400,"code":"BadRequest","message":"m","details":{
      "tarnvale/BadRequest":{"field_violations":[{"field":"size","description":"below 0"}]},
      "tarnvale/RequestInfo":{"request_id":"req-1","serving_data":"aGVsbG8="},
      "tarnvale/ResourceInfo":{"type":"file","name":"a.txt","owner":"rfranklin","description":"d"},
      "tarnvale/RetryInfo":{"delay":1500000000}}})");
  ASSERT_TRUE(record.ok()) << errors::message(record.error());
  EXPECT_EQ(record->status, 400);
  EXPECT_EQ(record->code, "BadRequest");
  ASSERT_EQ(record->details.size(), 4u);
  auto* bad = dynamic_cast<const BadRequest*>(record->details.at("tarnvale/BadRequest").get());
  ASSERT_NE(bad, nullptr);
  ASSERT_EQ(bad->fieldViolations.size(), 1u);
  EXPECT_EQ(bad->fieldViolations[0].description, "below 0");
  auto* info = dynamic_cast<const RequestInfo*>(record->details.at("tarnvale/RequestInfo").get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->servingData, "hello");
  auto* retry = dynamic_cast<const RetryInfo*>(record->details.at("tarnvale/RetryInfo").get());
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->delay, 1500000000);
}

// Keys as written, of a key written twice the last value, details in the
// byte order of their identifiers; each failure named as it always was.
TEST(ErrorBodyTest, BodiesAsTheyWereAlwaysRead) {
  struct Case {
    std::string body;
    std::string got;  // the message and the number of details, or the failure
  };
  // Where both details are broken, RetryInfo is written first, yet the failure names BadRequest's
  // field_violations, since B sorts before R. The repeated RetryInfo holds a bad "1s" and then 5;
  // only the last value is read, which gives "'' 1", an empty message and one detail. 2147483648
  // is one above the largest 32-bit int. In [null, 4] the null passes and the 4 is refused.
  const std::vector<Case> cases = {
      {"", json::whyRefused("")},
      {"{", json::whyRefused("{")},
      {"[]", "json: cannot unmarshal array into Error"},
      {"true", "json: cannot unmarshal bool into Error"},
      {"null", "'' 0"},
      {R"({"message":"m","Message":"n","message":"o"})", "'o' 0"},
      {R"({"MESSAGE":"m"})", "'' 0"},
      {R"({"status":1.5})", "json: cannot unmarshal number into field status of Error of type int"},
      {R"({"status":2147483648})", "json: cannot unmarshal number into field status of Error of type int"},
      {R"({"details":[]})", "json: cannot unmarshal array into field details of Error of type map[string]json.RawMessage"},
      {R"({"details":{"tarnvale/RetryInfo":{"delay":"1s"},"tarnvale/BadRequest":{"field_violations":3}}})",
       "json: cannot unmarshal number into field field_violations of BadRequest of type []FieldViolation"},
      {R"({"details":{"tarnvale/RetryInfo":{"delay":"1s"},"tarnvale/RetryInfo":{"delay":5}}})", "'' 1"},
      {R"({"details":{"tarnvale/BadRequest":{"field_violations":[{"field":1}]}}})",
       "json: cannot unmarshal number into field field of FieldViolation of type string"},
      {R"({"details":{"tarnvale/BadRequest":{"field_violations":[null, 4]}}})",
       "json: cannot unmarshal number into FieldViolation"},
      {R"({"details":{"tarnvale/BadRequest":[]}})", "json: cannot unmarshal array into BadRequest"},
      {R"({"details":{"tarnvale/RequestInfo":{"serving_data":5}}})",
       "json: cannot unmarshal number into field serving_data of RequestInfo of type string"},
      {R"({"details":{"tarnvale/ResourceInfo":{"owner":false}}})",
       "json: cannot unmarshal bool into field owner of ResourceInfo of type string"},
      {std::string(600, '[') + std::string(600, ']'), "nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    auto record = decodeErrorBody(c.body);
    const std::string got = record ? "'" + record->message + "' " + std::to_string(record->details.size())
                                   : errors::message(record.error());
    // Only the first 80 bytes of the body are printed, because the nested one is 1200 bytes long.
    EXPECT_EQ(got, c.got) << c.body.substr(0, 80);
  }
}

// The deep value sits under an identifier that is otherwise passed over, so the nesting bound also
// covers values that no record reads.
TEST(ErrorBodyTest, DeeplyNestedBodyIsRefused) {
  std::string deep = R"({"message":"m","details":{"other/X":)" + std::string(600, '[') + std::string(600, ']') + "}}";
  EXPECT_FALSE(decodeErrorBody(deep).ok());
}

// By its status alone a 409 would be ErrorConflict; the message makes it ErrorFileAlreadyUploaded,
// and that type must still be found after a caller has added context with errors::Wrap.
TEST_F(DrovanFixture, ErrorIsFoundThroughWrapping) {
  service.addFault("CompleteUpload", 1, Fault::with(fakes::serviceError(409, "Conflict", "file already uploaded")));
  errors::Error err = uploads().CompleteUpload({}, "upl-9");
  errors::Error wrapped = errors::Wrap(err, "complete failed");
  const Error* found = asError(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Type, ErrorType::ErrorFileAlreadyUploaded);
  EXPECT_EQ(errors::message(wrapped), "complete failed: unexpected status code 409: file already uploaded");
}

// A reset connection brings no HTTP answer and so no status to classify: the call fails, but
// asError gives null, and callers have to handle an error without a type. The failed abort leaves
// exactly one log line, led by the upload ID.
TEST_F(DrovanFixture, TransportFailureHasNoType) {
  service.addFault("AbortUpload", 1, Fault::reset());
  errors::Error err = uploads().AbortUpload({}, "upl-1");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(asError(err), nullptr);
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].starts_with("[UploadID upl-1] upload abort request failed: ")) << got[0];
}

// A 200 is not enough for success: the body must also decode into the record. The first call gets
// no body, the second a string where authorized is a boolean, and the second failure has to name
// that field.
TEST_F(DrovanFixture, SuccessWithABodyThatIsNotTheRecordFails) {
  service.addFault("GetDestination", 1, Fault::with(Answer::empty(200)));
  service.addFault("GetDestination", 2, Fault::with(Answer::json(200, {{"authorized", "yes"}})));
  auto empty = uploads().GetDestination({}, "", "rfranklin/helix");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(asError(empty.error()), nullptr);
  auto wrongType = uploads().GetDestination({}, "", "rfranklin/helix");
  ASSERT_FALSE(wrongType.ok());
  EXPECT_NE(errors::message(wrongType.error()).find("authorized"), std::string::npos);
}

}  // namespace
}  // namespace zv::client::drovan
