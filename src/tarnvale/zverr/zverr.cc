/*
 * Builds coded errors and renders them, with everything they carry, as one text. New and
 * NewBatchError both produce a baseError that owns its list of causes. Its message() wraps that
 * list in an errorList and lets SprintError join the pieces, so nested coded causes expand
 * recursively through their own message().
 */
#include "tarnvale/zverr/zverr.h"

#include <memory>

namespace zv::tarnvale::zverr {

// The causes are kept in our own list, not as the ErrorValue's cause: a coded
// error is a root cause of its own, and its text already carries the causes.
baseError::baseError(std::string code, std::string message, std::vector<errors::Error> errs)
    : BatchedErrors(std::move(message), nullptr, {}), code_(std::move(code)), errs_(std::move(errs)) {}

// Several causes share a single "caused by: " label: code X, message m and causes a and b give "X:
// m", then "caused by: a", then "b".
std::string baseError::message() const {
  errors::Error causes;
  if (!errs_.empty()) causes = std::make_shared<errorList>(errs_);
  return SprintError(code_, ownText(), "", causes);
}

errors::Error baseError::OrigErr() const {
  switch (errs_.size()) {
    case 0:
      return nullptr;
    case 1:
      return errs_.front();
    default:
      // A coded first error lends its code and message to the batch and is left out of the list:
      // A, B and C become A's code and message over B and C.
      if (const Error* first = asCoded(errs_.front())) {
        return NewBatchError(first->Code(), first->Message(), {errs_.begin() + 1, errs_.end()});
      }
      return NewBatchError(kBatchedErrors, "multiple errors occurred", errs_);
  }
}

errorList::errorList(std::vector<errors::Error> errs) : errors::ErrorValue("", nullptr, {}), errs_(std::move(errs)) {}

std::string errorList::message() const {
  std::string out;
  for (std::size_t i = 0; i < errs_.size(); ++i) {
    if (i > 0) out += '\n';
    out += errors::message(errs_[i]);
  }
  return out;
}

errors::Error New(std::string_view code, std::string message, errors::Error cause) {
  std::vector<errors::Error> errs;
  // A null cause is dropped here, so the text gets no "caused by: " line and OrigErr returns null.
  if (cause) errs.push_back(std::move(cause));
  return std::make_shared<baseError>(std::string(code), std::move(message), std::move(errs));
}

errors::Error NewBatchError(std::string_view code, std::string message, std::vector<errors::Error> causes) {
  return std::make_shared<baseError>(std::string(code), std::move(message), std::move(causes));
}

std::string SprintError(std::string_view code, std::string_view message, std::string_view extra,
                        const errors::Error& cause) {
  std::string out;
  out.append(code).append(": ").append(message);
  if (!extra.empty()) out.append("\n\t").append(extra);
  if (cause) out.append("\ncaused by: ").append(cause->message());
  return out;
}

// A null err yields nullptr too, as dynamic_cast passes a null pointer through.
const Error* asCoded(const errors::Error& err) { return dynamic_cast<const Error*>(err.get()); }

}  // namespace zv::tarnvale::zverr
