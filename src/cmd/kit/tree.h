// A command is built when the tree first looks at its parent's children, and
// its own flags are defined only when a run looks at the command: most runs
// need one path of the tree.
#pragma once

#include "lib/cli/command.h"

namespace zv::cmd {

// Defines the flags of the commands that the lookup of words passes through.
void defineFlagsOnPath(cli::Command& root, const cli::Args& words);
// Builds every command and defines its flags (for what describes the whole tree).
void defineAllFlags();
// Binds every configuration key "args.<name>" whose command's flags are not
// defined yet to a stand-in with that flag's kind and default; once only.
// Help runs never read the configuration, so the tree leaves this to the
// runs that do.
void bindStandInFlags();

}  // namespace zv::cmd
