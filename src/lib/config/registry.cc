/*
 * Resolves a key by asking the layers in turn, and lists the known settings by running that same
 * lookup over the keys gathered from the layers. Keys are folded on the way into the maps and
 * again in get, so lookup expects a folded key and the file tree must hold lower-case names to be
 * matched. Automatic variable names are built at lookup time, but bindEnv without a name fixes its
 * variable at once, so the prefix has to be set before it.
 */
#include "lib/config/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "lib/config/configfile.h"
#include "lib/config/tree.h"
#include "lib/text/text.h"

namespace zv::config {
namespace {

// Makes a null from a flag callback count as no value, so that the lookup goes on to the next
// layer.
std::optional<Value> present(Value v) {
  if (v.is_null()) return std::nullopt;
  return v;
}

// The pointer leads into the tree itself and holds only while the tree is unchanged. A missing
// member, or a non-table with path left to walk, gives null.
const Value* findPath(const Value& tree, const std::vector<std::string>& path) {
  const Value* node = &tree;
  for (const std::string& part : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(part);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// An empty table counts as a leaf, or it would vanish from the listing: {"a": {"b": 1, "c": {}}}
// gives "a.b" and "a.c". Lists are leaves as well.
void collectLeaves(const Value& tree, const std::string& prefix, std::vector<std::string>& keys) {
  for (const auto& [key, member] : tree.items()) {
    std::string full = prefix.empty() ? key : prefix + "." + key;
    if (member.is_object() && !member.empty()) {
      collectLeaves(member, full, keys);
    } else {
      keys.push_back(std::move(full));
    }
  }
}

// Like setPath, but a key below one that already holds a value is dropped,
// so a text at "a" is never turned into a table for "a.b".
void insertSetting(Value& tree, const std::vector<std::string>& path, Value value) {
  Value* node = &tree;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    Value& child = (*node)[path[i]];
    if (child.is_null()) child = Value::object();
    if (!child.is_object()) return;
    node = &child;
  }
  // A scalar or list already in the slot stays; only an empty slot or a table takes the new value.
  Value& slot = (*node)[path.back()];
  if (slot.is_object() && value.is_object()) {
    mergeTree(slot, value);
  } else if (slot.is_null() || slot.is_object()) {
    slot = std::move(value);
  }
}

}  // namespace

std::optional<std::string> processEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// target finds the reader only when env_ holds a plain function pointer of this type. A lambda
// that merely calls processEnv is not recognised, and its variables are then read one by one.
Registry::Registry(EnvLookup env) : env_(std::move(env)) {
  using Reader = std::optional<std::string> (*)(const std::string&);
  const Reader* reader = env_.target<Reader>();
  processEnv_ = reader != nullptr && *reader == &processEnv;
}

void Registry::set(std::string_view key, Value value) { explicit_[foldKey(key)] = std::move(value); }

void Registry::bindFlag(std::string_view key, BoundFlag flag) { flags_[foldKey(key)] = std::move(flag); }

void Registry::setEnvPrefix(std::string_view prefix) {
  envPrefix_ = prefix.empty() ? std::string() : text::upper(prefix) + "_";
}

void Registry::setAutomaticEnv(bool on) { automaticEnv_ = on; }

// The name is computed from the prefix in force now; a later setEnvPrefix does not change it.
void Registry::bindEnv(std::string_view key, std::string varName) {
  std::string folded = foldKey(key);
  if (varName.empty()) varName = envName(folded);
  envBindings_[folded] = std::move(varName);
}

// With the prefix "ZV_", "global.output" becomes "ZV_GLOBAL.OUTPUT".
std::string Registry::envName(std::string_view key) const {
  // Every key of the settings line asks: one allocation each.
  std::string name;
  name.reserve(envPrefix_.size() + key.size());
  name += envPrefix_;
  for (char c : key) name += text::upper(c);
  return name;
}

ConfigFileStatus Registry::readConfigFile(const std::filesystem::path& folder) {
  // Cleared before the search, so neither early return leaves the settings of an earlier read in
  // place.
  file_ = Value::object();
  auto path = findConfigFile(folder);
  if (!path) return ConfigFileStatus{{}, errNoConfigFile};
  auto tree = loadConfigFile(*path);
  if (!tree) return ConfigFileStatus{*path, tree.error()};
  file_ = std::move(*tree);
  return ConfigFileStatus{*path, nullptr};
}

std::optional<std::string> Registry::envValue(const std::string& name) const {
  if (!env_) return std::nullopt;
  auto v = env_(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The views point into the process's environment block, so the list must be used up before
// anything changes the environment. With an empty prefix, each entry that has a "=" is taken.
Registry::EnvSnapshot Registry::prefixedProcessEnv() const {
  EnvSnapshot list;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    // getenv finds no variable in an entry without "=".
    if (eq == std::string_view::npos || !text.starts_with(envPrefix_)) continue;
    list.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  return list;
}

std::optional<std::string> Registry::automaticEnvValue(std::string_view key, const EnvSnapshot* snapshot) const {
  // getenv matches a name with "=" in it against the start of a value too.
  if (snapshot == nullptr || key.find('=') != std::string_view::npos) return envValue(envName(key));
  // Compares without building the name. The prefix bytes need no check, because the snapshot holds
  // only entries that begin with them.
  const auto named = [&](std::string_view name) {
    if (name.size() != envPrefix_.size() + key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (name[envPrefix_.size() + i] != text::upper(key[i])) return false;
    }
    return true;
  };
  // In the environment's order, as getenv takes the first of equal names.
  for (const auto& [name, value] : *snapshot) {
    if (!named(name)) continue;
    // An empty first match ends the search, even if a later entry has the same name and a text;
    // envValue treats getenv's answer the same way.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<Value> Registry::get(std::string_view rawKey) const { return lookup(foldKey(rawKey)); }

// Explicit values, flags and bindings match the full key only: after set("a.b", 1), get("a") finds
// no table in that layer. The file layer is walked part by part and can return a whole table. With
// 5 in the file and a flag default of 3, the result is 5 until the flag is given.
std::optional<Value> Registry::lookup(std::string_view key, const EnvSnapshot* snapshot) const {
  if (auto it = explicit_.find(key); it != explicit_.end() && !it->second.is_null()) return it->second;

  auto flag = flags_.find(key);
  if (flag != flags_.end() && flag->second.changed && flag->second.changed() && flag->second.value) {
    if (auto v = present(flag->second.value())) return v;
  }

  // The automatic variable comes before a bound one, so the binding counts only when the automatic
  // name is unset or empty.
  if (automaticEnv_) {
    if (auto v = automaticEnvValue(key, snapshot)) return Value(*v);
  }
  if (auto it = envBindings_.find(key); it != envBindings_.end()) {
    if (auto v = envValue(it->second)) return Value(*v);
  }

  if (!file_.empty()) {
    if (const Value* v = findPath(file_, splitKey(key)); v && !v->is_null()) return *v;
  }

  if (flag != flags_.end() && flag->second.defaultValue) {
    if (auto v = present(flag->second.defaultValue())) return v;
  }
  return std::nullopt;
}

std::string Registry::getString(std::string_view key) const {
  auto v = get(key);
  return v ? toText(*v) : std::string();
}

bool Registry::getBool(std::string_view key) const {
  auto v = get(key);
  return v && toBool(*v);
}

std::vector<std::pair<std::string, Value>> Registry::settingList() const {
  std::vector<std::string> fileKeys;
  collectLeaves(file_, "", fileKeys);
  // These are views of strings owned by fileKeys and the maps, so none of those may change until
  // the list is built.
  std::vector<std::string_view> keys(fileKeys.begin(), fileKeys.end());
  keys.reserve(keys.size() + explicit_.size() + flags_.size() + envBindings_.size());
  for (const auto& [key, value] : explicit_) keys.push_back(key);
  for (const auto& [key, flag] : flags_) keys.push_back(key);
  for (const auto& [key, name] : envBindings_) keys.push_back(key);
  // Sorting brings equal keys together, as unique requires, and places "a" ahead of "a.b".
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  // Read once for all keys when the variables are the process's own.
  std::optional<EnvSnapshot> snapshot;
  if (automaticEnv_ && processEnv_) snapshot = prefixedProcessEnv();
  std::vector<std::pair<std::string, Value>> list;
  list.reserve(keys.size());
  for (std::string_view key : keys) {
    if (auto v = lookup(key, snapshot ? &*snapshot : nullptr)) list.emplace_back(std::string(key), std::move(*v));
  }
  return list;
}

Value Registry::allSettings() const {
  Value tree = Value::object();
  // As parents come first, the value at "a" is already in place when "a.b" arrives and decides
  // whether it can still be nested.
  for (auto& [key, value] : settingList()) insertSetting(tree, splitKey(key), std::move(value));
  return tree;
}

}  // namespace zv::config
