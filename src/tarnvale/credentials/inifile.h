// The plain reading of the credentials file that the library needs: sections
// of key = value settings, names matched exactly. It never writes the file.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace zv::tarnvale::credentials {

// Section name to (key to value); settings before any header belong to "".
using INIFile = std::map<std::string, std::map<std::string, std::string>>;

// Fails with "invalid INI syntax on line N: <trimmed line>" on a line that
// is neither empty, a comment, a setting nor a section header.
errors::Result<INIFile> parseINI(std::string_view text);
// Reads and parses the file; the read error or the syntax error on failure.
errors::Result<INIFile> loadINIFile(const std::string& path);

}  // namespace zv::tarnvale::credentials
