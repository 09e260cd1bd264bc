// Byte counts in binary units (the volume contents listing, the upload
// commands and their progress view) and durations in hours, minutes and
// seconds, or with their exact unit (the log).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zv::humanize {

// ln a / ln b.
double logn(double a, double b);

// Below 1024 the count and " Bytes" whatever the base; otherwise the value
// in the largest unit of `sizes` that fits, rounded to one decimal and
// written with two ("%.2f %s").
std::string humanateBytes(std::uint64_t count, double base, const std::vector<std::string>& sizes);

// Binary units, each name padded to five characters so that columns line up:
// 1536 gives "1.50 KiB  ".
std::string IBytes(std::uint64_t count);

// The values in the unit of the largest among B, KiB, MiB, GiB, TiB, PiB
// and EiB (values below 1 count as bytes), each divided accordingly.
std::pair<std::vector<double>, std::string> alignUnits(const std::vector<std::int64_t>& values);

// "%.2f %s" in the count's own unit: 1536 gives "1.50 KiB".
std::string humanizeBytes(std::int64_t count);

// "1h 2m 5s"; the hours left out when 0, the minutes too when both are 0;
// hours are not folded into days.
std::string humanizeDuration(std::chrono::nanoseconds duration);

// A duration with its unit, as "800ns", "12µs", "350.25ms", "1.5s" or
// "1h2m3.5s"; zero is "0s".
std::string formatDuration(std::chrono::nanoseconds duration);

}  // namespace zv::humanize
