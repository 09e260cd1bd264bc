/*
 * Writes a Bash completion script for the whole command tree to a file. The setup step adds two
 * flags and keeps pointers to them, and the main step reads the flags through these pointers,
 * builds the script from the root command and writes it. The pointers start out null, so setup
 * must have run before the main step.
 */
#include <string>

#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/main.h"
#include "lib/atomicfile/atomicfile.h"
#include "lib/cli/completion.h"
#include "lib/logging/logging.h"
#include "lib/text/text.h"

namespace zv::cmd::gen {

namespace {

// The command's own flags, read by its main step.
cli::Flag* completionFileFlag = nullptr;
cli::Flag* completionTypeFlag = nullptr;

// Used as the long description. The folder named in it is that of the --completionfile default in
// the setup step, so the two have to change together.
constexpr char kLongHelp[] =
    "Generates a shell completion script for ZV.\n"
    "\n"
    "NOTE: The current version supports Bash only.\n"
    "      This should work for *nix systems with Bash installed.\n"
    "\n"
    "By default, the file is written directly to /etc/bash_completion.d\n"
    "for convenience, and the command may need superuser rights, e.g.:\n"
    "\n"
    "  $ sudo zv gen completion\n"
    "\n"
    "Add `--completionfile=/path/to/file` flag to set alternative\n"
    "file-path and name.\n"
    "\n"
    "Logout and in again to reload the completion scripts, or just source\n"
    "them in directly:\n"
    "\n"
    "  $ . /etc/bash_completion";

// Added after the usage text by the help renderer in the setup step, and not part of the long
// description.
constexpr const char* kDiscussion =
    "Discussion:\n"
    "    One can generate a completion script for `zv` that is compatible\n"
    "    with a given shell. The script is output to the configured\n"
    "    `--completionfile` flag allowing you to set to the file of their\n"
    "    choosing. Where you place the file will depend on which shell, and\n"
    "    which operating system you are using. Your particular configuration\n"
    "    may also determine where these scripts need to be placed.\n"
    "\n"
    "    Here are some common set ups for the three supported shells under\n"
    "    Unix and similar operating systems (such as GNU/Linux).\n"
    "\n"
    "    BASH:\n"
    "\n"
    "    Completion files are commonly stored in `/etc/bash_completion.d/`\n"
    "\n"
    "    Run the command:\n"
    "\n"
    "    `zv gen completion`\n"
    "\n"
    "    This installs the completion script. You may have to log out and\n"
    "    log back in to your shell session for the changes to take affect.\n"
    "\n"
    "    BASH (macOS/Homebrew):\n"
    "\n"
    "    Homebrew stores bash completion files within the Homebrew directory.\n"
    "    With the 'bash-completion' brew formula installed, run the command:\n"
    "\n"
    "    `zv gen completion --type bash --completionfile $(brew --prefix)/etc/bash_completion.d/zv.bash-completion`\n"
    "\n"
    "    CUSTOM LOCATIONS:\n"
    "\n"
    "    Alternatively, you could save these files to the place of your\n"
    "    choosing, such as a custom directory inside your $HOME. Doing so\n"
    "    will require you to add the proper directives, such as `source`ing\n"
    "    inside your login script. Consult your shells documentation for\n"
    "    how to add such directives.\n";

errors::Error mainGenCompletion() {
  // Lowered before the test, so `BASH` and `Bash` pass as well. Another type ends the command
  // here, before anything is written.
  std::string type = text::lower(completionTypeFlag->stringValue());
  if (type != "bash") return errors::New("Only Bash is supported for now");
  const std::string& path = completionFileFlag->stringValue();
  // A completion script is meant to be read by every user of the machine.
  if (auto err = atomicfile::writeFileAtomic(path, cli::bashCompletion(rootCmd()), 0644)) {
    // The path is added to the error so that the user sees which file could not be written, which
    // matters when the default path was used without being typed.
    return errors::Wrap(err, path);
  }
  if (!globals().quiet) {
    // Only `bash` gets this far, so there is a first letter to change, and the message starts with
    // `Bash`. This comes after the type test, which needs the lower-case form.
    type[0] = text::upper(type[0]);
    logging::feedback(type + " completion for ZV saved to " + path);
  }
  return nullptr;
}

CommandRecord genCompletionRecord() {
  CommandRecord r;
  r.parent = "gen";
  r.use = "completion";
  r.shortDesc = "Generate completion scripts for your shell.";
  r.longDesc = kLongHelp;
  r.kind = CommandKind::NoArgsLeaf;
  r.main = mainGenCompletion;
  r.setup = [](cli::Command& c) {
    // The address of the new flag is kept beyond this call, so the flag set must leave the flag
    // where it is until the main step has read it.
    completionFileFlag =
        &c.persistentFlags().addString("completionfile", "/etc/bash_completion.d/zv.bash-completion", "Completion file.");
    completionFileFlag->completionHint = "file";
    // The flag takes any text; the main step is where an unsupported type is turned down.
    completionTypeFlag = &c.persistentFlags().addString("type", "bash", "Completion type (currently only bash supported).");
    c.setHelpRenderer([](const cli::Command& self) { return self.usageText() + "\n" + kDiscussion; });
  };
  return r;
}

const Registration registration(genCompletionRecord);

}  // namespace

}  // namespace zv::cmd::gen
