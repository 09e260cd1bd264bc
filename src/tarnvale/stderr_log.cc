/*
 * Stamps, terminates and masks each entry before taking the lock, then hands it to the installed
 * sink or, without one, to standard error. The mutex guards the sink for reading and replacing
 * alike.
 */
#include "tarnvale/stderr_log.h"

#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

#include "lib/fsutil/fsutil.h"
#include "lib/secrets/secrets.h"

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
  secrets::maskInPlace(entry);
  std::lock_guard lock(logMutex());
  // One write per entry, so that entries of several threads do not mix.
  if (sink()) {
    // The sink runs with the mutex held and must not log here or replace the sink itself:
    // std::mutex is not recursive.
    sink()(entry);
  } else {
    fsutil::writeAll(STDERR_FILENO, entry);
  }
}

StderrLogSink setStderrLogSink(StderrLogSink s) {
  std::lock_guard lock(logMutex());
  return std::exchange(sink(), std::move(s));
}

}  // namespace zv::tarnvale
