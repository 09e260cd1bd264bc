// The speed test against the fake upload service and its object storage:
// what it sends and that nothing stays behind, how a refused part or the
// time-out ends it, and the arithmetic of the two speeds.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/drovan/drovan.h"
#include "fakes/upload_service.h"
#include "zvuploader/speedtest/speedtest.h"

namespace zv::zvuploader::speedtest {
namespace {

using namespace std::chrono_literals;

TEST(SpeedsTest, EachSpeedIsTheSizeOverItsDuration) {
  struct Case {
    std::chrono::nanoseconds whole, storage;
    Speeds speeds;
  };
  const std::vector<Case> cases = {
      {2500ms, 2s, {2097152, 2621440}},
      {1s, 1s, {5242880, 5242880}},
      {3s, 0s, {1747626, 0}},  // no part was sent: nothing timed, no division by zero
      {0s, 0s, {0, 0}},
  };
  for (const auto& c : cases) {
    const Speeds s = speedsOf(5242880, c.whole, c.storage);
    EXPECT_EQ(s.overall, c.speeds.overall);
    EXPECT_EQ(s.storage, c.speeds.storage);
  }
}

class SpeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    service.addProject("rfranklin/genomics");
    service.addFolder("rfranklin/genomics", "tests");
    client = client::drovan::Client::NewWithTimeout(service.baseUrl() + "/v1", 20s,
                                                     {client::drovan::WithAuthToken(std::string(fakes::kDefaultToken))});
  }

  fakes::FakeUploadService service;
  std::shared_ptr<client::drovan::Client> client;
};

TEST_F(SpeedTest, SendsFiveMiBAndCancelsTheUploadSoNothingStays) {
  auto test = New(*client->UploadService, "rfranklin/genomics", "tests");
  auto speeds = test->Start();
  ASSERT_TRUE(speeds) << errors::message(speeds.error());
  EXPECT_GT(speeds->overall, 0);
  EXPECT_GE(speeds->storage, speeds->overall);
  // One part of 5 MiB went to storage; the upload was then cancelled, never completed.
  const auto puts = service.storage().journalOf(1);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].bytes, 5242880);
  for (const auto& e : service.journal()) EXPECT_EQ(e.target.find("/complete"), std::string::npos) << e.target;
  const auto journal = service.journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().method, "DELETE");
  EXPECT_TRUE(service.files().empty());
}

TEST_F(SpeedTest, ARefusedPartStopsTheTestAndCancelsTheUpload) {
  service.setPartSize(1 << 20);  // five parts
  service.storage().addFault(1, fakes::Fault::with(fakes::storageError(403, "AccessDenied", "no")));
  auto test = New(*client->UploadService, "rfranklin/genomics", "tests");
  auto speeds = test->Start();
  ASSERT_FALSE(speeds);
  EXPECT_TRUE(errors::message(speeds.error()).starts_with("upload failed: ")) << errors::message(speeds.error());
  // The refused part is not sent again (parts already on their way when it
  // was refused may still arrive).
  const auto stored = service.storage().journalOf(1);
  ASSERT_FALSE(stored.empty());
  const std::string refused = stored.front().target.substr(0, stored.front().target.find('?'));
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                          [&](const auto& r) { return r.target.substr(0, r.target.find('?')) == refused; }),
            1);
  const auto journal = service.journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().method, "DELETE");
  EXPECT_TRUE(service.files().empty());
}

TEST_F(SpeedTest, ATestThatOutlivesItsTimeOutFails) {
  service.storage().addFault(1, fakes::Fault::stall());
  auto test = New(*client->UploadService, "rfranklin/genomics", "tests");
  // Long enough for the upload to be set up and its part to reach the stall
  // on a loaded machine: a time-out that ends the set-up leaves no upload to
  // cancel, and the journal might hold nothing at all.
  test->timeout = 2s;
  auto speeds = test->Start();
  ASSERT_FALSE(speeds);
  EXPECT_TRUE(errors::message(speeds.error()).starts_with("upload failed: ")) << errors::message(speeds.error());
  const auto journal = service.journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().method, "DELETE");
}

TEST_F(SpeedTest, AServiceThatRefusesTheUploadFailsTheTest) {
  service.addFault("InitUpload", 1, fakes::Fault::with(fakes::serviceError(403, "Forbidden", "not allowed")));
  auto test = New(*client->UploadService, "rfranklin/genomics", "tests");
  auto speeds = test->Start();
  ASSERT_FALSE(speeds);
  EXPECT_TRUE(errors::message(speeds.error()).starts_with("upload failed: init upload failed")) << errors::message(speeds.error());
  EXPECT_TRUE(service.storage().journal().empty());
}

}  // namespace
}  // namespace zv::zvuploader::speedtest
