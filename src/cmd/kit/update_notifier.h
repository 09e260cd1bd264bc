// The version notice that the first answer of a run may carry in its
// x-tvl-zv-info header (the hook that shows it is in client.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv::cmd {

// What the header says: the notice's text, cleaned of control characters,
// and whether the run ends after it. Nothing for an empty header.
struct VersionNotice {
  std::string text;
  bool fatal = false;
};
std::optional<VersionNotice> readVersionNotice(std::string_view header);

}  // namespace zv::cmd
