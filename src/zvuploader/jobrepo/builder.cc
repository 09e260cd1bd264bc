/*
 * Turns local paths or manifest rows into the stored task list of a new job. Both imports feed
 * importPath, which sends a regular file to addFile and a folder through walk; both end in
 * addTask, which encodes a task and pushes it to the job's "tasks" list. A problem with one path
 * is collected and the import goes on, while any other error stops it at once. The set of paths
 * seen lasts for the builder's life, so duplicates are caught across several imports. Build comes
 * last: it flushes the list, writes the job's records and lets the lock go.
 */
#include "zvuploader/jobrepo/builder.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/jobrepo/job.h"
#include "zvuploader/lazyls/lazyls.h"
#include "zvuploader/manifest/manifest.h"

namespace zv::zvuploader::jobrepo {

const errors::Error ErrInvalidFileName = errors::NewPlain("file name contains invalid character");
const errors::Error ErrInvalidFolderName = errors::NewPlain("folder name contains invalid character");
const errors::Error ErrAlreadyAdded = errors::NewPlain("file or folder already added");
const errors::Error ErrMaxFilesLimit = errors::NewPlain("max files limit reached");
const errors::Error ErrTaskTooLarge = errors::NewPlain("too long to be stored as a task");

namespace {

constexpr std::size_t kMaxNameLength = 255;

using fsutil::baseName;
using fsutil::dirName;

}  // namespace

// The limit counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are left out, so
// "é", stored as C3 A9, counts once.
bool validFileName(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || !manifest::validUTF8(name)) return false;
  std::size_t chars = 0;
  for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
  return chars <= kMaxNameLength;
}

// Stricter than for files: ASCII letters, digits, "_", "-" and "." alone, so a folder name with a
// space is refused. Bytes and characters are the same here.
bool validFolderName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Looks at the outermost error only, so failures wrapped in another error are not found. A null
// error gives null.
const ErrImportFailures* importFailures(const errors::Error& err) {
  return dynamic_cast<const ErrImportFailures*>(err.get());
}

JobBuilder::JobBuilder(Repo repo, std::string id, jobrepo::Info info)
    : repo_(std::move(repo)), id_(std::move(id)), info_(std::move(info)) {}

// The appender goes first, so its descriptors are closed before the job's lock is released. Tasks
// still in its buffer are dropped with it.
JobBuilder::~JobBuilder() {
  if (built_) return;
  tasks_.reset();
  repo_.context().adapter->Unprotect(id_, "lock");
}

// True the first time a path is seen. Paths are compared byte for byte, so two spellings of one
// path count as two.
bool JobBuilder::added(const std::string& path) {
  return uniqf_.insert(std::pmr::string(path, &arena_)).second;
}

void JobBuilder::logSkipped(const std::string& path, bool symlink) {
  repo_.context().log(logging::Level::Warn,
                      fmt::format("{} {}", symlink ? "Skipped symbolic link:" : "Skipped special file:", path));
}

// Three outcomes: an error stops the import, a filled optional names the path that was left out,
// and an empty optional means the task was accepted.
errors::Result<std::optional<ErrImportFail>> JobBuilder::addTask(const std::string& root, const std::string& rel,
                                                                 bool isDir, const Metadata& metadata) {
  // A path that JSON cannot carry byte for byte would name another file.
  if (!manifest::validUTF8(root) || !manifest::validUTF8(rel)) {
    return std::optional(ErrImportFail{fsutil::joinPath(root, rel), isDir ? ErrInvalidFolderName : ErrInvalidFileName});
  }
  Task task;
  task.Index = index_;
  task.IsDir = isDir;
  task.Root = root;
  task.Path = rel;
  // Every file of an import carries the same metadata: encoded once.
  if (!metadataJSON_ || metadataOf_ != metadata) {
    metadataOf_ = metadata;
    metadataJSON_ = encodeMetadata(metadata);
  }
  const std::string encoded = encodeTask(task, *metadataJSON_);
  // Refused now: a task the list reader cannot read back would leave a job
  // that never finishes.
  if (encoded.size() > fsadapter::kMaxElementSize) {
    return std::optional(ErrImportFail{fsutil::joinPath(root, rel), ErrTaskTooLarge});
  }
  // Opened with the first accepted task and kept for the rest of the build, so the list is not
  // reopened for each one.
  if (!tasks_) {
    auto appender = repo_.context().adapter->OpenAppender(id_, "tasks");
    if (!appender) return appender.error();
    tasks_ = std::move(*appender);
  }
  if (auto err = tasks_->push(encoded)) return err;
  // Advances only after a successful push, so refused paths leave no gap: indexes run 1, 2, 3 in
  // list order.
  ++index_;
  return std::optional<ErrImportFail>();
}

errors::Result<std::optional<ErrImportFail>> JobBuilder::addFile(const std::string& root, const std::string& rel,
                                                                 std::int64_t size, const Metadata& metadata) {
  if (!validFileName(baseName(rel))) {
    return std::optional(ErrImportFail{fsutil::joinPath(root, rel), ErrInvalidFileName});
  }
  // The limit is an error for the whole import, not a failure of this path. Folder tasks do not
  // count towards it.
  if (info_.Files >= kMaxFiles) return ErrMaxFilesLimit;
  auto added = addTask(root, rel, false, metadata);
  // The totals below must cover stored tasks only, so both kinds of failure leave before them.
  if (!added || *added) return added;
  ++info_.Files;
  info_.Size += size;
  return added;
}

errors::Error JobBuilder::importPath(const std::string& path, const Metadata& metadata, ErrImportFailures& failures) {
  std::string abs = path;
  if (path.empty() || path.front() != '/') {
    auto made = fsutil::absolutePath(path);
    if (!made) return made.error();
    abs = std::move(*made);
  }
  // The path is recorded before it is looked up, so a missing path named twice is reported first
  // as missing, then as already added.
  if (!added(abs)) {
    failures.Add(abs, ErrAlreadyAdded);
    return nullptr;
  }
  struct stat st;
  // lstat does not follow links, so a symbolic link is seen as such and skipped below instead of
  // importing its target.
  if (::lstat(abs.c_str(), &st) != 0) {
    auto err = fsutil::systemError("lstat", abs, errno);
    // Only a path that does not exist is collected; other failures, such as a denied permission,
    // end the import.
    if (!fsutil::isNotExist(err)) return err;
    failures.Add(abs, err);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) return walk(abs, metadata, failures);
  if (!S_ISREG(st.st_mode)) {
    logSkipped(abs, S_ISLNK(st.st_mode));
    return nullptr;
  }
  auto added = addFile(dirName(abs), baseName(abs), st.st_size, metadata);
  if (!added) return added.error();
  if (*added) failures.List.push_back(std::move(**added));
  return nullptr;
}

// Adds a task for each accepted file below folder, and for folders that turn out empty. A folder
// waits in pending until the next entries show whether something below it implies it.
errors::Error JobBuilder::walk(const std::string& folder, const Metadata& metadata, ErrImportFailures& failures) {
  if (!validFolderName(baseName(folder))) {
    failures.Add(folder, ErrInvalidFolderName);
    return nullptr;
  }
  auto dir = lazyls::Directory::Open(folder, [this](const std::string& p, bool link) { logSkipped(p, link); });
  if (!dir) return dir.error();

  // Roots and relative paths come from the cleaned form, which is what the
  // walk reports; a trailing "/" keeps meaning "the contents only".
  std::string p = fsutil::cleanPath(folder);
  if (folder.back() == '/' && p != "/") p += '/';
  // For "/data/in" the base is "/data" and a file becomes "in/a.txt". For "/data/in/" the base is
  // "/data/in", the file becomes "a.txt" and pending starts empty.
  const std::string base = dirName(p);
  const std::string prefix = base.back() == '/' ? base : base + "/";
  std::string pending = p.substr(prefix.size());
  auto flushPending = [&]() -> errors::Error {
    auto added = addTask(base, pending, true, Metadata{});
    // Cleared before the result is looked at, so a refused folder is not tried a second time.
    pending.clear();
    if (!added) return added.error();
    if (*added) failures.List.push_back(std::move(**added));
    return nullptr;
  };

  while (true) {
    auto entry = (*dir)->Next();
    if (!entry) {
      if (!fsutil::isEndOfInput(entry.error())) return entry.error();
      // No later entry can settle the last waiting folder, so it gets its task here.
      if (!pending.empty()) return flushPending();
      return nullptr;
    }
    const std::string& e = *entry;
    if (!added(e)) {
      failures.Add(e, ErrAlreadyAdded);
      continue;
    }
    struct stat st;
    if (auto err = (*dir)->StatLast(st)) {
      if (!fsutil::isNotExist(err)) return err;
      failures.Add(e, err);
      continue;
    }
    const std::string rel = e.substr(prefix.size());
    // An entry outside the waiting folder proves that nothing in it was imported. The added "/"
    // matters: without it "docs2/x" would pass as being inside "docs".
    if (!pending.empty() && rel.compare(0, pending.size() + 1, pending + "/") != 0) {
      if (auto err = flushPending()) return err;
    }
    if (S_ISDIR(st.st_mode)) {
      if (validFolderName(baseName(e))) {
        // Replaces a waiting parent, since the subfolder's own path already implies it.
        pending = rel;
      } else {
        failures.Add(e, ErrInvalidFolderName);
        if (auto err = (*dir)->Break()) return err;
      }
    } else if (S_ISREG(st.st_mode)) {
      if (validFileName(baseName(e))) {
        auto added = addFile(base, rel, st.st_size, metadata);
        if (!added) return added.error();
        if (*added) failures.List.push_back(std::move(**added));
        // The file's path implies its folders. Skipped entries and invalid names leave pending
        // alone, so a folder holding just a symbolic link still gets a task.
        pending.clear();
      } else {
        failures.Add(e, ErrInvalidFileName);
      }
    } else {
      logSkipped(e, S_ISLNK(st.st_mode));
    }
  }
}

// Failures are returned after every path was tried, and the tasks accepted meanwhile stay in the
// job. An error that stops the import is returned in their place.
errors::Error JobBuilder::ImportFilepaths(const std::vector<std::string>& paths, const Metadata& metadata) {
  auto failures = std::make_shared<ErrImportFailures>();
  for (const auto& path : paths) {
    if (auto err = importPath(path, metadata, *failures)) return err;
  }
  if (failures->List.empty()) return nullptr;
  return failures;
}

errors::Error JobBuilder::ImportFromManifest(const std::string& manifestPath) {
  repo_.context().log(logging::Level::Info, "Importing from manifest: " + manifestPath);
  auto parser = manifest::Parser::NewParser(manifestPath);
  if (!parser) return parser.error();
  auto failures = std::make_shared<ErrImportFailures>();
  while (true) {
    auto row = (*parser)->Next();
    if (!row) {
      if (fsutil::isEndOfInput(row.error())) break;
      return row.error();
    }
    if (auto err = importPath(row->path, row->metadata, *failures)) return err;
  }
  if (failures->List.empty()) return nullptr;
  return failures;
}

errors::Result<std::shared_ptr<Job>> JobBuilder::Build() {
  fsadapter::FsAdapter& store = *repo_.context().adapter;
  // The tasks reach the disk once, before the job leaves "init": a build
  // that dies before then is thrown away anyway.
  if (tasks_) {
    if (auto err = tasks_->sync()) return err;
    tasks_.reset();
  }
  // The info is written before the status, so whoever finds the job "pending" can read its info
  // too.
  if (auto err = store.Set(id_, "info", encodeInfo(info_))) return err;
  if (auto err = store.Set(id_, "status", "pending")) return err;
  if (auto err = store.Unprotect(id_, "lock")) return err;
  // Set after the unlock succeeded: until then an early return leaves the lock to the destructor,
  // and afterwards the destructor must not touch it, even if openJob fails.
  built_ = true;
  auto job = openJob(repo_.context(), id_);
  if (!job) return job.error();
  repo_.context().log(logging::Level::Info,
                      fmt::format("Job created with {} files ({} bytes) to upload", info_.Files, info_.Size));
  return job;
}

}  // namespace zv::zvuploader::jobrepo
