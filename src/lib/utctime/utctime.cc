/*
 * Converts UTC timestamps between text and a count of seconds since year 1. Both parsers go
 * through parseWith, which checks the shape, then the ranges, then the fraction, and answers a
 * failed check with the zero time. Both printers go through format, which splits the seconds into
 * a day number and a time of day. daysFromCivil and civilFromDays are inverses with the same
 * offsets, so a change to one needs the matching change in the other.
 */
#include "lib/utctime/utctime.h"

#include <cstdio>

namespace zv::utctime {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 0001-01-01 to the date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since March 1, with March as month 0. July 20 gives (153 * 4 + 2) / 5 + 20 - 1 = 141.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719162 days lie between 0001-01-01 and 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 719162;
}

void civilFromDays(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
  const std::int64_t z = days - 719162 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Leap days come out before the division, or the last day of a leap year would spill into the
  // next: 1460 gives 1459 / 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool digits(std::string_view text, std::size_t at, std::size_t n, unsigned& out) {
  if (at + n > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

bool leapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

std::string format(const Time& t, char dateTimeSeparator, const char* zone) {
  std::int64_t days = t.seconds / kSecondsPerDay;
  std::int64_t rest = t.seconds % kSecondsPerDay;
  // Division rounds toward zero, so instants before year 1 leave a negative rest: -1 second
  // becomes day -1 and 86399 seconds.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u%c%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                dateTimeSeparator, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  std::string out = buf;
  if (t.nanos > 0) {
    // A value above zero has a digit other than 0, so the trimming stops before the point:
    // 500000000 ends as ".5".
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  return out + zone;
}

}  // namespace

namespace {

// zoneZ: the text ends in "Z"; otherwise it ends right after the seconds or their fraction.
Time parseWith(std::string_view text, bool zoneZ) {
  unsigned year, month, day, hour, minute, second;
  // The length test must precede text[4] and the other separators, which are read without a bounds
  // check of their own.
  if (!digits(text, 0, 4, year) || text.size() < (zoneZ ? 20u : 19u) || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return {};
  }
  // The month is tested before daysIn uses it as an array index. A leap second, written as 60, is
  // refused.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59 || second > 59 ||
      year < 1) {
    return {};
  }
  std::size_t at = 19;
  std::int32_t nanos = 0;
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    std::size_t n = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++n) {
      // Digits past the ninth are dropped, not rounded, which also keeps nanos within 32 bits.
      if (n < 9) nanos = nanos * 10 + (text[at] - '0');
    }
    if (n == 0) return {};
    // Scales to nanoseconds: ".5" has one digit, so 5 is multiplied by ten eight times.
    for (; n < 9; ++n) nanos *= 10;
  }
  if (zoneZ ? at + 1 != text.size() || text[at] != 'Z' : at != text.size()) return {};
  return Time{daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second, nanos};
}

}  // namespace

Time parse(std::string_view text) { return parseWith(text, true); }

Time parseWithoutZone(std::string_view text) { return parseWith(text, false); }

std::string text(const Time& t) { return format(t, ' ', " +0000 UTC"); }

std::string rfc3339(const Time& t) { return format(t, 'T', "Z"); }

}  // namespace zv::utctime
