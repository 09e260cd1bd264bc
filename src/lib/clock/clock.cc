/*
 * Provides the process-wide clock and a manual one whose sleeps end through advance() or a stop
 * request. In the manual clock one mutex guards the time and the deadlines, and a change to either
 * notifies the condition variable that sleepers and waitForSleepers share.
 */
#include "lib/clock/clock.h"

#include <algorithm>

namespace zv::clock {
namespace {

class SystemClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::system_clock::now(); }

  bool sleepFor(Duration d, std::stop_token stop) override {
    std::mutex mx;
    std::condition_variable_any cv;
    std::unique_lock lock(mx);
    // The steady clock keeps the wait right when the wall clock is set.
    const auto deadline = std::chrono::steady_clock::now() + d;
    // The predicate is never true, so a spurious wakeup goes back to waiting; just the deadline or
    // a stop ends the wait.
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

Clock& system() {
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

TimePoint ManualClock::now() {
  std::lock_guard lock(mx_);
  return now_;
}

bool ManualClock::sleepFor(Duration d, std::stop_token stop) {
  std::unique_lock lock(mx_);
  const TimePoint deadline = now_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  deadlines_.push_back(deadline);
  cv_.notify_all();
  const bool reached = cv_.wait(lock, stop, [&] { return now_ >= deadline; });
  // Removes one entry only: other sleepers may share the same deadline.
  deadlines_.erase(std::find(deadlines_.begin(), deadlines_.end(), deadline));
  cv_.notify_all();
  return reached && !stop.stop_requested();
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(mx_);
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  cv_.notify_all();
}

std::size_t ManualClock::pendingLocked() const {
  // A sleeper whose moment has come may still be listed until its thread runs, so it is not
  // counted.
  return static_cast<std::size_t>(std::count_if(deadlines_.begin(), deadlines_.end(), [&](TimePoint t) { return t > now_; }));
}

void ManualClock::waitForSleepers(std::size_t n) {
  std::unique_lock lock(mx_);
  cv_.wait(lock, [&] { return pendingLocked() >= n; });
}

}  // namespace zv::clock
