// The INI reader in each of its readings: no input crashes it, and a document
// the program's reading accepts is written in a form that reads back to the
// same text once more.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zv::ini::parse(text, zv::ini::Options{.plain = true});
  for (bool fold : {false, true}) {
    auto doc = zv::ini::parse(text, zv::ini::Options{.foldNames = fold});
    if (!doc) continue;
    const std::string written = zv::ini::serialize(*doc);
    auto again = zv::ini::parse(written, zv::ini::Options{.foldNames = fold});
    if (!again) std::abort();
    if (zv::ini::serialize(*again) != written) std::abort();
  }
  return 0;
}
