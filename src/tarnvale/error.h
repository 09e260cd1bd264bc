// The platform's error record: the answer to a request that the platform
// refused. Its text is the platform's message alone.
#pragma once

#include <string>

#include "lib/errors/errors.h"

namespace zv::tarnvale {

class Error final : public errors::ErrorValue {
 public:
  Error(std::string requestID, int status, int code, std::string message, std::string moreInfo);

  std::string message() const override { return Message; }
  // {"RequestID", "status", "code", "message", "moreInfo"}, as the record is encoded.
  std::string fields() const override;

  const std::string RequestID;  // the answer's X-Request-Id
  const int Status;             // the HTTP status of the answer
  const int Code;               // the platform's own code
  const std::string Message;
  const std::string MoreInfo;
};

// The platform's error record itself (not an error that wraps one); nullptr otherwise.
const Error* asAPIError(const errors::Error& err);

}  // namespace zv::tarnvale
