// Errors are values returned next to results. An error has a text, may wrap
// a cause, and may carry the frames where it was made or wrapped so that a
// debug run can show where a failure came from.
#pragma once

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace zv::errors {

struct Frame {
  std::string file;
  int line = 0;
  std::string func;
};

class ErrorValue {
 public:
  ErrorValue(std::string text, std::shared_ptr<const ErrorValue> cause, std::vector<Frame> stack)
      : text_(std::move(text)), cause_(std::move(cause)), stack_(std::move(stack)) {}
  virtual ~ErrorValue() = default;

  // The full text: the own text, then ": " and the cause's text when both exist.
  virtual std::string message() const;
  const std::string& ownText() const { return text_; }
  const std::shared_ptr<const ErrorValue>& cause() const { return cause_; }
  const std::vector<Frame>& stack() const { return stack_; }
  // The public fields of the error as the compact JSON text of an object,
  // keys in their order, written as the program writes its output; a plain
  // text error has none.
  virtual std::string fields() const { return "{}"; }
  // True for a failure that another try cannot mend (a refused certificate,
  // a full disk): whoever retries ends at once with it.
  virtual bool permanent() const { return false; }

 private:
  std::string text_;
  std::shared_ptr<const ErrorValue> cause_;
  std::vector<Frame> stack_;
};

using Error = std::shared_ptr<const ErrorValue>;

Frame frameOf(const std::source_location& loc);

// A new error that records where it was made.
Error New(std::string text, std::source_location loc = std::source_location::current());
// A new error without a recorded frame (for shared fixed values).
Error NewPlain(std::string text);
// A new error that no retry can mend (see ErrorValue::permanent).
Error NewPermanent(std::string text, std::source_location loc = std::source_location::current());
// Wraps cause with a context text in front of it; the cause stays the root cause.
Error Wrap(Error cause, std::string context, std::source_location loc = std::source_location::current());
// Keeps the text of err but records the frame where it passed through.
Error WithStack(Error err, std::source_location loc = std::source_location::current());

std::string message(const Error& err);
// True when err is target or wraps it somewhere in its chain of causes
// (shared error values compare by identity).
bool Is(const Error& err, const Error& target);
// True when err or an error in its chain of causes is permanent.
bool IsPermanent(const Error& err);
// The innermost error reached by following the causes.
Error rootCause(const Error& err);
// The text followed by the recorded frames, one per line.
std::string detailed(const Error& err);
// The system's text for an errno value, safe from any thread (strerror may
// share one buffer between threads).
std::string errnoText(int code);

// A value or an error.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error err) : err_(std::move(err)) {}

  bool ok() const { return err_ == nullptr; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return err_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Error err_;
};

}  // namespace zv::errors
