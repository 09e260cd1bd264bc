// File helpers shared by every package. They use plain system calls: the C++
// streams would initialise the locale machinery on every start.
#pragma once

#include <string>

#include "lib/errors/errors.h"

namespace zv::fsutil {

// The whole file; errors read "open <path>: <reason>" or "read <path>: <reason>".
errors::Result<std::string> readFile(const std::string& path);

// The user's home directory: HOME, else the password entry.
errors::Result<std::string> homeDir();

}  // namespace zv::fsutil
