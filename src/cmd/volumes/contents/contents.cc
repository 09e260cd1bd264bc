/*
 * Turns the objects and directory levels of a volume into output: JSON objects, a record for a
 * single object, and text lines with time, size and location. The append functions add to the end
 * of the caller's string, so a listing can build a whole page in one buffer. The argument holder
 * and the size column's width are function-local statics, so callers share one of each for the
 * whole run. The contents command group is registered here too.
 */
#include "cmd/volumes/contents/contents.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include <fmt/core.h>

#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "lib/console/console.h"
#include "lib/humanize/humanize.h"

namespace zv::cmd::volumes::contents {

volumesContentsArgsHolder& volumesContentsArgs() {
  static volumesContentsArgsHolder holder;
  return holder;
}

namespace {

void appendContentJSON(std::string& out, std::string_view location, std::string_view volume, std::string_view type,
                       const tarnvale::RawJSON& metadata) {
  json::ObjectWriter j(out, globals().debug ? 2 : -1);
  if (!location.empty()) j.text("location", location);
  if (!volume.empty()) j.text("volume", volume);
  if (!type.empty()) j.text("type", type);
  // The metadata goes in raw, so only an object with something in it is written; for any other
  // kind of value the key is left out.
  if (metadata.isObject() && !metadata.isEmpty()) j.raw("metadata", metadata);
  j.close();
}

}  // namespace

Record volumesContentItemInfoMessage::record() const {
  Record r;
  // The lambdas own copies of the message, because the record may be used after the message is
  // gone.
  r.jsonText = [m = *this] {
    std::string out;
    appendContentJSON(out, m.Location, m.Volume, m.Type, m.Metadata);
    return out;
  };
  setCellForms(
      r, {"Location", "Volume", "Type"}, [m = *this] { return std::vector<std::string>{m.Location, m.Volume, m.Type}; },
      true);
  return r;
}

void appendItemJSON(std::string& out, const tarnvale::VolumeItem& item) {
  appendContentJSON(out, item.GetLocation(), item.GetVolume(), item.GetType(), item.GetMetadata());
}

void appendPrefixJSON(std::string& out, const tarnvale::VolumePrefix& prefix) {
  json::ObjectWriter j(out, globals().debug ? 2 : -1);
  if (!prefix.GetPrefix().empty()) j.text("prefix", prefix.GetPrefix());
  if (!prefix.GetVolume().empty()) j.text("volume", prefix.GetVolume());
  j.close();
}

volumesContentItemInfoMessage fromTarnValeVolumesContentsItem(const tarnvale::VolumeItem& item) {
  return {item.GetLocation(), item.GetVolume(), item.GetType(), item.GetMetadata()};
}

namespace {

// The whole part of a value as a signed or unsigned 64-bit integer, held to
// the range of the type (a NaN is 0).
std::int64_t toInt64(double value) {
  if (!(value == value)) return 0;
  // The bound is 2^63, one past the largest value. A cast from there up would be undefined, so the
  // range is tested first. In range the fraction is cut: 1999.9 gives 1999.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::uint64_t toUint64(double value) {
  // Written as a negation so that a NaN, which fails the comparison, gives 0 along with zero and
  // negative values.
  if (!(value > 0)) return 0;
  if (value >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

void appendUtcTime(std::string& out, std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // Fails when the year does not fit the tm field; the line then shows the epoch.
  if (gmtime_r(&t, &utc) == nullptr) {
    out += "1970-01-01 00:00:00";
    return;
  }
  const int year = utc.tm_year + 1900;
  if (year >= 0 && year <= 9999) {
    // Written digit by digit: a listing writes one for every object.
    char text[] = "0000-00-00 00:00:00";
    const auto put = [&text](std::size_t at, int value, int digits) {
      // Fills from the last digit back and keeps leading zeros: put(5, 7, 2) writes 7 at index 6,
      // then 0 at index 5.
      for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, utc.tm_mon + 1, 2);
    put(8, utc.tm_mday, 2);
    put(11, utc.tm_hour, 2);
    put(14, utc.tm_min, 2);
    put(17, utc.tm_sec, 2);
    out.append(text, sizeof text - 1);
    return;
  }
  out += fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

int& sizeColumnWidth() {
  static int width = 10;
  return width;
}

void appendItemLine(std::string& out, const tarnvale::VolumeObjectStat& stat, const std::string& location,
                    bool humanReadable) {
  appendUtcTime(out, toInt64(stat.ModifiedMillis) / 1000);
  out += ' ';
  if (humanReadable) {
    out += fmt::format("{:>13}", humanize::IBytes(toUint64(stat.Size)));
  } else {
    char digits[24];
    // A signed 64-bit value takes at most 20 characters with its sign, so the buffer of 24
    // suffices and the error code is not needed.
    const auto written = std::to_chars(std::begin(digits), std::end(digits), toInt64(stat.Size));
    const std::string_view size(digits, static_cast<std::size_t>(written.ptr - digits));
    int& width = sizeColumnWidth();
    // Widening comes before the padding, or the unsigned subtraction below would wrap around. An
    // 11-digit size sets the width to 11 and gets no padding; a 3-digit size after it gets 8
    // spaces.
    if (static_cast<int>(size.size()) > width) width = static_cast<int>(size.size());
    out.append(static_cast<std::size_t>(width) - size.size(), ' ');
    out += size;
  }
  out += ' ';
  console::appendCleanColorized(out, "", location);
}

void appendPrefixLine(std::string& out, const std::string& prefix, bool humanReadable) {
  // Lines the prefix up with appendItemLine's locations: 28 + 5 matches 19 for the time, a space
  // and 13 for the size, and 27 + 3 matches 19 + 1 + 10, the size column's starting width.
  out.append(humanReadable ? 28 : 27, ' ');
  out += humanReadable ? "PRE  " : "PRE";
  out += ' ';
  console::appendCleanColorized(out, "", prefix);
  out += '/';
}

namespace {

CommandRecord volumesContentsRecord() { return groupRecord("contents", "Information about contents of a volume.", {}, "volumes"); }

const Registration registration(volumesContentsRecord);

}  // namespace

}  // namespace zv::cmd::volumes::contents
