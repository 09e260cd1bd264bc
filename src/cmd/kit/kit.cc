#include "cmd/kit/kit.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>

#include "cmd/kit/error.h"
#include "cmd/kit/flag_catalogue.h"
#include "cmd/kit/utils.h"
#include "pkg/console/console.h"

namespace zv::cmd {

namespace {

std::vector<RecordMaker>& makers() {
  static std::vector<RecordMaker> list;
  return list;
}

std::size_t depth(const std::string& path) {
  return path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), ' ')) + 1;
}

// Takes the record apart: it is built once and not used afterwards. The
// command's flags are the catalogue's entries for its path in the tree.
std::unique_ptr<cli::Command> build(CommandRecord& r) {
  const std::string name = r.use.substr(0, r.use.find(' '));
  CommandFlags flags = catalogueFlags(r.parent.empty() ? name : r.parent + " " + name);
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
        cmd->preRunE = [check = std::move(r.check), specs = flags.specs](cli::Command& c, const cli::Args& args) {
          return check(c, args, specs);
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
  if (!flags.specs.empty()) {
    initFlags(flags.definers, flags.specs, *cmd);
    updateUseLine(flags.specs, *cmd);
  }
  if (r.setup) r.setup(*cmd);
  return cmd;
}

cli::Command* findPath(cli::Command& root, const std::string& path) {
  cli::Command* cur = &root;
  std::size_t pos = 0;
  while (cur && pos < path.size()) {
    std::size_t blank = path.find(' ', pos);
    cur = cur->findChild(path.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos));
    if (blank == std::string::npos) break;
    pos = blank + 1;
  }
  return cur;
}

}  // namespace

Registration::Registration(RecordMaker maker) { makers().push_back(maker); }

void attachCommands(cli::Command& root) {
  std::vector<CommandRecord> records;
  records.reserve(makers().size());
  for (RecordMaker make : makers()) records.push_back(make());
  // Parents before children; the records themselves are too big to move around.
  std::vector<std::size_t> depths(records.size()), order(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) depths[i] = depth(records[i].parent);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depths[a] < depths[b]; });
  for (std::size_t i : order) {
    CommandRecord& r = records[i];
    cli::Command* parent = findPath(root, r.parent);
    if (!parent) {
      console::Errorln("no parent command `" + r.parent + "` for `" + r.use + "`");
      exitProcess(2);
    }
    parent->addCommand(build(r));
  }
}

void validateCommandCall(cli::Command& command, const std::function<bool()>& check) {
  if (!check()) fatalIf(errUsageHint(command.pathBelowRoot()), "Invalid command call.");
}

}  // namespace zv::cmd
