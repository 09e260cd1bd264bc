// File helpers shared by every package. They use plain system calls: the C++
// streams would initialise the locale machinery on every start.
#pragma once

#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace zv::fsutil {

// Writes all of bytes to fd, again after an interrupted or partial write;
// false when a write fails (errno tells why).
bool writeAll(int fd, std::string_view bytes);

// Everything fd gives up to its end; the error reads "read <name>: <reason>".
errors::Result<std::string> readAll(int fd, std::string_view name);

// The whole file; errors read "open <path>: <reason>" or "read <path>: <reason>".
errors::Result<std::string> readFile(const std::string& path);

// The user's home directory: HOME, else the password entry.
errors::Result<std::string> homeDir();

}  // namespace zv::fsutil
