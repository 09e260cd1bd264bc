// The ".schema" look-up of a package archive, the input being the archive in
// a file in memory. No archive crashes the look-up or throws out of it, and
// what it gives is an object nested no deeper than the bound.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "cmd/automations/packages/upload.h"
#include "lib/nesting/nesting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("package.zip", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto schema = zv::cmd::automations::packages::loadSchema(path);
  if (!schema || schema->absent() || schema->isNull()) return 0;
  if (!schema->isObject()) std::abort();
  if (zv::nesting::jsonTextDepth(schema->text()) > zv::nesting::kMaxDepth) std::abort();
  return 0;
}
