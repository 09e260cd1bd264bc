// The process-wide levelled log. Each line goes to standard output, to the
// log file, to both or nowhere, decided by two thresholds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <fmt/core.h>

namespace zv::logging {

enum class Level : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Critical = 5, Fatal = 6 };

const char* levelName(Level level);
// Threshold value of a level name, case-insensitive; unknown or empty names give INFO (2).
int thresholdValueOf(std::string_view name);

// A destination for log bytes that can be closed (the rotating file or a discarding writer).
class Writer {
 public:
  virtual ~Writer() = default;
  // Returns false when the write was refused.
  virtual bool write(std::string_view bytes) = 0;
  // Waits until queued writes reached the file, then closes it. Idempotent.
  virtual void close() = 0;
  // Waits until the writes queued so far reached the file; it stays open.
  virtual void flush() {}
  // Safe in a signal handler. While writes are queued, returns true and has
  // the writer's own task run the drain action with value once the queue is
  // empty; returns false when nothing is queued (nothing needs draining).
  virtual bool requestDrain(int value) {
    (void)value;
    return false;
  }
};

struct RotatingOptions {
  std::string path;                        // absolute path of the log file
  std::uint64_t maxSize = 10ull * 1048576; // rotate when the file is larger than this
  int backups = 3;                         // rotated files kept
  std::size_t queueSize = 32;              // pending writes before a writer waits
  mode_t dirMode = 0744;                   // for missing folders of the path
  mode_t fileMode = 0600;                  // for a new log file
  std::function<void()> beforeOpen;        // runs once before the file is first opened
  // The drain action of requestDrain; without one, requestDrain returns false.
  std::function<void(int value)> afterRequestedDrain;
  // Clock for the time in rotated file names; empty means the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
};

// Writes are queued and written in order by the writer's one thread, which
// starts here. Fails (returns nullptr and sets *error) when the path is not
// absolute or the thread cannot be started.
std::unique_ptr<Writer> newRotatingWriter(RotatingOptions options, std::string* error = nullptr);

// The per-process tag: start time in ns, lower-case hex, less its first six digits.
void setPrefix(std::chrono::system_clock::time_point start = std::chrono::system_clock::now());
const std::string& prefix();

void setStdoutThreshold(int value);
void setFileThreshold(int value);
// Not owned; nullptr means no file output.
void setFileOutput(Writer* writer);
// Waits until the lines given to the file output reached it, then closes it:
// the last step before the process ends, on every way out.
void closeFileOutput();
// Waits until the lines given so far reached the file, for a reader of it.
void flushFileOutput();

bool enabled(Level level);
// Writes one whole line (a final newline is added when missing).
void write(Level level, std::string_view message);

template <typename... Args>
void logf(Level level, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level)) write(level, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void tracef(fmt::format_string<Args...> f, Args&&... a) { logf(Level::Trace, f, std::forward<Args>(a)...); }
template <typename... Args>
void debugf(fmt::format_string<Args...> f, Args&&... a) { logf(Level::Debug, f, std::forward<Args>(a)...); }
template <typename... Args>
void infof(fmt::format_string<Args...> f, Args&&... a) { logf(Level::Info, f, std::forward<Args>(a)...); }
template <typename... Args>
void warnf(fmt::format_string<Args...> f, Args&&... a) { logf(Level::Warn, f, std::forward<Args>(a)...); }
template <typename... Args>
void errorf(fmt::format_string<Args...> f, Args&&... a) { logf(Level::Error, f, std::forward<Args>(a)...); }

// Short confirmations: the message alone on standard output, never in the file.
void feedback(std::string_view message);

// Where a package writes its lines: its user may swap it at any time, from
// any thread, while workers write. It drops every line until one is set.
using LineLogger = std::function<void(Level, std::string_view)>;
class SwappableLogger {
 public:
  // An empty logger leaves the one in place.
  void set(LineLogger logger);
  void operator()(Level level, std::string_view line) const;

 private:
  mutable std::mutex mx_;
  std::shared_ptr<const LineLogger> current_;
};

}  // namespace zv::logging
