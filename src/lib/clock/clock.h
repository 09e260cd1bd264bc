// The wall clock as a seam: the program uses the system clock, tests a manual
// one that moves only when told, so timed behaviour is tested without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <vector>

namespace zv::clock {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Waits for d; false when stop was requested before d passed.
  virtual bool sleepFor(Duration d, std::stop_token stop) = 0;
};

// The system clock, shared by the whole process.
Clock& system();

// A clock that stands still until advance() moves it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{});
  TimePoint now() override;
  bool sleepFor(Duration d, std::stop_token stop) override;

  void advance(Duration d);
  // Blocks until at least n sleepers wait for a moment still ahead, so a test
  // knows that a thread has gone to sleep before it moves the clock.
  void waitForSleepers(std::size_t n);

 private:
  std::size_t pendingLocked() const;

  std::mutex mx_;
  std::condition_variable_any cv_;
  TimePoint now_;
  std::vector<TimePoint> deadlines_;
};

}  // namespace zv::clock
