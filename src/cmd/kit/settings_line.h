// The text of the log's Settings line: every setting of the registry as
// nested maps, with secrets masked.
#pragma once

#include <string>

#include "lib/config/registry.h"
#include "lib/config/value.h"

namespace zv::cmd {

// Whether a member of that name holds a secret: the token, automation secret
// settings, volume credentials and passwords, under whatever section they are
// set (the last part of a dotted name decides).
bool isSecretKey(std::string_view key);
// The value's text for the log: masked under a secret key.
std::string shownValue(std::string_view key, const config::Value& value);

// formatSettings of the registry's settings tree with secrets masked. A flat
// list of plain values is written as it is walked, without building the tree.
std::string settingsText(const config::Registry& registry);
// The same from the tree: masks its secrets, then formats it.
std::string settingsTextOfTree(config::Value tree);

}  // namespace zv::cmd
