// How a failed call of the upload service is classified, and the error that
// carries the classification through wrapping.
#pragma once

#include <string>

#include "lib/errors/errors.h"

namespace zv::client::drovan {

enum class ErrorType : int {
  ErrorUnknown = 0,
  ErrorUnauthorized = 1,
  ErrorConflict = 2,
  ErrorFileSkipped = 3,
  ErrorFileAlreadyUploaded = 4,
  ErrorBadRequest = 5,
  ErrorForbidden = 6,
  ErrorInternal = 7,
  ErrorTooManyRequests = 8,
  ErrorBadGateway = 9,
  ErrorServiceUnavailable = 10,
};

// The type an answer's status gives before its body is looked at.
ErrorType errorTypeOfStatus(int status);

// Its text is the cause's text; the cause is the wrapped error.
class Error final : public errors::ErrorValue {
 public:
  Error(ErrorType type, errors::Error cause);
  ErrorType Type;
};

errors::Error newError(ErrorType type, errors::Error cause);

// The first Error in the chain of causes, or nullptr.
const Error* asError(const errors::Error& err);

}  // namespace zv::client::drovan
