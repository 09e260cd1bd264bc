/*
 * Resolves a command line against a tree of commands and runs the one it names. execute() drives
 * the order: find() takes the command names out of the words, the help flag is added from the
 * found command up to the root, parseFlags() stores values in the Flag objects and collects the
 * positional words, and then help or the hooks and the action run. Flag values live in the tree
 * itself, so they persist between runs on the same tree. Children may be built lazily, so readers
 * go through commands() rather than children_.
 */
#include "lib/cli/command.h"

#include <algorithm>

#include "lib/cli/quote.h"
#include "lib/text/text.h"

namespace zv::cli {

namespace {

// Edit distance by the row method: prev holds the distances for the first i - 1 characters of a,
// cur those for i, so two rows replace the whole table. "stat" against "start" gives 1, and an
// empty a gives the length of b.
std::size_t levenshtein(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// A lone "-" is a positional word. "--" passes this test too, so the loops over words check for it
// first.
bool isFlagWord(const std::string& w) { return w.size() > 1 && w[0] == '-'; }

// Whether a flag word takes the next word as its value (a non-boolean long flag without "=").
bool takesNextWord(const Command& cmd, const std::string& word) {
  if (word.rfind("--", 0) != 0 || word.find('=') != std::string::npos) return false;
  const Flag* f = cmd.flag(word.substr(2));
  return f != nullptr && f->kind() != FlagKind::Bool;
}

void walk(Command& cmd, const std::function<void(Command&)>& fn) {
  fn(cmd);
  for (const auto& child : cmd.commands()) walk(*child, fn);
}

struct Parsed {
  Args positional;
  errors::Error error;
};

// Needs the help flag to be present on cmd, since -h sets it directly; execute() adds it
// beforehand. On an error the flags before the bad word keep their new values.
Parsed parseFlags(Command& cmd, const Args& words) {
  Parsed p;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      p.positional.insert(p.positional.end(), words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    if (!isFlagWord(w)) {
      p.positional.push_back(w);
      continue;
    }
    if (w.rfind("--", 0) != 0) {
      // Only the help flag has a one-letter form.
      std::string shorts = w.substr(1);
      for (char c : shorts) {
        if (c != 'h') {
          p.error = errors::New(std::string("unknown shorthand flag: '") + c + "' in " + w);
          return p;
        }
      }
      cmd.flag("help")->set("true");
      continue;
    }
    std::string name = w.substr(2);
    std::optional<std::string> value;
    // The first "=" splits, so --set=a=b gives the flag set the value a=b, and --set= gives an
    // empty value, not a missing one.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    Flag* f = cmd.flag(name);
    if (f == nullptr) {
      p.error = errors::New("unknown flag: --" + name);
      return p;
    }
    if (!value) {
      if (f->kind() == FlagKind::Bool) {
        value = "true";
      } else if (i + 1 < words.size()) {
        // The next word is taken as it stands, even when it begins with "-": for a text flag,
        // --name --x sets name to --x.
        value = words[++i];
      } else {
        p.error = errors::New("flag needs an argument: --" + name);
        return p;
      }
    }
    if (auto err = f->set(*value)) {
      p.error = err;
      return p;
    }
  }
  return p;
}

}  // namespace

void Command::makeChildren() const {
  if (!childMaker_) return;
  // Taken out first: the maker adds the children through addCommand.
  auto maker = std::move(childMaker_);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly; the nested
  // call from addCommand then returns at once instead of running the maker again.
  childMaker_ = nullptr;
  // A command is never made const, only reached through const references.
  maker(const_cast<Command&>(*this));
}

Command& Command::addCommand(std::unique_ptr<Command> child) {
  makeChildren();
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

const Command& Command::root() const {
  const Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

Command* Command::findChild(const std::string& name) const {
  for (const auto& c : commands()) {
    const std::string_view use = c->use;
    if (use.substr(0, use.find(' ')) == name) return c.get();
  }
  return nullptr;
}

std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::commandPath() const { return parent_ ? parent_->commandPath() + " " + name() : name(); }

std::string Command::pathBelowRoot() const {
  if (!parent_) return "";
  std::string above = parent_->pathBelowRoot();
  return above.empty() ? name() : above + " " + name();
}

std::string Command::useLine() const {
  std::string line = parent_ ? parent_->commandPath() + " " + use : use;
  bool hasFlags = !local_.empty() || !persistent_.empty() || !inheritedFlags().empty();
  if (hasFlags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

bool Command::isAvailableCommand() const {
  if (hidden) return false;
  if (parent_ && parent_->help_ == this) return false;
  return runnable() || hasAvailableSubCommands();
}

bool Command::hasAvailableSubCommands() const {
  const auto& children = commands();
  return std::any_of(children.begin(), children.end(), [](const auto& c) { return c->isAvailableCommand(); });
}

std::vector<const Flag*> Command::ownFlags() const {
  std::vector<const Flag*> flags;
  const Flag* help = nullptr;
  for (const FlagSet* set : {&local_, &persistent_}) {
    for (const auto& f : set->all()) {
      if (f->name() == "help") {
        help = f.get();
      } else {
        flags.push_back(f.get());
      }
    }
  }
  // One unsorted set is enough to keep definition order for both, with local flags before
  // persistent ones and help at the end. Otherwise help goes to its alphabetical place among the
  // sorted flags.
  bool sorted = local_.sortFlags && persistent_.sortFlags;
  if (sorted) {
    std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    if (help) {
      flags.insert(std::lower_bound(flags.begin(), flags.end(), help,
                                    [](const Flag* a, const Flag* b) { return a->name() < b->name(); }),
                   help);
    }
  } else if (help) {
    flags.push_back(help);
  }
  return flags;
}

std::vector<const Flag*> Command::inheritedFlags() const {
  std::vector<const Flag*> flags;
  for (const Command* c = parent_; c; c = c->parent_) {
    for (const auto& f : c->persistent_.all()) {
      if (f->name() != "help") flags.push_back(f.get());
    }
  }
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return flags;
}

// The nearest definition of a name wins. An ancestor's local flags are not consulted, so they are
// unknown below it.
Flag* Command::flag(std::string_view name) const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c == this) {
      if (Flag* f = c->local_.lookup(name)) return f;
    }
    if (Flag* f = c->persistent_.lookup(name)) return f;
  }
  return nullptr;
}

void Command::initDefaultHelpFlag() {
  if (local_.lookup("help") == nullptr && persistent_.lookup("help") == nullptr) {
    local_.addBool("help", false, "help for " + name());
  }
}

std::string Command::usageText() const {
  for (const Command* c = this; c; c = c->parent_) {
    // A renderer found on an ancestor still describes this command, not the ancestor.
    if (c->renderer_) return c->renderer_(*this);
  }
  return useLine() + "\n";
}

std::string Command::helpText() const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c->helpRenderer_) return c->helpRenderer_(*this);
    if (c->renderer_) return c->renderer_(*this);
  }
  return useLine() + "\n";
}

void Command::setHelpCommand(std::unique_ptr<Command> help) { help_ = &addCommand(std::move(help)); }

// Flag words stay in the result; the names of commands are taken out. With a text flag --name on
// the root and a child sub that has no children, the words --name x sub arg give the command sub
// and the words --name x arg.
FindResult find(Command& root, const Args& words) {
  FindResult r;
  Command* cur = &root;
  Args rest = words;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& w = rest[i];
    if (w == "--") break;
    if (isFlagWord(w)) {
      if (takesNextWord(*cur, w)) ++i;
      continue;
    }
    Command* child = cur->findChild(w);
    if (!child) break;
    cur = child;
    rest.erase(rest.begin() + static_cast<long>(i));
    // Erasing moves the next word to position i, so the index steps back; at 0 it wraps around and
    // the loop's ++i brings it back to 0.
    --i;
  }
  r.command = cur;
  r.args = rest;
  // The root is still selected, so a positional word found here matched no child. A root without
  // children takes its words as arguments instead.
  if (cur == &root && root.hasSubCommands()) {
    // The first positional word after the root must name a command.
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const std::string& w = rest[i];
      if (w == "--") break;
      if (isFlagWord(w)) {
        if (takesNextWord(root, w)) ++i;
        continue;
      }
      std::string text = "unknown command " + goQuote(w) + " for " + goQuote(root.commandPath());
      auto suggestions = suggestionsFor(root, w);
      if (!suggestions.empty()) {
        text += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) text += "\t" + s + "\n";
      }
      r.error = errors::New(text);
      break;
    }
  }
  return r;
}

std::vector<std::string> suggestionsFor(const Command& parent, const std::string& typed) {
  std::vector<std::string> out;
  std::string typedLower = text::lower(typed);
  for (const auto& c : parent.commands()) {
    if (!c->isAvailableCommand()) continue;
    std::string nameLower = text::lower(c->name());
    // Two edits are allowed, and a typed beginning counts at any distance: "sta" is 3 edits from
    // "status" yet offers it.
    if (levenshtein(typedLower, nameLower) <= 2 || nameLower.rfind(typedLower, 0) == 0) out.push_back(c->name());
  }
  return out;
}

void Command::initDefaultHelpFlags() {
  walk(*this, [](Command& c) { c.initDefaultHelpFlag(); });
}

errors::Error execute(Command& root, const Args& words, const Streams& streams) {
  FindResult found = find(root, words);
  // A run shows at most the texts of the found command and its ancestors, so
  // only they get the help flag; what describes the whole tree adds the rest.
  for (Command* c = found.command; c; c = c->parent()) c->initDefaultHelpFlag();
  if (found.error) {
    streams.err("Error: " + found.error->message() + "\n");
    streams.err("Run '" + found.command->commandPath() + " --help' for usage.\n");
    return found.error;
  }
  Command& cmd = *found.command;
  auto fail = [&](errors::Error err) {
    streams.err("Error: " + errors::message(err) + "\n");
    streams.err(cmd.usageText() + "\n");
    return err;
  };

  Parsed parsed = parseFlags(cmd, found.args);
  if (parsed.error) return fail(parsed.error);

  // A group without an action shows its help and counts as success; the hooks do not run in either
  // case.
  if (cmd.flag("help")->boolValue() || !cmd.runnable()) {
    streams.out(cmd.helpText());
    return nullptr;
  }

  // The nearest persistentPreRun runs, not the whole chain, and it receives the command being run
  // rather than the one that owns the hook.
  for (Command* c = &cmd; c; c = c->parent()) {
    if (c->persistentPreRun) {
      c->persistentPreRun(cmd, parsed.positional);
      break;
    }
  }
  if (cmd.preRunE) {
    if (auto err = cmd.preRunE(cmd, parsed.positional)) return fail(err);
  } else if (cmd.preRun) {
    cmd.preRun(cmd, parsed.positional);
  }
  if (cmd.runE) {
    if (auto err = cmd.runE(cmd, parsed.positional)) return fail(err);
  } else {
    // runnable() held above and runE is empty, so run is set.
    cmd.run(cmd, parsed.positional);
  }
  return nullptr;
}

}  // namespace zv::cli
