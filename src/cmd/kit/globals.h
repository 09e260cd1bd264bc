// The process-wide values of one run: exit status, global switches, output
// form and terminal width. The core fills them before a command runs.
#pragma once

#include <string>
#include <vector>

namespace zv::cmd {

inline constexpr const char* kVersion = "0.25.2";
inline constexpr const char* kBuildTime = "2024-03-13T14-54-03Z";
// The 40-digit source revision, fixed when the program is built.
extern const char* const kCommit;
inline constexpr const char* kProgramName = "zv";

enum class OutputFormat : int { JSON = 1, Text = 2, Table = 3 };

std::string toString(OutputFormat format);
// "json" and "table" (any case) give their forms; any other name gives text.
OutputFormat outputFormatValueOf(std::string name);

struct Globals {
  int exitCode = -1;
  bool credentialsRequired = true;
  int termWidth = 0;

  bool quiet = false;
  bool debug = false;
  bool dryRun = false;
  bool noColor = false;
  OutputFormat selectedOutputFormat = OutputFormat::Text;
  bool isJSONOutput = false;
  std::string profile = "default";
  // The whole argument vector, the program's own name first.
  std::vector<std::string> commandLine;
};

Globals& globals();

// The first 12 characters of the commit identifier.
std::string shortCommit();

}  // namespace zv::cmd
