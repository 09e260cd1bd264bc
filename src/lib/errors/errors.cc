/*
 * Builds error values as a chain linked by causes and answers questions about them by walking from
 * the outermost value inwards. Wrap and WithStack put a new value in front of an existing one and
 * copy its frames behind their own. The outermost value therefore carries the whole trace, and
 * detailed can print it without following the causes.
 */
#include "lib/errors/errors.h"

#include <cstring>

namespace zv::errors {

namespace {

// strerror_r comes in two forms: glibc's returns the text, which may not be
// in the buffer; the POSIX one (FreeBSD's) fills the buffer, also with its
// words for an unknown code, and returns a status.
[[maybe_unused]] std::string strerrorText(const char* text, const char*) { return text ? text : ""; }
[[maybe_unused]] std::string strerrorText(int, const char* buffer) { return buffer; }

}  // namespace

std::string errnoText(int code) {
  char buffer[256] = {};
  // The return type of strerror_r picks the overload, so this one line serves both forms.
  std::string text = strerrorText(::strerror_r(code, buffer, sizeof buffer), buffer);
  return text.empty() ? "Unknown error " + std::to_string(code) : text;
}

std::string ErrorValue::message() const {
  if (!cause_) return text_;
  // WithStack stores an empty text, which must not leave a bare ": " in front of the cause.
  if (text_.empty()) return cause_->message();
  return text_ + ": " + cause_->message();
}

namespace {

class PermanentError final : public ErrorValue {
 public:
  using ErrorValue::ErrorValue;
  bool permanent() const override { return true; }
};

}  // namespace

Frame frameOf(const std::source_location& loc) {
  std::string func = loc.function_name();
  // Keep the bare function name: drop the return type, namespaces and arguments.
  if (auto paren = func.find('('); paren != std::string::npos) func.resize(paren);
  // The arguments had to go first because they may hold blanks and "::" themselves: "int
  // a::load(const std::string&)" becomes "int a::load", then "a::load", then "load".
  if (auto blank = func.rfind(' '); blank != std::string::npos) func.erase(0, blank + 1);
  if (auto scope = func.rfind("::"); scope != std::string::npos) func.erase(0, scope + 2);
  return Frame{loc.file_name(), static_cast<int>(loc.line()), func};
}

Error New(std::string text, std::source_location loc) {
  return std::make_shared<ErrorValue>(std::move(text), nullptr, std::vector<Frame>{frameOf(loc)});
}

Error NewPermanent(std::string text, std::source_location loc) {
  return std::make_shared<PermanentError>(std::move(text), nullptr, std::vector<Frame>{frameOf(loc)});
}

Error NewPlain(std::string text) { return std::make_shared<ErrorValue>(std::move(text), nullptr, std::vector<Frame>{}); }

Error Wrap(Error cause, std::string context, std::source_location loc) {
  // No cause means no failure, so a caller may pass on an outcome without testing it first.
  if (!cause) return nullptr;
  std::vector<Frame> stack{frameOf(loc)};
  // Copied before cause is moved from below; the newest frame stays in front.
  stack.insert(stack.end(), cause->stack().begin(), cause->stack().end());
  return std::make_shared<ErrorValue>(std::move(context), std::move(cause), std::move(stack));
}

Error WithStack(Error err, std::source_location loc) {
  if (!err) return nullptr;
  std::vector<Frame> stack{frameOf(loc)};
  stack.insert(stack.end(), err->stack().begin(), err->stack().end());
  return std::make_shared<ErrorValue>("", std::move(err), std::move(stack));
}

std::string message(const Error& err) { return err ? err->message() : std::string(); }

bool Is(const Error& err, const Error& target) {
  // A null target matches only a null err.
  if (!target) return !err;
  for (const ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    if (cur == target.get()) return true;
  }
  return false;
}

bool IsPermanent(const Error& err) {
  for (const ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    // Wrap and WithStack make plain ErrorValues, which answer false themselves, so the causes have
    // to be asked too.
    if (cur->permanent()) return true;
  }
  return false;
}

Error rootCause(const Error& err) {
  Error cur = err;
  while (cur && cur->cause()) cur = cur->cause();
  return cur;
}

std::string detailed(const Error& err) {
  if (!err) return {};
  std::string out = err->message();
  for (const auto& f : err->stack()) {
    out += "\n" + f.func + "\n\t" + f.file + ":" + std::to_string(f.line);
  }
  return out;
}

}  // namespace zv::errors
