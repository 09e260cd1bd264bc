// The size-rotated log file. Callers only copy their bytes into a bounded
// queue; one thread owns the file and does every open, write, rotation and
// clean-up, so the file needs no locking inside the process. Several
// processes share the file, so a rotation is done under a lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/fsutil/fsutil.h"
#include "lib/logging/logging.h"

namespace zv::logging {
namespace {

using Clock = std::chrono::system_clock;

// Larger writes are followed by a flush to disk.
constexpr std::size_t kSyncAbove = 512;
constexpr int kLockAttempts = 10;
constexpr auto kLockRetryDelay = std::chrono::milliseconds(100);
// How long close waits for queued writes (32 polls of 100 ms).
constexpr auto kDrainLimit = std::chrono::milliseconds(32 * 100);
// The time in a backup name; fixed width, so names sort by time.
constexpr std::string_view kStampShape = "dddd-dd-ddTdd-dd-dd.ddd";

std::string rotationStamp(Clock::time_point t) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  auto secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int millis = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

bool isStamp(std::string_view text) {
  if (text.size() != kStampShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool ok = kStampShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kStampShape[i];
    if (!ok) return false;
  }
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Like mkdir -p, but every folder it makes gets mode.
bool makeFolders(const std::string& dir, mode_t mode) {
  if (dir.empty() || isDirectory(dir)) return true;
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return isDirectory(dir);
}

// An exclusive flock on the lock file, held while the object lives.
class FileLock {
 public:
  FileLock(const std::string& path, mode_t mode) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0) return;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kLockRetryDelay);
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
    }
  }
  ~FileLock() {
    if (held_) ::flock(fd_, LOCK_UN);
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

class RotatingWriter final : public Writer {
 public:
  explicit RotatingWriter(RotatingOptions options) : options_(std::move(options)) {
    std::filesystem::path path(options_.path);
    dir_ = path.parent_path().string();
    stem_ = path.stem().string();
    ext_ = path.extension().string();
    lockPath_ = options_.path + ".lock";
    capacity_ = std::max<std::size_t>(options_.queueSize, 1);
    if (!options_.now) options_.now = [] { return Clock::now(); };
    // Last, once every member the thread reads is set. Throws when no thread can be made.
    thread_ = std::thread([this] { run(); });
  }
  ~RotatingWriter() override { close(); }

  bool write(std::string_view bytes) override;
  void close() override;
  void flush() override;
  bool requestDrain(int value) override;

 private:
  void run();
  void runRequestedDrain();
  void writeToFile(std::string_view bytes);
  bool openFile();
  // Opens the log file; size, when given, gets its size.
  bool openPath(std::uint64_t* size = nullptr);
  void reopen();
  void rotate(bool atOpen);
  void removeOldBackups();

  RotatingOptions options_;
  std::string dir_, stem_, ext_, lockPath_;
  std::size_t capacity_ = 1;

  std::mutex mutex_;
  std::condition_variable notEmpty_, notFull_, drained_;
  std::deque<std::string> queue_;
  std::size_t writing_ = 0;  // taken from the queue, not yet written
  bool closing_ = false;     // no more writes accepted
  bool stop_ = false;        // the writer thread ends once the queue is empty
  std::thread thread_;

  // Read without the lock by requestDrain, which may run in a signal handler.
  std::atomic<std::size_t> pending_{0};  // queued plus being written
  std::atomic<int> drainRequest_{0};     // the value of a requested drain; 0 for none

  std::mutex closeMutex_;
  bool closed_ = false;

  // Owned by the writer thread until it has been joined.
  int fd_ = -1;
  bool beforeOpenDone_ = false;
};

bool RotatingWriter::write(std::string_view bytes) {
  if (bytes.size() > options_.maxSize) return false;
  std::unique_lock lock(mutex_);
  notFull_.wait(lock, [&] { return closing_ || queue_.size() < capacity_; });
  if (closing_) return false;
  queue_.emplace_back(bytes);
  ++pending_;
  notEmpty_.notify_one();
  return true;
}

// Only atomics here. A request and the last finished write both look at the
// other's counter after changing their own, so one of them always sees the
// drain through, and the exchange lets only one of them act.
bool RotatingWriter::requestDrain(int value) {
  if (!options_.afterRequestedDrain || value == 0) return false;
  drainRequest_.store(value);
  if (pending_.load() != 0) return true;
  return drainRequest_.exchange(0) == 0;
}

void RotatingWriter::runRequestedDrain() {
  if (pending_.load() != 0) return;
  if (int value = drainRequest_.exchange(0); value != 0) options_.afterRequestedDrain(value);
}

void RotatingWriter::flush() {
  std::unique_lock lock(mutex_);
  drained_.wait_for(lock, kDrainLimit, [&] { return queue_.empty() && writing_ == 0; });
}

void RotatingWriter::close() {
  std::lock_guard closeLock(closeMutex_);
  if (closed_) return;
  closed_ = true;
  std::thread worker;
  {
    std::unique_lock lock(mutex_);
    closing_ = true;
    // The writer thread ends by itself once the queue is empty.
    stop_ = true;
    notFull_.notify_all();
    notEmpty_.notify_all();
    drained_.wait_for(lock, kDrainLimit, [&] { return queue_.empty() && writing_ == 0; });
    // What the disk did not take in time is lost rather than holding up the exit.
    pending_ -= queue_.size();
    queue_.clear();
    worker = std::move(thread_);
  }
  if (worker.joinable()) worker.join();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void RotatingWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    notEmpty_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::string bytes = std::move(queue_.front());
    queue_.pop_front();
    ++writing_;
    notFull_.notify_one();
    lock.unlock();
    writeToFile(bytes);
    lock.lock();
    --writing_;
    --pending_;
    const bool drained = queue_.empty();
    if (drained || drainRequest_.load() != 0) {
      // Unlocked, so that a woken closer does not wait for the lock.
      lock.unlock();
      if (drained) drained_.notify_all();
      runRequestedDrain();
      lock.lock();
    }
  }
}

// Failures here lose the line; nobody is there to tell.
void RotatingWriter::writeToFile(std::string_view bytes) {
  if (fd_ < 0 && !openFile()) return;
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > options_.maxSize) rotate(false);
  if (fd_ < 0) return;
  if (!fsutil::writeAll(fd_, bytes)) return;
  if (bytes.size() > kSyncAbove) ::fsync(fd_);
}

bool RotatingWriter::openFile() {
  if (!beforeOpenDone_) {
    beforeOpenDone_ = true;
    if (options_.beforeOpen) options_.beforeOpen();
  }
  std::uint64_t size = 0;
  if (!makeFolders(dir_, options_.dirMode) || !openPath(&size)) return false;
  if (size >= options_.maxSize) rotate(true);
  return fd_ >= 0;
}

bool RotatingWriter::openPath(std::uint64_t* size) {
  // A link in the log's place is not followed: its target would be written
  // to and have its mode changed below.
  int fd = ::open(options_.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, options_.fileMode);
  if (fd < 0) return false;
  // The log may hold secrets: an older, wider mode is narrowed too.
  struct stat st{};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || (st.st_mode & 07777) != options_.fileMode) ::fchmod(fd, options_.fileMode);
  if (size != nullptr) *size = known ? static_cast<std::uint64_t>(st.st_size) : 0;
  fd_ = fd;
  return true;
}

void RotatingWriter::reopen() {
  ::close(fd_);
  fd_ = -1;
  openPath();
}

void RotatingWriter::rotate(bool atOpen) {
  FileLock lock(lockPath_, options_.fileMode);
  // Without the lock the current file is kept; the next write tries again.
  if (!lock.held()) return;
  struct stat onDisk{}, open{};
  if (::stat(options_.path.c_str(), &onDisk) != 0 || ::fstat(fd_, &open) != 0 ||
      onDisk.st_dev != open.st_dev || onDisk.st_ino != open.st_ino) {
    // Another process rotated the file (or it was removed): follow the new one.
    reopen();
    return;
  }
  auto size = static_cast<std::uint64_t>(onDisk.st_size);
  if (atOpen ? size < options_.maxSize : size <= options_.maxSize) return;
  std::string backup = (std::filesystem::path(dir_) / (stem_ + "-" + rotationStamp(options_.now()) + ext_)).string();
  if (::rename(options_.path.c_str(), backup.c_str()) != 0) return;
  reopen();
  removeOldBackups();
}

void RotatingWriter::removeOldBackups() {
  std::string head = stem_ + "-";
  std::vector<std::string> stamps;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() < head.size() + ext_.size() || !name.starts_with(head) || !name.ends_with(ext_)) continue;
    std::string stamp = name.substr(head.size(), name.size() - head.size() - ext_.size());
    if (isStamp(stamp)) stamps.push_back(stamp);
  }
  auto keep = static_cast<std::size_t>(std::max(options_.backups, 0));
  if (stamps.size() <= keep) return;
  std::sort(stamps.begin(), stamps.end(), std::greater<>());
  for (std::size_t i = keep; i < stamps.size(); ++i) {
    std::filesystem::remove(std::filesystem::path(dir_) / (head + stamps[i] + ext_), ec);
  }
}

}  // namespace

std::unique_ptr<Writer> newRotatingWriter(RotatingOptions options, std::string* error) {
  std::filesystem::path path(options.path);
  if (!path.is_absolute() || !path.has_filename()) {
    if (error) *error = fmt::format("log file path '{}' is not an absolute file path", options.path);
    return nullptr;
  }
  try {
    return std::make_unique<RotatingWriter>(std::move(options));
  } catch (const std::system_error& e) {
    if (error) *error = fmt::format("cannot start the log writer's thread: {}", e.what());
    return nullptr;
  }
}

}  // namespace zv::logging
