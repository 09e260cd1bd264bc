/*
 * Builds and measures the nested form of dotted keys. normalizeTree works from the innermost
 * tables outwards, storing each folded and split key through setPath, which hands two meeting
 * tables to mergeTree. Both normalizeTree and mergeTree recurse with the nesting, while
 * dottedDepth keeps its own stack and can measure a tree beforehand.
 */
#include "lib/config/tree.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include "lib/text/text.h"

namespace zv::config {

std::string foldKey(std::string_view key) { return text::lower(key); }

std::vector<std::string> splitKey(std::string_view key) { return text::split(key, '.'); }

// The path needs at least one part, since its last one names the slot. Missing members start as
// null and become tables on the next step.
void setPath(Value& tree, const std::vector<std::string>& path, Value value) {
  Value* node = &tree;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!node->is_object()) *node = Value::object();
    node = &(*node)[path[i]];
  }
  if (!node->is_object()) *node = Value::object();
  Value& slot = (*node)[path.back()];
  if (slot.is_object() && value.is_object()) {
    mergeTree(slot, value);
  } else {
    slot = std::move(value);
  }
}

void mergeTree(Value& dst, const Value& src) {
  if (!dst.is_object()) dst = Value::object();
  for (const auto& [key, member] : src.items()) {
    Value& slot = dst[key];
    if (slot.is_object() && member.is_object()) {
      mergeTree(slot, member);
    } else {
      slot = member;
    }
  }
}

// A result above limit says only that the limit was passed, not the full depth.
std::size_t dottedDepth(const Value& tree, std::size_t limit) {
  struct Frame {
    const Value* node;
    std::size_t depth;
  };
  std::vector<Frame> pending{{&tree, 0}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    Frame f = pending.back();
    pending.pop_back();
    if (f.node->is_object()) {
      for (const auto& [key, member] : f.node->items()) {
        // In {"a.b": {"c": 1}}, "a.b" lies at 0 + 1 + 1 = 2 and "c" at 3.
        std::size_t depth = f.depth + 1 + static_cast<std::size_t>(std::count(key.begin(), key.end(), '.'));
        deepest = std::max(deepest, depth);
        if (deepest > limit) return deepest;
        pending.push_back({&member, depth});
      }
    } else if (f.node->is_array()) {
      deepest = std::max(deepest, f.depth + 1);
      if (deepest > limit) return deepest;
      for (const auto& member : *f.node) pending.push_back({&member, f.depth + 1});
    }
  }
  return deepest;
}

Value normalizeTree(const Value& tree) {
  if (!tree.is_object()) return tree;
  Value out = Value::object();
  for (const auto& [key, member] : tree.items()) {
    // {"A.B": 1, "a": {"c": 2}} becomes {"a": {"b": 1, "c": 2}}. Tables inside lists keep their
    // keys unchanged.
    setPath(out, splitKey(foldKey(key)), normalizeTree(member));
  }
  return out;
}

}  // namespace zv::config
