#include "lib/humanize/humanize.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zv::humanize {
namespace {

using namespace std::chrono_literals;

TEST(HumanizeTest, IBytes) {
  struct Case {
    std::uint64_t count;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 Bytes"},
      {1023, "1023 Bytes"},
      {1024, "1.00 KiB  "},
      {1536, "1.50 KiB  "},
      {1000000, "976.60 KiB  "},
      {1048575, "1024.00 KiB  "},
      {5368709121, "5.00 GiB  "},
      {std::numeric_limits<std::uint64_t>::max(), "16.00 EiB  "},
  };
  for (const auto& c : cases) EXPECT_EQ(IBytes(c.count), c.want) << c.count;
}

TEST(HumanizeTest, SmallCountsAreBytesWhateverTheBase) {
  const std::vector<std::string> decimal = {"B", "kB", "MB"};
  EXPECT_EQ(humanateBytes(1000, 1000, decimal), "1000 Bytes");
  EXPECT_EQ(humanateBytes(2500, 1000, decimal), "2.50 kB");
}

TEST(HumanizeTest, BytesInTheirOwnUnit) {
  struct Case {
    std::int64_t count;
    const char* want;
  };
  const Case cases[] = {
      {0, "0.00 B"},          {1023, "1023.00 B"},       {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},     {1572864, "1.50 MiB"},     {-5, "-5.00 B"},
      {std::numeric_limits<std::int64_t>::max(), "8.00 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanizeBytes(c.count), c.want) << c.count;
}

TEST(HumanizeTest, AlignUnitsTakesTheLargestValuesUnit) {
  struct Case {
    std::vector<std::int64_t> values;
    std::vector<double> scaled;
    const char* unit;
  };
  const Case cases[] = {
      {{512LL << 20, 2LL << 30}, {0.5, 2.0}, "GiB"},
      {{512, 2097152}, {512.0 / 1048576, 2.0}, "MiB"},
      {{0, 0}, {0.0, 0.0}, "B"},
      {{1023}, {1023.0}, "B"},
      {{1024}, {1.0}, "KiB"},
      {{-4096, 10}, {-4096.0, 10.0}, "B"},
  };
  for (const auto& c : cases) {
    const auto [scaled, unit] = alignUnits(c.values);
    EXPECT_EQ(scaled, c.scaled) << c.unit;
    EXPECT_EQ(unit, c.unit);
  }
}

TEST(HumanizeTest, DurationsInHoursMinutesAndSeconds) {
  struct Case {
    std::int64_t seconds;
    const char* want;
  };
  const Case cases[] = {
      {0, "0s"},          {45, "45s"},           {120, "2m 0s"},        {3600, "1h 0m 0s"},
      {3725, "1h 2m 5s"}, {90000, "25h 0m 0s"},  {-3725, "-1h 2m 5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanizeDuration(std::chrono::seconds(c.seconds)), c.want) << c.seconds;
}

TEST(FormatDurationTest, UsesTheLargestFittingUnit) {
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {0ns, "0s"},
      {800ns, "800ns"},
      {1us, "1\xC2\xB5s"},
      {12us, "12\xC2\xB5s"},
      {1500ns, "1.5\xC2\xB5s"},
      {350250us, "350.25ms"},
      {1ms, "1ms"},
      {999999999ns, "999.999999ms"},
      {1500ms, "1.5s"},
      {1s, "1s"},
      {90s, "1m30s"},
      {3600s, "1h0m0s"},
      {3723s + 500ms, "1h2m3.5s"},
      {-1500ms, "-1.5s"},
      {-800ns, "-800ns"},
      {std::chrono::nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [duration, text] : cases) {
    EXPECT_EQ(formatDuration(duration), text) << duration.count() << "ns";
  }
}

}  // namespace
}  // namespace zv::humanize
