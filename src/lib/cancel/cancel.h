// Cancellation that runs downward: a Scope is a stop source tied to a
// parent's stop token, so that ending the parent ends every scope below it,
// while a scope can also be ended on its own. The shared error value says
// that work ended because its context was cancelled.
#pragma once

#include <memory>
#include <functional>
#include <optional>
#include <stop_token>

#include "lib/errors/errors.h"

namespace zv::cancel {

extern const errors::Error ErrCanceled;  // "context canceled"

// True when err is ErrCanceled or wraps it.
bool isCanceled(const errors::Error& err);

class Scope {
 public:
  explicit Scope(std::stop_token parent = {});
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  void cancel() { source_.request_stop(); }
  bool canceled() const { return source_.stop_requested(); }

 private:
  std::stop_source source_;
  std::optional<std::stop_callback<std::function<void()>>> link_;
};

}  // namespace zv::cancel
