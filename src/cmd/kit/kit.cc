#include "cmd/kit/kit.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flag_catalogue.h"
#include "cmd/kit/tree.h"
#include "cmd/kit/utils.h"
#include "pkg/console/console.h"

namespace zv::cmd {

namespace {

std::vector<RecordMaker>& makers() {
  static std::vector<RecordMaker> list;
  return list;
}

std::unordered_set<const cli::Command*>& requestless() {
  static std::unordered_set<const cli::Command*> commands;
  return commands;
}

std::size_t depth(const std::string& path) {
  return path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), ' ')) + 1;
}

// A command whose own flags are not defined yet: a run defines only those of
// the commands it looks at, the rest of the tree needs just names and texts.
struct PendingFlags {
  cli::Command* command = nullptr;
  std::string path;  // below the root
  FlagSpecs specs;
  bool defined = false;
};

struct DeferredFlags {
  std::vector<PendingFlags> pending;  // in the order the commands were built
  std::unordered_map<const cli::Command*, std::size_t> byCommand;
  // Every command binds its flags to the configuration keys "args.<name>",
  // and the command built last with a name keeps the key: its index here, by
  // the name. Made when first asked for (keyOwners): a help run asks for none.
  std::unordered_map<std::string, std::size_t> keyOwner;
  bool keyOwnerMade = false;
  // Until its owner is defined, a key is bound to the default of the owner's
  // catalogue entry, which is its value while the owner's flag cannot have
  // been given. Only a run that reads the configuration needs them
  // (bindStandInFlags).
  bool standInsBound = false;
};

DeferredFlags& deferred() {
  static DeferredFlags d;
  return d;
}

const std::unordered_map<std::string, std::size_t>& keyOwners() {
  DeferredFlags& d = deferred();
  if (!d.keyOwnerMade) {
    d.keyOwnerMade = true;
    for (std::size_t k = 0; k < d.pending.size(); ++k) {
      for (const auto& entry : d.pending[k].specs) d.keyOwner[entry.name] = k;
    }
  }
  return d.keyOwner;
}

void define(std::size_t index) {
  DeferredFlags& d = deferred();
  PendingFlags& p = d.pending[index];
  if (p.defined) return;
  p.defined = true;
  cli::Command& command = *p.command;
  const CommandFlags flags = catalogueFlags(p.path);
  command.localFlags().sortFlags = false;
  for (const auto& entry : p.specs) flags.definers.at(entry.name)(command.localFlags());
  for (const auto& entry : p.specs) {
    if (keyOwners().at(entry.name) == index) bindConfigFlag(argsKey(entry.name), command.flag(entry.name));
  }
  updateUseLine(p.specs, command);
}

void defineCommand(const cli::Command& command) {
  DeferredFlags& d = deferred();
  if (auto it = d.byCommand.find(&command); it != d.byCommand.end()) define(it->second);
}

// The catalogue's specs of a command built by attachCommands; empty for a
// command without flags of its own.
const FlagSpecs& specsOf(const cli::Command& command) {
  static const FlagSpecs none;
  const DeferredFlags& d = deferred();
  auto it = d.byCommand.find(&command);
  return it == d.byCommand.end() ? none : d.pending[it->second].specs;
}

// Takes the record apart: it is built once and not used afterwards. The
// command's flags are the catalogue's entries for its path in the tree; they
// are defined later, by defineCommand.
std::unique_ptr<cli::Command> build(CommandRecord& r) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = std::move(r.use);
  cmd->shortDesc = std::move(r.shortDesc);
  cmd->longDesc = std::move(r.longDesc);
  cmd->example = std::move(r.example);
  cmd->hidden = r.hidden;

  auto noArgs = [](cli::Command& c, const cli::Args& args) {
    validateCommandCall(c, [&] { return args.empty(); });
  };
  auto timed = [mainStep = std::move(r.main), untimed = r.untimed](cli::Command& c) {
    auto start = std::chrono::steady_clock::now();
    errors::Error err = mainStep();
    if (!untimed) timeTrack(start, c.pathBelowRoot());
    return err;
  };

  switch (r.kind) {
    case CommandKind::Group:
      if (!r.groupAcceptsArgs) cmd->preRun = noArgs;
      if (r.failingGroupRun) {
        cmd->runE = [](cli::Command& c, const cli::Args&) -> errors::Error {
          console::rawOut(c.helpText());
          return nullptr;
        };
      } else {
        cmd->run = [](cli::Command& c, const cli::Args&) { console::rawOut(c.helpText()); };
      }
      break;
    case CommandKind::Leaf:
      if (r.check) {
        cmd->preRunE = [check = std::move(r.check)](cli::Command& c, const cli::Args& args) {
          return check(c, args, specsOf(c));
        };
      }
      break;
    case CommandKind::NoArgsLeaf:
      cmd->preRun = noArgs;
      break;
  }
  if (r.kind != CommandKind::Group) {
    if (r.nonFailing) {
      cmd->run = [timed = std::move(timed)](cli::Command& c, const cli::Args&) { (void)timed(c); };
    } else {
      cmd->runE = [timed = std::move(timed)](cli::Command& c, const cli::Args&) { return timed(c); };
    }
  }
  if (r.sendsNoRequest) requestless().insert(cmd.get());
  // The setup steps touch no catalogue flag, so they need not wait for them.
  if (r.setup) r.setup(*cmd);
  return cmd;
}

bool isFlagWord(const std::string& w) { return w.size() > 1 && w[0] == '-'; }

}  // namespace

Registration::Registration(RecordMaker maker) { makers().push_back(maker); }

bool sendsRequests(const cli::Command& command) { return requestless().count(&command) == 0; }

void attachCommands(cli::Command& root) {
  // Each record is made once, in the order of registration, and its command
  // built at once; the commands are attached parents first.
  struct Built {
    std::size_t depth;
    std::string parent, path;
    std::unique_ptr<cli::Command> command;
  };
  const std::vector<RecordMaker>& made = makers();
  std::vector<Built> built;
  built.reserve(made.size());
  for (RecordMaker maker : made) {
    CommandRecord r = maker();
    const std::size_t level = depth(r.parent);
    std::string name = r.use.substr(0, r.use.find(' '));
    std::string path = r.parent.empty() ? std::move(name) : r.parent + " " + name;
    std::string parent = std::move(r.parent);
    built.push_back(Built{level, std::move(parent), std::move(path), build(r)});
  }
  std::vector<std::size_t> order(built.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return built[a].depth < built[b].depth; });

  // The commands by their path below the root.
  std::unordered_map<std::string, cli::Command*> paths;
  paths.reserve(built.size() + root.commands().size() + 1);
  paths.emplace("", &root);
  for (const auto& child : root.commands()) paths.emplace(child->name(), child.get());
  DeferredFlags& d = deferred();
  d.pending.reserve(built.size());
  d.byCommand.reserve(built.size());
  for (std::size_t i : order) {
    Built& b = built[i];
    auto parent = paths.find(b.parent);
    if (parent == paths.end()) {
      console::Errorln("no parent command `" + b.parent + "` for `" + b.command->use + "`");
      exitProcess(2);
    }
    cli::Command& added = parent->second->addCommand(std::move(b.command));
    FlagSpecs specs = catalogueSpecs(b.path);
    if (!specs.empty()) {
      d.byCommand.emplace(&added, d.pending.size());
      d.pending.push_back(PendingFlags{&added, b.path, std::move(specs)});
    }
    paths.emplace(std::move(b.path), &added);
  }
}

void bindStandInFlags() {
  DeferredFlags& d = deferred();
  if (d.standInsBound) return;
  d.standInsBound = true;
  for (const auto& [name, k] : keyOwners()) {
    const PendingFlags& owner = d.pending[k];
    // A defined owner has bound its own flag.
    if (owner.defined) continue;
    if (const FlagDecl* decl = catalogueFlag(owner.path, name)) bindConfigDefault(argsKey(name), *decl);
  }
}

void defineFlagsOnPath(cli::Command& root, const cli::Args& words) {
  // The walk of the command lookup: a flag's value word names no command.
  cli::Command* cur = &root;
  defineCommand(*cur);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (isFlagWord(w)) {
      if (w.starts_with("--") && w.find('=') == std::string::npos) {
        const cli::Flag* f = cur->flag(w.substr(2));
        if (f != nullptr && f->kind() != cli::FlagKind::Bool) ++i;
      }
      continue;
    }
    cli::Command* child = cur->findChild(w);
    if (!child) break;
    cur = child;
    defineCommand(*cur);
  }
}

void defineAllFlags() {
  for (std::size_t k = 0; k < deferred().pending.size(); ++k) define(k);
}

void validateCommandCall(cli::Command& command, const std::function<bool()>& check) {
  if (!check()) fatalIf(errUsageHint(command.pathBelowRoot()), "Invalid command call.");
}

}  // namespace zv::cmd
