/*
 * Sends a request through the next transport and repeats a failed GET until it succeeds, a limit
 * is met or the call is cancelled. After each failure roundTrip decides whether another try is
 * allowed, takes the pause from retryWait and sleeps on the given clock. The caller gets the
 * result of the last attempt made.
 */
#include "client/drovan/retry.h"

#include <algorithm>
#include <stop_token>
#include <thread>

namespace zv::client::drovan {

// With minWait 1 s and maxWait 10 s, n of 1, 2, 3 and 4 gives 1, 3, 7 and 9 s, plus the random
// share of the jitter. Doubling stops at maxWait, so a large n can't overflow.
std::chrono::nanoseconds retryWait(const RetryPolicy& policy, int n, double random) {
  using std::chrono::nanoseconds;
  nanoseconds grown = policy.minWait;
  for (int i = 0; i < n && grown < policy.maxWait; ++i) grown *= 2;
  grown = std::min<nanoseconds>(grown, policy.maxWait);
  auto share = std::chrono::duration_cast<nanoseconds>(policy.jitter * random);
  return grown - nanoseconds(policy.minWait) + share;
}

RetryTransport::RetryTransport(std::shared_ptr<http::RoundTripper> next, RetryPolicy policy, clock::Clock& clock,
                               std::function<double()> random)
    : next_(std::move(next)), policy_(policy), clock_(clock), random_(std::move(random)) {}

errors::Result<http::Response> RetryTransport::roundTrip(const http::Request& request) {
  const auto first = clock_.now();
  const bool bounded = request.timeout.count() > 0;
  const auto deadline = first + request.timeout;
  auto remaining = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.now());
  };
  auto canceled = [&] { return request.cancel && request.cancel->load(); };

  http::Request attempt = request;
  for (int n = 0;; ++n) {
    auto result = next_->roundTrip(attempt);
    if (result || request.method != "GET" || n >= policy_.maxRetries || canceled()) return result;
    if (errors::rootCause(result.error()) == http::ErrBodyTooLarge || errors::IsPermanent(result.error())) return result;
    if (clock_.now() - first >= policy_.giveUpAfter) return result;
    auto wait = retryWait(policy_, n + 1, random_());
    // A pause that would use up the remaining time is not begun; the failure is returned now.
    if (bounded && remaining() <= wait) return result;
    // The wait ends early when the call is cancelled.
    std::stop_source stop;
    std::jthread watcher;
    if (request.cancel) {
      watcher = std::jthread([&stop, flag = request.cancel](std::stop_token own) {
        while (!own.stop_requested() && !flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
      });
    }
    clock_.sleepFor(wait, stop.get_token());
    // The watcher holds stop by reference, so it must end before stop goes out of scope.
    if (watcher.joinable()) {
      watcher.request_stop();
      watcher.join();
    }
    if (canceled()) return result;
    if (bounded) {
      // Later attempts share the one deadline. Less than a millisecond left rounds to 0 and ends
      // the call.
      attempt.timeout = remaining();
      if (attempt.timeout.count() <= 0) return result;
    }
  }
}

}  // namespace zv::client::drovan
