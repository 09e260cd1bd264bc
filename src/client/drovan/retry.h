// The transport below the upload service client's HTTP client: a GET that got
// no answer at all (refused, reset, name not resolved, timed out) is sent once
// more after a short random wait, unless the failure is one no retry mends
// (a refused certificate). Answers of any status pass unchanged, and
// other methods are never repeated. One deadline bounds both attempts and the
// wait between them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "lib/clock/clock.h"
#include "lib/http/http.h"

namespace zv::client::drovan {

struct RetryPolicy {
  int maxRetries = 1;
  std::chrono::milliseconds minWait{100};
  std::chrono::milliseconds maxWait{30000};
  std::chrono::milliseconds jitter{200};
  // No retry once this much has passed since the first attempt.
  std::chrono::milliseconds giveUpAfter{180000};
};

// The wait before retry n (1-based): min(maxWait, minWait * 2^n) - minWait
// plus random * jitter, random being in [0, 1).
std::chrono::nanoseconds retryWait(const RetryPolicy& policy, int n, double random);

class RetryTransport final : public http::RoundTripper {
 public:
  // random gives numbers in [0, 1); the clock waits and tells the time.
  RetryTransport(std::shared_ptr<http::RoundTripper> next, RetryPolicy policy, clock::Clock& clock,
                 std::function<double()> random);

  // The request's timeout is the deadline of the whole call, retry included.
  errors::Result<http::Response> roundTrip(const http::Request& request) override;

 private:
  std::shared_ptr<http::RoundTripper> next_;
  RetryPolicy policy_;
  clock::Clock& clock_;
  std::function<double()> random_;
};

}  // namespace zv::client::drovan
