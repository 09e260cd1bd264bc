/*
 * Turns an error into a log entry plus either console text or a JSON record, as the global output
 * switches decide. fatalIf and errorIf share that route and differ in whether the process goes on.
 * System information is gathered once per failure, so log and output show the same data. The small
 * constructors below give recurring errors fixed wording, and Stack renders the current call
 * stack.
 */
#include "cmd/kit/error.h"

#include <execinfo.h>

#include <cstdlib>

#include "cmd/kit/globals.h"
#include "cmd/kit/log.h"
#include "cmd/kit/signals.h"
#include "lib/console/console.h"
#include "lib/json/writer.h"
#include "lib/logging/logging.h"
#include "lib/sysinfo/sysinfo.h"

namespace zv::cmd {

namespace {

void writeTrace(json::ObjectWriter& out, const Error& err) {
  auto list = out.array("trace");
  for (const auto& f : err->stack()) {
    auto point = list.object();
    if (!f.file.empty()) point.text("file", f.file);
    if (f.line != 0) point.integer("line", f.line);
    if (!f.func.empty()) point.text("func", f.func);
    point.close();
  }
  list.close();
}

std::string buildRecord(const Error& err, const std::string& message, const std::string& type, bool withTrace,
                        const sysinfo::SysInfo& info) {
  // The record carries two messages: the caller's text, and under "cause" that of the innermost
  // error, with its fields embedded as JSON.
  Error root = errors::rootCause(err);
  json::ObjectWriter record;
  record.text("status", "error");
  auto body = record.object("error");
  body.text("message", message);
  auto cause = body.object("cause");
  cause.text("message", root->message()).json("error", root->fields());
  cause.close();
  body.text("type", type);
  // The trace comes from the outer error, not from the root cause.
  if (withTrace && !err->stack().empty()) writeTrace(body, err);
  auto sys = body.object("sysinfo");
  for (const auto& [k, v] : info) sys.text(k, v);  // std::map keeps keys sorted
  sys.close();
  body.close();
  return record.finish();
}

void logFailure(const Error& err, const std::string& message, const sysinfo::SysInfo& info) {
  logging::errorf("{} {} \n {}", message, errors::detailed(err), sysinfo::String(info));
}

}  // namespace

std::string errorRecord(const Error& err, const std::string& message, const std::string& type, bool withTrace) {
  return buildRecord(err, message, type, withTrace, sysinfo::GetSysInfo());
}

void exitProcess(int status) {
  // _Exit skips destructors and exit handlers, so the terminal must be restored and the log closed
  // by hand first.
  restoreTerminal();
  closeLog();
  std::_Exit(status);
}

void fatalIf(const Error& err, const std::string& message) {
  if (!err) return;
  // The message must not land on a full-screen view that is about to vanish.
  restoreTerminal();
  auto info = sysinfo::GetSysInfo();
  // Logging comes before any output, because every path below ends the process.
  logFailure(err, message, info);
  const Globals& g = globals();
  if (g.isJSONOutput) {
    console::Println(buildRecord(err, message, "fatal", g.debug, info));
    exitProcess(1);
  }
  // The log has to be closed by now, as this path does not go through exitProcess.
  closeLog();
  // Without debug the process ends on this line; the next one is the debug form with details and
  // system information.
  if (!g.debug) console::Fatalln(message + " " + console::sanitize(err->message()));
  console::Fatalln(message + " " + console::sanitize(errors::detailed(err)), "\n", sysinfo::String(info));
}

// Follows fatalIf, but the record's type is "error", and neither the terminal nor the log is
// closed down, since the command continues.
void errorIf(const Error& err, const std::string& message) {
  if (!err) return;
  auto info = sysinfo::GetSysInfo();
  logFailure(err, message, info);
  const Globals& g = globals();
  if (g.isJSONOutput) {
    console::Println(buildRecord(err, message, "error", g.debug, info));
  } else if (!g.debug) {
    console::Errorln(message + " " + console::sanitize(err->message()));
  } else {
    console::Errorln(message + " " + console::sanitize(errors::detailed(err)), "\n", sysinfo::String(info));
  }
}

// The status travels through Globals, and the error only signals failure to the caller. The
// default loc is evaluated at the call, so it names the caller's line.
Error exitStatus(int status, std::source_location loc) {
  globals().exitCode = status;
  return errors::New("", loc);
}

Error errSilent(std::source_location loc) { return errors::New("", loc); }

Error errUsageHint(const std::string& path, std::source_location loc) {
  return errors::New("Run 'zv help " + path + "' for usage.", loc);
}

Error errNoCredentials(std::source_location loc) {
  return errors::New("Unable to locate credentials. You can configure credentials by running \"zv configure\".", loc);
}

Error errCredentialsParse(const Error& cause, const std::string& path, std::source_location loc) {
  std::string text = "Unable to parse credentials file `" + path + "`";
  // With a cause the new text wraps it, so rootCause can still reach the original; without one the
  // text stands alone.
  return cause ? errors::Wrap(cause, text, loc) : errors::New(text, loc);
}

Error errInvalidProfile(const std::string& name, std::source_location loc) {
  return errors::New("The credentials profile (" + name + ") is not valid", loc);
}

Error errProfileNotFound(const Error& cause, const std::string& name, std::source_location loc) {
  std::string text = "The credentials profile (" + name + ") could not be found";
  return cause ? errors::Wrap(cause, text, loc) : errors::New(text, loc);
}

Error errCreateSection(const std::string& name, std::source_location loc) {
  return errors::New("Failed to create section for profile `" + name + "`", loc);
}

const Error& errCanceled() {
  // Built once and kept, which lets callers compare by identity; another error with the same text
  // would not match.
  static const Error canceled = errors::NewPlain("Canceled");
  return canceled;
}

std::string Stack() {
  std::vector<void*> frames(64);
  int n = 0;
  while (true) {
    n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // A completely filled buffer may have cut the trace short, so the size doubles, 64 to 128 and
    // so on, until there is room to spare.
    if (n < static_cast<int>(frames.size())) break;
    frames.resize(frames.size() * 2);
  }
  std::string out;
  char** symbols = ::backtrace_symbols(frames.data(), n);
  for (int i = 0; i < n; ++i) {
    // If the symbol lookup fails, each frame still gets a line, with "?" in place of its name.
    out += symbols ? symbols[i] : "?";
    out += '\n';
  }
  // The array and its strings are one allocation, so this single call frees them all; a null
  // pointer is fine.
  std::free(symbols);
  return out;
}

}  // namespace zv::cmd
