// errnoText gives the system's own words for a code, known or not, from
// whichever form of strerror_r the C library has.
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/errors/errors.h"

namespace zv::errors {
namespace {

TEST(ErrnoTextTest, GivesTheWordsOfStrerror) {
  for (int code : {0, ENOENT, EACCES, ENOSPC, EROFS, EISDIR, EINTR, 99999, -1}) {
    SCOPED_TRACE(code);
    const std::string expected = std::strerror(code);
    EXPECT_EQ(errnoText(code), expected);
  }
}

// Each worker gets the words of its own code while the others ask for theirs.
TEST(ErrnoTextTest, WorkersEachGetTheirOwnWords) {
  const std::vector<int> codes = {ENOENT, ENOSPC, 99998, 99999};
  std::vector<std::string> expected;
  for (int code : codes) expected.push_back(std::strerror(code));
  std::vector<int> wrong(codes.size(), 0);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    workers.emplace_back([&, i] {
      for (int n = 0; n < 2000; ++n) wrong[i] += errnoText(codes[i]) != expected[i];
    });
  }
  for (auto& w : workers) w.join();
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(wrong[i], 0) << expected[i];
}

}  // namespace
}  // namespace zv::errors
