// The JSON object texts of the command line (secret settings of `automations
// create` and `update`, a run's inputs and settings): no text crashes
// their decoder or throws out of it, what it accepts is an object that is
// written out as the request body writes it, and every failure is one of
// the fixed texts, which quote nothing of the text; nothing deeper than the
// bound of every reader of outside text gets through.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/nesting/nesting.h"
#include "tarnvale/rawjson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto settings = zv::tarnvale::decodeObjectText(text);
  if (!settings) {
    const std::string why = zv::errors::message(settings.error());
    if (why != "invalid JSON" && why != zv::nesting::tooDeepText() &&
        !(why.starts_with("json: cannot unmarshal ") && why.ends_with(" into an object"))) {
      std::abort();
    }
    return 0;
  }
  // Absent stands for null; anything else is an object that reads back as itself.
  if (settings->absent()) return 0;
  if (!settings->isObject()) std::abort();
  if (zv::nesting::jsonTextDepth(settings->text(), zv::nesting::kMaxDepth + 1) > zv::nesting::kMaxDepth) std::abort();
  auto again = zv::tarnvale::RawJSON::parse(settings->text());
  if (!again || *again != *settings) std::abort();
  return 0;
}
