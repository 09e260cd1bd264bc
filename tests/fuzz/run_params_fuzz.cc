// The run parameter file of `automations start`, YAML or JSON: no content
// crashes its reader or throws out of it, every failure names the file, and
// the objects it takes are compact JSON nested no deeper than the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd/automations/runs/params.h"
#include "lib/nesting/nesting.h"

namespace {

void checkObject(const std::string& text) {
  if (zv::nesting::jsonTextDepth(text) > zv::nesting::kMaxDepth) std::abort();
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !(value.is_object() || value.is_null())) std::abort();
  if (value.dump() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto got = zv::cmd::automations::runs::parseRunParameters(text, "run.yaml");
  if (!got) {
    if (!zv::errors::message(got.error()).starts_with("run.yaml: ")) std::abort();
    return 0;
  }
  checkObject(got->Inputs);
  checkObject(got->Settings);
  checkObject(got->SecretSettings);
  if (got->MemoryLimit && *got->MemoryLimit <= 0) std::abort();
  return 0;
}
