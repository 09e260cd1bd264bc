// The command kit: one static record per command, registered from its own
// file, and the two patterns every command follows (group and leaf).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kit/flags.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"

namespace zv::cmd {

enum class CommandKind {
  Group,       // prints its help; rejects positional arguments
  Leaf,        // a pre-run check, then the main step
  NoArgsLeaf,  // rejects positional arguments, then the main step
};

// A text of a command record: a literal (or a constant array of static
// storage), which is only pointed at, or text of its own. Every run makes
// every record, and most never build their command, so the literals are not
// copied until the command is built.
class RecordText {
 public:
  RecordText() = default;
  template <std::size_t N>
  RecordText(const char (&literal)[N]) : view_(literal, N - 1) {}  // NOLINT(google-explicit-constructor)
  RecordText(std::string text)                                      // NOLINT(google-explicit-constructor)
      : owned_(std::make_shared<const std::string>(std::move(text))), view_(*owned_) {}

  std::string_view view() const { return view_; }
  bool empty() const { return view_.empty(); }

 private:
  std::shared_ptr<const std::string> owned_;  // its address stays as the record is moved
  std::string_view view_;
};

struct CommandRecord {
  RecordText parent;  // the parent's path below the root; empty for the root
  RecordText use;
  RecordText shortDesc;
  RecordText longDesc;
  RecordText example;
  bool hidden = false;
  CommandKind kind = CommandKind::Leaf;

  // Leaf: the syntax check (copies flags, checks arguments, fills the argument
  // holder). The flags are the catalogue's for the command's path.
  std::function<errors::Error(cli::Command&, const cli::Args&, const FlagSpecs&)> check;
  // Leaf and NoArgsLeaf: the main step.
  std::function<errors::Error()> main;
  // The run action drops the main step's result, so the run ends with status 0.
  bool nonFailing = false;
  // The main step's duration is not logged.
  bool untimed = false;
  // Group: a failing run action (its result is that of printing the help).
  bool failingGroupRun = false;
  // Group: no pre-run hook, so any words reach the run action.
  bool groupAcceptsArgs = false;
  // Group: no run action, as the root has none: the tree prints the help,
  // no hook runs, and the help shows no use line of the group's own.
  bool helpOnly = false;
  // Leaf: the command sends no request, so libcurl is not loaded ahead for it.
  bool sendsNoRequest = false;
  // Further steps when the command is built: own hooks, flags outside the
  // configuration. A command is built only when the tree looks at it.
  std::function<void(cli::Command&)> setup;
};

using RecordMaker = CommandRecord (*)();

// Adds a record maker to the tree built at start-up.
struct Registration {
  explicit Registration(RecordMaker maker);
};

// Registers every record under root; each command is built when the tree
// first looks at its parent's children.
void attachCommands(cli::Command& root);

// Whether a leaf of the tree may send requests (see CommandRecord::sendsNoRequest).
bool sendsRequests(const cli::Command& command);

// Ends the run through fatalIf with "Invalid command call." when check gives false.
void validateCommandCall(cli::Command& command, const std::function<bool()>& check);

}  // namespace zv::cmd
