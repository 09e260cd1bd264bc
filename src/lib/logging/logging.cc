/*
 * Turns messages into tagged, timed lines and hands them to standard output, the file writer or
 * both. write picks the outputs first, then formats and masks the line once, so both get the same
 * bytes. The thresholds and the writer pointer are atomics and may change while threads log; the
 * tag is a plain string without a lock, so setPrefix belongs before other threads start logging.
 */
#include "lib/logging/logging.h"
#include "lib/secrets/secrets.h"
#include "lib/text/text.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace zv::logging {
namespace {

// Indexed by the value of Level, in both directions, so the order must follow the enum.
constexpr std::array<const char*, 7> kLevelNames = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "FATAL"};

// Until a writer is set, only Fatal lines come out, on standard output.
std::atomic<int> stdoutThreshold{static_cast<int>(Level::Fatal)};
std::atomic<int> fileThreshold{static_cast<int>(Level::Info)};
std::atomic<Writer*> fileOutput{nullptr};

// 17a1b2c3d4e5f607 gives c3d4e5f607; a count of six digits or fewer gives an empty tag.
std::string tagOf(std::chrono::system_clock::time_point start) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  std::string hex = fmt::format("{:x}", static_cast<std::uint64_t>(ns));
  return hex.size() > 6 ? hex.substr(6) : std::string();
}

// Never destroyed: a thread still logging while the process exits must not
// meet a destroyed string.
std::string& tag() {
  static std::string* value = new std::string(tagOf(std::chrono::system_clock::now()));
  return *value;
}

std::string withNewline(std::string_view message) {
  std::string text(message);
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

std::string formatLine(Level level, std::string_view message) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = fmt::format("[{}] {} {:04}/{:02}/{:02} {:02}:{:02}:{:02} ", tag(), levelName(level),
                                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                 local.tm_min, local.tm_sec);
  line += message;
  // The header before the message keeps line non-empty, so back() is valid even for an empty
  // message.
  if (line.back() != '\n') line += '\n';
  return line;
}

// One locked write and flush, so that a line never mixes with another one.
void writeStdout(const std::string& text) {
  flockfile(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace

const char* levelName(Level level) {
  // A negative level becomes a huge index and so falls back to "INFO" as well.
  auto index = static_cast<std::size_t>(level);
  return index < kLevelNames.size() ? kLevelNames[index] : "INFO";
}

int thresholdValueOf(std::string_view name) {
  const std::string upper = text::upper(name);
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (upper == kLevelNames[i]) return static_cast<int>(i);
  }
  return static_cast<int>(Level::Info);
}

void setPrefix(std::chrono::system_clock::time_point start) { tag() = tagOf(start); }

const std::string& prefix() { return tag(); }

void setStdoutThreshold(int value) { stdoutThreshold = value; }
void setFileThreshold(int value) { fileThreshold = value; }
void setFileOutput(Writer* writer) { fileOutput = writer; }

void closeFileOutput() {
  // The pointer is loaded once, so a change by another thread cannot come between the test and the
  // call. It stays set after the close.
  if (Writer* file = fileOutput.load()) file->close();
}

void flushFileOutput() {
  if (Writer* file = fileOutput.load()) file->flush();
}

// Lets logf skip the formatting of a line nobody takes; write decides again for itself, as a
// threshold may have changed since.
bool enabled(Level level) {
  int value = static_cast<int>(level);
  return value >= stdoutThreshold || (fileOutput.load() != nullptr && value >= fileThreshold);
}

void write(Level level, std::string_view message) {
  int value = static_cast<int>(level);
  bool toStdout = value >= stdoutThreshold;
  Writer* file = fileOutput.load();
  bool toFile = file != nullptr && value >= fileThreshold;
  if (!toStdout && !toFile) return;
  std::string line = formatLine(level, message);
  // The one place every line passes: no known secret is logged, whatever text carried it.
  secrets::maskInPlace(line);
  if (toStdout) writeStdout(line);
  if (toFile) file->write(line);
}

void feedback(std::string_view message) {
  std::string line = withNewline(message);
  secrets::maskInPlace(line);
  writeStdout(line);
}

// A call already running holds its own reference to the old logger, so that one may still be in
// use after set returns.
void SwappableLogger::set(LineLogger logger) {
  if (!logger) return;
  auto next = std::make_shared<const LineLogger>(std::move(logger));
  std::lock_guard lock(mx_);
  current_ = std::move(next);
}

void SwappableLogger::operator()(Level level, std::string_view line) const {
  std::shared_ptr<const LineLogger> current;
  {
    // Only the pointer is copied under the lock; the copy keeps the logger alive through the call
    // below.
    std::lock_guard lock(mx_);
    current = current_;
  }
  // Called outside the lock: a logger may take its time, or log again.
  if (current) (*current)(level, line);
}

}  // namespace zv::logging
