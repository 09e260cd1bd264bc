/*
 * Binds the runner's abstract task, job, storage, upload unit and tracking interfaces to the job
 * store, the POSIX file system, the file uploader and the event queue. Most adapters only forward.
 * The local file entry does real work: it owns a descriptor, keeps the status read at opening and
 * serves reads by offset. The metrics methods at the end turn part outcomes into job counters,
 * remembering which parts were retried until their outcome is known.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/runner/internal.h"

namespace zv::zvuploader::runner {

namespace {

class defaultTask final : public task {
 public:
  explicit defaultTask(jobrepo::Task t) : t_(std::move(t)) {}
  std::string Root() const override { return t_.Root; }
  std::string Path() const override { return t_.Path; }
  std::map<std::string, std::string> Metadata() const override { return t_.Metadata; }
  std::string GetUploadID() const override {
    std::lock_guard lock(mu_);
    return t_.upload.UploadID;
  }
  // The lock is held through Update, so no other SetUploadID can change the id while it is being
  // stored. If Update fails, the new id still stands in memory and the error goes to the caller.
  errors::Error SetUploadID(const std::string& id) override {
    std::lock_guard lock(mu_);
    t_.upload.UploadID = id;
    return t_.Update();
  }
  errors::Error Success() override { return t_.Success(); }
  errors::Error Skip() override { return t_.Skip(); }
  errors::Error Fail() override { return t_.Fail(); }

 private:
  mutable std::mutex mu_;  // the upload id is set from a task worker and read by it
  jobrepo::Task t_;
};

// The job's Info is a copy taken once at construction and handed out by reference, so that
// reference is good only as long as this object lives. Statistics are asked from the stored job on
// each call instead.
class defaultJob final : public job {
 public:
  defaultJob(std::shared_ptr<jobrepo::Job> j, jobrepo::Info info) : j_(std::move(j)), info_(std::move(info)) {}
  errors::Error Start() override { return j_->Start(); }
  errors::Result<std::shared_ptr<task>> NextTask() override {
    auto t = j_->NextTask();
    // The error is passed on unwrapped because doAllTasks compares it with
    // jobrepo::ErrJobAlreadyDone to recognise the normal end of the tasks.
    if (!t) return t.error();
    return std::shared_ptr<task>(std::make_shared<defaultTask>(std::move(*t)));
  }
  errors::Error Done() override { return j_->Done(); }
  errors::Error Stop() override { return j_->Stop(); }
  const jobrepo::Info& Info() const override { return info_; }
  jobrepo::Statistics Statistics() override { return j_->Statistics(); }
  std::string ID() const override { return j_->ID(); }
  errors::Error BytesProcessed(std::int64_t n) override { return j_->BytesProcessed(n); }
  errors::Error BytesUploaded(std::int64_t n) override { return j_->BytesUploaded(n); }
  errors::Error PartRetry() override { return j_->PartRetry(); }
  errors::Error PartProcessed() override { return j_->PartProcessed(); }
  errors::Error PartSuccess() override { return j_->PartSuccess(); }
  errors::Error PartSuccessRetry() override { return j_->PartSuccessRetry(); }
  errors::Error PartFailed() override { return j_->PartFailed(); }
  errors::Error PartFailedRetry() override { return j_->PartFailedRetry(); }

 private:
  std::shared_ptr<jobrepo::Job> j_;
  jobrepo::Info info_;
};

// Adds both fields before converting to the clock's own resolution, so the fraction is kept as far
// as that resolution allows: 5 s and 250000000 ns become 5.25 s.
clock::TimePoint timeOf(const struct timespec& t) {
  return clock::TimePoint(std::chrono::duration_cast<clock::TimePoint::duration>(std::chrono::seconds(t.tv_sec) +
                                                                                std::chrono::nanoseconds(t.tv_nsec)));
}

// Owns the descriptor it is given and closes it at the latest in its destructor. Size, times and
// kind come from the status passed in, so they do not follow later changes to the file; doTask and
// the source check rely on that.
class osFileStorageEntry final : public storageEntry {
 public:
  osFileStorageEntry(int fd, std::string path, const struct stat& st) : fd_(fd), path_(std::move(path)), st_(st) {}
  ~osFileStorageEntry() override { Close(); }

  void Close() override {
    std::lock_guard lock(mu_);
    if (fd_ >= 0) ::close(fd_);
    // Marks the entry closed, which makes a second Close harmless. Without it the destructor could
    // close a number the system had meanwhile given to another file.
    fd_ = -1;
  }
  bool IsDir() const override { return S_ISDIR(st_.st_mode); }
  // Answers true only if the folder was read to its end without finding an entry. Every failure on
  // the way gives false, so doTask reports the folder as not empty rather than creating it
  // remotely.
  bool IsEmpty() override {
    std::lock_guard lock(mu_);
    if (fd_ < 0) return false;
    // closedir also closes the descriptor behind the stream, so the stream gets a duplicate and
    // fd_ stays open. Both share one read position, hence the rewind before reading.
    int dup = ::dup(fd_);
    if (dup < 0) return false;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
      ::close(dup);
      return false;
    }
    ::rewinddir(dir);
    bool empty = true;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it has
    // to be zero beforehand.
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      empty = false;
      break;
    }
    if (errno != 0) empty = false;
    ::closedir(dir);
    return empty;
  }
  clock::TimePoint ModTime() const override { return timeOf(st_.st_mtim); }
  clock::TimePoint ChangeTime() const override { return timeOf(st_.st_ctim); }
  std::string Name() const override { return fsutil::baseName(path_); }
  std::string Path() const override { return path_; }
  std::int64_t Size() override { return static_cast<std::int64_t>(st_.st_size); }
  // Fills the whole buffer unless the file ends or a read fails, and reports the bytes read in
  // either case. In a 10-byte file, 4 bytes from offset 8 give 2 bytes and ErrEndOfInput, while 2
  // bytes from offset 8 give 2 bytes and no error.
  upload::ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) override {
    std::size_t got = 0;
    while (got < n) {
      // pread takes its own offset and leaves the descriptor's position alone, so reads of
      // different parts do not disturb each other.
      ssize_t r = ::pread(fd_, buffer + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return {got, fsutil::systemError("read", path_, errno)};
      }
      if (r == 0) return {got, fsutil::ErrEndOfInput};
      got += static_cast<std::size_t>(r);
    }
    return {got, nullptr};
  }

 private:
  std::mutex mu_;
  int fd_;
  std::string path_;
  struct stat st_;
};

class osStorage final : public storage {
 public:
  errors::Result<std::shared_ptr<storageEntry>> Open(const std::string& path) override {
    // A read-only open also works on folders, which is how doTask can get an entry for one and ask
    // IsDir.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fsutil::systemError("open", path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fsutil::systemError("stat", path, err);
    }
    return std::shared_ptr<storageEntry>(std::make_shared<osFileStorageEntry>(fd, path, st));
  }
};

class fileUnit final : public uploadUnit {
 public:
  explicit fileUnit(std::unique_ptr<file::File> f) : f_(std::move(f)) {}
  errors::Error Upload(std::stop_token ctx) override { return f_->Upload(std::move(ctx)); }

 private:
  std::unique_ptr<file::File> f_;
};

class queueTracking final : public TrackingService {
 public:
  explicit queueTracking(std::shared_ptr<tracking::Tracking> q) : q_(std::move(q)) {}
  errors::Error Enqueue(const std::string& eventType, const std::map<std::string, std::string>& context) override {
    return q_->Enqueue(eventType, context);
  }
  errors::Error Sync(std::stop_token ctx) override { return q_->Sync(std::move(ctx)); }

 private:
  std::shared_ptr<tracking::Tracking> q_;
};

}  // namespace

std::string task::localPath() const { return fsutil::cleanPath(Root() + "/" + Path()); }

errors::Result<std::shared_ptr<job>> newDefaultJob(std::shared_ptr<jobrepo::Job> repoJob) {
  // Read before repoJob is moved into the adapter. A failure here also fails Uploader::New.
  auto info = repoJob->Info();
  if (!info) return info.error();
  return std::shared_ptr<job>(std::make_shared<defaultJob>(std::move(repoJob), std::move(*info)));
}

std::shared_ptr<storage> defaultStorage() { return std::make_shared<osStorage>(); }

std::shared_ptr<TrackingService> trackingOf(std::shared_ptr<tracking::Tracking> queue) {
  return std::make_shared<queueTracking>(std::move(queue));
}

uploadUnitCreator defaultUploadUnitCreator() {
  return [](std::shared_ptr<file::Content> content, client::drovan::UploadService& service, const std::string& name,
            const std::string& jobID, const std::string& projectID,
            std::vector<file::Option> options) -> errors::Result<std::unique_ptr<uploadUnit>> {
    auto f = file::File::New(std::move(content), service, name, jobID, projectID, std::move(options));
    if (!f) return f.error();
    return std::unique_ptr<uploadUnit>(std::make_unique<fileUnit>(std::move(*f)));
  };
}

std::string metrics::getKey(const std::string& uploadID, std::int64_t part) {
  return fmt::format("{}_{}", uploadID, part);
}

// Marks the part as retried, which later decides the counter its outcome goes to. A counter that
// cannot be written is only logged, so bookkeeping never fails an upload.
void metrics::PartRetried(const std::string& uploadID, std::int64_t part) {
  std::lock_guard lock(mu_);
  ++partRetries_[getKey(uploadID, part)];
  if (errors::Error err = job_->PartRetry()) log(logging::Level::Info, "job.PartRetry failed: " + errors::message(err));
}

void metrics::PartSuccess(const std::string& uploadID, std::int64_t part) {
  std::lock_guard lock(mu_);
  const std::string key = getKey(uploadID, part);
  // A part lands in exactly one of the two success counters. With one retry of part 3 of upload
  // "abc", the key "abc_3" is present and PartSuccessRetry is called; without it, PartSuccess.
  // PartProcessed follows in both cases.
  if (partRetries_.count(key)) {
    if (errors::Error err = job_->PartSuccessRetry()) {
      log(logging::Level::Info, "job.PartSuccessRetry failed: " + errors::message(err));
    }
  } else if (errors::Error err = job_->PartSuccess()) {
    log(logging::Level::Info, "job.PartSuccess failed: " + errors::message(err));
  }
  if (errors::Error err = job_->PartProcessed()) {
    log(logging::Level::Info, "job.PartProcessed failed: " + errors::message(err));
  }
  partRetries_.erase(key);
}

void metrics::PartFailed(const std::string& uploadID, std::int64_t part) {
  std::lock_guard lock(mu_);
  const std::string key = getKey(uploadID, part);
  if (partRetries_.count(key)) {
    if (errors::Error err = job_->PartFailedRetry()) {
      log(logging::Level::Info, "job.PartFailedRetry failed: " + errors::message(err));
    }
  } else if (errors::Error err = job_->PartFailed()) {
    log(logging::Level::Info, "job.PartFailed failed: " + errors::message(err));
  }
  if (errors::Error err = job_->PartProcessed()) {
    log(logging::Level::Info, "job.PartProcessed failed: " + errors::message(err));
  }
  // Dropping the mark keeps the map limited to parts still under way and lets a later attempt at
  // the same part start as not retried.
  partRetries_.erase(key);
}

}  // namespace zv::zvuploader::runner
