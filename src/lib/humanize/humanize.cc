#include "lib/humanize/humanize.h"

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

std::pair<std::vector<double>, std::string> alignUnits(const std::vector<std::int64_t>& values) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int index = 0;
  for (std::int64_t v : values) {
    if (v < 1) continue;
    index = std::max(index, static_cast<int>(std::floor(std::log2(static_cast<double>(v)) / 10)));
  }
  index = std::min(index, 6);
  std::vector<double> scaled;
  scaled.reserve(values.size());
  for (std::int64_t v : values) scaled.push_back(static_cast<double>(v) / std::exp2(10.0 * index));
  return {std::move(scaled), kUnits[index]};
}

std::string humanizeBytes(std::int64_t count) {
  const auto [scaled, unit] = alignUnits({count});
  return fmt::format("{:.2f} {}", scaled[0], unit);
}

std::string humanizeDuration(std::chrono::nanoseconds duration) {
  const bool negative = duration.count() < 0;
  const std::int64_t total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  const std::int64_t magnitude = negative ? -total : total;
  const std::int64_t h = magnitude / 3600, m = magnitude % 3600 / 60, s = magnitude % 60;
  std::string out = negative ? "-" : "";
  if (h != 0) out += fmt::format("{}h ", h);
  if (h != 0 || m != 0) out += fmt::format("{}m ", m);
  return out + fmt::format("{}s", s);
}

}  // namespace zv::humanize
