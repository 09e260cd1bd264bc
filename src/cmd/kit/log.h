// The program's log set-up: thresholds from the environment and the
// rotating log file in the program folder.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "lib/logging/logging.h"

namespace zv::cmd {

// Sets the tag and thresholds and builds the file writer (or a discarding one).
void initLog();
// Drains and closes the log writer; safe to call more than once.
void closeLog();
// Safe in a signal handler: while log lines are queued, returns true and has
// the log writer end the process by sig once they are written (endBySignal).
// False when nothing is queued, so the caller may end the process itself.
bool endBySignalAfterLogDrain(int sig);

void setLogPrefix();
void setLogThreshold(const std::string& name);
int logThresholdValueOf(const std::string& name);

// Logs at TRACE "'<name>' took <time since start>".
void timeTrack(std::chrono::steady_clock::time_point start, std::string_view name);

}  // namespace zv::cmd
