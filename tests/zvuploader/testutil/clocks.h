// Clocks for the upload engine's tests: waits take no real time.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "lib/clock/clock.h"

namespace zv::zvuploader::testutil {

// Every wait returns at once (unless stopped) and moves the clock on by its
// length; the waits are recorded in order.
class JumpClock : public clock::Clock {
 public:
  explicit JumpClock(clock::TimePoint start = std::chrono::system_clock::now()) : now_(start) {}
  clock::TimePoint now() override {
    std::lock_guard lock(mx_);
    return now_;
  }
  bool sleepFor(clock::Duration d, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    std::lock_guard lock(mx_);
    waits_.push_back(d);
    now_ += std::chrono::duration_cast<clock::TimePoint::duration>(d);
    return true;
  }
  std::vector<clock::Duration> waits() {
    std::lock_guard lock(mx_);
    return waits_;
  }
  clock::Duration total() {
    std::lock_guard lock(mx_);
    clock::Duration sum{0};
    for (auto w : waits_) sum += w;
    return sum;
  }

 private:
  std::mutex mx_;
  clock::TimePoint now_;
  std::vector<clock::Duration> waits_;
};

}  // namespace zv::zvuploader::testutil
