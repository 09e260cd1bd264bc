// The secret settings of `automations create` and `update`: no text crashes
// their decoder or throws out of it, what it accepts is an object that is
// written out as the request body writes it, and every failure is one of
// the fixed texts, which quote nothing of the text; nothing deeper than the
// bound of every reader of outside text gets through.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd/automations/automations.h"
#include "lib/nesting/nesting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto settings = zv::cmd::automations::decodeSecretSettings(text);
  if (!settings) {
    const std::string why = zv::errors::message(settings.error());
    if (why != "invalid JSON" && why != zv::nesting::tooDeepText() &&
        !(why.starts_with("json: cannot unmarshal ") && why.ends_with(" into an object"))) {
      std::abort();
    }
    return 0;
  }
  if (!settings->is_object()) std::abort();
  if (zv::nesting::jsonTextDepth(settings->dump(), zv::nesting::kMaxDepth + 1) > zv::nesting::kMaxDepth) std::abort();
  (void)settings->dump();
  return 0;
}
