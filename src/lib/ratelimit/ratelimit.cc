/*
 * Paces senders by letting the balance go negative: take() reserves its share under the lock, then
 * sleeps outside it for the time the debt needs to refill.
 */
#include "lib/ratelimit/ratelimit.h"

#include <algorithm>
#include <chrono>

namespace zv::ratelimit {

// Both are at least 1: a zero rate would divide by zero, and a zero burst would give take() steps
// of 0 that make no progress.
TokenBucket::TokenBucket(std::int64_t rate, std::int64_t burst, clock::Clock& clock)
    : rate_(std::max<std::int64_t>(rate, 1)),
      burst_(std::max<std::int64_t>(burst, 1)),
      clock_(clock),
      tokens_(static_cast<double>(burst_)),
      last_(clock.now()) {}

void TokenBucket::refillLocked(clock::TimePoint now) {
  if (now <= last_) return;
  const double seconds = std::chrono::duration<double>(now - last_).count();
  tokens_ = std::min(static_cast<double>(burst_), tokens_ + seconds * static_cast<double>(rate_));
  last_ = now;
}

bool TokenBucket::take(std::int64_t n, std::stop_token stop) {
  while (n > 0) {
    const std::int64_t step = std::min(n, burst_);
    n -= step;
    clock::Duration wait{0};
    {
      std::lock_guard lock(mx_);
      refillLocked(clock_.now());
      tokens_ -= static_cast<double>(step);
      // At rate 100, a balance of -30 waits 300 ms.
      if (tokens_ < 0) {
        wait = std::chrono::duration_cast<clock::Duration>(
            std::chrono::duration<double>(-tokens_ / static_cast<double>(rate_)));
      }
    }
    if (wait.count() > 0 && !clock_.sleepFor(wait, stop)) return false;
    if (stop.stop_requested()) return false;
  }
  return true;
}

}  // namespace zv::ratelimit
