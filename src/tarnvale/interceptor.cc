/*
 * Builds transport stages that run hooks around the next stage, and folds several interceptors
 * into one.
 */
#include "tarnvale/interceptor.h"

namespace zv::tarnvale {

// An error from before_ skips both the next stage and after_. Once the next stage has run, after_
// also receives failed results and may replace them.
errors::Result<http::Response> simpleInterceptor::roundTrip(const http::Request& request) {
  if (before_) {
    if (errors::Error err = before_(request)) return err;
  }
  auto result = next_->roundTrip(request);
  if (after_) return after_(request, std::move(result));
  return result;
}

ClientInterceptor NewSimpleInterceptor(InterceptRequest before, InterceptResponse after) {
  return ClientInterceptor([before = std::move(before), after = std::move(after)](std::shared_ptr<http::RoundTripper> next) {
    // The hooks are copied, not moved, so one interceptor can wrap many stages.
    return std::make_shared<simpleInterceptor>(std::move(next), before, after);
  });
}

ClientInterceptor ChainInterceptors(std::vector<ClientInterceptor> interceptors) {
  return ClientInterceptor([interceptors = std::move(interceptors)](std::shared_ptr<http::RoundTripper> next) {
    for (const auto& interceptor : interceptors) next = interceptor.apply(std::move(next));
    return next;
  });
}

}  // namespace zv::tarnvale
