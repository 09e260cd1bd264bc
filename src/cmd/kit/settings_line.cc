#include "cmd/kit/settings_line.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/config/settings.h"
#include "lib/config/tree.h"
#include "lib/config/value_json.h"
#include "lib/text/text.h"
#include "tarnvale/urls.h"

namespace zv::cmd {

namespace {

using Setting = std::pair<std::string, config::Value>;

bool isSecretName(std::string_view name) {
  for (std::string_view secret : {"auth_token", "secret-settings", "secret_settings", "credentials", "password"}) {
    if (text::equalFold(name, secret)) return true;
  }
  return false;
}

// A secret of any type is masked in its text form, a value other than a
// text in its compact JSON.
std::string maskedText(const config::Value& value) {
  return config::maskSecret(value.is_string() ? value.get<std::string>()
                                              : config::compactJSON(value, json::Markup::Kept));
}

// A URL in a value (an endpoint, a proxy) keeps its user information and
// its password query values out of the log.
std::string withURLSecretsMasked(std::string text) {
  if (text.find("://") == std::string::npos) return text;
  return tarnvale::maskPasswordInURL(text);
}

// Every member named as a secret, at any level, becomes its masked text.
// Settings trees come from readers that bound their depth.
void maskSecrets(config::Value& tree) {
  if (tree.is_object()) {
    for (auto it = tree.begin(); it != tree.end(); ++it) {
      if (isSecretKey(it.key()) && !it.value().is_null()) {
        it.value() = maskedText(it.value());
      } else {
        maskSecrets(it.value());
      }
    }
  } else if (tree.is_array()) {
    for (auto& element : tree) maskSecrets(element);
  } else if (tree.is_string()) {
    tree = withURLSecretsMasked(tree.get<std::string>());
  }
}

// The order of the nested maps: part by part, each part in byte order, so a
// part sorts before every longer part it begins.
bool partwiseLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '.') return true;
    if (b[i] == '.') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// Whether the list nests as the walk below writes it: plain values only,
// no empty part, and no secret name above a value (its whole table would be
// masked).
bool walkable(const std::vector<Setting>& list) {
  for (const auto& [key, value] : list) {
    if (!value.is_string() && !value.is_boolean() && !value.is_number()) return false;
    if (key.empty() || key.front() == '.' || key.back() == '.' || key.find("..") != std::string::npos) return false;
    const std::size_t last = key.rfind('.');
    if (last == std::string::npos) continue;
    for (std::size_t start = 0; start < last;) {
      const std::size_t dot = key.find('.', start);
      if (isSecretName(std::string_view(key).substr(start, dot - start))) return false;
      start = dot + 1;
    }
  }
  return true;
}

}  // namespace

bool isSecretKey(std::string_view key) {
  const auto dot = key.rfind('.');
  return isSecretName(dot == std::string_view::npos ? key : key.substr(dot + 1));
}

std::string shownValue(std::string_view key, const config::Value& value) {
  if (isSecretKey(key) && !value.is_null()) return maskedText(value);
  return withURLSecretsMasked(config::toText(value));
}

std::string settingsTextOfTree(config::Value tree) {
  maskSecrets(tree);
  return config::formatSettings(tree);
}

std::string settingsText(const config::Registry& registry) {
  std::vector<Setting> list = registry.settingList();
  if (!walkable(list)) {
    config::Value tree = registry.allSettings();
    return settingsTextOfTree(std::move(tree));
  }
  std::vector<const Setting*> order;
  order.reserve(list.size());
  for (const Setting& s : list) order.push_back(&s);
  // The list comes in byte order, which differs only where a byte below the dot follows a common part.
  const auto less = [](const Setting* a, const Setting* b) { return partwiseLess(a->first, b->first); };
  if (!std::is_sorted(order.begin(), order.end(), less)) std::stable_sort(order.begin(), order.end(), less);

  std::string out = "map[";
  std::vector<std::string_view> open;  // the parts of the maps being written
  std::vector<bool> empty{true};       // whether each open map has no member yet
  std::string_view kept;               // the last key written
  std::vector<std::string_view> parts;
  const auto separate = [&] {
    if (!empty.back()) out += ' ';
    empty.back() = false;
  };
  for (const Setting* s : order) {
    const std::string_view key = s->first;
    // A key below one that holds a value has no table to go in.
    if (!kept.empty() && key.size() > kept.size() && key.starts_with(kept) && key[kept.size()] == '.') continue;
    parts.clear();
    for (std::size_t start = 0;;) {
      const std::size_t dot = key.find('.', start);
      parts.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    std::size_t common = 0;
    while (common < open.size() && common + 1 < parts.size() && open[common] == parts[common]) ++common;
    for (; open.size() > common; open.pop_back(), empty.pop_back()) out += ']';
    for (std::size_t i = common; i + 1 < parts.size(); ++i) {
      separate();
      out += parts[i];
      out += ":map[";
      open.push_back(parts[i]);
      empty.push_back(true);
    }
    separate();
    out += parts.back();
    out += ':';
    out += shownValue(parts.back(), s->second);
    kept = key;
  }
  out.append(open.size() + 1, ']');
  return out;
}

}  // namespace zv::cmd
