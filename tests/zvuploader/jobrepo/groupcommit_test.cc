#include "zvuploader/jobrepo/groupcommit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/clock/clock.h"

namespace zv::zvuploader::jobrepo {
namespace {

using namespace std::chrono_literals;

// A disk whose every write takes 5 ms of a manual clock, so that a test
// decides when each write ends, and keeps what each write carried.
class SlowDisk {
 public:
  struct Write {
    std::string bytes;
    bool flush;
  };
  explicit SlowDisk(clock::ManualClock& clock) : clock_(clock) {}

  errors::Error write(const std::string& bytes, bool flush) {
    clock_.sleepFor(5ms, {});
    std::lock_guard guard(mx_);
    writes_.push_back({bytes, flush});
    if (failing_) return errors::New("disk full");
    return nullptr;
  }
  std::vector<Write> writes() {
    std::lock_guard guard(mx_);
    return writes_;
  }
  void failing(bool on) {
    std::lock_guard guard(mx_);
    failing_ = on;
  }
  // Lets the write under way end, once it has begun.
  void finishOne() {
    clock_.waitForSleepers(1);
    clock_.advance(5ms);
  }

 private:
  clock::ManualClock& clock_;
  std::mutex mx_;
  std::vector<Write> writes_;
  bool failing_ = false;
};

// A record of numbers, written as "1,2,3", guarded by its owner's mutex.
class Numbers {
 public:
  explicit Numbers(SlowDisk& disk)
      : commit_({{[this] { return text(); },
                  [&disk](const std::string& bytes, bool flush) { return disk.write(bytes, flush); },
                  [this](const errors::Error& err) { failures_ += err != nullptr; }}}) {}

  // Adds n and returns once it is on disk, flushed; with what the disk had
  // taken when the call returned.
  struct Returned {
    errors::Error err;
    std::size_t writesEnded;
  };
  Returned addDurably(int n, SlowDisk& disk) {
    std::unique_lock lock(mx_);
    numbers_.insert(n);
    errors::Error err = commit_.durable(0, lock);
    return {err, disk.writes().size()};
  }
  errors::Error addAlong(int n) {
    std::unique_lock lock(mx_);
    numbers_.insert(n);
    return commit_.rideAlong(0, lock);
  }
  std::size_t size() {
    std::lock_guard guard(mx_);
    return numbers_.size();
  }
  int failures() {
    std::lock_guard guard(mx_);
    return failures_;
  }

 private:
  std::string text() const {
    std::string out;
    for (int n : numbers_) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
  }

  std::mutex mx_;
  std::set<int> numbers_;
  int failures_ = 0;
  GroupCommit commit_;
};

void waitUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(1ms);
}

// While one flushed write is under way, the changes of the other callers
// wait and go together in the next; nobody returns before the write that
// carries its change has ended.
TEST(GroupCommit, ChangesMadeDuringAWriteGoTogetherInTheNext) {
  clock::ManualClock clock;
  SlowDisk disk(clock);
  Numbers numbers(disk);
  auto first = std::async(std::launch::async, [&] { return numbers.addDurably(1, disk); });
  clock.waitForSleepers(1);  // the first write is under way
  std::vector<std::future<Numbers::Returned>> others;
  for (int n = 2; n <= 4; ++n) others.push_back(std::async(std::launch::async, [&, n] { return numbers.addDurably(n, disk); }));
  waitUntil([&] { return numbers.size() == 4; });
  EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout);

  disk.finishOne();
  const Numbers::Returned one = first.get();
  EXPECT_EQ(one.err, nullptr);
  EXPECT_EQ(one.writesEnded, 1u);
  clock.waitForSleepers(1);  // the next write is under way
  for (auto& f : others) EXPECT_EQ(f.wait_for(20ms), std::future_status::timeout);

  disk.finishOne();
  for (auto& f : others) {
    const Numbers::Returned r = f.get();
    EXPECT_EQ(r.err, nullptr);
    EXPECT_EQ(r.writesEnded, 2u);
  }
  const auto writes = disk.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, "1");
  EXPECT_EQ(writes[1].bytes, "1,2,3,4");
  EXPECT_TRUE(writes[0].flush && writes[1].flush);
}

// A change that may wait for a later flush is written at once without one,
// or, during another write, by that write's writer right after it.
TEST(GroupCommit, AChangeThatRidesAlongNeverWaitsForAFlush) {
  clock::ManualClock clock;
  SlowDisk disk(clock);
  Numbers numbers(disk);
  auto alone = std::async(std::launch::async, [&] { return numbers.addAlong(1); });
  disk.finishOne();
  EXPECT_EQ(alone.get(), nullptr);

  auto durable = std::async(std::launch::async, [&] { return numbers.addDurably(2, disk); });
  clock.waitForSleepers(1);
  EXPECT_EQ(numbers.addAlong(3), nullptr);  // returns during the flush
  disk.finishOne();
  disk.finishOne();  // the writer takes the change along before it returns
  EXPECT_EQ(durable.get().err, nullptr);
  const auto writes = disk.writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].bytes, "1");
  EXPECT_FALSE(writes[0].flush);
  EXPECT_EQ(writes[1].bytes, "1,2");
  EXPECT_TRUE(writes[1].flush);
  EXPECT_EQ(writes[2].bytes, "1,2,3");
  EXPECT_FALSE(writes[2].flush);
}

// A failed write fails every change still waiting, also those it did not
// carry, and tells the owner once; the next change is written afresh.
TEST(GroupCommit, AFailedWriteFailsEveryChangeStillWaiting) {
  clock::ManualClock clock;
  SlowDisk disk(clock);
  Numbers numbers(disk);
  disk.failing(true);
  auto first = std::async(std::launch::async, [&] { return numbers.addDurably(1, disk); });
  clock.waitForSleepers(1);
  auto second = std::async(std::launch::async, [&] { return numbers.addDurably(2, disk); });
  waitUntil([&] { return numbers.size() == 2; });
  disk.finishOne();
  EXPECT_EQ(errors::message(first.get().err), "disk full");
  EXPECT_EQ(errors::message(second.get().err), "disk full");
  EXPECT_EQ(numbers.failures(), 1);
  EXPECT_EQ(disk.writes().size(), 1u);

  disk.failing(false);
  auto third = std::async(std::launch::async, [&] { return numbers.addDurably(3, disk); });
  disk.finishOne();
  EXPECT_EQ(third.get().err, nullptr);
  const auto writes = disk.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].bytes, "1,2,3");
}

}  // namespace
}  // namespace zv::zvuploader::jobrepo
