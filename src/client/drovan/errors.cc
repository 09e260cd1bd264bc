/*
 * Maps statuses to error types, for instance 409 to ErrorConflict and an unlisted 404 to
 * ErrorUnknown, and finds the typed error again under later wrapping.
 */
#include "client/drovan/errors.h"

namespace zv::client::drovan {

ErrorType errorTypeOfStatus(int status) {
  switch (status) {
    case 400: return ErrorType::ErrorBadRequest;
    case 401: return ErrorType::ErrorUnauthorized;
    case 403: return ErrorType::ErrorForbidden;
    case 409: return ErrorType::ErrorConflict;
    case 429: return ErrorType::ErrorTooManyRequests;
    case 500: return ErrorType::ErrorInternal;
    case 502: return ErrorType::ErrorBadGateway;
    case 503: return ErrorType::ErrorServiceUnavailable;
    default: return ErrorType::ErrorUnknown;
  }
}

// An empty own text: message() is the cause's text alone.
Error::Error(ErrorType type, errors::Error cause) : errors::ErrorValue("", std::move(cause), {}), Type(type) {}

errors::Error newError(ErrorType type, errors::Error cause) { return std::make_shared<const Error>(type, std::move(cause)); }

const Error* asError(const errors::Error& err) {
  // Walks from the outside in, so the outermost Error wins; a null err gives nullptr. The result
  // is borrowed from the chain and valid only while err keeps it alive.
  for (const errors::ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    if (const auto* found = dynamic_cast<const Error*>(cur)) return found;
  }
  return nullptr;
}

}  // namespace zv::client::drovan
