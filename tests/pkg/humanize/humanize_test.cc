/*
 * Pins the exact text made from byte counts, trailing blanks included, and the logarithm helper.
 */
#include "pkg/humanize/humanize.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace zv::humanize {
namespace {

TEST(HumanizeTest, IBytes) {
  struct Case {
    std::uint64_t count;
    const char* want;
  };
  // The text is rounded to tenths, then shown with two decimals: 1000000 / 1024 = 976.5625 reads
  // 976.60. 1048575 stays in KiB although it rounds up to 1024.00.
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
  // 2500 / 1000 = 2.5, so the second name is used.
  EXPECT_EQ(humanateBytes(2500, 1000, decimal), "2.50 kB");
}

TEST(HumanizeTest, Logn) { EXPECT_DOUBLE_EQ(logn(8, 2), 3); }

}  // namespace
}  // namespace zv::humanize
