/*
 * Runs small tasks through a WorkPool and checks how many run at once, where their failures go and
 * what a throw does to the process. Each ProbeTask writes its counts and failures into a Probe
 * shared by the workers, which the tests read after Shutdown, once the queued tasks are done. The
 * last test takes WorkerError by itself.
 */
#include "zvuploader/workpool/workpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "zvuploader/testutil/held_log.h"
#include "zvuploader/testutil/testutil.h"

namespace zv::zvuploader::workpool {
namespace {

using namespace std::chrono_literals;

// Counts how many tasks run at once; fails every task whose number is odd.
struct Probe {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> performed{0};
  // Guards failures and workers; the counters above are atomic and need no lock.
  std::mutex mx;
  std::vector<std::string> failures;
  std::set<int> workers;
};

class ProbeTask : public Task {
 public:
  ProbeTask(Probe& p, int n) : p_(p), n_(n) {}
  errors::Error Perform() override {
    int now = ++p_.running;
    int peak = p_.peak;
    // A failed exchange loads the current peak into the local copy, so the loop ends as soon as
    // another task has stored a value at least as high. A plain store could replace a peak of 5
    // with a 4.
    while (now > peak && !p_.peak.compare_exchange_weak(peak, now)) {
    }
    // Keeps the task running long enough to overlap with others; otherwise too many at once might
    // go unseen.
    std::this_thread::sleep_for(2ms);
    --p_.running;
    ++p_.performed;
    return n_ % 2 == 1 ? errors::New("odd " + std::to_string(n_)) : nullptr;
  }
  void HandleFailure(errors::Error err) override {
    std::lock_guard lock(p_.mx);
    p_.failures.push_back(errors::message(err));
    if (const auto* w = asWorkerError(err)) p_.workers.insert(w->ID);
  }

 private:
  Probe& p_;
  int n_;
};

TEST(WorkPool, RunsEveryQueuedTaskWithAtMostNAtOnce) {
  for (int n : {1, 3, 8}) {
    Probe probe;
    auto pool = WorkPool::New(n);
    // Doubling i makes every number even, so none of the 40 tasks fails.
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(pool->QueueTask(std::make_shared<ProbeTask>(probe, i * 2)));
    pool->Shutdown();
    EXPECT_EQ(probe.performed, 40) << n;
    EXPECT_LE(probe.peak, n) << n;
    EXPECT_TRUE(probe.failures.empty());
    EXPECT_FALSE(pool->QueueTask(std::make_shared<ProbeTask>(probe, 0))) << "a shut pool takes nothing";
  }
}

TEST(WorkPool, FailuresReachTheTaskAsWorkerErrors) {
  Probe probe;
  auto pool = WorkPool::New(1);
  pool->QueueTask(std::make_shared<ProbeTask>(probe, 3));
  pool->QueueTask(std::make_shared<ProbeTask>(probe, 4));
  pool->Shutdown();
  // Task 3 is odd and fails; task 4 succeeds, so it must leave no entry.
  EXPECT_EQ(probe.failures, std::vector<std::string>{"worker 0: task failed: odd 3"});
  EXPECT_EQ(probe.workers, std::set<int>{0});
}

class ThrowingTask : public Task {
 public:
  errors::Error Perform() override { throw std::runtime_error("part buffer gone"); }
  // Does nothing, so what the test sees comes from the throw itself.
  void HandleFailure(errors::Error) override {}
};

// A task that throws is a fault of the program: the process ends with
// status 2, and the line that says so reaches the log file first.
TEST(WorkPool, AFaultEndsTheProcessOnceItsLineIsLogged) {
  testutil::TempDir dir;
  const std::string logPath = dir / "zv.log";
  testutil::Child child([&] {
    // Static, so that the object whose address is handed to the logger outlives this function.
    static testutil::LogWrittenAtClose log(logPath);
    logging::setFileOutput(&log);
    SetLogger([](logging::Level level, std::string_view line) { logging::write(level, line); });
    auto pool = WorkPool::New(1);
    pool->QueueTask(std::make_shared<ThrowingTask>());
    pool->Shutdown();
    // Reached only if the pool survives the throw; the status would then be 0 instead of the
    // expected 2.
    return 0;
  });
  EXPECT_EQ(child.wait(), 2);
  // The newline is part of the search, so a line cut off before its end does not pass.
  EXPECT_NE(testutil::readFile(logPath).find("workpool panic caught: part buffer gone\n"), std::string::npos)
      << testutil::readFile(logPath);
}

TEST(WorkerError, UnwrapsToTheTaskError) {
  const errors::Error cause = errors::New("disk gone");
  auto err = std::make_shared<WorkerError>(2, cause);
  EXPECT_EQ(err->message(), "worker 2: task failed: disk gone");
  EXPECT_EQ(err->ID, 2);
  EXPECT_EQ(err->Err, cause);
  EXPECT_TRUE(errors::Is(err, cause));
  // The search goes through the outer wrapping and returns the very same object, not a copy.
  EXPECT_EQ(asWorkerError(errors::Wrap(err, "outer")), err.get());
}

}  // namespace
}  // namespace zv::zvuploader::workpool
