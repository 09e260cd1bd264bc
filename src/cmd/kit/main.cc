/*
 * Carries one command line from start to exit status. Main sets up signals, console and log,
 * builds the command tree, defines the flags on the path the arguments name and hands over to
 * cli::execute. The root's pre-run hook loads the configuration through registerBefore, and Main
 * calls onExit before it returns, so the log stays open until the result is known.
 */
#include "cmd/kit/main.h"

#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/log.h"
#include "cmd/kit/profile_v1.h"
#include "cmd/kit/signals.h"
#include "cmd/kit/tree.h"
#include "lib/cli/quote.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"
#include "lib/sysinfo/sysinfo.h"

namespace zv::cmd {

namespace {

void rootPersistentPreRun(cli::Command& command, const cli::Args&) {
  logging::infof("Running command '{}'", command.commandPath());
  // A command that groups others needs no login. This must come before registerBefore, which reads
  // the flag.
  if (command.hasSubCommands()) globals().credentialsRequired = false;
  registerBefore(command);
}

std::unique_ptr<cli::Command> newHelpCmd() {
  auto help = std::make_unique<cli::Command>();
  help->use = "help [command]";
  help->shortDesc = "Help about any command";
  help->longDesc = std::string("Help provides help for any command in the application.\nSimply type ") + kProgramName +
                   " help [path to command] for full details.";
  help->persistentPreRun = [](cli::Command&, const cli::Args&) { globals().credentialsRequired = false; };
  help->run = [](cli::Command& self, const cli::Args& args) {
    cli::Command& root = self.root();
    // Main defines flags only along the path of its own arguments, so the command asked about gets
    // its flags here, before its help text is made.
    defineFlagsOnPath(root, args);
    cli::FindResult found = cli::find(root, args);
    if (found.error || found.command == nullptr) {
      console::rawErr("Unknown help topic " + cli::backQuoteList(args) + "\n");
      console::rawErr(root.usageText());
      return;
    }
    found.command->initDefaultHelpFlag();
    console::rawOut(found.command->helpText());
  };
  return help;
}

cli::Command& buildTree() {
  // The initializer runs once, so Main and rootCmd work on the same tree.
  static cli::Command* root = [] {
    auto* r = new cli::Command();  // lives for the whole process
    r->use = kProgramName;
    r->shortDesc = "TarnVale command line client";
    r->longDesc = "A command-line client for the Tarnvale Platform";
    r->setRenderer(renderUsage);
    defineFlagsGlobal(r->persistentFlags());
    r->persistentPreRun = rootPersistentPreRun;
    r->setHelpCommand(newHelpCmd());
    attachCommands(*r);
    return r;
  }();
  return *root;
}

// Gives 0 when standard output is a pipe or a file, as the ioctl fails there.
int readTermWidth() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) return ws.ws_col;
  return 0;
}

}  // namespace

cli::Command& rootCmd() {
  cli::Command& root = buildTree();
  defineAllFlags();
  root.initDefaultHelpFlags();
  return root;
}

// checkCredentialsConfig comes last because it reads the profile name from the configuration
// prepared above it, and it may end the process.
void registerBefore(cli::Command& command) {
  bindStandInFlags();
  bindFlagsGlobal(command);
  initializeConfig();
  updateGlobals();
  configureGlobals(command);
  if (globals().credentialsRequired) checkCredentialsConfig();
}

void onExit() {
  logging::infof("Version:{}, Build-time:{}, Commit:{}", kVersion, kBuildTime, shortCommit());
  logging::infof("{}", sysinfo::String(sysinfo::GetSysInfo()));
  closeLog();
}

int Main(int argc, char** argv) {
  watchSignals();
  console::init(argc > 0 ? argv[0] : kProgramName);
  // For exits that do not return through Main: the terminal gets its echo back and the log is
  // closed.
  console::setExitHandler([](int) {
    restoreTerminal();
    closeLog();
  });
  initLog();
  cli::Command& root = buildTree();

  globals().termWidth = readTermWidth();
  // With argc 0 there is no program name to skip, and the range is empty.
  cli::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  defineFlagsOnPath(root, args);
  globals().commandLine.assign(argv, argv + argc);
  cli::Streams streams{[](const std::string& s) { console::rawOut(s); },
                       [](const std::string& s) { console::rawErr(s); }};
  errors::Error err = cli::execute(root, args, streams);
  // A write failure decides the status only when the command itself succeeded; otherwise the
  // command's own error is reported below.
  if (const int failure = console::outputFailure(); failure != 0 && !err) {
    // The result did not reach standard output: no success to report.
    const std::string cause = std::string("write error: ") + std::strerror(failure);
    logging::errorf("{}", cause);
    console::Errorln(cause);
    onExit();
    return 1;
  }
  onExit();
  if (err) {
    console::rawOut(err->message() + "\n");
    // -1 becomes 255, the low byte an exit status keeps of it.
    return globals().exitCode == -1 ? 255 : globals().exitCode;
  }
  return 0;
}

}  // namespace zv::cmd
