#include "lib/config/tree.h"

#include "lib/text/text.h"

namespace zv::config {

std::string foldKey(std::string_view key) { return text::lower(key); }

std::vector<std::string> splitKey(std::string_view key) { return text::split(key, '.'); }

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

Value normalizeTree(const Value& tree) {
  if (!tree.is_object()) return tree;
  Value out = Value::object();
  for (const auto& [key, member] : tree.items()) {
    setPath(out, splitKey(foldKey(key)), normalizeTree(member));
  }
  return out;
}

}  // namespace zv::config
