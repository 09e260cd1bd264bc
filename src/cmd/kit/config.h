// The program's use of the layered configuration registry: the key sections,
// the global switches derived from it, and the folders in the home directory.
#pragma once

#include <string>

#include "cmd/kit/flag_catalogue.h"
#include "lib/cli/command.h"
#include "lib/config/value.h"
#include "lib/errors/errors.h"

namespace zv::config {
class Registry;
}

namespace zv::cmd {

config::Registry& registry();

// Explicit values: the top layer of the registry.
void setConfigValue(const std::string& key, const config::Value& value);
void removeConfigValue(const std::string& key);
void bindConfigFlag(const std::string& key, const cli::Flag* flag);
// Binds key to the default of the catalogue's flag, as bindConfigFlag does
// for the flag defined from decl and never given on the command line.
void bindConfigDefault(const std::string& key, const FlagDecl& decl);

std::string configString(const std::string& key);
// configString without surrounding white space: an identifier that is only white space counts as missing.
std::string trimmedConfigString(const std::string& key);
bool configBool(const std::string& key);
bool configIsSet(const std::string& key);

// Logs the whole settings tree at INFO with secrets masked.
void logSettings();

void initializeConfig();
void updateGlobals();
void configureGlobals(cli::Command& command);

// Folders and files in the home directory.
errors::Result<std::string> homeDir();
errors::Result<std::string> getTarnValeConfigDir();
errors::Result<std::string> getTarnValeCredentialsPath();
errors::Result<std::string> getZVConfigDir();
errors::Result<std::string> getZVLogsDir();
std::string mustGetTarnValeConfigDir();
std::string mustGetTarnValeCredentialsPath();
std::string mustGetZVConfigDir();
std::string mustGetZVLogsDir();
std::string mustGetZVLogPath();
bool isTarnValeCredentialsExists();
// Creates the maker folder (and missing parents) with mode 0700; an existing folder is left alone.
errors::Error createTarnValeConfigDir();
// Whether the home folder can be found and is a folder.
bool homeDirExists();

}  // namespace zv::cmd
