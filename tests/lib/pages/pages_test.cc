#include "lib/pages/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace zv::pages {
namespace {

// Which pages of a fresh mapping are resident after populate: every page the
// stretch touches, a part page at either end included, and no other.
TEST(PagesTest, PopulateMapsEveryPageTheStretchTouches) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPages = 8;
#if defined(MADV_POPULATE_WRITE)
  {
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const int refused = ::madvise(probe, page, MADV_POPULATE_WRITE);
    ::munmap(probe, page);
    if (refused != 0) GTEST_SKIP() << "this kernel maps no pages ahead";
  }
#else
  GTEST_SKIP() << "built without MADV_POPULATE_WRITE";
#endif
  struct Case {
    std::size_t from, size;  // in bytes from the mapping's start
    std::vector<bool> resident;
  };
  const Case cases[] = {
      {page, 2 * page, {false, true, true, false, false, false, false, false}},
      {page + 1, page, {false, true, true, false, false, false, false, false}},
      {3 * page - 1, 2, {false, false, true, true, false, false, false, false}},
      {5 * page, 1, {false, false, false, false, false, true, false, false}},
      {4 * page, 0, {false, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    void* map = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(map);
    populate(base + c.from, c.size);
    std::vector<unsigned char> state(kPages);
    ASSERT_EQ(::mincore(map, kPages * page, state.data()), 0);
    for (std::size_t i = 0; i < kPages; ++i) {
      EXPECT_EQ((state[i] & 1) != 0, c.resident[i]) << "page " << i << " after " << c.from << "+" << c.size;
    }
    // What was mapped reads as the zeros a fault would have given.
    for (std::size_t i = 0; i < kPages * page; ++i) {
      if (base[i] != 0) {
        ADD_FAILURE() << "byte " << i << " is not zero";
        break;
      }
    }
    ::munmap(map, kPages * page);
  }
}

}  // namespace
}  // namespace zv::pages
