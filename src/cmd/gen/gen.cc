/*
 * Gathers the generators under a hidden gen command and gives them a usage text of their own. The
 * setup step installs the renderer, and a hook that drops the need for credentials before a
 * command runs.
 */
#include <algorithm>

#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/main.h"
#include "lib/text/text.h"

namespace zv::cmd::gen {

namespace {

// The help and usage text of the generators: like the program's own, but
// without wrapping and without the global flags, which mean nothing here.
std::string renderGenUsage(const cli::Command& command) {
  std::string out = command.longDesc + "\n\nUsage:";
  if (command.runnable()) out += "\n  " + command.useLine();
  const bool groups = command.hasAvailableSubCommands();
  if (groups) out += "\n  " + command.commandPath() + " [command]";
  if (!command.example.empty()) out += "\n\nExamples:\n  " + command.example;
  if (groups) {
    std::vector<const cli::Command*> listed;
    std::size_t padding = 0;
    for (const auto& c : command.commands()) {
      // Skipped before the width is measured, so a command that is not shown cannot widen the
      // column.
      if (!c->isAvailableCommand()) continue;
      listed.push_back(c.get());
      padding = std::max(padding, c->name().size());
    }
    std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    out += "\n\nAvailable Commands:";
    for (const auto* c : listed) {
      std::string name = c->name();
      // Pads to the longest listed name: next to `completion`, with 10 letters, `man` gets 7
      // blanks, and one more separates the description.
      name.resize(padding, ' ');
      out += "\n  " + name + " " + c->shortDesc;
    }
  }
  // The trailing blanks and line ends are cut so that the whole text ends in exactly one newline.
  out += "\n\nFlags:\n" + std::string(text::trimRight(cli::flagUsages(command.ownFlags(), 0), " \n"));
  return out + "\n";
}

CommandRecord genRecord() {
  CommandRecord r;
  r.use = "gen";
  r.shortDesc = "A collection of several useful generators.";
  r.longDesc = r.shortDesc;
  r.hidden = true;
  r.kind = CommandKind::Group;
  r.groupAcceptsArgs = true;
  r.setup = [](cli::Command& c) {
    c.setRenderer(renderGenUsage);
    c.persistentPreRun = [](cli::Command& self, const cli::Args&) {
      // Done in the hook, not in setup, so that this program-wide setting changes only when a
      // command runs.
      globals().credentialsRequired = false;
      registerBefore(self);
    };
  };
  return r;
}

const Registration registration(genRecord);

}  // namespace

}  // namespace zv::cmd::gen
