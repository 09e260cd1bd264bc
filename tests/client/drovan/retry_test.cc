// The single quick retry of reads that got no answer.
#include <gtest/gtest.h>

#include "fixture.h"

namespace zv::client::drovan {
namespace {

using fakes::Fault;

// Tells the time and records waits without waiting: each wait moves the time on.
class RecordingClock final : public clock::Clock {
 public:
  clock::TimePoint now() override {
    std::lock_guard lock(mu);
    return at;
  }
  bool sleepFor(clock::Duration d, std::stop_token) override {
    std::lock_guard lock(mu);
    waits.push_back(d);
    // The time moves before the call returns, so a caller that reads now() after a wait finds that
    // wait already taken from its remaining time.
    at += d;
    return true;
  }
  std::mutex mu;
  clock::TimePoint at{};
  std::vector<clock::Duration> waits;
};

// Answers each request with the next outcome of a fixed list, repeats the last one once the list
// runs out, and keeps the requests for the test to inspect. The list must hold at least one
// outcome, or at() throws.
class Scripted final : public http::RoundTripper {
 public:
  explicit Scripted(std::vector<errors::Result<http::Response>> outcomes) : outcomes_(std::move(outcomes)) {}
  errors::Result<http::Response> roundTrip(const http::Request& request) override {
    seen.push_back(request);
    // The request was stored just above, so size() - 1 is the index of this attempt: 0 for the
    // first, 1 for a retry. With a single outcome the index stays 0.
    auto next = outcomes_.at(std::min(seen.size() - 1, outcomes_.size() - 1));
    // Time spent in an attempt goes straight to `at` and not through sleepFor, so it does not show
    // up among the recorded waits.
    if (clock && spend.count() > 0) clock->at += spend;
    return next;
  }
  std::vector<http::Request> seen;
  // Not owned: the clock must outlive its use here. Left null, an attempt takes no time.
  RecordingClock* clock = nullptr;
  std::chrono::milliseconds spend{0};

 private:
  std::vector<errors::Result<http::Response>> outcomes_;
};

errors::Result<http::Response> refused() { return errors::New("Couldn't connect to server"); }
// Permanent, unlike refused(): neither carries a response, yet only refused() may be tried again.
errors::Result<http::Response> untrusted() {
  return errors::NewPermanent("SSL certificate problem: self-signed certificate");
}

errors::Result<http::Response> status(int code, std::string body = "{}") {
  http::Response r;
  r.status = code;
  r.body = std::move(body);
  return r;
}

struct RetryCase {
  const char* name;
  std::function<errors::Error(UploadService&)> call;
  std::vector<errors::Result<http::Response>> outcomes;
  std::size_t attempts;
  bool succeeds;
  std::chrono::milliseconds timeout{20000};
  std::chrono::milliseconds spentPerAttempt{0};
};

class RetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryTest, AttemptsAndWaits) {
  const auto& c = GetParam();
  RecordingClock clock;
  auto transport = std::make_shared<Scripted>(c.outcomes);
  transport->clock = &clock;
  transport->spend = c.spentPerAttempt;
  auto client = Client::NewWithTimeout("https://uploads.invalid/v1", c.timeout,
                                       {WithTransport(transport), WithClock(clock), WithRandom([] { return 0.25; })});
  errors::Error err = c.call(*client->UploadService);
  EXPECT_EQ(err == nullptr, c.succeeds) << errors::message(err);
  // Stops the test on a mismatch, because seen[1] is read below.
  ASSERT_EQ(transport->seen.size(), c.attempts);
  if (c.attempts == 2) {
    ASSERT_EQ(clock.waits.size(), 1u);
    // 100 ms, plus a quarter of the 200 ms random share.
    EXPECT_EQ(clock.waits[0], std::chrono::milliseconds(150));
    EXPECT_EQ(transport->seen[1].url, transport->seen[0].url);
    EXPECT_EQ(transport->seen[1].body, transport->seen[0].body);
    // The retry gets only what is left: with the default 20000 ms, at most 19850 ms after the 150
    // ms wait.
    EXPECT_LE(transport->seen[1].timeout, c.timeout - std::chrono::milliseconds(150));
  } else {
    EXPECT_TRUE(clock.waits.empty());
  }
}

errors::Error reserve(UploadService& s) { return s.ReservePart({}, "u", 1, "").error(); }

// Two cases refuse the retry for lack of room: a timeout of 150 ms would be used up whole by the
// 150 ms wait, and 900 ms spent out of 1000 leave 100, less than the wait. In getRefusedTwice the
// third outcome is a success, so a third attempt would show both in the count and in the result.
INSTANTIATE_TEST_SUITE_P(
    Calls, RetryTest,
    ::testing::Values(
        RetryCase{"getRefusedThenServed", reserve, {refused(), status(200, R"({"http_method":"PUT"})")}, 2, true},
        RetryCase{"getRefusedTwice", reserve, {refused(), refused(), status(200)}, 2, false},
        RetryCase{"getAnswered503", reserve, {status(503)}, 1, false},
        // The same certificate comes back on the next try.
        RetryCase{"getRefusedTheCertificate", reserve, {untrusted(), status(200)}, 1, false},
        RetryCase{"getAnswered500", [](UploadService& s) { return s.Check({}).error(); }, {status(500)}, 1, false},
        RetryCase{"postRefused", [](UploadService& s) { return s.CompleteUpload({}, "u"); }, {refused(), status(200)}, 1,
                  false},
        RetryCase{"putRefused", [](UploadService& s) { return s.ReportPart({}, "u", 1, {"e"}); },
                  {refused(), status(200)}, 1, false},
        RetryCase{"deleteRefused", [](UploadService& s) { return s.AbortUpload({}, "u"); }, {refused(), status(200)}, 1,
                  false},
        RetryCase{"noRoomLeftForTheWait", reserve, {refused(), status(200)}, 1, false, std::chrono::milliseconds(150)},
        RetryCase{"firstAttemptUsedTheTime", reserve, {refused(), status(200)}, 1, false, std::chrono::milliseconds(1000),
                  std::chrono::milliseconds(900)},
        RetryCase{"pastGiveUpTime", reserve, {refused(), status(200)}, 1, false, std::chrono::milliseconds(0),
                  std::chrono::milliseconds(181000)}),
    [](const auto& info) { return info.param.name; });

TEST(RetryWaitTest, GrowsAndIsCapped) {
  RetryPolicy policy;
  using std::chrono::milliseconds;
  EXPECT_EQ(retryWait(policy, 1, 0.0), milliseconds(100));
  // The random share is taken from 200 ms with finer than millisecond precision: 0.999999 of it is
  // 199999800 ns.
  EXPECT_EQ(retryWait(policy, 1, 0.999999), milliseconds(100) + std::chrono::nanoseconds(199999800));
  EXPECT_EQ(retryWait(policy, 3, 0.0), milliseconds(700));
  EXPECT_EQ(retryWait(policy, 20, 0.0), milliseconds(29900));
}

TEST_F(DrovanFixture, ReadMeetingAResetIsSentAgain) {
  service.addFault("GetFile", 1, Fault::reset());
  service.addFile({.project = "rfranklin/helix", .name = "a.txt", .bytes = "abc"});
  auto got = uploads().GetFile({}, "rfranklin/helix", "a.txt");
  ASSERT_TRUE(got.ok()) << errors::message(got.error());
  EXPECT_EQ(got->Size, 3);
  // An attempt that is reset still enters the journal, so the first try and its repeat both count.
  EXPECT_EQ(service.journal().size(), 2u);
}

TEST_F(DrovanFixture, RefusedConnectionRetriesOnlyReads) {
  service.refuseConnections(1);
  ASSERT_TRUE(uploads().Check({}).ok());
  EXPECT_EQ(service.journal().size(), 1u) << "the refused attempt never reached the service";

  auto fresh = makeClient(std::chrono::seconds(5));
  // Removes the entry left by Check, so that the journal can be expected empty below.
  service.clearJournal();
  service.refuseConnections(1);
  EXPECT_NE(fresh->UploadService->MakeDirectory({}, {"rfranklin/helix", "x"}).error(), nullptr);
  // Only one connection is refused, so a second try of this write would have reached the service
  // and left an entry.
  EXPECT_TRUE(service.journal().empty());
}

}  // namespace
}  // namespace zv::client::drovan
