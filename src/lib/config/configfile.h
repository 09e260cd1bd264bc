// The optional configuration file: "config" with one of the known
// extensions, in one search folder. The extension selects the syntax.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/config/value.h"
#include "lib/errors/errors.h"

namespace zv::config {

enum class Syntax { Json, Toml, Yaml, Properties, Hcl };

// Given when the folder does not exist or holds no configuration file.
extern const errors::Error errNoConfigFile;

// The first "config.<ext>" in folder for ext in json, toml, yaml, yml,
// properties, props, prop, hcl; nothing when the folder does not exist.
std::optional<std::filesystem::path> findConfigFile(const std::filesystem::path& folder);

// The syntax selected by a file's extension; nothing for an unknown or missing one.
std::optional<Syntax> syntaxOf(const std::filesystem::path& file);

// Parses text to a table with keys folded to lower case and dotted keys
// nested. The top level must be a table (an empty YAML file is an empty one).
errors::Result<Value> parseConfig(std::string_view text, Syntax syntax);

// One YAML document as a JSON value, keys as written: an empty document is
// null. Nesting is bounded, and so is the count of values that aliases
// expand to.
errors::Result<Value> parseYamlDocument(std::string_view text);

// Reads and parses a file in the syntax of its extension.
errors::Result<Value> loadConfigFile(const std::filesystem::path& file);

}  // namespace zv::config
