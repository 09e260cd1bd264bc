// Manual pages in roff (man macros) generated from the command tree: one
// page per available command, named after its command path.
#pragma once

#include <filesystem>
#include <string>

#include "lib/cli/command.h"
#include "lib/errors/errors.h"

namespace zv::cli {

// The fields of a page's .TH line besides the title, which every page takes
// from its own command path.
struct ManHeader {
  std::string section = "1";
  std::string date;  // empty: today's date, as YYYY-MM-DD
  std::string source;
  std::string manual;
};

// Text made safe for roff: backslashes, minus signs, and control characters
// ("." or "'") at the start of a line.
std::string roffEscape(const std::string& text);

// "zv projects list" gives "zv-projects-list".
std::string manPageName(const Command& cmd);

// The page of one command: NAME, SYNOPSIS, DESCRIPTION, EXAMPLES (when the
// command has one), OPTIONS, OPTIONS INHERITED FROM PARENT COMMANDS and
// SEE ALSO (parent and available sub-commands).
std::string manPage(const Command& cmd, const ManHeader& header);

// Writes the pages of cmd and of all its available descendants into dir as
// <page name>.<section>, each replaced whole (mode 0644); commands that are
// not available, and everything below them, get no page. Stops at the first
// page that cannot be written.
errors::Error writeManPages(const Command& cmd, const ManHeader& header, const std::filesystem::path& dir);

}  // namespace zv::cli
