#include "cmd/kit/warm_start.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

// The first and the last entry of cmake/startup-order.txt: the link places
// the start-up code between them. Without that list (no lld) they land
// anywhere, and the range below is not used.
extern "C" __attribute__((used, noinline)) void zv_startup_code_begin() { __asm__ volatile(""); }
extern "C" __attribute__((used, noinline)) void zv_startup_code_end() { __asm__ volatile(""); }

namespace zv::cmd {

namespace {

// The start-up code of an ordered link is well under this.
constexpr std::uintptr_t kMaxStartupCode = 2u << 20;

// From the auxiliary vector, read anyway: sysconf's code would be one more page to fault in.
std::uintptr_t pageSize() {
  const auto size = static_cast<std::uintptr_t>(::getauxval(AT_PAGESZ));
  return size != 0 ? size : 4096;
}

// Older kernels refuse these requests; the pages then fault in as they are touched.
void populate(std::uintptr_t begin, std::uintptr_t end, [[maybe_unused]] int advice) {
  const std::uintptr_t page = pageSize();
  begin &= ~(page - 1);
  end = (end + page - 1) & ~(page - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

// The read-only data before the unwind tables (which only a thrown exception
// reads) and the start-up code, mapped before any static set-up runs.
__attribute__((constructor(101))) void warmStartCode() {
#if defined(MADV_POPULATE_READ)
  const auto* headers = reinterpret_cast<const ElfW(Phdr)*>(::getauxval(AT_PHDR));
  const auto count = static_cast<std::size_t>(::getauxval(AT_PHNUM));
  if (headers == nullptr) return;
  std::uintptr_t bias = 0, readOnly = 0, unwind = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (headers[i].p_type == PT_PHDR) bias = reinterpret_cast<std::uintptr_t>(headers) - headers[i].p_vaddr;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const ElfW(Phdr)& h = headers[i];
    if (h.p_type == PT_LOAD && h.p_offset == 0 && (h.p_flags & PF_X) == 0) readOnly = bias + h.p_vaddr;
    if (h.p_type == PT_GNU_EH_FRAME) unwind = bias + h.p_vaddr;
  }
  if (readOnly != 0 && unwind > readOnly) populate(readOnly, unwind, MADV_POPULATE_READ);
  const auto begin = reinterpret_cast<std::uintptr_t>(&zv_startup_code_begin);
  const auto end = reinterpret_cast<std::uintptr_t>(&zv_startup_code_end);
  if (end > begin && end - begin < kMaxStartupCode) populate(begin, end, MADV_POPULATE_READ);
#endif
}

}  // namespace

void warmStartHeap() {
#if defined(MADV_POPULATE_WRITE)
  // Below malloc's threshold for a mapping of its own, so it comes from the
  // top of the heap; freed, it goes back there (the top keeps at least that
  // much mapped), and the next allocations reuse the pages.
  constexpr std::size_t kStartHeap = 120 * 1024;
  void* block = std::malloc(kStartHeap);
  if (block == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t page = pageSize();
  // Only whole pages of the block.
  populate((at + page - 1) & ~(page - 1), (at + kStartHeap) & ~(page - 1), MADV_POPULATE_WRITE);
  std::free(block);
#endif
}

}  // namespace zv::cmd
