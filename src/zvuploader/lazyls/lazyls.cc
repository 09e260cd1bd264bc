/*
 * Keeps a stack of open directory streams in place of recursion. Open puts the starting folder on
 * it; Next reads from the top stream, pushes a folder as it returns it and pops it once exhausted,
 * while Break pops early. StatLast relies on the top of the stack and the name Next stored, so it
 * must run before the walk moves on.
 */
#include "zvuploader/lazyls/lazyls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/fsutil/fsutil.h"

namespace zv::zvuploader::lazyls {
errors::Result<std::unique_ptr<Directory>> Directory::Open(const std::string& path, SkipFn onSkip) {
  auto abs = fsutil::absolutePath(path);
  if (!abs) return abs.error();
  // A symbolic link given as the starting path is followed here, unlike links met inside the tree.
  int fd = ::open(abs->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fsutil::systemError("open", *abs, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fsutil::systemError("stat", *abs, err);
  }
  if (!S_ISDIR(st.st_mode)) {
    ::close(fd);
    return errors::New("not a folder");
  }
  // On success the stream owns fd, and closedir releases both; on failure fd must still be closed
  // here.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return fsutil::systemError("open", *abs, err);
  }
  std::unique_ptr<Directory> d(new Directory(std::move(onSkip)));
  d->route_.push_back(Level{dir, *abs});
  return d;
}

Directory::~Directory() {
  for (auto& level : route_) ::closedir(level.dir);
}

errors::Result<std::string> Directory::Next() {
  while (!route_.empty()) {
    Level& top = route_.back();
    // readdir returns null both at the end and on failure, and only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    dirent* e = ::readdir(top.dir);
    if (!e) {
      if (errno != 0) return fsutil::systemError("read", top.path, errno);
      // top refers into route_, so path and stream are taken out before pop_back destroys the
      // element.
      std::string path = std::move(top.path);
      DIR* dir = top.dir;
      route_.pop_back();
      if (::closedir(dir) != 0) return fsutil::systemError("close", path, errno);
      continue;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some filesystems do not report a type with the entry, so it is looked up without following
    // links.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(top.dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return fsutil::systemError("stat", fsutil::joinPath(top.path, e->d_name), errno);
      }
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    std::string path = fsutil::joinPath(top.path, e->d_name);
    if (type == DT_REG) {
      lastName_ = e->d_name;
      hasLast_ = true;
      return path;
    }
    if (type == DT_DIR) {
      // O_NOFOLLOW makes this fail if a link has replaced the folder since its entry was read.
      int fd = ::openat(::dirfd(top.dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return fsutil::systemError("open", path, errno);
      DIR* dir = ::fdopendir(fd);
      if (!dir) {
        int err = errno;
        ::close(fd);
        return fsutil::systemError("open", path, err);
      }
      route_.push_back(Level{dir, path});
      // An empty name makes StatLast query the folder just pushed through its own descriptor.
      lastName_.clear();
      hasLast_ = true;
      return path;
    }
    if (onSkip_) onSkip_(path, type == DT_LNK);
  }
  hasLast_ = false;
  return fsutil::ErrEndOfInput;
}

errors::Error Directory::StatLast(struct stat& st) {
  if (!hasLast_ || route_.empty()) return errors::New("no entry to read");
  const Level& top = route_.back();
  const int rc = lastName_.empty() ? ::fstat(::dirfd(top.dir), &st)
                                   : ::fstatat(::dirfd(top.dir), lastName_.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) {
    return fsutil::systemError("lstat", lastName_.empty() ? top.path : fsutil::joinPath(top.path, lastName_), errno);
  }
  return nullptr;
}

// After Next returned a folder this skips its whole contents; after a file, the remaining entries
// beside it.
errors::Error Directory::Break() {
  hasLast_ = false;
  if (route_.empty()) return nullptr;
  Level top = std::move(route_.back());
  route_.pop_back();
  if (::closedir(top.dir) != 0) return fsutil::systemError("close", top.path, errno);
  return nullptr;
}

}  // namespace zv::zvuploader::lazyls
