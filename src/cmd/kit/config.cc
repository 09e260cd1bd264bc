/*
 * Connects the program to one process-wide configuration registry, fed by flags, environment
 * variables, a config file and explicit values. Startup has an order: initializeConfig loads the
 * sources, updateGlobals copies the switches into Globals, and configureGlobals then acts on those
 * and lets a command's own output flag override them. The rest derives the program's folders from
 * the home directory, each path built on the one above it, in a form that returns errors and a
 * "must" form that ends the process.
 */
#include "cmd/kit/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/log.h"
#include "cmd/kit/known_secrets.h"
#include "cmd/kit/settings_line.h"
#include "lib/config/configfile.h"
#include "lib/config/registry.h"
#include "lib/config/settings.h"
#include "lib/config/tree.h"
#include "lib/console/console.h"
#include "lib/fsutil/fsutil.h"
#include "lib/logging/logging.h"
#include "lib/text/text.h"

namespace zv::cmd {

namespace {

namespace fs = std::filesystem;

// Booleans, strings and integers keep their type in the registry; other kinds, such as lists, are
// passed on as text.
config::Value flagValue(const cli::Flag& f) {
  switch (f.kind()) {
    case cli::FlagKind::Bool: return f.boolValue();
    case cli::FlagKind::String: return f.stringValue();
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64: return f.intValue();
    default: return f.valueText();
  }
}

config::Value flagDefault(const cli::Flag& f) {
  switch (f.kind()) {
    case cli::FlagKind::Bool: return f.boolDefault();
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64: return f.intDefault();
    default: return f.defaultText();
  }
}

// flagDefault of the flag defined from decl (lists start empty).
config::Value declDefault(const FlagDecl& decl) {
  // These cases have to agree with flagDefault, or a key would change its default depending on
  // whether the flag itself or only its declaration is bound.
  switch (decl.kind) {
    case cli::FlagKind::Bool: return std::string_view(decl.defaultValue) == "true";
    case cli::FlagKind::Int:
    case cli::FlagKind::Int64: return integerDefault(decl);
    case cli::FlagKind::String: return decl.defaultValue;
    default: return "[]";
  }
}

}  // namespace

// Created on first use and never deleted, so code that runs during process exit can still read it.
config::Registry& registry() {
  static config::Registry* r = new config::Registry();
  return *r;
}

void setConfigValue(const std::string& key, const config::Value& value) {
  // The trace line takes the value through shownValue, which is given the key too, and not
  // directly.
  logging::tracef("Setting configuration '{}={}'", key, shownValue(key, value));
  registry().set(key, value);
}

void removeConfigValue(const std::string& key) {
  // Removal is a null stored under the key in the layer of explicit values.
  logging::tracef("Removing configuration '{}'", key);
  registry().set(key, nullptr);
}

// A null flag is ignored. The callbacks keep the pointer and ask the flag at lookup time, so a
// value parsed after binding is still seen, and the flag must live as long as the registry can be
// read.
void bindConfigFlag(const std::string& key, const cli::Flag* flag) {
  if (flag == nullptr) return;
  registry().bindFlag(key, config::BoundFlag{
                               [flag] { return flag->changed(); },
                               [flag] { return flagValue(*flag); },
                               [flag] { return flagDefault(*flag); },
                           });
}

// The two empty callbacks stand for "changed" and "value", leaving only the default. The address
// of decl is kept, so pass a lasting catalogue entry and never a temporary.
void bindConfigDefault(const std::string& key, const FlagDecl& decl) {
  registry().bindFlag(key, config::BoundFlag{{}, {}, [d = &decl] { return declDefault(*d); }});
}

std::string configString(const std::string& key) { return registry().getString(key); }

std::string trimmedConfigString(const std::string& key) {
  return std::string(text::trim(configString(key)));
}

bool configBool(const std::string& key) { return registry().getBool(key); }
bool configIsSet(const std::string& key) { return registry().isSet(key); }

void logSettings() {
  // Leaves early so that the whole tree is not turned into text when nothing would be logged.
  if (!logging::enabled(logging::Level::Info)) return;
  logging::infof("Settings: {}", settingsText(registry()));
}

void initializeConfig() {
  auto start = std::chrono::steady_clock::now();
  config::Registry& r = registry();
  r.setEnvPrefix("zv");
  r.setAutomaticEnv(true);
  r.bindEnv("api_endpoint", "ZV_API_ENDPOINT");
  r.bindEnv("auth_token", "ZV_AUTH_TOKEN");
  auto home = homeDir();
  // Without a home folder there is no place to look for the config file, and the process ends.
  fatalIf(home.error(), "Cannot determine user home folder");
  fs::path folder = fs::path(*home) / ".tarnvale" / "zv";
  config::ConfigFileStatus file = r.readConfigFile(folder);
  // A missing file is normal and passes silently. Any other read failure gives a warning, and the
  // run goes on with the remaining sources.
  if (!file.error) {
    logging::debugf("Using config file: {}", file.path.string());
  } else if (file.error != config::errNoConfigFile) {
    logging::warnf("Unable to read config file {}: {}", file.path.string(), file.error->message());
  }
  // Runs after the file is read, so that secrets from it are included, and before the settings are
  // logged.
  addConfiguredSecrets();
  logSettings();
  timeTrack(start, "initializeConfig");
}

void updateGlobals() {
  Globals& g = globals();
  g.quiet = configBool(globalKey("quiet"));
  g.debug = configBool(globalKey("debug"));
  g.dryRun = configBool(globalKey("dryrun"));
  g.noColor = configBool(globalKey("no-color"));
  g.selectedOutputFormat = outputFormatValueOf(configString(globalKey("output")));
  // Derived from the line above; whoever changes the selected format must update both fields, as
  // configureGlobals does.
  g.isJSONOutput = g.selectedOutputFormat == OutputFormat::JSON;
}

void configureGlobals(cli::Command& command) {
  Globals& g = globals();
  // Relies on updateGlobals having set noColor already.
  if (g.noColor) console::SetColorOff();
  const cli::Flag* output = command.flag("output");
  // A command may have no output flag, and one left at its default must not displace the
  // configured format.
  if (output && output->changed()) {
    OutputFormat format = outputFormatValueOf(output->stringValue());
    logging::debugf("Setting output format to '{}'", toString(format));
    // The registry gets the format's own name, not the text typed, so later lookups agree with
    // Globals.
    setConfigValue(globalKey("output"), toString(format));
    g.selectedOutputFormat = format;
    g.isJSONOutput = format == OutputFormat::JSON;
  }
}

errors::Result<std::string> homeDir() { return fsutil::homeDir(); }

errors::Result<std::string> getTarnValeConfigDir() {
  auto home = homeDir();
  if (!home) return errors::WithStack(home.error());
  return fsutil::joinPath(*home, ".tarnvale");
}

errors::Result<std::string> getTarnValeCredentialsPath() {
  auto dir = getTarnValeConfigDir();
  if (!dir) return dir.error();
  return fsutil::joinPath(*dir, "credentials");
}

errors::Result<std::string> getZVConfigDir() {
  auto dir = getTarnValeConfigDir();
  if (!dir) return dir.error();
  return fsutil::joinPath(*dir, "zv");
}

errors::Result<std::string> getZVLogsDir() {
  auto dir = getZVConfigDir();
  if (!dir) return dir.error();
  return fsutil::joinPath(*dir, "logs");
}

namespace {
std::string must(const errors::Result<std::string>& r, const char* message) {
  // Does nothing on success and does not return on failure, so the dereference is reached only
  // with a value.
  fatalIf(r.error(), message);
  return *r;
}
}  // namespace

std::string mustGetTarnValeConfigDir() { return must(getTarnValeConfigDir(), "Unable to get TarnVale config directory."); }
std::string mustGetTarnValeCredentialsPath() {
  return must(getTarnValeCredentialsPath(), "Unable to get TarnVale credentials file path.");
}
std::string mustGetZVConfigDir() { return must(getZVConfigDir(), "Unable to get zv config directory."); }
std::string mustGetZVLogsDir() { return must(getZVLogsDir(), "Unable to get zv logs directory."); }
// Only composes the path; neither the folder nor the file is created.
std::string mustGetZVLogPath() { return fsutil::joinPath(mustGetZVLogsDir(), "zv.log"); }

bool isTarnValeCredentialsExists() {
  auto path = getTarnValeCredentialsPath();
  if (!path) return false;
  std::error_code ec;
  // The link itself is examined, so a symbolic link whose target is gone still counts as existing.
  // A failed lookup counts as absent.
  return fs::symlink_status(*path, ec).type() != fs::file_type::not_found && !ec;
}

bool homeDirExists() {
  auto home = homeDir();
  std::error_code ec;
  // A home folder that cannot be determined or examined gives false.
  return home && fs::is_directory(*home, ec);
}

errors::Error createTarnValeConfigDir() {
  auto dir = getTarnValeConfigDir();
  if (!dir) return dir.error();
  std::error_code ec;
  fs::path target(*dir);
  if (fs::is_directory(target, ec)) return nullptr;
  // Only inside a home folder that exists: never a home folder of its own.
  if (!homeDirExists()) return errors::New("home folder " + *homeDir() + " does not exist");
  fs::path partial;
  // Walks down from the root and makes only what is missing: for /home/u/.tarnvale it passes "/",
  // "/home" and "/home/u", then creates the last part.
  for (const auto& part : target) {
    partial /= part;
    if (fs::exists(partial, ec)) continue;
    // EEXIST is accepted because another process may create the folder between the test above and
    // this call.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return errors::New("mkdir " + partial.string() + ": " + std::strerror(errno));
    }
    ::chmod(partial.c_str(), 0700);  // not subject to the file-creation mask
  }
  return nullptr;
}

}  // namespace zv::cmd
