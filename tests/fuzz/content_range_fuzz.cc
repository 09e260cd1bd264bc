// The Content-Range of a partial answer: no header crashes its reader, and a
// range it reads is well formed and is what the header says: written again
// in the form a server sends, it differs from the header only in the case of
// the unit and in leading zeros.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/text/text.h"
#include "tarnvale/content_range.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Lower case, with the leading zeros of every number dropped.
std::string normalized(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (digit(s[i]) && (i == 0 || !digit(s[i - 1]))) {
      while (s[i] == '0' && i + 1 < s.size() && digit(s[i + 1])) ++i;
    }
    out += zv::text::lower(s[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  auto range = zv::tarnvale::parseContentRange(header);
  if (!range) return 0;
  if (range->first < 0 || range->last < range->first || range->total < -1) std::abort();
  if (range->total >= 0 && range->last >= range->total) std::abort();
  const std::string total = range->total < 0 ? "*" : std::to_string(range->total);
  const std::string written = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" + total;
  if (zv::tarnvale::parseContentRange(written) != range) std::abort();
  if (normalized(header) != normalized(written)) std::abort();
  return 0;
}
