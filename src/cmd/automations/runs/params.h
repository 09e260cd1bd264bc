// The run parameter file of `automations start`: a YAML or JSON mapping
// whose keys are the names of the command's flags. It is read within limits
// on its size, its nesting and the values its aliases expand to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace zv::cmd::automations::runs {

inline constexpr std::size_t kMaxParameterFileBytes = 1 << 20;

struct automationsRunsStartFileArgs {
  std::string Name;
  std::string PackageId;
  // Compact JSON texts, "{}" when the file has none.
  std::string Inputs = "{}";
  std::string Settings = "{}";
  std::string ResumeFrom;
  std::string AutomationId;
  std::string AutomationName;
  std::string SecretSettings = "{}";
  std::optional<std::int64_t> MemoryLimit;  // only above 0
};

// The errors name the file: "<path>: file not found or cannot be opened",
// "<path>: not a valid YML or JSON file.", "<path>: <key>: invalid argument",
// and for a file past the limits "<path>: " and the limit passed.
errors::Result<automationsRunsStartFileArgs> readRunParameterFile(const std::string& path);
// The same for the file's content, read already; path only names it in the errors.
errors::Result<automationsRunsStartFileArgs> parseRunParameters(std::string_view content, const std::string& path);

}  // namespace zv::cmd::automations::runs
