#include "lib/humanize/humanize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/core.h>

namespace zv::humanize {
namespace {

// Writes the fraction of v / 10^prec into the front of out without trailing
// zeros (and without the point when it is zero); returns v / 10^prec.
std::uint64_t appendFraction(std::string& out, std::uint64_t v, int prec) {
  std::string digits;
  bool significant = false;
  for (int i = 0; i < prec; ++i) {
    const char digit = static_cast<char>('0' + v % 10);
    significant = significant || digit != '0';
    if (significant) digits.insert(digits.begin(), digit);
    v /= 10;
  }
  if (!digits.empty()) out.insert(0, "." + digits);
  return v;
}

}  // namespace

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

std::string formatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t ns = duration.count();
  // Negating in unsigned arithmetic keeps the most negative value exact.
  std::uint64_t u = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  std::string out;
  if (u == 0) return "0s";
  if (u < 1'000'000'000ull) {
    int prec = 0;
    if (u < 1'000ull) {
      out = "ns";
    } else if (u < 1'000'000ull) {
      out = "\xC2\xB5s";  // the micro sign U+00B5
      prec = 3;
    } else {
      out = "ms";
      prec = 6;
    }
    u = appendFraction(out, u, prec);
    out.insert(0, std::to_string(u));
  } else {
    out = "s";
    u = appendFraction(out, u, 9);
    out.insert(0, std::to_string(u % 60));
    u /= 60;
    if (u > 0) {
      out.insert(0, std::to_string(u % 60) + "m");
      u /= 60;
      if (u > 0) out.insert(0, std::to_string(u) + "h");
    }
  }
  if (ns < 0) out.insert(0, "-");
  return out;
}

}  // namespace zv::humanize
