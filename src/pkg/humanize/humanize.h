// Byte counts in binary units for the volume contents listing.
#pragma once

#include <cstdint>
#include <string>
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

}  // namespace zv::humanize
