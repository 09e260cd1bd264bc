// One reader of the configuration file per build (ZV_FUZZ_SYNTAX): no input
// crashes it, and what it gives back nests no deeper than the bound.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/config/configfile.h"
#include "lib/config/settings.h"
#include "lib/nesting/nesting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = zv::config::parseConfig(text, zv::config::Syntax::ZV_FUZZ_SYNTAX);
  if (!tree) return 0;
  if (zv::nesting::treeDepth(*tree) > zv::nesting::kMaxDepth) std::abort();
  (void)zv::config::formatSettings(*tree);
  (void)tree->dump(-1, ' ', false, zv::config::Value::error_handler_t::replace);
  return 0;
}
