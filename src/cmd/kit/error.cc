#include "cmd/kit/error.h"

#include <execinfo.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cmd/kit/globals.h"
#include "cmd/kit/log.h"
#include "cmd/kit/print.h"
#include "cmd/kit/signals.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"
#include "lib/sysinfo/sysinfo.h"

namespace zv::cmd {

namespace {

nlohmann::ordered_json traceOf(const Error& err) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& f : err->stack()) {
    nlohmann::ordered_json point = nlohmann::ordered_json::object();
    if (!f.file.empty()) point["file"] = f.file;
    if (f.line != 0) point["line"] = f.line;
    if (!f.func.empty()) point["func"] = f.func;
    list.push_back(std::move(point));
  }
  return list;
}

std::string buildRecord(const Error& err, const std::string& message, const std::string& type, bool withTrace,
                        const sysinfo::SysInfo& info) {
  Error root = errors::rootCause(err);
  nlohmann::ordered_json cause = nlohmann::ordered_json::object();
  cause["message"] = root->message();
  cause["error"] = nlohmann::ordered_json::parse(root->fields());
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["message"] = message;
  body["cause"] = std::move(cause);
  body["type"] = type;
  if (withTrace && !err->stack().empty()) body["trace"] = traceOf(err);
  nlohmann::ordered_json sys = nlohmann::ordered_json::object();
  for (const auto& [k, v] : info) sys[k] = v;  // std::map keeps keys sorted
  body["sysinfo"] = std::move(sys);
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["status"] = "error";
  record["error"] = std::move(body);
  return encodeJSON(record, false);
}

void logFailure(const Error& err, const std::string& message, const sysinfo::SysInfo& info) {
  logging::errorf("{} {} \n {}", message, errors::detailed(err), sysinfo::String(info));
}

}  // namespace

std::string errorRecord(const Error& err, const std::string& message, const std::string& type, bool withTrace) {
  return buildRecord(err, message, type, withTrace, sysinfo::GetSysInfo());
}

void exitProcess(int status) {
  restoreTerminal();
  closeLog();
  std::_Exit(status);
}

void fatalIf(const Error& err, const std::string& message) {
  if (!err) return;
  // The message must not land on a full-screen view that is about to vanish.
  restoreTerminal();
  auto info = sysinfo::GetSysInfo();
  logFailure(err, message, info);
  const Globals& g = globals();
  if (g.isJSONOutput) {
    console::Println(buildRecord(err, message, "fatal", g.debug, info));
    exitProcess(1);
  }
  closeLog();
  if (!g.debug) console::Fatalln(message + " " + console::sanitize(err->message()));
  console::Fatalln(message + " " + console::sanitize(errors::detailed(err)), "\n", sysinfo::String(info));
}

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
  static const Error canceled = errors::NewPlain("Canceled");
  return canceled;
}

std::string Stack() {
  std::vector<void*> frames(64);
  int n = 0;
  while (true) {
    n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    if (n < static_cast<int>(frames.size())) break;
    frames.resize(frames.size() * 2);
  }
  std::string out;
  char** symbols = ::backtrace_symbols(frames.data(), n);
  for (int i = 0; i < n; ++i) {
    out += symbols ? symbols[i] : "?";
    out += '\n';
  }
  std::free(symbols);
  return out;
}

}  // namespace zv::cmd
