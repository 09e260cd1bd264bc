// The program's entry and the spine of every run.
#pragma once

#include <memory>
#include <vector>

#include "lib/cli/command.h"

namespace zv::cmd {

cli::Command& rootCmd();

// Runs the command line and gives the exit status.
int Main(int argc, char** argv);

// The preparation of every command that reads configuration.
void registerBefore(cli::Command& command);

// The exit hook: logs the version and system information and closes the log.
void onExit();

}  // namespace zv::cmd
