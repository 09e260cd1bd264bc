// The layered configuration registry. A lookup takes the first layer that
// holds a value: explicit values, flags given on the command line, the
// environment, the configuration file, then the defaults of bound flags.
// Keys are compared without regard to case, and "." separates nesting
// levels: "global.output" is the member "output" of the table "global".
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/config/configfile.h"
#include "lib/config/value.h"
#include "lib/errors/errors.h"

namespace zv::config {

// What the registry needs to know about a command-line flag, so that it does
// not depend on the parser.
struct BoundFlag {
  std::function<bool()> changed;        // the flag was given on the command line
  std::function<Value()> value;         // the flag's current value
  std::function<Value()> defaultValue;  // the flag's default
};

// Reads one environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnv(const std::string& name);

// The outcome of reading the configuration file.
struct ConfigFileStatus {
  std::filesystem::path path;  // the file found; empty when there was none
  errors::Error error;         // errNoConfigFile, the read or parse failure, or null
};

class Registry {
 public:
  explicit Registry(EnvLookup env = processEnv);

  // Layer 1. A null value counts as no value: lookups fall through.
  void set(std::string_view key, Value value);

  // Layers 2 and 5.
  void bindFlag(std::string_view key, BoundFlag flag);

  // Layer 3. With automatic lookup on, every key is also read from the
  // variable prefix + "_" + the key in upper case (dots and hyphens kept).
  // A variable set to an empty text counts as not set.
  void setEnvPrefix(std::string_view prefix);
  void setAutomaticEnv(bool on);
  // Reads key from the variable varName (taken as given); without a name,
  // from the automatic name of the key.
  void bindEnv(std::string_view key, std::string varName = {});
  std::string envName(std::string_view key) const;

  // Layer 4: replaces the file settings with those of the first
  // configuration file in folder. On any failure no file settings apply.
  ConfigFileStatus readConfigFile(const std::filesystem::path& folder);

  std::optional<Value> get(std::string_view key) const;
  bool isSet(std::string_view key) const { return get(key).has_value(); }
  // toText of the value; "" when absent.
  std::string getString(std::string_view key) const;
  // toBool of the value; false when absent.
  bool getBool(std::string_view key) const;

  // Every key known to a layer (explicit, bound flags, bound environment
  // variables, the file) with the value a lookup gives, as nested tables;
  // keys without a value are absent.
  Value allSettings() const;
  // The same keys and values before they are nested, in sorted key order.
  std::vector<std::pair<std::string, Value>> settingList() const;

 private:
  // The process's variables whose names begin with the prefix, each name
  // with its value, in the environment's order.
  using EnvSnapshot = std::vector<std::pair<std::string_view, std::string_view>>;
  EnvSnapshot prefixedProcessEnv() const;

  std::optional<std::string> envValue(const std::string& name) const;
  // The automatic variable of a key already folded; from the snapshot when
  // one is given (a walk over every key reads the environment once).
  std::optional<std::string> automaticEnvValue(std::string_view key, const EnvSnapshot* snapshot) const;
  // get for a key already folded.
  std::optional<Value> lookup(std::string_view key, const EnvSnapshot* snapshot = nullptr) const;

  EnvLookup env_;
  bool processEnv_ = false;  // env_ reads the process's own environment
  std::string envPrefix_;  // upper case, with its "_"; empty without a prefix
  bool automaticEnv_ = false;
  std::map<std::string, Value, std::less<>> explicit_;
  std::map<std::string, BoundFlag, std::less<>> flags_;
  std::map<std::string, std::string, std::less<>> envBindings_;
  Value file_ = Value::object();
};

}  // namespace zv::config
