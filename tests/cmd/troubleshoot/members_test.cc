// The small pieces of the troubleshooting archive: the time in a rotated log
// copy's name.
#include <gtest/gtest.h>

#include "cmd/troubleshoot/members.h"

namespace zv::cmd::troubleshoot {
namespace {

TEST(TroubleshootMembersTest, TheTimeInARotatedCopysName) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> millis;
  };
  const std::vector<Case> cases = {
      {"zv-2024-03-13T14-54-03.123.log", 1710341643123},
      {"zv-1970-01-01T00-00-00.000.log", 0},
      {"zv-2024-02-29T23-59-59.999.log", 1709251199999},
      {"zv.log", std::nullopt},
      {"zv-2024-03-13T14-54-03.log", std::nullopt},
      {"zv-2024-13-13T14-54-03.123.log", std::nullopt},
      {"zv-2023-02-29T00-00-00.000.log", std::nullopt},
      {"zv-2024-03-13T24-00-00.000.log", std::nullopt},
      {"other-2024-03-13T14-54-03.123.log", std::nullopt},
      {"zv-2024-03-13T14-54-03.123.log.gz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTimeFromLogName(c.name), c.millis) << c.name;
}

}  // namespace
}  // namespace zv::cmd::troubleshoot
