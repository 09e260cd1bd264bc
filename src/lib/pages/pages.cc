#include "lib/pages/pages.h"

#include <sys/auxv.h>
#include <sys/mman.h>

#include <cstdint>

namespace zv::pages {

void populate(void* at, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  // From the auxiliary vector, read anyway: sysconf's code would be one more page to fault in.
  static const std::uintptr_t page = [] {
    const auto value = static_cast<std::uintptr_t>(::getauxval(AT_PAGESZ));
    return value != 0 ? value : std::uintptr_t{4096};
  }();
  const auto from = reinterpret_cast<std::uintptr_t>(at);
  // The pages the stretch touches lie in the mapping that holds it.
  const std::uintptr_t begin = from & ~(page - 1), end = (from + size + page - 1) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)size;
#endif
}

}  // namespace zv::pages
