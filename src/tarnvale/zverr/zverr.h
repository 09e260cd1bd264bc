// Coded errors of the API client library: a code, a message and the errors
// that caused them. Their text is "Code: message", and each cause follows on
// a new line after "caused by: ".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::tarnvale::zverr {

// Codes of the library.
inline constexpr std::string_view kStoppedRedirects = "StoppedRedirects";
inline constexpr std::string_view kUserHomeDirNotFound = "UserHomeDirNotFound";
inline constexpr std::string_view kEndpointNotValid = "EndpointNotValid";
inline constexpr std::string_view kNoValidChainProviders = "NoValidChainProviders";
inline constexpr std::string_view kEnvTokenNotFound = "EnvTokenNotFound";
inline constexpr std::string_view kSharedCredentialsLoadFailed = "SharedCredentialsLoadFailed";
inline constexpr std::string_view kNoValidCredentials = "NoValidCredentials";
inline constexpr std::string_view kEmptyStaticCreds = "EmptyStaticCreds";
inline constexpr std::string_view kUnknownStorageType = "UnknownStorageType";
inline constexpr std::string_view kBatchedErrors = "BatchedErrors";

// A coded error. message() (inherited) is the whole text; Message() is the
// message part alone.
class Error : public errors::ErrorValue {
 public:
  using errors::ErrorValue::ErrorValue;
  virtual const std::string& Code() const = 0;
  virtual const std::string& Message() const = 0;
  // None without causes, the cause itself when there is one, else a batch
  // error over them.
  virtual errors::Error OrigErr() const = 0;
};

// A coded error with several causes.
class BatchedErrors : public Error {
 public:
  using Error::Error;
  virtual const std::vector<errors::Error>& OrigErrs() const = 0;
};

class baseError final : public BatchedErrors {
 public:
  baseError(std::string code, std::string message, std::vector<errors::Error> errs);

  std::string message() const override;
  const std::string& Code() const override { return code_; }
  const std::string& Message() const override { return ownText(); }
  errors::Error OrigErr() const override;
  const std::vector<errors::Error>& OrigErrs() const override { return errs_; }

 private:
  std::string code_;
  std::vector<errors::Error> errs_;
};

// A list of errors whose text is their texts joined by newlines.
class errorList final : public errors::ErrorValue {
 public:
  explicit errorList(std::vector<errors::Error> errs);
  std::string message() const override;

 private:
  std::vector<errors::Error> errs_;
};

// A coded error over one cause (none when cause is null).
errors::Error New(std::string_view code, std::string message, errors::Error cause = nullptr);
// A coded error over every cause in the list.
errors::Error NewBatchError(std::string_view code, std::string message, std::vector<errors::Error> causes);

// "code: message", then "\n\t" and extra when extra is not empty, then
// "\ncaused by: " and the cause's text when there is a cause.
std::string SprintError(std::string_view code, std::string_view message, std::string_view extra,
                        const errors::Error& cause);

// The coded error itself (not one that wraps it); nullptr for any other error.
const Error* asCoded(const errors::Error& err);

}  // namespace zv::tarnvale::zverr
