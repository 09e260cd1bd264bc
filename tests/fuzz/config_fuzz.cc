// One reader of the configuration file per build (ZV_FUZZ_SYNTAX): no input
// crashes it, what it gives back nests no deeper than the bound, and its
// compact JSON is what nlohmann's dump writes (but for the digits of some
// doubles). JSON files read into the tree that nlohmann's parser gave, or
// fail where it failed: as invalid JSON where it refused the text, else with
// the same words.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/config/configfile.h"
#include "lib/config/settings.h"
#include "lib/config/tree.h"
#include "lib/config/value_json.h"
#include "lib/nesting/nesting.h"

namespace {

using zv::config::Value;

#if ZV_FUZZ_JSON
// The JSON file as nlohmann's parser read it; "invalid JSON" for a text it refuses.
zv::errors::Result<Value> nlohmannConfig(std::string_view text) {
  if (auto err = zv::nesting::checkJSONText(text)) return err;
  Value tree;
  try {
    tree = Value::parse(text);
  } catch (const Value::exception&) {
    return zv::errors::New("invalid JSON");
  }
  if (!tree.is_object()) return zv::errors::New("the file does not hold a table of keys");
  if (zv::config::dottedDepth(tree) > zv::nesting::kMaxDepth) return zv::nesting::tooDeep();
  return zv::config::normalizeTree(tree);
}

// The same tree, the types of its numbers included.
bool sameTree(const Value& a, const Value& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key() || !sameTree(i.value(), j.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameTree(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) return a.dump() == b.dump();
  return a == b;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = zv::config::parseConfig(text, zv::config::Syntax::ZV_FUZZ_SYNTAX);
#if ZV_FUZZ_JSON
  const auto want = nlohmannConfig(text);
  if (tree.ok() != want.ok()) std::abort();
  if (!tree.ok()) {
    const std::string got = zv::errors::message(tree.error()), wanted = zv::errors::message(want.error());
    if (wanted == "invalid JSON" ? !got.starts_with("invalid JSON at line ") : got != wanted) std::abort();
  }
  if (tree.ok() && !sameTree(*tree, *want)) std::abort();
#endif
  if (!tree) return 0;
  if (zv::nesting::treeDepth(*tree) > zv::nesting::kMaxDepth) std::abort();
  (void)zv::config::formatSettings(*tree);
  const std::string compact = zv::config::compactJSON(*tree, zv::json::Markup::Kept);
  std::string dumped;
  try {
    dumped = tree->dump();
  } catch (const Value::type_error&) {
    return 0;  // nlohmann writes no text that is not UTF-8; the writer mends it
  }
  // Only a double's digits may differ: the writer's are the shortest that
  // read back, nlohmann's at times longer, or as long and farther off.
  if (compact != dumped && (compact.size() > dumped.size() || Value::parse(compact) != *tree)) std::abort();
  return 0;
}
