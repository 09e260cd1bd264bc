#include "pkg/humanize/humanize.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zv::humanize {

// Through log2, which is exact at powers of two, the binary units.
double logn(double a, double b) { return std::log2(a) / std::log2(b); }

std::string humanateBytes(std::uint64_t count, double base, const std::vector<std::string>& sizes) {
  if (count < 1024) return fmt::format("{} Bytes", count);
  const double n = static_cast<double>(count);
  const double e = std::floor(logn(n, base));
  const auto unit = static_cast<std::size_t>(e);
  // A list too short for the count keeps its last name rather than reading past it.
  const std::string suffix = sizes.empty() ? std::string() : sizes[std::min(unit, sizes.size() - 1)];
  const double value = std::floor(n / std::pow(base, e) * 10 + 0.5) / 10;
  return fmt::format("{:.2f} {}", value, suffix);
}

std::string IBytes(std::uint64_t count) {
  static const std::vector<std::string> sizes = {"Bytes", "KiB  ", "MiB  ", "GiB  ", "TiB  ", "PiB  ", "EiB  "};
  return humanateBytes(count, 1024, sizes);
}

}  // namespace zv::humanize
