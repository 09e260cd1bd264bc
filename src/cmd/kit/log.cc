#include "cmd/kit/log.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/signals.h"
#include "lib/humanize/humanize.h"
#include "lib/ioutil/devnull.h"

namespace zv::cmd {

namespace {

// Never destroyed: the process ends with _exit after closeLog. Atomic, as a
// signal handler on any thread may read it.
std::atomic<logging::Writer*> logWriter{nullptr};

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int logThresholdValueOf(const std::string& name) { return logging::thresholdValueOf(name); }

void setLogPrefix() { logging::setPrefix(); }

void setLogThreshold(const std::string& name) { logging::setFileThreshold(logThresholdValueOf(name)); }

void initLog() {
  setLogPrefix();
  std::string stdoutLevel = envValue("ZV_STDOUT_LEVEL");
  logging::setStdoutThreshold(stdoutLevel.empty() ? static_cast<int>(logging::Level::Fatal)
                                                  : logThresholdValueOf(stdoutLevel));
  setLogThreshold(envValue("ZV_LOG_LEVEL"));
  // Without a home folder there is no place for the log: none is made.
  if (!envValue("ZV_LOG_FILE_DISABLE").empty() || !homeDirExists()) {
    logWriter = new ioutil::DevNull();
    return;
  }
  logging::RotatingOptions options;
  options.path = mustGetZVLogPath();
  // The maker folder holds secrets: it must exist with 0700 before the log creates folders in it.
  options.beforeOpen = [] { (void)createTarnValeConfigDir(); };
  options.afterRequestedDrain = endBySignal;
  std::string why;
  auto writer = logging::newRotatingWriter(std::move(options), &why);
  if (!writer) fatalIf(errors::New(why), "Unable to build logger.");
  logWriter = writer.release();
  logging::setFileOutput(logWriter);
}

void closeLog() { logging::closeFileOutput(); }

bool endBySignalAfterLogDrain(int sig) {
  logging::Writer* writer = logWriter;
  return writer != nullptr && writer->requestDrain(sig);
}

void timeTrack(std::chrono::steady_clock::time_point start, std::string_view name) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  logging::tracef("'{}' took {}", name, humanize::formatDuration(elapsed));
}

}  // namespace zv::cmd
