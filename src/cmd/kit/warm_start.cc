#include "cmd/kit/warm_start.h"

#include <cstdlib>

#include "lib/pages/pages.h"

namespace zv::cmd {

void warmStartHeap() {
  // Below malloc's threshold for a mapping of its own, so it comes from the
  // top of the heap; freed, it goes back there (the top keeps at least that
  // much mapped), and the next allocations reuse the pages. About what a
  // version run fills; a help run, which builds one path of the tree, fills
  // less, and more than this made it slower.
  constexpr std::size_t kStartHeap = 64 * 1024;
  void* block = std::malloc(kStartHeap);
  if (block == nullptr) return;
  pages::populate(block, kStartHeap);
  std::free(block);
}

}  // namespace zv::cmd
