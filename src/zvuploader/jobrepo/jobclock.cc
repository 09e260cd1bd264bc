/*
 * Counts whole seconds on a ticker thread into a total that flush hands out once and resets, while
 * stop joins the thread and leaves seconds not yet flushed for a later flush.
 */
#include "zvuploader/jobrepo/jobclock.h"

namespace zv::zvuploader::jobrepo {

void JobClock::start() {
  if (ticker_.joinable()) return;
  ticker_ = std::jthread([this](std::stop_token stop) {
    while (clock_.sleepFor(std::chrono::seconds(1), stop)) {
      std::lock_guard lock(mx_);
      counted_ += std::chrono::seconds(1);
    }
  });
}

clock::Duration JobClock::flush() {
  std::lock_guard lock(mx_);
  clock::Duration d = counted_;
  counted_ = clock::Duration{0};
  return d;
}

void JobClock::stop() {
  if (!ticker_.joinable()) return;
  ticker_.request_stop();
  ticker_.join();
  ticker_ = std::jthread();
}

}  // namespace zv::zvuploader::jobrepo
