// The version notice header of an answer: no header crashes its reader, the
// notice holds no control character but newline and tab, and only a notice
// of level ERROR ends the run.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/kit/update_notifier.h"
#include "lib/console/console.h"
#include "lib/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  auto notice = zv::cmd::readVersionNotice(header);
  if (header.empty() != !notice.has_value()) std::abort();
  if (!notice) return 0;
  if (notice->text.empty() || zv::console::sanitize(notice->text) != notice->text) std::abort();
  const std::string clean = zv::console::sanitize(header);
  const bool error = clean.starts_with("1/") && zv::text::upper(clean.substr(2, 5)) == "ERROR";
  if (notice->fatal && !error) std::abort();
  return 0;
}
