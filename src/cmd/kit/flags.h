// How every command declares its flags: an ordered list of flag entries and
// a map from flag name to the step that defines the flag. From these the
// start-up defines and binds the flags and extends the use line; the check
// copies the values into the configuration and reports what is missing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/cli/command.h"

namespace zv::cmd {

struct FlagSpec {
  std::string name;
  bool keepDefault = false;
  bool required = false;
};
using FlagSpecs = std::vector<FlagSpec>;
using FlagDefiner = std::function<void(cli::FlagSet&)>;
using FlagDefiners = std::map<std::string, FlagDefiner>;

// "global" and "args": the section name, "." and the given name.
std::string configKey(const std::string& section, const std::string& name);
inline std::string argsKey(const std::string& name) { return configKey("args", name); }
inline std::string globalKey(const std::string& name) { return configKey("global", name); }

void initFlags(const FlagDefiners& definers, const FlagSpecs& specs, cli::Command& command);
void bindFlags(const FlagSpecs& specs, cli::Command& command);
void updateUseLine(const FlagSpecs& specs, cli::Command& command);
void defineFlagsGlobal(cli::FlagSet& flags);
void bindFlagsGlobal(cli::Command& command);
void argsFromCommandFlags(cli::Command& command, const FlagSpecs& specs);
// Returns only when every positional argument and required flag is present.
void checkUsageFormat(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);
// checkUsageFormat for a command whose placeholders count only when given on
// the command line: a key args.<key> from the environment or the
// configuration file does not stand in for one, so that an id nobody named
// is reported missing instead of passing the check empty.
void checkUsageFormatOnCommandLine(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);

// Positional placeholder descriptions shown under "Arguments:".
std::map<std::string, std::string>& argDescriptions();
void setArgUse(const std::map<std::string, std::string>& entries);

// Template functions of the help and usage text.
std::string splitLines(int width, int indent, const std::string& text);
std::string cmdArgTemplate(const cli::Command& command);
std::string helpCmdPath(const std::string& path);
// The help and usage text of a command.
std::string renderUsage(const cli::Command& command);

}  // namespace zv::cmd
