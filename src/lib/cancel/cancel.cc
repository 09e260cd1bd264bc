/*
 * Ties a scope to its parent with a stop callback, which also fires at once when the parent has
 * already been stopped.
 */
#include "lib/cancel/cancel.h"

#include <functional>

namespace zv::cancel {

const errors::Error ErrCanceled = errors::NewPlain("context canceled");

bool isCanceled(const errors::Error& err) { return errors::Is(err, ErrCanceled); }

Scope::Scope(std::stop_token parent) {
  if (parent.stop_possible()) {
    link_.emplace(std::move(parent), std::function<void()>([this] { source_.request_stop(); }));
  }
}

}  // namespace zv::cancel
