#include "cmd/kit/warm_start.h"

#include <sys/auxv.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace zv::cmd {

void warmStartHeap() {
#if defined(MADV_POPULATE_WRITE)
  // Below malloc's threshold for a mapping of its own, so it comes from the
  // top of the heap; freed, it goes back there (the top keeps at least that
  // much mapped), and the next allocations reuse the pages. About what a
  // version run fills; a help run, which builds one path of the tree, fills
  // less, and more than this made it slower.
  constexpr std::size_t kStartHeap = 64 * 1024;
  void* block = std::malloc(kStartHeap);
  if (block == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  // From the auxiliary vector, read anyway: sysconf's code would be one more page to fault in.
  const auto size = static_cast<std::uintptr_t>(::getauxval(AT_PAGESZ));
  const std::uintptr_t page = size != 0 ? size : 4096;
  // Only whole pages of the block. Older kernels refuse the request; the
  // pages then fault in as they are touched.
  const std::uintptr_t begin = (at + page - 1) & ~(page - 1), end = (at + kStartHeap) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  std::free(block);
#endif
}

}  // namespace zv::cmd
