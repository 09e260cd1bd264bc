// The error body of the upload service: a status, a code, a message and
// details keyed by type identifier. Only the four identifiers below are
// decoded; any other detail is skipped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/json/jsondoc.h"

namespace zv::client::drovan {

// One detail record. decode fills it from its JSON value; a value of the
// wrong shape is an error.
class Detail {
 public:
  virtual ~Detail() = default;
  virtual errors::Error decode(const json::JSONValue& value) = 0;
};

struct FieldViolation {
  std::string field;
  std::string description;
};

struct BadRequest final : Detail {
  std::vector<FieldViolation> fieldViolations;
  errors::Error decode(const json::JSONValue& value) override;
};

struct RequestInfo final : Detail {
  std::string requestId;
  std::string servingData;  // bytes; standard base64 in JSON
  errors::Error decode(const json::JSONValue& value) override;
};

struct ResourceInfo final : Detail {
  std::string type;
  std::string name;
  std::string owner;
  std::string description;
  errors::Error decode(const json::JSONValue& value) override;
};

struct RetryInfo final : Detail {
  std::int64_t delay = 0;  // nanoseconds
  errors::Error decode(const json::JSONValue& value) override;
};

inline constexpr std::string_view kBadRequestType = "tarnvale/BadRequest";
inline constexpr std::string_view kRequestInfoType = "tarnvale/RequestInfo";
inline constexpr std::string_view kResourceInfoType = "tarnvale/ResourceInfo";
inline constexpr std::string_view kRetryInfoType = "tarnvale/RetryInfo";

struct ErrorBody {
  int status = 0;
  std::string code;
  std::string message;
  // The known details found, by identifier.
  std::map<std::string, std::shared_ptr<const Detail>> details;
};

// Decodes a whole error body; a detail of a known type that does not decode
// fails the whole body.
errors::Result<ErrorBody> decodeErrorBody(std::string_view body);

}  // namespace zv::client::drovan
