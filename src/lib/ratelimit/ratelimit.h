// A token bucket that many senders share: it fills at a fixed rate of tokens
// (bytes) per second up to its capacity, and a sender takes as many tokens
// as it sends. Waits run on the clock seam and end at once on cancellation.
#pragma once

#include <cstdint>
#include <mutex>
#include <stop_token>

#include "lib/clock/clock.h"

namespace zv::ratelimit {

class TokenBucket {
 public:
  // rate tokens per second, at most burst tokens held; full at the start.
  TokenBucket(std::int64_t rate, std::int64_t burst, clock::Clock& clock = clock::system());

  // Takes n tokens, waiting until they are there; n above the capacity is
  // taken in capacity-sized steps. False when stop ended the wait (the
  // tokens taken so far stay taken).
  bool take(std::int64_t n, std::stop_token stop);

  std::int64_t rate() const { return rate_; }
  std::int64_t burst() const { return burst_; }

 private:
  // Tokens may go below zero: a taker reserves its share at once and waits
  // for the debt to be filled, so that takers are served in arrival order.
  void refillLocked(clock::TimePoint now);

  const std::int64_t rate_;
  const std::int64_t burst_;
  clock::Clock& clock_;
  std::mutex mx_;
  double tokens_;
  clock::TimePoint last_;
};

}  // namespace zv::ratelimit
