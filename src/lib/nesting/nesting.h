// The bound on how deeply a document read from outside may nest. Readers
// refuse anything deeper, so that every later walk of a document (copy,
// print, compare, merge) recurses at most this far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::nesting {

inline constexpr std::size_t kMaxDepth = 512;

// "nesting deeper than 512 levels", for another bound its number.
inline std::string tooDeepText(std::size_t depth = kMaxDepth) {
  return "nesting deeper than " + std::to_string(depth) + " levels";
}
errors::Error tooDeep();

// The deepest nesting of "[" and "{" outside strings of a JSON text, found
// without parsing; the scan stops once it passes limit.
std::size_t jsonTextDepth(std::string_view text, std::size_t limit = kMaxDepth);

// tooDeep() when the JSON text nests past kMaxDepth; checked before a
// parser builds a tree that later code would walk recursively.
errors::Error checkJSONText(std::string_view text);

// The depth of a tree (a scalar is 0, an empty container 1), walked without
// recursion; stops once it passes limit. Works for json and ordered_json.
template <class Json>
std::size_t treeDepth(const Json& root, std::size_t limit = kMaxDepth) {
  if (!root.is_structured()) return 0;
  struct Frame {
    const Json* node;
    std::size_t depth;
  };
  std::vector<Frame> pending{{&root, 1}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    Frame f = pending.back();
    pending.pop_back();
    if (f.depth > deepest) deepest = f.depth;
    if (deepest > limit) return deepest;
    for (const auto& child : *f.node) {
      if (child.is_structured()) pending.push_back({&child, f.depth + 1});
    }
  }
  return deepest;
}

}  // namespace zv::nesting
