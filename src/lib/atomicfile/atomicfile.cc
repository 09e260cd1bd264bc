#include "lib/atomicfile/atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/fsutil/fsutil.h"

namespace zv::atomicfile {
namespace {

errors::Error systemError(std::string_view step, int err) {
  return errors::New(std::string(step) + ": " + errors::errnoText(err));
}

// The rename is only durable once the folder's entry is on disk too; a
// failure here does not undo the rename, so it is not reported.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace {

enum class Flush { Everything, Contents, Nothing };

errors::Error write(const std::filesystem::path& path, std::string_view bytes, mode_t mode, Flush flush) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();

  // mkstemp creates the file new (O_EXCL) with mode 0600, so nothing else can
  // have opened it and it never follows a link.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return systemError("create temporary file", errno);

  auto fail = [&](std::string_view step) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return systemError(step, err);
  };

  if (!fsutil::writeAll(fd, bytes)) return fail("write temporary file");
  if (flush != Flush::Nothing && ::fsync(fd) != 0) return fail("sync temporary file");
  if (::fchmod(fd, mode) != 0) return fail("set file mode");
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close temporary file");
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename temporary file into place");
  if (flush == Flush::Everything) syncFolder(folder);
  return nullptr;
}

}  // namespace

errors::Error writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  return write(path, bytes, mode, Flush::Everything);
}

errors::Error writeFileAtomicWithoutFolderSync(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  return write(path, bytes, mode, Flush::Contents);
}

errors::Error writeFileAtomicUnsynced(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  return write(path, bytes, mode, Flush::Nothing);
}

}  // namespace zv::atomicfile
