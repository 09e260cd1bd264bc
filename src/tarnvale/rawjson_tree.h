// A RawJSON value as a JSON tree, for the records still written through one;
// its numbers pass through the tree's types.
#pragma once

#include <nlohmann/json.hpp>

#include "tarnvale/rawjson.h"

namespace zv::tarnvale {

// Null when absent.
inline nlohmann::json treeOf(const RawJSON& value) {
  if (value.absent()) return nullptr;
  auto tree = nlohmann::json::parse(value.text(), nullptr, false);
  return tree.is_discarded() ? nlohmann::json() : tree;
}

}  // namespace zv::tarnvale
