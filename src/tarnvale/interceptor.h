// Wrappers of a client's transport: an interceptor takes the next HTTP stage
// and returns the stage to use in its place.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/http/http.h"

namespace zv::tarnvale {

// Runs before the request is sent; an error ends the round trip with it.
using InterceptRequest = std::function<errors::Error(const http::Request& request)>;
// Runs after the round trip; what it returns is the round trip's result.
using InterceptResponse =
    std::function<errors::Result<http::Response>(const http::Request& request, errors::Result<http::Response> result)>;

class ClientInterceptor {
 public:
  using Wrap = std::function<std::shared_ptr<http::RoundTripper>(std::shared_ptr<http::RoundTripper> next)>;

  explicit ClientInterceptor(Wrap wrap) : wrap_(std::move(wrap)) {}
  std::shared_ptr<http::RoundTripper> apply(std::shared_ptr<http::RoundTripper> next) const {
    return wrap_(std::move(next));
  }

 private:
  Wrap wrap_;
};

// A stage that runs before, then next, then after; either hook may be absent.
class simpleInterceptor final : public http::RoundTripper {
 public:
  simpleInterceptor(std::shared_ptr<http::RoundTripper> next, InterceptRequest before, InterceptResponse after)
      : next_(std::move(next)), before_(std::move(before)), after_(std::move(after)) {}
  errors::Result<http::Response> roundTrip(const http::Request& request) override;

 private:
  std::shared_ptr<http::RoundTripper> next_;
  InterceptRequest before_;
  InterceptResponse after_;
};

// Wraps whatever stage it is given in a simpleInterceptor with these hooks.
ClientInterceptor NewSimpleInterceptor(InterceptRequest before, InterceptResponse after);

// The first interceptor wraps the stage, the second wraps the result and so
// on: the last one is the outermost and sees each request first.
ClientInterceptor ChainInterceptors(std::vector<ClientInterceptor> interceptors);

}  // namespace zv::tarnvale
