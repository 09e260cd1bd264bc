// Bash completion generated from the command tree: sub-command names of
// groups, long flags of the command being typed, and file or folder names
// for flags whose completionHint asks for them.
#pragma once

#include <string>

#include "lib/cli/command.h"

namespace zv::cli {

// The name of the completion function the script defines for root.
std::string bashCompletionFunction(const Command& root);

// A bash script that registers completion for the program named by root:
//   complete -o default -F <function> <program>
// Hidden commands are never offered but are still followed when typed, and
// words after a plain "--" get no completion of the script's own.
std::string bashCompletion(const Command& root);

}  // namespace zv::cli
