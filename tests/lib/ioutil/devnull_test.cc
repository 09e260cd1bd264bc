#include "lib/ioutil/devnull.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace zv::ioutil {
namespace {

// Closing never fails and leaves the writer accepting writes.
TEST(DevNullTest, AcceptsWritesBeforeAndAfterClose) {
  std::unique_ptr<logging::Writer> w = std::make_unique<DevNull>();
  EXPECT_TRUE(w->write("line\n"));
  EXPECT_TRUE(w->write(std::string(1 << 20, 'x')));
  EXPECT_TRUE(w->write(""));
  w->close();
  w->close();
  EXPECT_TRUE(w->write("after close\n"));
}

}  // namespace
}  // namespace zv::ioutil
