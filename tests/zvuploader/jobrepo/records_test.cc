// The times of the job records as the store keeps them.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "zvuploader/jobrepo/records.h"

namespace zv::zvuploader::jobrepo {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(RecordTimes, OnlyTimesTheClockCanHoldAreRead) {
  struct Case {
    const char* text;
    std::optional<nanoseconds> sinceEpoch;
  };
  const std::vector<Case> cases = {
      {"2021-07-20T09:30:12.5Z", seconds(1626773412) + nanoseconds(500000000)},
      {"1970-01-01T01:30:00+01:30", seconds(0)},
      {"1970-01-01T00:00:00.000000001-00:00", nanoseconds(1)},
      {"2262-04-11T23:47:15Z", seconds(9223372035)},
      {"1677-09-21T00:12:45Z", seconds(-9223372035)},
      // Past the 64-bit count of nanoseconds: once read as another time.
      {"2262-04-11T23:47:16Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"1677-09-21T00:12:43Z", std::nullopt},
      {"2021-07-20T09:30:12", std::nullopt},
      {"2021-07-20T09:30:12.Z", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseTime(c.text);
    ASSERT_EQ(got.has_value(), c.sinceEpoch.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->time_since_epoch(), *c.sinceEpoch) << c.text;
    }
  }
}

}  // namespace
}  // namespace zv::zvuploader::jobrepo
