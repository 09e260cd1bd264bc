// Failure reporting: fatalIf ends the process, errorIf reports and returns.
// Both print a text line on standard error or a JSON error record on
// standard output, depending on the output form.
#pragma once

#include <source_location>
#include <string>

#include "lib/errors/errors.h"

namespace zv::cmd {

using errors::Error;

// Logs, prints and ends the process with status 1; nothing when err is absent.
void fatalIf(const Error& err, const std::string& message);
// Logs and prints; nothing when err is absent.
void errorIf(const Error& err, const std::string& message);
// Sets the exit status and gives an error with an empty text.
Error exitStatus(int status, std::source_location loc = std::source_location::current());

// Ends the process with status after draining the log writer.
[[noreturn]] void exitProcess(int status);

// The JSON error record of a failure ("fatal" or "error").
std::string errorRecord(const Error& err, const std::string& message, const std::string& type, bool withTrace);

Error errSilent(std::source_location loc = std::source_location::current());
Error errUsageHint(const std::string& path, std::source_location loc = std::source_location::current());
Error errNoCredentials(std::source_location loc = std::source_location::current());
Error errCredentialsParse(const Error& cause, const std::string& path,
                          std::source_location loc = std::source_location::current());
Error errInvalidProfile(const std::string& name, std::source_location loc = std::source_location::current());
Error errProfileNotFound(const Error& cause, const std::string& name,
                         std::source_location loc = std::source_location::current());
Error errCreateSection(const std::string& name, std::source_location loc = std::source_location::current());
// One shared value, compared by identity.
const Error& errCanceled();

// The calling thread's stack trace as text.
std::string Stack();

}  // namespace zv::cmd
