// The Link header of a listing's answer: no header crashes the search for the
// next page, and what it finds is a part of the header; nor the masking of a
// URL's password query values, each of which is a part of the URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tarnvale/urls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string next = zv::tarnvale::nextPageURL(text);
  if (!next.empty() && text.find(next) == std::string_view::npos) std::abort();
  (void)zv::tarnvale::maskPasswordInURL(text);
  for (const auto& value : zv::tarnvale::passwordQueryValues(text)) {
    if (text.find(value) == std::string_view::npos) std::abort();
  }
  return 0;
}
