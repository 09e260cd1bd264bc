/*
 * Checks the byte counting that stands between part uploads and a stored job. A file is announced
 * with Init or Start, the callback from Start reports its parts, and Done adds whatever part of
 * the file has not been counted yet. The tests compare two views of this after such calls: the
 * tracker's own pair of current and total, and the counters of a fake job that receives the same
 * bytes.
 */
#include "zvuploader/progress/progress.h"

#include <gtest/gtest.h>

#include <thread>

namespace zv::zvuploader::progress {
namespace {

// The stored job's counters: processed is capped at the job's size.
class SinkJob : public Job {
 public:
  explicit SinkJob(std::int64_t size) : size_(size) {}
  errors::Error BytesProcessed(std::int64_t n) override {
    std::lock_guard lock(mx_);
    told += n;
    processed = std::min(processed + n, size_);
    return failProcessed;
  }
  errors::Error BytesUploaded(std::int64_t n) override {
    std::lock_guard lock(mx_);
    uploaded += n;
    return failUploaded;
  }
  std::mutex mx_;
  std::int64_t size_;
  // The uncapped sum in told shows how many bytes the tracker passed on, even where processed is
  // held at the job's size.
  std::int64_t told = 0, processed = 0, uploaded = 0;
  // Null means success. A set error is returned after the counters have been raised, so a failing
  // call still leaves its bytes in them.
  errors::Error failProcessed, failUploaded;
};

struct Fixture {
  explicit Fixture(std::int64_t total, std::int64_t current = 0) : sink(std::make_shared<SinkJob>(total)) {
    // Both sides must start from the same count, or their later values could not be compared.
    sink->processed = current;
    tracker = Tracker::New(sink, current, total);
  }
  std::shared_ptr<SinkJob> sink;
  std::shared_ptr<Tracker> tracker;
};

TEST(Tracker, ExpectedPartsCountOnceAndEverySendCountsAsUploaded) {
  Fixture f(100);
  // All three reports of 10 bytes count as uploaded, which gives 30, but just the first report of
  // part 1 counts as processed. Done then adds the missing 20 of the file's 30 bytes.
  auto done = f.tracker->Start("a", 30, 0, {1, 2, 3});
  EXPECT_EQ(done(1, 10), nullptr);
  EXPECT_EQ(done(1, 10), nullptr);  // reported again
  EXPECT_EQ(done(9, 10), nullptr);  // not expected
  EXPECT_EQ(f.tracker->Get(), (std::pair<std::int64_t, std::int64_t>{10, 100}));
  EXPECT_EQ(f.sink->processed, 10);
  EXPECT_EQ(f.sink->uploaded, 30);
  EXPECT_EQ(f.tracker->Done("a"), nullptr);
  EXPECT_EQ(f.tracker->Get().first, 30);
  EXPECT_EQ(f.sink->processed, 30);
}

TEST(Tracker, AnAdditionPastTheTotalIsDroppedWhole) {
  Fixture f(100, 90);
  // 90 + 20 would pass 100, so the tracker stays at 90 and does not fill up the last 10. The job
  // is still told of all 20 bytes and applies its own cap.
  auto done = f.tracker->Start("a", 20, 0, {1});
  EXPECT_EQ(done(1, 20), nullptr);
  EXPECT_EQ(f.tracker->Get().first, 90);
  EXPECT_EQ(f.sink->told, 20);
  EXPECT_EQ(f.sink->processed, 100);
}

TEST(Tracker, DoneCountsWhatTheFileDidNotProcess) {
  struct Case {
    const char* name;
    bool started;
    std::int64_t uploaded;
    std::vector<std::int64_t> parts;
    std::int64_t reported;  // bytes of part 1 reported before Done
    std::int64_t added;     // what Done adds
  };
  // Done adds the size less the bytes uploaded before Start and less those reported since: 50 - 0
  // - 25 = 25 for the paused file, 50 - 25 - 0 = 25 for the resumed one, and 50 for a file that
  // was announced but not started.
  const std::vector<Case> cases = {
      {"refused before start", false, 0, {}, 0, 50},
      {"already uploaded", true, 50, {}, 0, 0},
      {"paused after one part", true, 0, {1, 2}, 25, 25},
      {"resumed with one part left", true, 25, {2}, 0, 25},
  };
  for (const auto& c : cases) {
    Fixture f(1000);
    f.tracker->Init("t", 50);
    if (c.started) {
      auto done = f.tracker->Start("t", 50, c.uploaded, c.parts);
      if (c.reported) {
        EXPECT_EQ(done(1, c.reported), nullptr) << c.name;
      }
    }
    // Measured across Done alone, so that anything counted earlier stays out of the result.
    const std::int64_t before = f.tracker->Get().first;
    EXPECT_EQ(f.tracker->Done("t"), nullptr) << c.name;
    EXPECT_EQ(f.tracker->Get().first - before, c.added) << c.name;
  }
}

TEST(Tracker, DoneOfAnUnknownFile) {
  Fixture f(100);
  EXPECT_EQ(errors::message(f.tracker->Done("nope")), "progress tracking for file 'nope' not started");
  // Init alone is enough for Done to find the file. Done removes the record, so a second call
  // fails like one for an unknown name.
  f.tracker->Init("x", 10);
  EXPECT_EQ(f.tracker->Done("x"), nullptr);
  EXPECT_EQ(errors::message(f.tracker->Done("x")), "progress tracking for file 'x' not started");
}

TEST(Tracker, AFullJobStaysFull) {
  Fixture f(100, 100);
  auto done = f.tracker->Start("a", 10, 0, {1});
  EXPECT_EQ(done(1, 10), nullptr);
  EXPECT_EQ(f.tracker->Done("a"), nullptr);
  EXPECT_EQ(f.tracker->Get(), (std::pair<std::int64_t, std::int64_t>{100, 100}));
}

TEST(Tracker, SinkFailuresAreWrappedAndCountsStayRaised) {
  Fixture f(100);
  f.sink->failProcessed = errors::New("disk full");
  auto done = f.tracker->Start("a", 20, 0, {1, 2});
  // The tracker raises its own count before it writes to the job, so Get shows 10 although the
  // write failed.
  EXPECT_EQ(errors::message(done(1, 10)), "writing processed bytes failed: disk full");
  EXPECT_EQ(f.sink->uploaded, 0) << "the uploaded step is not made";
  EXPECT_EQ(f.tracker->Get().first, 10);
  EXPECT_EQ(errors::message(f.tracker->Done("a")), "writing processed bytes failed: disk full");
  f.sink->failProcessed = nullptr;
  f.sink->failUploaded = errors::New("gone");
  // Part 5 is not among the expected parts, yet its bytes are still written as uploaded, and that
  // step's failure comes back under its own text.
  EXPECT_EQ(errors::message(done(5, 10)), "writing uploaded bytes failed: gone");
  f.sink->failUploaded = nullptr;
  EXPECT_EQ(f.tracker->Done("a"), nullptr) << "a record whose Done failed stays";
}

TEST(Tracker, ManyThreadsReportAtOnce) {
  // Eight files of 100 parts with 10 bytes fill the total exactly, so no addition is dropped for
  // want of room and a lost update would leave the count below 8000.
  Fixture f(8 * 100 * 10);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string id = "f" + std::to_string(t);
      std::vector<std::int64_t> parts;
      for (std::int64_t p = 1; p <= 100; ++p) parts.push_back(p);
      auto done = f.tracker->Start(id, 1000, 0, parts);
      for (std::int64_t p = 1; p <= 100; ++p) EXPECT_EQ(done(p, 10), nullptr);
      // The result is not used; the call reads the counters while other threads change them.
      f.tracker->Get();
      EXPECT_EQ(f.tracker->Done(id), nullptr);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.tracker->Get().first, 8000);
  EXPECT_EQ(f.sink->uploaded, 8000);
}

}  // namespace
}  // namespace zv::zvuploader::progress
