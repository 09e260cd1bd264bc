// The run parameter file of `automations start`, YAML or JSON: no content
// crashes its reader or throws out of it, every failure names the file, and
// the objects it takes are compact JSON nested no deeper than the bound.
// JSON that yaml-cpp refuses is read as nlohmann read it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd/automations/runs/params.h"
#include "lib/config/configfile.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace {

// The same text as nlohmann's, but for the digits of a double: the writer's
// are the shortest that read back, nlohmann's at times longer, or as long
// and farther off.
bool sameText(const std::string& text, const std::string& theirs) {
  if (text == theirs) return true;
  return text.size() <= theirs.size() && nlohmann::json::parse(text) == nlohmann::json::parse(theirs);
}

void checkObject(const std::string& text) {
  if (zv::nesting::jsonTextDepth(text) > zv::nesting::kMaxDepth) std::abort();
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !(value.is_object() || value.is_null())) std::abort();
  if (!sameText(text, value.dump())) std::abort();
}

// The object's text as nlohmann's tree of the file gave it.
std::string oldObject(const nlohmann::json& tree, const char* key) {
  auto it = tree.find(key);
  if (it == tree.end() || !(it->is_object() || it->is_null())) return "{}";
  return it->dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto got = zv::cmd::automations::runs::parseRunParameters(text, "run.yaml");
  const bool yamlRefused = zv::text::validUtf8(text) && !zv::config::parseYamlDocument(text).ok();
  if (!got) {
    const std::string why = zv::errors::message(got.error());
    if (!why.starts_with("run.yaml: ")) std::abort();
    if (yamlRefused && why == "run.yaml: not a valid YML or JSON file.") {
      const auto old = nlohmann::json::parse(text, nullptr, false);
      if (!old.is_discarded() && old.is_object()) std::abort();
    }
    return 0;
  }
  checkObject(got->Inputs);
  checkObject(got->Settings);
  checkObject(got->SecretSettings);
  if (got->MemoryLimit && *got->MemoryLimit <= 0) std::abort();
  if (yamlRefused) {
    const auto old = nlohmann::json::parse(text, nullptr, false);
    if (old.is_discarded()) std::abort();
    if (!sameText(got->Inputs, oldObject(old, "inputs")) || !sameText(got->Settings, oldObject(old, "settings")) ||
        !sameText(got->SecretSettings, oldObject(old, "secret-settings"))) {
      std::abort();
    }
  }
  return 0;
}
