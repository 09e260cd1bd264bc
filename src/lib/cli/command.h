// A tree of commands with persistent and local long flags, a hook before
// every command, and help and usage texts rendered by one installed function.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/cli/flags.h"
#include "lib/errors/errors.h"

namespace zv::cli {

class Command;
using Args = std::vector<std::string>;
using Hook = std::function<void(Command&, const Args&)>;
using FailingHook = std::function<errors::Error(Command&, const Args&)>;
// Renders the help and usage text of a command.
using Renderer = std::function<std::string(const Command&)>;

class Command {
 public:
  std::string use;
  std::string shortDesc;
  std::string longDesc;
  std::string example;
  bool hidden = false;

  Hook persistentPreRun;
  Hook preRun;
  FailingHook preRunE;
  Hook run;
  FailingHook runE;

  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a child and returns it; the tree owns its commands.
  Command& addCommand(std::unique_ptr<Command> child);
  // The children come from maker, run (once) when they are first looked at:
  // a run builds only the part of the tree it reads.
  void setChildMaker(std::function<void(Command&)> maker) { childMaker_ = std::move(maker); }
  const std::vector<std::unique_ptr<Command>>& commands() const {
    makeChildren();
    return children_;
  }
  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;
  Command* findChild(const std::string& name) const;

  std::string name() const;
  // The program name, the groups and the command, separated by blanks.
  std::string commandPath() const;
  // The command path without the program name.
  std::string pathBelowRoot() const;
  // The parent's path, a blank and the use line, with " [flags]" when the command has flags.
  std::string useLine() const;

  bool runnable() const { return static_cast<bool>(run) || static_cast<bool>(runE); }
  // Neither hidden nor the help command, and runnable or a group with such children.
  bool isAvailableCommand() const;
  bool hasAvailableSubCommands() const;
  bool hasSubCommands() const { return !commands().empty(); }

  FlagSet& localFlags() { return local_; }
  FlagSet& persistentFlags() { return persistent_; }
  const FlagSet& localFlags() const { return local_; }
  const FlagSet& persistentFlags() const { return persistent_; }
  // The own flags (local and persistent of this command) in listing order, help last.
  std::vector<const Flag*> ownFlags() const;
  // Persistent flags of the ancestors.
  std::vector<const Flag*> inheritedFlags() const;
  // Looks a flag up in the own flags and then in the ancestors' persistent flags.
  Flag* flag(std::string_view name) const;
  // Adds the parser's own --help flag when missing.
  void initDefaultHelpFlag();
  // The same for this command and every command below it.
  void initDefaultHelpFlags();

  // The usage text (printed after errors), from the nearest installed renderer.
  std::string usageText() const;
  // The help text (--help, groups, the help command): the nearest help
  // renderer's text, or the usage text where a nearer renderer has none.
  std::string helpText() const;

  // Set on the root; the help command of the tree and the renderer of texts.
  void setHelpCommand(std::unique_ptr<Command> help);
  Command* helpCommand() const { return help_; }
  void setRenderer(Renderer renderer) { renderer_ = std::move(renderer); }
  // A help text that differs from the usage text; falls back to the renderer when not set.
  void setHelpRenderer(Renderer renderer) { helpRenderer_ = std::move(renderer); }

 private:
  void makeChildren() const;

  // Made on first need, also through const access.
  mutable std::vector<std::unique_ptr<Command>> children_;
  mutable std::function<void(Command&)> childMaker_;
  Command* parent_ = nullptr;
  Command* help_ = nullptr;
  Renderer renderer_;
  Renderer helpRenderer_;
  FlagSet local_;
  FlagSet persistent_;
};

// Streams the parser writes its own lines to.
struct Streams {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
};

// Looks the words up from the root; gives the found command and the remaining words.
struct FindResult {
  Command* command = nullptr;
  Args args;
  errors::Error error;
};
FindResult find(Command& root, const Args& words);

// Runs the command line: lookup, flag parsing, help, hooks, run action.
// Returns the error that ended the run (already reported on the streams).
errors::Error execute(Command& root, const Args& words, const Streams& streams);

// Similar names for the "Did you mean this?" block.
std::vector<std::string> suggestionsFor(const Command& parent, const std::string& typed);

}  // namespace zv::cli
