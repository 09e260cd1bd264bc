// Instants in UTC as the platform writes them ("2021-07-20T10:00:00Z") and
// the two forms the commands print them in. The zero time is year 1,
// January 1, 00:00:00 UTC, which a time point in nanoseconds cannot hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::utctime {

struct Time {
  // Seconds since 0001-01-01T00:00:00Z, and the fraction of that second.
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;

  bool isZero() const { return seconds == 0 && nanos == 0; }
  bool operator==(const Time&) const = default;
};

// year-month-day "T" hours:minutes:seconds, an optional fraction, "Z"; four
// digits for the year, two for the rest. Anything else gives the zero time.
Time parse(std::string_view text);
// The same form without the closing "Z", read as UTC; a text with "Z" or any
// other zone gives the zero time.
Time parseWithoutZone(std::string_view text);

// "2021-07-20 10:00:00.5 +0000 UTC": the fraction only when not zero, without trailing zeros.
std::string text(const Time& t);
// "2021-07-20T10:00:00.5Z", the same fraction rule.
std::string rfc3339(const Time& t);

}  // namespace zv::utctime
