// The program's log set-up: thresholds from the environment and the
// rotating log file in the program folder.
#pragma once

#include <string>

#include "lib/logging/logging.h"

namespace zv::cmd {

// Sets the tag and thresholds and builds the file writer (or a discarding one).
void initLog();
// Drains and closes the log writer; safe to call more than once.
void closeLog();

void setLogPrefix();
void setLogThreshold(const std::string& name);
int logThresholdValueOf(const std::string& name);

}  // namespace zv::cmd
