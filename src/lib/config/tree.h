// Helpers for the nested tables behind dotted keys: "global.output" is the
// member "output" of the table "global".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/config/value.h"

namespace zv::config {

// ASCII lower case: keys are compared without regard to case.
std::string foldKey(std::string_view key);

// "a.b.c" -> {"a", "b", "c"}.
std::vector<std::string> splitKey(std::string_view key);

// Stores value under the path, creating tables on the way; a non-table on
// the way is replaced by a table (the later key wins).
void setPath(Value& tree, const std::vector<std::string>& path, Value value);

// Merges table src into table dst; on a clash src wins, tables merge member by member.
void mergeTree(Value& dst, const Value& src);

// How deeply the tree nests once its dotted keys are made into tables: a key
// "a.b" counts two levels. Walked without recursion; stops past limit.
std::size_t dottedDepth(const Value& tree, std::size_t limit = 512);

// The same tree with keys folded to lower case and dotted keys made nested.
Value normalizeTree(const Value& tree);

}  // namespace zv::config
