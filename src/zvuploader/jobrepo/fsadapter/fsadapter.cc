/*
 * Stores values and lists as plain files, with one folder per space and one file per key. A file
 * opens with a type line, "0" for a value or "1" for a list; a value follows as raw bytes, a list
 * as one base64 element per line. Most operations check the names, lock the space through its
 * ".lock" file, check the type and then read or write. Protect is separate from that short lock:
 * it holds a lock on one key's file, tracked in protects_, until Unprotect or the adapter's end.
 * ListAppender gathers many elements in memory and takes the space lock only while it writes.
 */
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "lib/atomicfile/atomicfile.h"
#include "lib/fsutil/fsutil.h"
#include "lib/base64/base64.h"
#include "zvuploader/jobrepo/fsadapter/linereader.h"

namespace zv::zvuploader::fsadapter {

const errors::Error ErrInvalidIndex = errors::NewPlain("invalid index");
const errors::Error ErrUnsupportedType = errors::NewPlain("unsupported command for type");
const errors::Error ErrInvalidName = errors::NewPlain("invalid space or key name");
const errors::Error ErrTooLong = errors::NewPlain("list line too long");

using base64::appendBase64;
using base64::decodeBase64;

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Carries no detail of its own: isCorruptedData recognises it by type, even under wrapping errors.
class CorruptedData : public errors::ErrorValue {
 public:
  CorruptedData() : ErrorValue("corrupted data", nullptr, {}) {}
};

// Reads errno at the moment of the call, so it has to follow the failed system call with nothing
// in between that could change errno.
errors::Error sys(std::string_view op, const std::string& path) { return fsutil::systemError(op, path, errno); }

// A name that stays one component below its parent: a recursive delete of
// a space must never leave the store's folder.
bool validName(const std::string& name) {
  // A NUL is refused because c_str() would end the path there, so the name used on disk would be
  // shorter than the name checked.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Sole owner of a descriptor, with -1 for none. It can be moved but not copied, so a descriptor is
// closed once. Closing also drops a flock held through it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports the close's failure.
  int close() {
    // Ownership is given up before the close, so the destructor does not close the same number
    // again when the close fails.
    int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

int openFile(const std::string& path, int flags, mode_t mode = kFileMode) {
  while (true) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Repeats when a signal interrupts the wait. With LOCK_NB a held lock still comes back at once, as
// EWOULDBLOCK.
int lockFile(int fd, int op) {
  while (true) {
    int rc = ::flock(fd, op);
    if (rc == 0 || errno != EINTR) return rc;
  }
}

errors::Error writeAll(int fd, std::string_view bytes, const std::string& path) {
  return fsutil::writeAll(fd, bytes) ? nullptr : sys("write", path);
}

errors::Error syncFile(int fd, const std::string& path) { return ::fsync(fd) == 0 ? nullptr : sys("sync", path); }

// The space lock: held from construction until the object goes.
errors::Result<Fd> lockSpace(const std::string& spaceDir, bool create) {
  if (create) {
    struct stat st;
    if (::lstat(spaceDir.c_str(), &st) != 0 && errno == ENOENT) {
      // Another process may create the folder between the lstat and this call, so EEXIST counts as
      // success. Only the space's own folder is made, not its parents.
      if (::mkdir(spaceDir.c_str(), kFolderMode) != 0 && errno != EEXIST) return sys("mkdir", spaceDir);
    }
  }
  const std::string lockPath = spaceDir + "/.lock";
  Fd fd(openFile(lockPath, O_RDONLY | O_CREAT));
  if (fd.get() < 0) return sys("open", lockPath);
  // Exclusive for readers as well, and it waits. The lock belongs to this opening of the file, so
  // threads of one process also exclude each other, and taking the same space twice in one thread
  // would block forever.
  if (lockFile(fd.get(), LOCK_EX) != 0) return sys("lock", lockPath);
  return fd;
}

// A value's file: its type line, then the value.
std::string valueFile(std::string_view value) {
  std::string bytes;
  // The two extra bytes are the type line.
  bytes.reserve(value.size() + 2);
  bytes.append("0\n").append(value);
  return bytes;
}

// A key's path, with its space locked until the value goes.
struct LockedKey {
  std::string path;
  Fd lock;
};

// Locks the space of the key at path: the folder it is in.
errors::Result<LockedKey> lockKey(errors::Result<std::string> path, bool create) {
  if (!path) return path.error();
  // Cuts "/store/job/info" to "/store/job". The path comes from keyPath, so it contains a slash.
  auto lock = lockSpace(path->substr(0, path->rfind('/')), create);
  if (!lock) return lock.error();
  return LockedKey{std::move(*path), std::move(*lock)};
}

// 0 or 1, or the failure: end of input for an empty file.
errors::Result<int> readType(int fd) {
  char buf[2];
  ssize_t n;
  do {
    // pread leaves the file position alone, so callers can go on to write or seek as if the type
    // had not been read.
    n = ::pread(fd, buf, 2, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fsutil::systemError("read", "value", errno);
  // An empty file is kept apart from a damaged one: listEnd takes it for a list not yet begun.
  if (n == 0) return fsutil::ErrEndOfInput;
  if (n == 1 || buf[1] != '\n' || (buf[0] != '0' && buf[0] != '1')) return errors::Error(std::make_shared<CorruptedData>());
  return buf[0] - '0';
}

errors::Result<std::string> readFrom(int fd, std::int64_t offset, const std::string& path) {
  std::string out;
  char buf[65536];
  while (true) {
    // Reads by offset until end of file, so the size is not needed beforehand and a short read
    // merely leads to another round.
    ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys("read", path);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

// The index serves the error text alone and counts from 1.
errors::Result<std::string> decodeElement(std::string_view line, std::int64_t index) {
  auto decoded = decodeBase64(line);
  if (!decoded) return errors::New(fmt::format("list element {}: illegal base64 data", index));
  return std::move(*decoded);
}

// A LF goes before the next element unless the list ends in one already
// (a trimmed list, or one holding only its type line).
errors::Result<bool> needsSeparator(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return sys("stat", path);
  char last = 0;
  // Needs a file with at least one byte, which listEnd ensures by having read the type line first.
  if (::pread(fd, &last, 1, st.st_size - 1) != 1) return sys("read", path);
  return last != '\n';
}

// The list at path, open under its space's lock, its type checked.
struct LockedList {
  LockedKey key;
  Fd fd;
};

// Creates neither space nor list: a missing one is an error. An empty file fails with end of
// input, since it has no type line.
errors::Result<LockedList> lockList(errors::Result<std::string> path, int flags) {
  auto locked = lockKey(std::move(path), false);
  if (!locked) return locked.error();
  Fd fd(openFile(locked->path, flags));
  if (fd.get() < 0) return sys("open", locked->path);
  auto type = readType(fd.get());
  if (!type) return type.error();
  if (*type != 1) return ErrUnsupportedType;
  // The list's descriptor is the later member and so is destroyed first: the file is closed while
  // the space is still locked.
  return LockedList{std::move(*locked), std::move(fd)};
}

// How the next element joins the list open at fd: an empty file gets the
// list's type line first; a LF goes before it unless the list ends in one.
struct ListEnd {
  bool empty = false;
  bool separate = false;
};

errors::Result<ListEnd> listEnd(int fd, const std::string& path) {
  auto type = readType(fd);
  // This is the state an O_CREAT open leaves behind for a new key, so it is not an error here.
  if (!type && fsutil::isEndOfInput(type.error())) return ListEnd{true, false};
  if (!type) return type.error();
  if (*type != 1) return ErrUnsupportedType;
  auto sep = needsSeparator(fd, path);
  if (!sep) return sep.error();
  return ListEnd{false, *sep};
}

}  // namespace

// Follows the chain of causes to its end, so wrapping does not hide the damage. A null error gives
// false.
bool isCorruptedData(const errors::Error& err) {
  for (const errors::ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    if (dynamic_cast<const CorruptedData*>(cur)) return true;
  }
  return false;
}

errors::Result<std::shared_ptr<FsAdapter>> FsAdapter::New(const std::string& dir) {
  struct stat st;
  // stat follows links, so the store folder itself may be a symbolic link, unlike the files inside
  // it.
  if (::stat(dir.c_str(), &st) != 0) return sys("stat", dir);
  if (!S_ISDIR(st.st_mode)) return errors::New("not a dir");
  return std::make_shared<FsAdapter>(dir);
}

FsAdapter::FsAdapter(std::string dir) : dir_(std::move(dir)) {}

FsAdapter::~FsAdapter() {
  // Closing the descriptors releases the locks of keys still protected.
  for (auto& [name, fd] : protects_) ::close(fd);
}

errors::Result<std::string> FsAdapter::spacePath(const std::string& space) const {
  if (!validName(space)) return errors::Wrap(ErrInvalidName, fmt::format("space \"{}\"", space));
  return dir_ + "/" + space;
}

errors::Result<std::string> FsAdapter::keyPath(const std::string& space, const std::string& key) const {
  auto sp = spacePath(space);
  if (!sp) return sp.error();
  // ".lock" is the space's own lock file; a key of that name would let a write replace the file
  // other processes lock.
  if (!validName(key) || key == ".lock") return errors::Wrap(ErrInvalidName, fmt::format("key \"{}\"", key));
  return *sp + "/" + key;
}

errors::Result<std::vector<std::string>> FsAdapter::Spaces() {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return sys("open", dir_);
  errors::Error failure;
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno untouched at the end,
    // so errno must be zero beforehand to tell them apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) failure = sys("read", dir_);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool folder = e->d_type == DT_DIR;
    // Some file systems do not report the entry type. The fallback does not follow links, so a
    // link to a folder is not listed in either case.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      folder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) names.emplace_back(name);
  }
  if (::closedir(d) != 0 && !failure) failure = sys("close", dir_);
  if (failure) return failure;
  return names;
}

// Takes no space lock. A space that is already gone counts as deleted, so repeating the call does
// no harm.
errors::Error FsAdapter::DelSpace(const std::string& space) {
  auto sp = spacePath(space);
  if (!sp) return sp.error();
  std::error_code ec;
  std::filesystem::remove_all(*sp, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fsutil::systemError("remove", *sp, ec.value());
  return nullptr;
}

// Returns the time the key's file was last modified, not a length of time. The content is not
// read, so neither the space lock nor a type check is involved.
errors::Result<clock::TimePoint> FsAdapter::Age(const std::string& space, const std::string& key) {
  auto path = keyPath(space, key);
  if (!path) return path.error();
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) return sys("stat", *path);
  auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return clock::TimePoint(std::chrono::duration_cast<clock::TimePoint::duration>(since));
}

errors::Error FsAdapter::MakeSpace(const std::string& space) {
  auto sp = spacePath(space);
  if (!sp) return sp.error();
  // Fails when the space exists, unlike the creation in lockSpace, so of two callers making the
  // same space only one succeeds.
  if (::mkdir(sp->c_str(), kFolderMode) != 0) return sys("mkdir", *sp);
  return nullptr;
}

errors::Result<std::string> FsAdapter::Get(const std::string& space, const std::string& key) {
  auto locked = lockKey(keyPath(space, key), false);
  if (!locked) return locked.error();
  const std::string& path = locked->path;
  Fd fd(openFile(path, O_RDONLY));
  if (fd.get() < 0) return sys("open", path);
  auto type = readType(fd.get());
  if (!type) return type.error();
  if (*type != 0) return ErrUnsupportedType;
  // Starts behind the two bytes of the type line and returns the rest unchanged, line feeds
  // included.
  return readFrom(fd.get(), 2, path);
}

// Creates the space when needed and replaces whatever the key held, a list included, as the old
// type is not checked.
errors::Error FsAdapter::Set(const std::string& space, const std::string& key, std::string_view value) {
  auto locked = lockKey(keyPath(space, key), true);
  if (!locked) return locked.error();
  const std::string& path = locked->path;
  const std::string bytes = valueFile(value);
  // The bytes reach the disk before the rename, so a crash never leaves a
  // torn value; the rename itself goes to disk with the next write's flush.
  // A power cut may so take the job back one step (a task handed out again,
  // an outcome or upload id lost), which a resume redoes without harm, and
  // it spares every state change a second flush.
  return errors::Wrap(atomicfile::writeFileAtomicWithoutFolderSync(path, bytes, kFileMode), "set " + path);
}

errors::Error FsAdapter::SetUnsynced(const std::string& space, const std::string& key, std::string_view value) {
  auto path = keyPath(space, key);
  if (!path) return path.error();
  // keyPath has already accepted this space name, so the result of spacePath can be used without
  // another check.
  auto lock = lockSpace(*spacePath(space), true);
  if (!lock) return lock.error();
  std::string bytes;
  bytes.reserve(value.size() + 2);
  bytes.append("0\n").append(value);
  return errors::Wrap(atomicfile::writeFileAtomicUnsynced(*path, bytes, kFileMode), "set " + *path);
}

errors::Error FsAdapter::SetNX(const std::string& space, const std::string& key, std::string_view value) {
  auto locked = lockKey(keyPath(space, key), true);
  if (!locked) return locked.error();
  const std::string& path = locked->path;
  // O_EXCL joins the test for an existing key and its creation in one step, so an existing value
  // is never opened for writing here.
  Fd fd(openFile(path, O_RDWR | O_CREAT | O_EXCL));
  if (fd.get() < 0) return sys("open", path);
  const std::string bytes = valueFile(value);
  errors::Error err = writeAll(fd.get(), bytes, path);
  if (!err) err = syncFile(fd.get(), path);
  // A partly written key is removed; left in place it would hold a torn value and make later SetNX
  // calls fail as if the key were set.
  if (err) {
    fd.reset();
    ::unlink(path.c_str());
    return err;
  }
  if (fd.close() != 0) return sys("close", path);
  return nullptr;
}

// A missing key is an error, and so is a missing space, which is not created for a deletion.
errors::Error FsAdapter::Del(const std::string& space, const std::string& key) {
  auto locked = lockKey(keyPath(space, key), false);
  if (!locked) return locked.error();
  const std::string& path = locked->path;
  if (::unlink(path.c_str()) != 0) return sys("remove", path);
  return nullptr;
}

errors::Error FsAdapter::RenameNX(const std::string& space, const std::string& key, const std::string& newKey) {
  auto from = keyPath(space, key);
  if (!from) return from.error();
  auto to = keyPath(space, newKey);
  if (!to) return to.error();
  struct stat st;
  if (::lstat(from->c_str(), &st) != 0) return sys("stat", *from);
  auto lock = lockSpace(*spacePath(space), false);
  if (!lock) return lock.error();
  // rename would silently replace an existing target, so the test and the rename happen under one
  // space lock. This protects against writers that take the same lock.
  if (::lstat(to->c_str(), &st) == 0) return errors::Wrap(fsutil::ErrExist, "rename to " + *to);
  // errno still comes from the lstat above; only "no such file" means that the new name is free.
  if (errno != ENOENT) return sys("stat", *to);
  if (::rename(from->c_str(), to->c_str()) != 0) return sys("rename", *from);
  return nullptr;
}

errors::Error FsAdapter::Protect(const std::string& space, const std::string& key) {
  auto path = keyPath(space, key);
  if (!path) return path.error();
  const std::string entry = space + "/" + key;
  // The lock is taken without waiting, so holding mx_ across it is safe; the
  // registry also keeps a second Protect in this process from succeeding on
  // file systems whose whole-file locks are per process.
  std::lock_guard guard(mx_);
  if (protects_.count(entry)) return errors::Wrap(fsutil::ErrExist, "lock " + *path);
  // Creates the key's file when it is missing, but writes no type line, so Get on such a key
  // reports end of input. The space's folder must exist already.
  Fd fd(openFile(*path, O_RDONLY | O_CREAT));
  if (fd.get() < 0) return sys("open", *path);
  if (lockFile(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // A lock held by another process gives the same error as one held in this process, so callers
    // need a single test for "taken".
    if (errno == EWOULDBLOCK) return errors::Wrap(fsutil::ErrExist, "lock " + *path);
    return sys("lock", *path);
  }
  // The registry now owns the descriptor. Without the release, fd's destructor would close it and
  // drop the lock on return.
  protects_[entry] = fd.release();
  return nullptr;
}

// Works only for keys this adapter protected itself. The key's file stays behind.
errors::Error FsAdapter::Unprotect(const std::string& space, const std::string& key) {
  std::lock_guard guard(mx_);
  auto it = protects_.find(space + "/" + key);
  if (it == protects_.end()) return errors::Wrap(fsutil::ErrNotExist, fmt::format("unlock {}/{}", space, key));
  int fd = it->second;
  // Removed before the close, so even a failed close leaves no entry with a descriptor number that
  // could be reused for another file.
  protects_.erase(it);
  ::flock(fd, LOCK_UN);
  if (::close(fd) != 0) return sys("close", space + "/" + key);
  return nullptr;
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

// Treats the store folder like a space and waits for its ".lock". The locks of the spaces inside
// are separate and are not taken.
errors::Result<StoreLock> FsAdapter::LockStore() {
  auto lock = lockSpace(dir_, false);
  if (!lock) return lock.error();
  return StoreLock(lock->release());
}

errors::Error FsAdapter::RPush(const std::string& space, const std::string& key, std::string_view element) {
  auto locked = lockKey(keyPath(space, key), true);
  if (!locked) return locked.error();
  const std::string& path = locked->path;
  Fd fd(openFile(path, O_RDWR | O_CREAT));
  if (fd.get() < 0) return sys("open", path);
  auto end = listEnd(fd.get(), path);
  if (!end) return end.error();
  // Pushing "a" to a new list writes "1\nYQ=="; pushing "b" then adds "\nYg==". The separator goes
  // before an element, so the last line has no LF of its own.
  std::string bytes = end->empty ? "1\n" : end->separate ? "\n" : "";
  const off_t at = ::lseek(fd.get(), 0, SEEK_END);
  if (at < 0) return sys("seek", path);
  appendBase64(bytes, element);
  if (::lseek(fd.get(), at, SEEK_SET) < 0) return sys("seek", path);
  if (auto err = writeAll(fd.get(), bytes, path)) return err;
  // Each push pays for a flush to disk; ListAppender spreads one over many elements.
  if (auto err = syncFile(fd.get(), path)) return err;
  if (fd.close() != 0) return sys("close", path);
  return nullptr;
}

// Walks the whole list, since no count is stored. Lines are counted without being decoded, so a
// bad element does not show here.
errors::Result<std::int64_t> FsAdapter::LLen(const std::string& space, const std::string& key) {
  auto list = lockList(keyPath(space, key), O_RDONLY);
  if (!list) return list.error();
  const Fd& fd = list->fd;
  LineReader lines(fd.get(), 2);
  std::int64_t count = 0;
  std::string_view line;
  while (true) {
    auto got = lines.next(line);
    if (!got) return got.error();
    if (!*got) return count;
    ++count;
  }
}

errors::Result<std::string> FsAdapter::LIndex(const std::string& space, const std::string& key, std::int64_t index) {
  ListCursor fresh;
  return LIndexAt(space, key, index, fresh);
}

// Indexes start at 1. The cursor remembers where the following element begins, so reading a list
// in order does not start from the top for each element.
errors::Result<std::string> FsAdapter::LIndexAt(const std::string& space, const std::string& key, std::int64_t index,
                                                ListCursor& cursor) {
  if (index < 1) return ErrInvalidIndex;
  auto list = lockList(keyPath(space, key), O_RDONLY);
  if (!list) return list.error();
  const Fd& fd = list->fd;

  // The remembered offset is trusted only where a line starts.
  std::int64_t start = 2, at = 1;
  // In "1\nYQ==\nYg==" the cursor after element 1 is index 2 at offset 7, and byte 6 is the LF
  // looked for. If the index differs or no LF is there, the scan starts again from the first
  // element.
  if (cursor.index == index && cursor.offset > 2) {
    char before = 0;
    if (::pread(fd.get(), &before, 1, cursor.offset - 1) == 1 && before == '\n') {
      start = cursor.offset;
      at = index;
    }
  }
  LineReader lines(fd.get(), start);
  std::string_view line;
  for (;; ++at) {
    auto got = lines.next(line);
    if (!got) return got.error();
    // An index past the end is reported as end of input, which lets a caller read until the list
    // runs out.
    if (!*got) return fsutil::ErrEndOfInput;
    if (at == index) break;
  }
  auto element = decodeElement(line, index);
  // Moves on only after a successful decode; a bad element leaves the cursor as it was.
  if (element) cursor = ListCursor{index + 1, lines.offset()};
  return element;
}

errors::Error FsAdapter::LRange(const std::string& space, const std::string& key, std::int64_t start,
                                std::int64_t stop, std::vector<std::string>& out) {
  // Indexes start at 1 and a stop of 0 means "to the end": 2 to 3 gives two elements, 2 to 0 all
  // from the second on. Refused are negative numbers, 0 to 3, and 3 to 2.
  if (start < 0 || stop < 0 || (start == 0 && stop != 0) || (start >= 1 && stop >= 1 && stop < start)) {
    return ErrInvalidIndex;
  }
  auto list = lockList(keyPath(space, key), O_RDONLY);
  if (!list) return list.error();
  const Fd& fd = list->fd;
  LineReader lines(fd.get(), 2);
  std::string_view line;
  if (start == 0) {
    // 0 to 0: the last element alone, one empty element for an empty list.
    std::string last;
    std::int64_t at = 0;
    std::string lastLine;
    while (true) {
      auto got = lines.next(line);
      if (!got) return got.error();
      if (!*got) break;
      ++at;
      // line is only a view, so its text is copied before the next call can change what it points
      // to.
      lastLine.assign(line);
    }
    if (at > 0) {
      auto element = decodeElement(lastLine, at);
      if (!element) return element.error();
      last = std::move(*element);
    }
    out.push_back(std::move(last));
    return nullptr;
  }
  for (std::int64_t at = 1; stop == 0 || at <= stop; ++at) {
    auto got = lines.next(line);
    if (!got) return got.error();
    // A stop beyond the last element is not an error; the range just ends early.
    if (!*got) break;
    if (at < start) continue;
    auto element = decodeElement(line, at);
    if (!element) return element.error();
    // Elements are added behind what out already holds, and those read before a failure stay in
    // it.
    out.push_back(std::move(*element));
  }
  return nullptr;
}

// Keeps the first count elements and cuts the rest. A count of 0 changes nothing; it does not
// empty the list.
errors::Error FsAdapter::LTrim(const std::string& space, const std::string& key, std::int64_t count) {
  if (count < 0) return ErrInvalidIndex;
  if (count == 0) return nullptr;
  auto list = lockList(keyPath(space, key), O_RDWR);
  if (!list) return list.error();
  const Fd& fd = list->fd;
  LineReader lines(fd.get(), 2);
  std::string_view line;
  for (std::int64_t at = 1;; ++at) {
    auto got = lines.next(line);
    if (!got) return got.error();
    if (!*got) return nullptr;
    if (at < count) continue;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return sys("stat", list->key.path);
    // The last element to keep is also the last in the file, so there is nothing to cut.
    if (lines.offset() >= st.st_size) return nullptr;
    // The cut comes after the kept line's LF: trimming "1\nYQ==\nYg==" to 1 leaves "1\nYQ==\n".
    // needsSeparator finds that LF and the next push adds none.
    if (::ftruncate(fd.get(), lines.offset()) != 0) return sys("truncate", list->key.path);
    return nullptr;
  }
}

errors::Result<std::unique_ptr<ListAppender>> FsAdapter::OpenAppender(const std::string& space, const std::string& key) {
  auto locked = lockKey(keyPath(space, key), true);
  if (!locked) return locked.error();
  const std::string& path = locked->path;
  // O_APPEND sends each write to the current end of the file, so no seek is needed after the lock
  // was given up in between.
  Fd fd(openFile(path, O_RDWR | O_CREAT | O_APPEND));
  if (fd.get() < 0) return sys("open", path);
  auto end = listEnd(fd.get(), path);
  if (!end) return end.error();
  // The lock only covers the look at the list's end. Its descriptor stays open so that the
  // appender can lock the space again for each write.
  lockFile(locked->lock.get(), LOCK_UN);
  // Both descriptors pass to the appender. For a new list the type line waits in its buffer, so
  // the file stays empty until the first write.
  return std::make_unique<ListAppender>(fd.release(), locked->lock.release(), end->separate, end->empty ? "1\n" : "");
}

ListAppender::ListAppender(int keyFd, int lockFd, bool separate, std::string pending)
    : keyFd_(keyFd), lockFd_(lockFd), separate_(separate), pending_(std::move(pending)) {}

// Writes nothing: elements pushed since the last write are lost unless sync was called first.
ListAppender::~ListAppender() {
  ::close(keyFd_);
  ::close(lockFd_);
}

// Success means the element is buffered, not that it is on disk. At 1 MiB the buffer is written
// out, so an error here may concern earlier elements too.
errors::Error ListAppender::push(std::string_view element) {
  if (separate_) pending_.push_back('\n');
  appendBase64(pending_, element);
  // Whatever the list's end was like at opening, each later element follows one without an LF and
  // needs the separator.
  separate_ = true;
  if (pending_.size() >= (1u << 20)) return writePending();
  return nullptr;
}

errors::Error ListAppender::writePending() {
  if (pending_.empty()) return nullptr;
  // The space is locked for the write alone, so other operations on it can run while elements are
  // being gathered.
  if (lockFile(lockFd_, LOCK_EX) != 0) return sys("lock", "list");
  errors::Error err = writeAll(keyFd_, pending_, "list");
  lockFile(lockFd_, LOCK_UN);
  if (!err) pending_.clear();
  return err;
}

// The flush runs even when the buffer is empty, because push may have written earlier parts
// without flushing them.
errors::Error ListAppender::sync() {
  if (auto err = writePending()) return err;
  return syncFile(keyFd_, "list");
}

}  // namespace zv::zvuploader::fsadapter
