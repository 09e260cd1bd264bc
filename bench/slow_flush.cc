// Preloaded into a process (LD_PRELOAD), makes every fsync and fdatasync of
// it take 5 ms more, as on a home folder on a network file system or a
// cloud disk, whatever the disk under it.
#include <dlfcn.h>
#include <time.h>

namespace {

void slowDown() {
  timespec left = {0, 5'000'000};
  while (::nanosleep(&left, &left) != 0) {
  }
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  slowDown();
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  slowDown();
  return real(fd);
}
