// The usage-event queue on a real store, sent to the fake upload service.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/upload_service.h"
#include "harness/temp_dir.h"
#include "lib/fsutil/fsutil.h"
#include "zvuploader/tracking/tracking.h"

namespace zv::zvuploader::tracking {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs a Tracking object over a file-backed store in a temporary folder and a fake upload service,
// then checks both ends: which files and elements remain on disk, and which batches arrived. Tests
// queue numbered events with enqueue(), call Sync(), and read the received numbers back through
// batches(). Since the service and store last for a whole test, clearJournal() has to come before
// each send whose batches are judged on their own. Failure cases (a refused request, a held lock,
// no client, a torn element) are set up between queueing and sending.
class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = *fsadapter::FsAdapter::New(dir.string());
    service.start();
    client = client::drovan::Client::NewWithTimeout(service.baseUrl() + "/v1", std::chrono::seconds(10),
                                                    {client::drovan::WithAuthToken(std::string(fakes::kDefaultToken))});
    SetLogger([this](logging::Level level, std::string_view line) {
      if (level == logging::Level::Warn) warnings.emplace_back(line);
    });
  }

  Tracking queue(bool withClient = true) {
    return Tracking(adapterOf(store), withClient ? client : nullptr, clock);
  }
  // Numbers run from `from` to from + count - 1. A failed ASSERT here leaves only this helper, not
  // the calling test.
  void enqueue(Tracking& t, int count, int from = 1) {
    for (int i = from; i < from + count; ++i) {
      ASSERT_EQ(t.Enqueue("cmd_issued", {{"n", std::to_string(i)}}), nullptr);
    }
  }
  // The "n" of each statement of each batch received.
  std::vector<std::vector<int>> batches() {
    // Keeps the order of arrival, both of batches and inside each one. Usable only when each
    // received event carries a numeric "n".
    std::vector<std::vector<int>> out;
    for (const json& batch : service.trackingBatches()) {
      out.emplace_back();
      for (const json& s : batch) out.back().push_back(std::stoi(s["context"]["n"].get<std::string>()));
    }
    return out;
  }
  // Looks at the disk itself, so it tells a list whose file is gone from one that is merely empty.
  bool exists(const char* key) { return fs::exists(dir / kSpace / key); }

  // Members are built in this order and destroyed in reverse: dir needs folder's path, and the
  // store and client go before the folder and service they use.
  zv::testing::TempDir folder{"zv-tracking"};
  fs::path dir{folder.path()};
  std::shared_ptr<fsadapter::FsAdapter> store;
  fakes::FakeUploadService service;
  std::shared_ptr<client::drovan::Client> client;
  clock::ManualClock clock{clock::TimePoint(std::chrono::seconds(1626771600))};
  std::vector<std::string> warnings;
};

// Both ends are included: range(2, 101) holds 100 numbers.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST_F(TrackingTest, BatchesOfAtMostOneHundredNewestFirst) {
  struct Case {
    int queued;
    std::vector<std::vector<int>> sent;
  };
  // The cases share one store, so each must drain it for the next to start empty. With 101 queued,
  // the newest hundred (2 to 101) go first and 1 follows alone; inside a batch the order stays
  // oldest to newest.
  for (const Case& c : {Case{5, {range(1, 5)}}, Case{100, {range(1, 100)}}, Case{101, {range(2, 101), {1}}},
                        Case{250, {range(151, 250), range(51, 150), range(1, 50)}}}) {
    service.clearJournal();
    Tracking t = queue();
    enqueue(t, c.queued);
    ASSERT_EQ(t.Sync({}), nullptr);
    EXPECT_EQ(batches(), c.sent) << c.queued << " queued";
    EXPECT_FALSE(exists(kQueueKey));
    EXPECT_FALSE(exists(kBatchKey));
    EXPECT_TRUE(exists(kLockKey)) << "the lock file stays";
  }
}

// Stored and sent byte for byte as always: keys in byte order, markup and
// line separators as they are.
TEST_F(TrackingTest, StatementAsStoredAndSent) {
  Tracking t = queue();
  // "Path" is given second but stored first, because 'P' (0x50) sorts before 'c' (0x63).
  ASSERT_EQ(t.Enqueue("cmd_issued", {{"cmd_name", "start"}, {"Path", "a<b>&c\xE2\x80\xA8\"q\""}}), nullptr);
  std::vector<std::string> stored;
  ASSERT_EQ(store->LRange(kSpace, kQueueKey, 1, 0, stored), nullptr);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], "{\"context\":{\"Path\":\"a<b>&c\xE2\x80\xA8\\\"q\\\"\",\"cmd_name\":\"start\"},"
                       "\"event_type\":\"zv.cmd_issued\",\"timestamp\":1626771600}");
  ASSERT_EQ(t.Sync({}), nullptr);
  ASSERT_EQ(service.trackingBatches().size(), 1u);
  EXPECT_EQ(service.trackingBatches()[0], json::array({json::parse(stored[0])}));
  // The parsed comparison above ignores key order and escaping; this one pins the exact bytes, the
  // stored element wrapped in brackets.
  EXPECT_EQ(service.journal().back().body, "[" + stored[0] + "]");
}

TEST_F(TrackingTest, AStatementThatIsNotUTF8IsNotQueued) {
  Tracking t = queue();
  // 0xC3 opens a two-byte sequence, so the byte after it, '(' at index 3, is the one reported.
  EXPECT_EQ(errors::message(t.Enqueue("cmd_issued", {{"cmd_name", "st\xC3("}})),
            "encoding usage event: invalid UTF-8 byte at index 3: 0x28");
  EXPECT_FALSE(exists(kQueueKey));
}

TEST_F(TrackingTest, NothingQueuedSendsNothing) {
  Tracking t = queue();
  ASSERT_EQ(t.Sync({}), nullptr) << "a store where nothing was ever queued";
  enqueue(t, 1);
  ASSERT_EQ(t.Sync({}), nullptr);
  service.clearJournal();
  ASSERT_EQ(t.Sync({}), nullptr);
  // A batch file left by an earlier send stays for a send with queued events.
  ASSERT_EQ(store->RPush(kSpace, kBatchKey, R"({"event_type":"zv.x","context":{"n":"1"},"timestamp":1})"), nullptr);
  // The empty queue ends the send before the leftover batch is looked at.
  ASSERT_EQ(t.Sync({}), nullptr);
  EXPECT_TRUE(service.journal().empty());
  EXPECT_TRUE(exists(kBatchKey));
}

TEST_F(TrackingTest, FailedSendLosesNothingAndSendsTheRestFirst) {
  Tracking t = queue();
  enqueue(t, 250);
  // Only the second request fails: 151 to 250 are delivered, while the refused 51 to 150 and the
  // untried 1 to 50 remain, 150 in all.
  service.addFault("Tracking", 2, fakes::Fault::with(fakes::serviceError(503, "Unavailable", "try later")));
  errors::Error err = t.Sync({});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::message(err), "unexpected status code 503: try later");
  EXPECT_EQ(batches(), (std::vector<std::vector<int>>{range(151, 250)}));
  EXPECT_EQ(*store->LLen(kSpace, kBatchKey), 150);

  enqueue(t, 3, 251);
  service.clearJournal();
  ASSERT_EQ(t.Sync({}), nullptr);
  EXPECT_EQ(batches(), (std::vector<std::vector<int>>{range(51, 150), range(1, 50)}));
  EXPECT_EQ(*store->LLen(kSpace, kQueueKey), 3) << "newer events wait for the next send";

  service.clearJournal();
  ASSERT_EQ(t.Sync({}), nullptr);
  EXPECT_EQ(batches(), (std::vector<std::vector<int>>{range(251, 253)}));
}

TEST_F(TrackingTest, HeldSendLockSendsNothing) {
  Tracking t = queue();
  enqueue(t, 2);
  // A second adapter on the same folder holds the lock, so t's own store finds it taken. Sync()
  // counts that as success, not as an error, and leaves the queue alone.
  auto other = *fsadapter::FsAdapter::New(dir.string());
  ASSERT_EQ(other->Protect(kSpace, kLockKey), nullptr);
  ASSERT_EQ(t.Sync({}), nullptr);
  EXPECT_TRUE(service.journal().empty());
  EXPECT_EQ(*store->LLen(kSpace, kQueueKey), 2);
  ASSERT_EQ(other->Unprotect(kSpace, kLockKey), nullptr);
  ASSERT_EQ(t.Sync({}), nullptr);
  EXPECT_EQ(batches(), (std::vector<std::vector<int>>{{1, 2}}));
}

TEST_F(TrackingTest, WithoutClientOnlyQueues) {
  Tracking t = queue(false);
  enqueue(t, 1);
  EXPECT_EQ(t.Sync({}), ErrNoClient);
  EXPECT_EQ(errors::message(ErrNoClient), "drovan client not set");
  // The missing client is noticed without the event leaving the queue.
  EXPECT_EQ(*store->LLen(kSpace, kQueueKey), 1);
}

// A crash while appending leaves a cut line; later events are appended after it.
TEST_F(TrackingTest, TornElementIsDroppedWithAWarning) {
  struct Case {
    const char* name;
    const char* tail;  // what the crash left of an element
  };
  int batch = 0;
  // The first tail has 15 characters, not a multiple of four, so it is broken base64; the second
  // has 16 and decodes, but to incomplete JSON.
  for (const Case& c : {Case{"cutBase64", "eyJldmVudF90eXB"}, Case{"cutJson", "eyJldmVudF90eXBl"}}) {
    service.clearJournal();
    warnings.clear();
    Tracking t = queue();
    enqueue(t, 2);
    {
      // The inner scope closes the stream, so the torn bytes are in the file before Sync() reads
      // it.
      std::ofstream list(dir / kSpace / kQueueKey, std::ios::app);
      list << "\n" << c.tail;
    }
    // Sent as it is, the queue ends in the torn element.
    ASSERT_EQ(t.Sync({}), nullptr) << c.name;
    EXPECT_EQ(batches(), (std::vector<std::vector<int>>{{1, 2}})) << c.name;
    EXPECT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_FALSE(exists(kBatchKey)) << c.name;

    service.clearJournal();
    enqueue(t, 1, 3);
    {
      std::ofstream list(dir / kSpace / kQueueKey, std::ios::app);
      list << "\n" << c.tail;
    }
    // Event 4 lands behind the torn element and must still arrive, so the damage may cost only its
    // own line.
    enqueue(t, 1, 4);
    ASSERT_EQ(t.Sync({}), nullptr) << c.name;
    EXPECT_EQ(batches(), (std::vector<std::vector<int>>{{3, 4}})) << c.name;
    EXPECT_FALSE(exists(kQueueKey));
    EXPECT_FALSE(exists(kBatchKey));
    ++batch;
  }
  EXPECT_EQ(batch, 2);
}

}  // namespace
}  // namespace zv::zvuploader::tracking
