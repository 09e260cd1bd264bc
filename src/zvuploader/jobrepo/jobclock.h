// Counts a running job's time in whole seconds on a thread of its own, so
// that the running time grows by one second per tick of the clock.
#pragma once

#include <mutex>
#include <thread>

#include "lib/clock/clock.h"

namespace zv::zvuploader::jobrepo {

class JobClock {
 public:
  explicit JobClock(clock::Clock& clock) : clock_(clock) {}
  ~JobClock() { stop(); }

  void start();
  // The time counted since the last flush.
  clock::Duration flush();
  // Does nothing to a clock that is not running.
  void stop();

 private:
  clock::Clock& clock_;
  std::mutex mx_;  // guards counted_
  clock::Duration counted_{0};
  std::jthread ticker_;
};

}  // namespace zv::zvuploader::jobrepo
