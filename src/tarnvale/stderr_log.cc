#include "tarnvale/stderr_log.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

namespace zv::tarnvale {

namespace {

std::mutex& logMutex() {
  static std::mutex mu;
  return mu;
}

StderrLogSink& sink() {
  static StderrLogSink s;
  return s;
}

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void stderrLogPrint(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string entry(stamp, n);
  entry.append(text);
  if (entry.back() != '\n') entry += '\n';
  std::lock_guard lock(logMutex());
  // One write per entry, so that entries of several threads do not mix.
  if (sink()) {
    sink()(entry);
  } else {
    writeAll(entry);
  }
}

StderrLogSink setStderrLogSink(StderrLogSink s) {
  std::lock_guard lock(logMutex());
  return std::exchange(sink(), std::move(s));
}

}  // namespace zv::tarnvale
