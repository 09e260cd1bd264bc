// The requests each operation sends and the answers it reads, against the fake service.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.h"

namespace zv::client::drovan {
namespace {

using fakes::Fault;
using nlohmann::json;

// A 10-byte file in 4-byte parts makes three parts of 4, 4 and 2 bytes. Repeated calls return the
// same UploadJobID and FileTag, which is what lets WholeUploadAndResume find its upload again, so
// a value that varied from call to call would break that test.
InitUploadRequest helixRequest() {
  InitUploadRequest r;
  r.UploadJobID = "job-1";
  r.FileTag = "tag-a";
  r.ConflictResolution = "skip";
  r.ProjectID = "rfranklin/helix";
  r.FileName = "photo51.tif";
  r.DestinationFolder = "images/xray";
  r.Metadata = StringMap{{"sample", "B"}};
  r.Tags = std::vector<std::string>{"xray"};
  r.PartSize = 4;
  r.Size = 10;
  return r;
}

// One row of the table: an operation to call and the request it has to produce. Operations that
// return a Result are reduced to their error so that all rows share one signature.
struct ShapeCase {
  // Becomes the suffix of the generated test's name, so it has to be unique in the table and made
  // of characters that GoogleTest accepts there.
  const char* name;
  std::function<errors::Error(UploadService&)> call;
  std::string method;
  std::string target;
  std::string body;  // "" for none
};

class RequestShapeTest : public DrovanFixture, public ::testing::WithParamInterface<ShapeCase> {};

// Runs one operation through a real client and compares the single request that the fake service
// recorded with the row.
TEST_P(RequestShapeTest, MethodTargetHeadersAndBody) {
  const auto& c = GetParam();
  // The returned error is ignored, because the request is at issue here and not the answer; a row
  // may name an upload that was never begun.
  c.call(uploads());
  auto journal = service.journal();
  // Has to be fatal, since the next line indexes the journal. It also shows that the operation
  // costs exactly one round trip.
  ASSERT_EQ(journal.size(), 1u);
  const auto& e = journal[0];
  EXPECT_EQ(e.method, c.method);
  EXPECT_EQ(e.target, c.target);
  EXPECT_EQ(e.header("X-TVL-Auth-Token"), fakes::kDefaultToken);
  EXPECT_EQ(e.header("User-Agent"), "zv/0.25.2");
  // A call without a body has to leave out Content-Type as well, not just send nothing after the
  // headers.
  if (c.body.empty()) {
    EXPECT_EQ(e.body, "");
    EXPECT_FALSE(e.hasHeader("Content-Type"));
  } else {
    // Both sides are parsed before they are compared, so key order and the line breaks inside the
    // raw strings of the table make no difference.
    EXPECT_EQ(json::parse(e.body), json::parse(c.body));
    EXPECT_EQ(e.header("Content-Type"), "application/json");
    EXPECT_EQ(e.header("Content-Length"), std::to_string(e.body.size()));
  }
}

// The rows pin two kinds of escaping. In a path segment a space becomes %20 and a slash %2F, so
// "upl 1/x" stays one segment. In a query a space becomes +, and a literal + therefore has to
// become %2B, as in "x/a+b.txt". Query keys come out in alphabetical order, and an empty value
// keeps its key, as in "folder=" or "md5=".
INSTANTIATE_TEST_SUITE_P(
    Operations, RequestShapeTest,
    ::testing::Values(
        ShapeCase{"AbortUpload", [](UploadService& s) { return s.AbortUpload({}, "upl 1/x"); }, "DELETE",
                  "/v1/upload/upl%201%2Fx", ""},
        ShapeCase{"Check", [](UploadService& s) { return s.Check({}).error(); }, "GET", "/v1/check", ""},
        ShapeCase{"CompleteUpload", [](UploadService& s) { return s.CompleteUpload({}, "upl-1"); }, "POST",
                  "/v1/upload/upl-1/complete", ""},
        ShapeCase{"GetDestinationByPath",
                  [](UploadService& s) { return s.GetDestination({}, "", "rfranklin/helix/a b&c").error(); }, "GET",
                  "/v1/destination?folder=&path=rfranklin%2Fhelix%2Fa+b%26c", ""},
        ShapeCase{"GetDestinationByFolder", [](UploadService& s) { return s.GetDestination({}, "f=1", "").error(); },
                  "GET", "/v1/destination?folder=f%3D1&path=", ""},
        ShapeCase{"GetFile", [](UploadService& s) { return s.GetFile({}, "rfranklin/helix", "x/a+b.txt").error(); },
                  "GET", "/v1/file?path=x%2Fa%2Bb.txt&project_id=rfranklin%2Fhelix", ""},
        ShapeCase{"InitUpload", [](UploadService& s) { return s.InitUpload({}, helixRequest()).error(); }, "POST",
                  "/v1/upload",
                  R"({"upload_job_id":"job-1","file_tag":"tag-a","conflict_resolution":"skip","project_id":"rfranklin/helix",
                      "file_name":"photo51.tif","destination_folder":"images/xray","metadata":{"sample":"B"},
                      "tags":["xray"],"part_size":4,"size":10})"},
        ShapeCase{"InitUploadNulls",
                  [](UploadService& s) {
                    // Left at its defaults to show that no key is dropped: strings go out as "",
                    // numbers as 0, and metadata and tags as null rather than as an empty object
                    // or array.
                    InitUploadRequest r;
                    return s.InitUpload({}, r).error();
                  },
                  "POST", "/v1/upload",
                  R"({"upload_job_id":"","file_tag":"","conflict_resolution":"","project_id":"","file_name":"",
                      "destination_folder":"","metadata":null,"tags":null,"part_size":0,"size":0})"},
        ShapeCase{"MakeDirectory",
                  [](UploadService& s) { return s.MakeDirectory({}, {"rfranklin/helix", "images/xray"}).error(); },
                  "POST", "/v1/directory", R"({"project_id":"rfranklin/helix","folder_path":"images/xray"})"},
        ShapeCase{"ReportPart", [](UploadService& s) { return s.ReportPart({}, "upl-1", 3, {"\"abc\""}); }, "PUT",
                  "/v1/upload/upl-1/part/3", R"({"etag":"\"abc\""})"},
        ShapeCase{"ReservePart",
                  [](UploadService& s) { return s.ReservePart({}, "upl-1", 12, "0cc175b9c0f1b6a831c399e269772661").error(); },
                  "GET", "/v1/upload/upl-1/part/12?md5=0cc175b9c0f1b6a831c399e269772661", ""},
        ShapeCase{"ReservePartEmptyMd5", [](UploadService& s) { return s.ReservePart({}, "upl-1", 1, "").error(); },
                  "GET", "/v1/upload/upl-1/part/1?md5=", ""}),
    [](const auto& info) { return info.param.name; });

// A batch travels as one request whose body is a bare array, with the statements in the order
// given and times as whole seconds.
TEST_F(DrovanFixture, TrackingBatchIsAJsonArrayOfStatements) {
  std::vector<Statement> batch(2);
  batch[0] = {"zv.cmd_issued", {{"cmd_name", "start"}}, {std::chrono::system_clock::time_point(std::chrono::seconds(1626771600))}};
  // The empty context here has to be written as null, unlike the filled one above.
  batch[1] = {"zv.upload_job_started", {}, {std::chrono::system_clock::time_point(std::chrono::seconds(1626771601))}};
  ASSERT_EQ(client->TrackingService->Upload({}, batch), nullptr);
  auto journal = service.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].target, "/v1/tracking");
  EXPECT_EQ(json::parse(journal[0].body),
            json::parse(R"([{"event_type":"zv.cmd_issued","context":{"cmd_name":"start"},"timestamp":1626771600},
                            {"event_type":"zv.upload_job_started","context":null,"timestamp":1626771601}])"));
  // Compares the whole list, so an extra log line would fail the test as surely as a missing one.
  EXPECT_EQ(lines(), std::vector<std::string>{"Tracking data upload request success"});
}

// Checks which JSON values convert to a Timestamp. Accepted ones also have to be written back with
// the same text.
TEST(TimestampTest, BareIntegerOnlyThatTheClockCanHold) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A 64-bit count of nanoseconds ends partway through second 9223372036, so the table has
  // 9223372035 as the last accepted value and refuses the next, with the same bound below zero.
  // 99999999999999 fits in 64 bits as seconds but not once scaled to nanoseconds. The last two
  // rows are the extremes of signed and unsigned 64-bit integers, where a careless conversion
  // would overflow or wrap.
  for (const Case& c : {Case{"1626771600", true}, Case{"-5", true}, Case{"\"1626771600\"", false},
                        Case{"1626771600.5", false}, Case{"null", false}, Case{"9223372035", true},
                        Case{"-9223372035", true}, Case{"9223372036", false}, Case{"99999999999999", false},
                        Case{"-9223372036854775808", false}, Case{"18446744073709551615", false}}) {
    Timestamp ts;
    auto doc = zv::json::JSONDocument::parse(c.text);
    // Every text in the table is valid JSON, so a refusal has to come from fromJSON and not from
    // the parser.
    ASSERT_TRUE(doc.ok()) << c.text;
    errors::Error err = fromJSON(doc->root(), ts);
    EXPECT_EQ(err == nullptr, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(toJSON(ts), c.text);
    }
  }
}

// One file through every step: the fake checks MD5s, ETags and sizes.
TEST_F(DrovanFixture, WholeUploadAndResume) {
  // Ten bytes, to agree with the Size in helixRequest; the parts are "0123", "4567" and "89".
  const std::string content = "0123456789";
  auto init = uploads().InitUpload({}, helixRequest());
  ASSERT_TRUE(init.ok()) << errors::message(init.error());
  EXPECT_EQ(init->PartSize, 4);
  EXPECT_EQ(init->PartsToBeUploaded, (std::vector<std::int64_t>{1, 2, 3}));
  // Both levels of "images/xray" are new to the service, and the parent is listed before its
  // child.
  EXPECT_EQ(init->CreatedFolders, (std::vector<std::string>{"images", "images/xray"}));
  EXPECT_EQ(init->Node.Attrs.at("sample").Value, "B");

  // The bytes of a part do not pass through UploadService. They go straight to the reserved URL,
  // which needs a plain HTTP client of its own.
  auto http = http::Client(http::newCurlTransport());
  // Reserves part n, sends its bytes and returns the ETag that ReportPart needs. The checks inside
  // are EXPECT because an ASSERT returns void and so cannot be used in a lambda that returns a
  // string.
  auto sendPart = [&](std::int64_t n) {
    // Parts count from 1, so part n starts at (n - 1) * 4. For part 3 that is offset 8, where
    // substr stops at the end of the content and gives the two bytes "89".
    const std::string bytes = content.substr((n - 1) * 4, 4);
    auto reserved = uploads().ReservePart({}, init->UploadID, n, fakes::hexOf(fakes::md5Raw(bytes)));
    EXPECT_TRUE(reserved.ok()) << errors::message(reserved.error());
    http::Request put;
    // Method, URL and headers are all taken from the reservation rather than assumed, since the
    // service decides how a part is to be sent.
    put.method = reserved->HTTPMethod;
    put.url = reserved->UploadURL;
    for (const auto& [k, v] : reserved->Headers) put.headers.set(k, v);
    put.body = bytes;
    auto answer = http.send(put);
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(answer->status, 200) << answer->body;
    return *answer->headers.get("ETag");
  };
  const std::string etag1 = sendPart(1);
  ASSERT_EQ(uploads().ReportPart({}, init->UploadID, 1, {etag1}), nullptr);
  EXPECT_NE(uploads().ReportPart({}, init->UploadID, 2, {etag1}), nullptr) << "part 2 was never reserved";

  // The same job and tag take the upload up again with the parts still missing.
  auto resumed = uploads().InitUpload({}, helixRequest());
  ASSERT_TRUE(resumed.ok());
  EXPECT_EQ(resumed->UploadID, init->UploadID);
  // Part 1 is gone from the list because it was reported. Part 2 is still there, so the refused
  // report above left no mark on the upload.
  EXPECT_EQ(resumed->PartsToBeUploaded, (std::vector<std::int64_t>{2, 3}));

  // The argument is evaluated before the call, so part 2 is reserved and sent before it is
  // reported.
  ASSERT_EQ(uploads().ReportPart({}, init->UploadID, 2, {sendPart(2)}), nullptr);
  // Part 3 is still outstanding, so completion is refused. The refusal leaves the upload open: the
  // next two steps finish it under the same id.
  auto early = uploads().CompleteUpload({}, init->UploadID);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(asError(early)->Type, ErrorType::ErrorBadRequest);
  ASSERT_EQ(uploads().ReportPart({}, init->UploadID, 3, {sendPart(3)}), nullptr);
  ASSERT_EQ(uploads().CompleteUpload({}, init->UploadID), nullptr);
  // Completion is not idempotent; a second call for the same upload is a bad request.
  auto again = uploads().CompleteUpload({}, init->UploadID);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(asError(again)->Type, ErrorType::ErrorBadRequest);

  auto file = uploads().GetFile({}, "rfranklin/helix", "images/xray/photo51.tif");
  ASSERT_TRUE(file.ok()) << errors::message(file.error());
  EXPECT_EQ(file->Size, 10);
  EXPECT_EQ(file->State, "AVAILABLE");
  EXPECT_EQ(file->UploadJobID, "job-1");
  EXPECT_EQ(file->FileTag, "tag-a");
  // Looks inside the fake to see that the three parts were joined in order into the original ten
  // bytes.
  EXPECT_EQ(service.file("rfranklin/helix", "images/xray/photo51.tif")->bytes, content);

  // The request that resumed the upload earlier now fails with its own error type, because the job
  // and tag belong to a finished file.
  auto done = uploads().InitUpload({}, helixRequest());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(asError(done.error())->Type, ErrorType::ErrorFileAlreadyUploaded);

  auto log = lines();
  // This prefix picks out the first success line for part 1; the rest of that line is the logged
  // reservation.
  const std::string reserved = "[UploadID " + init->UploadID + "] reserved part 1 request success: ";
  auto line = std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(reserved); });
  ASSERT_NE(line, log.end());
  EXPECT_EQ(line->find("X-Signature"), std::string::npos) << "a signed URL's query is a capability: " << *line;
  // The MD5 of the first part in base64 must not show up either, which keeps the values of the
  // reserved headers out of the log.
  EXPECT_EQ(line->find(fakes::base64Of(fakes::md5Raw("0123"))), std::string::npos) << *line;
}

// Starts an upload onto a name that is already taken, once under each rule. None of the uploads is
// completed, so the old "a.tif" is still in the way for the later cases.
TEST_F(DrovanFixture, ConflictRules) {
  service.addFile({.project = "rfranklin/helix", .parentPath = "images", .name = "a.tif", .bytes = "old"});
  struct Case {
    const char* rule;
    // Empty when the call should succeed; only then is the name below compared.
    std::optional<ErrorType> type;
    std::string name;
  };
  int job = 0;
  for (const Case& c : {Case{"skip", ErrorType::ErrorFileSkipped, ""}, Case{"overwrite", std::nullopt, "a.tif"},
                        Case{"autorename", std::nullopt, "a (1).tif"}}) {
    InitUploadRequest r;
    // A fresh job id for each case, "job-1" to "job-3", so that a case is judged by its conflict
    // rule and not taken for the resumption of an earlier one.
    r.UploadJobID = "job-" + std::to_string(++job);
    r.FileTag = "t";
    r.ConflictResolution = c.rule;
    r.ProjectID = "rfranklin/helix";
    r.FileName = "a.tif";
    r.DestinationFolder = "images";
    r.Size = 3;
    auto got = uploads().InitUpload({}, r);
    if (c.type) {
      ASSERT_FALSE(got.ok()) << c.rule;
      EXPECT_EQ(asError(got.error())->Type, *c.type);
    } else {
      ASSERT_TRUE(got.ok()) << c.rule << ": " << errors::message(got.error());
      EXPECT_EQ(got->FileName, c.name);
    }
  }
}

// Covers lookup by folder id and by path, the making of nested folders, and the probe links.
TEST_F(DrovanFixture, DestinationsFoldersAndCheck) {
  service.addFolder("rfranklin/helix", "images/xray", "folder-xray");
  auto byId = uploads().GetDestination({}, "folder-xray", "");
  ASSERT_TRUE(byId.ok());
  EXPECT_EQ(byId->ProjectID, "rfranklin/helix");
  EXPECT_EQ(byId->DestinationFolderPath, "images/xray");
  EXPECT_TRUE(byId->DestinationExists);
  EXPECT_TRUE(byId->Authorized);
  // A path that does not exist is a normal answer with DestinationExists false, not an error, so
  // callers have to look at the flag.
  auto missing = uploads().GetDestination({}, "", "rfranklin/helix/notes");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->DestinationExists);

  auto made = uploads().MakeDirectory({}, {"rfranklin/helix", "images/xray/2024/may"});
  ASSERT_TRUE(made.ok());
  // "images/xray" was there already and is left out; the two new levels are listed from the
  // outside in.
  EXPECT_EQ(made->CreatedFolders, (std::vector<std::string>{"images/xray/2024", "images/xray/2024/may"}));

  auto links = uploads().Check({});
  ASSERT_TRUE(links.ok());
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].Provider, "s3");
  EXPECT_EQ((*links)[0].URL, "https://tvl-uploads-us-east-1.storage.invalid/probe.bin");
}

TEST_F(DrovanFixture, WrongTokenIsUnauthorized) {
  // Changes what the service expects while the fixture's client goes on sending the default token.
  service.setToken("another-token-entirely-0000000000");
  auto got = uploads().Check({});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(asError(got.error())->Type, ErrorType::ErrorUnauthorized);
  // The log line carries both the status code and the message from the service's answer.
  EXPECT_EQ(lines(), std::vector<std::string>{"get access files request failed: unexpected status code 401: missing or invalid auth token"});
}

// A user agent needs both halves. With an empty version the name is dropped too, instead of going
// out as "zv/" or "zv".
TEST_F(DrovanFixture, UserAgentNeedsNameAndVersion) {
  // Built by hand because the options differ from those of the fixture's client. The base address
  // has to include "/v1" here.
  auto bare = Client::NewWithTimeout(service.baseUrl() + "/v1", std::chrono::seconds(5),
                                     {WithAuthToken(std::string(fakes::kDefaultToken)), WithUserAgent("zv", "")});
  ASSERT_TRUE(bare->UploadService->Check({}).ok());
  auto journal = service.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_NE(journal[0].header("User-Agent"), "zv/");
  EXPECT_FALSE(journal[0].header("User-Agent").starts_with("zv"));
}

// Escaping cannot help with these ids: dots stay as they are in a path, and
// "/v1/upload/../complete" would be normalized to "/v1/complete". An empty id would leave an empty
// segment. The empty journal at the end shows that the refusal happens in the client.
TEST_F(DrovanFixture, InvalidUploadIdIsRefusedBeforeAnyRequest) {
  for (const char* id : {"", ".", ".."}) {
    errors::Error err = uploads().CompleteUpload({}, id);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(errors::message(err), std::string("Invalid identifier `") + id + "`.");
  }
  EXPECT_TRUE(service.journal().empty());
}

// Covers an answer that comes too late and a stalled one. Both have to end as failures of the
// call.
TEST_F(DrovanFixture, TimeOutBoundsTheCall) {
  // 300 ms is far below the 3 s delay set next, so a slow machine does not blur the outcome.
  auto quick = makeClient(std::chrono::milliseconds(300));
  service.addFault("InitUpload", 1, Fault::delayed(std::chrono::seconds(3)));
  service.addFault("GetFile", 1, Fault::stall());
  auto init = quick->UploadService->InitUpload({}, helixRequest());
  ASSERT_FALSE(init.ok());
  // asError gives null because this is not an error answer from the service. Callers have to allow
  // for that before they read a Type.
  EXPECT_EQ(asError(init.error()), nullptr);
  auto file = quick->UploadService->GetFile({}, "rfranklin/helix", "a");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(asError(file.error()), nullptr);
}

// The stop is requested from a second thread while this one is blocked in the call.
TEST_F(DrovanFixture, CancellationEndsTheCall) {
  service.addFault("MakeDirectory", 1, Fault::delayed(std::chrono::seconds(5)));
  std::stop_source stop;
  std::thread canceller([&] {
    // Long enough for the request to be under way in the usual case, and far short of the 5 s
    // delay, so the call cannot have ended by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  auto got = uploads().MakeDirectory(stop.get_token(), {"rfranklin/helix", "x"});
  // Joined before the first ASSERT: a fatal failure returns from the test at once, and destroying
  // a thread that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(got.ok());
  EXPECT_NE(errors::message(got.error()).find("canceled"), std::string::npos) << errors::message(got.error());
}

// A transport double that records requests and answers each with a canned outcome.
class Recorder final : public http::RoundTripper {
 public:
  // Has to be set before the first request, since calling an empty std::function throws. It may be
  // run by several threads at once.
  std::function<errors::Result<http::Response>(const http::Request&)> answer;
  // Records the request and counts it as in flight for as long as the answer takes, so that tests
  // can see how many calls overlapped.
  errors::Result<http::Response> roundTrip(const http::Request& request) override {
    {
      std::lock_guard lock(mu);
      seen.push_back(request);
      ++inFlight;
      maxInFlight = std::max(maxInFlight, inFlight);
    }
    // Runs without the lock. Holding it here would force the calls to take turns, and maxInFlight
    // could never rise above 1.
    auto result = answer(request);
    std::lock_guard lock(mu);
    --inFlight;
    return result;
  }
  std::mutex mu;
  // Copies of the requests in order of arrival, one for each hop when a redirect is followed.
  // Tests read it without the lock, after their calls have returned.
  std::vector<http::Request> seen;
  int inFlight = 0;
  // The highest value inFlight has reached. It does not fall by itself, so a test with two phases
  // has to reset it in between.
  int maxInFlight = 0;
};

// The default body is an empty JSON object, enough for tests that do not look at the fields of the
// answer.
http::Response okResponse(std::string body = "{}") {
  http::Response r;
  r.status = 200;
  r.body = std::move(body);
  return r;
}

TEST(ClientCompositionTest, BaseWithoutSchemeGoesOverHttps) {
  auto recorder = std::make_shared<Recorder>();
  recorder->answer = [](const http::Request&) { return okResponse(R"({"links":[]})"); };
  struct Case {
    const char* base;
    const char* url;
  };
  // A missing scheme becomes https while an explicit http is kept. A trailing slash does not
  // double, and the path comes from the base alone: without "/v1" there, the request goes to
  // "/check".
  for (const Case& c : {Case{"uploads.tarnvale.invalid/v1", "https://uploads.tarnvale.invalid/v1/check"},
                        Case{"http://127.0.0.1:9/v1/", "http://127.0.0.1:9/v1/check"},
                        Case{"https://uploads.tarnvale.invalid/", "https://uploads.tarnvale.invalid/check"}}) {
    auto client = Client::NewWithTimeout(c.base, std::chrono::seconds(1), {WithTransport(recorder)});
    ASSERT_TRUE(client->UploadService->Check({}).ok()) << c.base;
    // The recorder is shared by all the cases, so the latest request is the one that belongs to
    // this case.
    EXPECT_EQ(recorder->seen.back().url, c.url);
  }
}

TEST(ClientCompositionTest, RedirectElsewhereDropsTheToken) {
  auto recorder = std::make_shared<Recorder>();
  recorder->answer = [](const http::Request& r) -> errors::Result<http::Response> {
    // The redirect targets are matched first, which ends the chain; otherwise they would be
    // redirected again.
    if (r.url.find("elsewhere") != std::string::npos || r.url.find("/moved") != std::string::npos) return okResponse();
    http::Response moved;
    moved.status = 307;
    // The requested path picks the target: GetFile is sent to another host, GetDestination to
    // another path on the same one.
    moved.headers.set("Location", r.url.find("/v1/file") != std::string::npos ? "https://elsewhere.invalid/x"
                                                                                : "https://uploads.invalid/moved");
    return moved;
  };
  auto client = Client::NewWithTimeout("https://uploads.invalid/v1", std::chrono::seconds(1),
                                       {WithAuthToken("secret-token"), WithTransport(recorder)});
  ASSERT_TRUE(client->UploadService->GetFile({}, "p", "a").ok());
  ASSERT_EQ(recorder->seen.size(), 2u);
  // Index 1 is the followed request, which went to the other host and so must not carry the token.
  EXPECT_FALSE(recorder->seen[1].headers.has(kAuthTokenHeader));
  ASSERT_TRUE(client->UploadService->GetDestination({}, "f", "").ok());
  // The count goes on from the first call: entries 2 and 3 are the GetDestination request and its
  // redirect.
  ASSERT_EQ(recorder->seen.size(), 4u);
  EXPECT_EQ(recorder->seen[3].headers.get(kAuthTokenHeader), "secret-token") << "same origin keeps it";
}

// An https service is never answered from plain http: the redirect there
// fails the call before the http address is asked.
TEST(ClientCompositionTest, RedirectToPlainHttpIsRefused) {
  auto recorder = std::make_shared<Recorder>();
  recorder->answer = [](const http::Request& r) -> errors::Result<http::Response> {
    // Answers with success on purpose: a client that did follow the redirect would get a good
    // result and fail the check below.
    if (r.url.starts_with("http://")) return okResponse();
    http::Response moved;
    moved.status = 302;
    moved.headers.set("Location", "http://uploads.invalid/v1/file");
    return moved;
  };
  auto client = Client::NewWithTimeout("https://uploads.invalid/v1", std::chrono::seconds(1),
                                       {WithAuthToken("secret-token"), WithTransport(recorder)});
  auto got = client->UploadService->GetFile({}, "p", "a");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(errors::message(got.error()),
            "Get \"http://uploads.invalid/v1/file\": refused to go on from https to plain http");
  // One entry is the original https request alone, so nothing was sent to the http address.
  EXPECT_EQ(recorder->seen.size(), 1u);
}

// Each success line shows the answer as the debug log always had it: keys
// in byte order, markup as it is, the reserved part without the URL's query
// and the header values.
TEST(ClientCompositionTest, SuccessLinesShowTheAnswers) {
  auto recorder = std::make_shared<Recorder>();
  // The transport reads this by reference at the time of each request, so setting it before a call
  // chooses the answer.
  std::string body;
  recorder->answer = [&](const http::Request&) { return okResponse(body); };
  auto client = Client::NewWithTimeout("https://uploads.invalid/v1", std::chrono::seconds(1), {WithTransport(recorder)});
  std::vector<std::string> logged;
  client->SetLogger([&](logging::Level, std::string_view line) { logged.emplace_back(line); });
  struct Case {
    std::string body;
    std::function<void(UploadService&)> call;
    std::string line;
  };
  // The results are dropped in these helpers because the logged line is what the test compares.
  const auto check = [](UploadService& s) { (void)s.Check({}); };
  const auto reserve = [](UploadService& s) { (void)s.ReservePart({}, "u", 3, ""); };
  const auto mkdir = [](UploadService& s) { (void)s.MakeDirectory({}, {"p", "a"}); };
  // Fields missing from an answer are logged with their zero values. Lists differ by operation:
  // empty links and the missing created_folders of InitUpload show as null, while MakeDirectory
  // and the reserved part show []. Headers are cut down to their names in byte order, so "b" and
  // "A" come out as ["A","b"].
  const std::vector<Case> cases = {
      {R"({"links":[{"volume_id":"v","provider":"s3","region":"r<1>","bucket_name":"b","download_link":"https://x/y?z&w"}]})",
       check,
       R"(get access files request success: [{"bucket_name":"b","download_link":"https://x/y?z&w","provider":"s3",)"
       R"("region":"r<1>","volume_id":"v"}])"},
      {R"({"links":[]})", check, "get access files request success: null"},
      {R"({"http_method":"PUT","upload_url":"https://s/p?X-Signature=abc","success_codes":[200,201],)"
       R"("headers":{"b":"secret","A":"x"}})",
       reserve,
       R"([UploadID u] reserved part 3 request success: {"headers":["A","b"],"http_method":"PUT",)"
       R"("success_codes":[200,201],"upload_url":"https://s/p"})"},
      {R"({"http_method":"PUT"})", reserve,
       R"([UploadID u] reserved part 3 request success: {"headers":[],"http_method":"PUT","success_codes":[],)"
       R"("upload_url":""})"},
      {R"({"created_folders":["a","b<c>"]})", mkdir, R"(make directory request success: ["a","b<c>"])"},
      {"{}", mkdir, "make directory request success: []"},
      {R"({"upload_id":"u","part_size":4,"parts_to_be_uploaded":[1,2],)"
       R"("node":{"id":"n","attrs":{"k":{"value":"v & w","version":2}},"uploaded_size":0}})",
       [](UploadService& s) { (void)s.InitUpload({}, InitUploadRequest{}); },
       R"(init request success: {"created_folders":null,"file_id":"","file_name":"","node":{"attrs":{"k":{"value":"v & w",)"
       R"("version":2}},"creator_id":"","id":"n","name":"","parent_path":"","time_created":0,"time_updated":0,"type":"",)"
       R"("uploaded_size":0},"part_size":4,"parts_to_be_uploaded":[1,2],"upload_id":"u"})"},
      {R"({"project_id":"p","destination_folder_path":"a/<b>","destination_exists":true})",
       [](UploadService& s) { (void)s.GetDestination({}, "f", ""); },
       R"(get destination request success: {"authorized":false,"destination_exists":true,)"
       R"("destination_folder_path":"a/<b>","project_id":"p"})"},
      {R"({"id":"i","name":"a&b.txt","size":10,"state":"AVAILABLE"})",
       [](UploadService& s) { (void)s.GetFile({}, "p", "a"); },
       R"(get file request success: {"file_tag":"","id":"i","name":"a&b.txt","parent_path":"","size":10,)"
       R"("state":"AVAILABLE","upload_job_id":""})"},
  };
  for (const auto& c : cases) {
    body = c.body;
    // Cleared for each case so that the count below covers this call alone.
    logged.clear();
    c.call(*client->UploadService);
    ASSERT_EQ(logged.size(), 1u) << c.body;
    EXPECT_EQ(logged[0], c.line);
  }
}

// A body that does not encode is never sent: the call fails with the words
// such a body always met.
TEST(ClientCompositionTest, ABodyThatIsNotUTF8IsNotSent) {
  auto recorder = std::make_shared<Recorder>();
  // Any request that got through would succeed, so the failures below can only come from the
  // client itself.
  recorder->answer = [](const http::Request&) { return okResponse(); };
  auto client = Client::NewWithTimeout("https://uploads.invalid/v1", std::chrono::seconds(1), {WithTransport(recorder)});
  std::vector<std::string> logged;
  client->SetLogger([&](logging::Level, std::string_view line) { logged.emplace_back(line); });
  // The index counts bytes from 0 within the offending string, not within the whole body: in
  // "a\xff" the bad byte is at 1.
  const std::string failure = "invalid UTF-8 byte at index 1: 0xFF";
  InitUploadRequest request;
  request.FileName = "a\xff";
  auto init = client->UploadService->InitUpload({}, request);
  ASSERT_FALSE(init.ok());
  EXPECT_EQ(errors::message(init.error()), failure);
  // The literal is split in two because a hex escape takes in all the hex digits that follow;
  // "\xffe" would be read as one oversized value.
  EXPECT_EQ(errors::message(client->UploadService->ReportPart({}, "u", 1, {"e\xff" "e"})), failure);
  EXPECT_EQ(errors::message(client->TrackingService->Upload({}, {Statement{"zv.\xff", {}, {}}})),
            "invalid UTF-8 byte at index 3: 0xFF");
  EXPECT_TRUE(recorder->seen.empty());
  // The failure is logged as well as returned, once per call and under the prefix of its own
  // operation.
  EXPECT_EQ(logged, (std::vector<std::string>{"init upload request failed: " + failure,
                                              "[UploadID u] report part 1 request failed: " + failure,
                                              "Tracking data upload error: invalid "
                                              "UTF-8 byte at index 3: 0xFF"}));
}

// Four threads share one client, first for InitUpload and then for ReservePart, and the recorder's
// peak count tells whether their calls overlapped.
TEST(ClientCompositionTest, InitUploadsOfOneClientRunOneAtATime) {
  auto recorder = std::make_shared<Recorder>();
  recorder->answer = [](const http::Request& r) {
    // Holds each request open for 20 ms, so calls that are free to overlap will do so. Four in a
    // row take about 80 ms, well within the 5 s limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The URL tells the operations apart: InitUpload ends in "/upload", while ReservePart ends in
    // its query.
    return okResponse(r.url.ends_with("/upload") ? R"({"upload_id":"u"})" : R"({"http_method":"PUT"})");
  };
  auto client = Client::NewWithTimeout("https://uploads.invalid/v1", std::chrono::seconds(5), {WithTransport(recorder)});
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { EXPECT_TRUE(client->UploadService->InitUpload({}, InitUploadRequest{}).ok()); });
  }
  for (auto& t : threads) t.join();
  // Exactly 1 means that requests did arrive and that no two were open together.
  EXPECT_EQ(recorder->maxInFlight, 1);

  // Can be reset without the lock, as all the threads of the first phase have been joined.
  recorder->maxInFlight = 0;
  threads.clear();
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { EXPECT_TRUE(client->UploadService->ReservePart({}, "u", 1, "").ok()); });
  }
  for (auto& t : threads) t.join();
  // Needs at least two of the four threads to get going within one 20 ms answer.
  EXPECT_GT(recorder->maxInFlight, 1) << "other operations run in parallel";
}

}  // namespace
}  // namespace zv::client::drovan
