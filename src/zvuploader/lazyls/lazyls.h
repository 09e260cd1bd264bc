// A depth-first walk of a folder tree that reads one entry per step and keeps
// only the chain of open folders, so that a tree of any size is listed
// without holding it in memory.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::zvuploader::lazyls {

class Directory {
 public:
  // Told of every entry the walk leaves out (neither a folder nor a regular
  // file); symlink says whether it is a symbolic link.
  using SkipFn = std::function<void(const std::string& path, bool symlink)>;

  // path made absolute; "not a folder" when it is something else.
  static errors::Result<std::unique_ptr<Directory>> Open(const std::string& path, SkipFn onSkip = {});
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // The absolute path of the next file or folder, each folder before its
  // contents; the end-of-input condition after the last.
  errors::Result<std::string> Next();
  // The attributes of the entry Next returned last, links not followed, read
  // relative to its folder (cheaper than a lookup of the whole path).
  errors::Error StatLast(struct stat& st);
  // Skips the rest of the innermost open folder.
  errors::Error Break();

 private:
  struct Level {
    DIR* dir;
    std::string path;
  };
  explicit Directory(SkipFn onSkip) : onSkip_(std::move(onSkip)) {}

  std::vector<Level> route_;
  std::string lastName_;  // the last entry's name; empty when it was a folder (now on top)
  bool hasLast_ = false;  // from the walked folder down to the one being read
  SkipFn onSkip_;
};

}  // namespace zv::zvuploader::lazyls
