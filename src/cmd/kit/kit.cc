#include "cmd/kit/kit.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flag_catalogue.h"
#include "cmd/kit/log.h"
#include "cmd/kit/tree.h"
#include "lib/console/console.h"

namespace zv::cmd {

namespace {

std::vector<RecordMaker>& makers() {
  static std::vector<RecordMaker> list;
  return list;
}

std::size_t depth(std::string_view path) {
  return path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), ' ')) + 1;
}

// A registered command. It is built when the tree first looks at its
// parent's children, and its own flags are defined only when a run looks at
// the command: most runs need one path of the tree, the rest of it just names
// and texts, or nothing at all.
struct Entry {
  // Made in place: a record is a dozen members, each one more move.
  explicit Entry(RecordMaker maker) : record(maker()) {}

  CommandRecord record;  // taken apart when built; its parent is kept
  std::string path;      // below the root, made when first asked for (pathOf)
  cli::Command* command = nullptr;
  std::optional<FlagSpecs> specs;  // the catalogue's, read when first asked for
  bool defined = false;
};

struct Tree {
  cli::Command* root = nullptr;
  std::vector<Entry> entries;  // in registration order
  // Of the entries: parents before children, otherwise as registered. Made
  // when first asked for (orderOf).
  std::vector<std::size_t> order;
  std::unordered_map<const cli::Command*, std::size_t> byCommand;
  // Every command binds its flags to the configuration keys "args.<name>",
  // and the last entry with a name keeps the key: its index, by the name.
  // Made when first asked for (keyOwners): a help run asks for none.
  std::unordered_map<std::string, std::size_t> keyOwner;
  bool keyOwnerMade = false;
  // Until its owner is defined, a key is bound to the default of the owner's
  // catalogue entry, which is its value while the owner's flag cannot have
  // been given. Only a run that reads the configuration needs them
  // (bindStandInFlags).
  bool standInsBound = false;
};

Tree& tree() {
  static Tree t;
  return t;
}

// Made before the record is taken apart (attach).
const std::string& pathOf(std::size_t index) {
  Entry& e = tree().entries[index];
  if (e.path.empty()) {
    const std::string_view use = e.record.use.view(), parent = e.record.parent.view();
    const std::string_view name = use.substr(0, use.find(' '));
    e.path = parent.empty() ? std::string(name) : std::string(parent) + " " + std::string(name);
  }
  return e.path;
}

const std::vector<std::size_t>& orderOf() {
  Tree& t = tree();
  if (t.order.size() != t.entries.size()) {
    std::vector<std::size_t> depths;
    for (const Entry& e : t.entries) depths.push_back(depth(e.record.parent.view()));
    t.order.resize(t.entries.size());
    std::iota(t.order.begin(), t.order.end(), std::size_t{0});
    std::stable_sort(t.order.begin(), t.order.end(),
                     [&depths](std::size_t a, std::size_t b) { return depths[a] < depths[b]; });
  }
  return t.order;
}

const FlagSpecs& specsAt(std::size_t index) {
  Entry& e = tree().entries[index];
  if (!e.specs) e.specs = catalogueSpecs(pathOf(index));
  return *e.specs;
}

const std::unordered_map<std::string, std::size_t>& keyOwners() {
  Tree& t = tree();
  if (!t.keyOwnerMade) {
    t.keyOwnerMade = true;
    for (std::size_t k : orderOf()) {
      for (const auto& entry : specsAt(k)) t.keyOwner[entry.name] = k;
    }
  }
  return t.keyOwner;
}

void define(std::size_t index) {
  Entry& e = tree().entries[index];
  if (e.defined) return;
  e.defined = true;
  const FlagSpecs& specs = specsAt(index);
  // A command without flags of its own keeps its use line as written.
  if (specs.empty()) return;
  cli::Command& command = *e.command;
  const CommandFlags flags = catalogueFlags(pathOf(index));
  command.localFlags().sortFlags = false;
  for (const auto& entry : specs) flags.definers.at(entry.name)(command.localFlags());
  for (const auto& entry : specs) {
    if (keyOwners().at(entry.name) == index) bindConfigFlag(argsKey(entry.name), command.flag(entry.name));
  }
  updateUseLine(specs, command);
}

void defineCommand(const cli::Command& command) {
  const Tree& t = tree();
  if (auto it = t.byCommand.find(&command); it != t.byCommand.end()) define(it->second);
}

// The catalogue's specs of a command built by attachCommands; empty for a
// command without flags of its own.
const FlagSpecs& specsOf(const cli::Command& command) {
  static const FlagSpecs none;
  const Tree& t = tree();
  auto it = t.byCommand.find(&command);
  return it == t.byCommand.end() ? none : specsAt(it->second);
}

// Takes the record apart: it is built once and not used afterwards. The
// command's flags are the catalogue's entries for its path in the tree; they
// are defined later, by defineCommand.
std::unique_ptr<cli::Command> build(CommandRecord& r) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = r.use.view();
  cmd->shortDesc = r.shortDesc.view();
  cmd->longDesc = r.longDesc.view();
  cmd->example = r.example.view();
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
      if (r.helpOnly) break;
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
  // The setup steps touch no catalogue flag, so they need not wait for them.
  if (r.setup) r.setup(*cmd);
  return cmd;
}

bool isFlagWord(const std::string& w) { return w.size() > 1 && w[0] == '-'; }

// Builds the children of the command at path (below the root), in the
// order of their entries.
void makeChildren(cli::Command& parent, const std::string& path);

void attach(cli::Command& parent, std::size_t index) {
  Tree& t = tree();
  (void)pathOf(index);
  cli::Command& added = parent.addCommand(build(t.entries[index].record));
  t.entries[index].command = &added;
  t.byCommand.emplace(&added, index);
  added.setChildMaker([index](cli::Command& self) { makeChildren(self, pathOf(index)); });
}

void makeChildren(cli::Command& parent, const std::string& path) {
  Tree& t = tree();
  for (std::size_t k = 0; k < t.entries.size(); ++k) {
    if (t.entries[k].command == nullptr && t.entries[k].record.parent.view() == path) attach(parent, k);
  }
}

}  // namespace

Registration::Registration(RecordMaker maker) { makers().push_back(maker); }

void attachCommands(cli::Command& root) {
  // Each record is made once, in the order of registration.
  const std::vector<RecordMaker>& made = makers();
  Tree& t = tree();
  t.root = &root;
  t.entries.reserve(made.size());
  for (RecordMaker maker : made) t.entries.emplace_back(maker);
  root.setChildMaker([](cli::Command& self) { makeChildren(self, ""); });
}

void bindStandInFlags() {
  Tree& t = tree();
  if (t.standInsBound) return;
  t.standInsBound = true;
  for (const auto& [name, k] : keyOwners()) {
    // A defined owner has bound its own flag.
    if (t.entries[k].defined) continue;
    if (const FlagDecl* decl = catalogueFlag(pathOf(k), name)) bindConfigDefault(argsKey(name), *decl);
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
  Tree& t = tree();
  // The whole tree, built parents first.
  for (std::size_t k : orderOf()) {
    const Entry& e = t.entries[k];
    if (e.command == nullptr) {
      const std::string_view above = e.record.parent.view();
      cli::Command* parent = above.empty() ? t.root : nullptr;
      for (std::size_t other = 0; other < t.entries.size() && !above.empty(); ++other) {
        if (pathOf(other) == above) parent = t.entries[other].command;
      }
      if (parent == nullptr) {
        console::Errorln("no parent command `" + std::string(above) + "` for `" + std::string(e.record.use.view()) +
                         "`");
        exitProcess(2);
      }
      (void)parent->commands();
    }
  }
  for (std::size_t k : orderOf()) define(k);
}

void validateCommandCall(cli::Command& command, const std::function<bool()>& check) {
  if (!check()) fatalIf(errUsageHint(command.pathBelowRoot()), "Invalid command call.");
}

}  // namespace zv::cmd
