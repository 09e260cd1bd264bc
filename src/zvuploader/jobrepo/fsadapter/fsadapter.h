// A small key-value store kept in a folder: spaces are sub-folders, keys are
// files in them. A value is raw bytes or a list of elements, one base64 line
// each. Every operation on a space holds an exclusive whole-file lock on the
// space's ".lock" file, so that processes and threads sharing the folder take
// turns; Protect keeps a lock on a key for as long as its holder lives, and
// LockStore one on the store's own ".lock" file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/clock/clock.h"
#include "lib/errors/errors.h"

namespace zv::zvuploader::fsadapter {

extern const errors::Error ErrInvalidIndex;     // "invalid index"
extern const errors::Error ErrUnsupportedType;  // "unsupported command for type"
extern const errors::Error ErrInvalidName;      // "invalid space or key name"
extern const errors::Error ErrTooLong;          // "list line too long"

// The largest element whose line the list reader reads back (65,535
// base64 characters).
constexpr std::size_t kMaxElementSize = 49149;

bool isCorruptedData(const errors::Error& err);

// Where the next list line starts, remembered between reads of a list that
// no longer changes, so that reading it element by element costs the same
// for every element.
struct ListCursor {
  std::int64_t index = 0;  // the 1-based index of the line at offset; 0: nothing remembered
  std::int64_t offset = 0;
};

class ListAppender;

// An exclusive lock on a whole store, held until it goes (see LockStore).
class StoreLock {
 public:
  explicit StoreLock(int fd) : fd_(fd) {}
  StoreLock(StoreLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock();

 private:
  int fd_;
};

class FsAdapter {
 public:
  // The folder must exist; the store never creates it.
  static errors::Result<std::shared_ptr<FsAdapter>> New(const std::string& dir);
  explicit FsAdapter(std::string dir);
  virtual ~FsAdapter();
  FsAdapter(const FsAdapter&) = delete;
  FsAdapter& operator=(const FsAdapter&) = delete;

  const std::string& dir() const { return dir_; }

  virtual errors::Result<std::vector<std::string>> Spaces();
  virtual errors::Error DelSpace(const std::string& space);
  virtual errors::Result<clock::TimePoint> Age(const std::string& space, const std::string& key);
  // Creates an empty space; the exists condition when it is there already.
  virtual errors::Error MakeSpace(const std::string& space);

  virtual errors::Result<std::string> Get(const std::string& space, const std::string& key);
  virtual errors::Error Set(const std::string& space, const std::string& key, std::string_view value);
  // As Set, without flushing to disk (for counters rewritten very often).
  virtual errors::Error SetUnsynced(const std::string& space, const std::string& key, std::string_view value);
  virtual errors::Error SetNX(const std::string& space, const std::string& key, std::string_view value);
  virtual errors::Error Del(const std::string& space, const std::string& key);
  virtual errors::Error RenameNX(const std::string& space, const std::string& key, const std::string& newKey);

  virtual errors::Error Protect(const std::string& space, const std::string& key);
  virtual errors::Error Unprotect(const std::string& space, const std::string& key);

  // Waits for the lock on the store's own ".lock" file, which no operation
  // on a space takes: for a step that looks at every space and adds one,
  // made one at a time between processes.
  virtual errors::Result<StoreLock> LockStore();

  virtual errors::Error RPush(const std::string& space, const std::string& key, std::string_view element);
  virtual errors::Result<std::int64_t> LLen(const std::string& space, const std::string& key);
  virtual errors::Result<std::string> LIndex(const std::string& space, const std::string& key, std::int64_t index);
  // As LIndex; starts at the cursor when it names this index, else reads
  // from the top, and leaves the cursor at the following line.
  virtual errors::Result<std::string> LIndexAt(const std::string& space, const std::string& key, std::int64_t index,
                                               ListCursor& cursor);
  // Fills out with the elements read, also those before a failure.
  virtual errors::Error LRange(const std::string& space, const std::string& key, std::int64_t start,
                               std::int64_t stop, std::vector<std::string>& out);
  virtual errors::Error LTrim(const std::string& space, const std::string& key, std::int64_t count);

  // A writer that appends many elements to one list with one flush to disk
  // at the end, for lists that nobody reads until they are complete.
  virtual errors::Result<std::unique_ptr<ListAppender>> OpenAppender(const std::string& space, const std::string& key);

 protected:
  errors::Result<std::string> spacePath(const std::string& space) const;
  errors::Result<std::string> keyPath(const std::string& space, const std::string& key) const;

 private:
  std::string dir_;
  std::mutex mx_;                 // guards protects_ only
  std::map<std::string, int> protects_;  // "space/key" to the open, locked file
};

class ListAppender {
 public:
  ListAppender(int keyFd, int lockFd, bool separate, std::string pending);
  ~ListAppender();
  ListAppender(const ListAppender&) = delete;
  ListAppender& operator=(const ListAppender&) = delete;

  errors::Error push(std::string_view element);
  // Writes what is buffered and flushes the list to disk.
  errors::Error sync();

 private:
  errors::Error writePending();

  int keyFd_;
  int lockFd_;
  bool separate_;  // a LF goes before the next element
  std::string pending_;
};

}  // namespace zv::zvuploader::fsadapter
