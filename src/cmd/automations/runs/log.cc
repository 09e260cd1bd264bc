#include <stdlib.h>

#include <cerrno>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>

#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/download/download.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "lib/fsutil/fsutil.h"
#include "lib/text/text.h"
#include "pkg/console/console.h"

namespace zv::cmd::automations::runs {

namespace {

// A folder of its own in the system's temporary directory, removed with
// whatever it holds on every way out.
class logFolder {
 public:
  static errors::Result<std::unique_ptr<logFolder>> make() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "zv-run-log-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fsutil::systemError("mkdtemp", pattern, errno);
    return std::make_unique<logFolder>(pattern);
  }
  explicit logFolder(std::string path) : path_(std::move(path)) {}
  ~logFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  logFolder(const logFolder&) = delete;
  logFolder& operator=(const logFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::size_t lineBreaks(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Text from the platform loses its control characters on a terminal only.
void writeOut(std::string_view text) {
  console::rawOut(console::stdoutIsTerminal() ? console::sanitize(text) : std::string(text));
}

// The oldest file's text cut so that the whole output holds the last n
// lines; its blank lines at the end are not counted.
std::string lastLines(const std::string& text, std::size_t count, std::size_t n) {
  auto parts = text::split(text, '\n');
  std::size_t blankTail = 0;
  for (std::size_t i = parts.size(); i-- > 1;) {
    parts[i] = std::string(text::trim(parts[i]));
    if (!parts[i].empty()) break;
    ++blankTail;
  }
  const std::size_t lines = count + 1 - std::min(count + 1, blankTail);
  if (lines <= n) return text;
  const std::size_t drop = std::min(lines - n, parts.size());
  return text::join(std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(drop), parts.end()), "\n");
}

errors::Error logFailure(const errors::Error& err, const std::string& runID) {
  return reportFailure(err, naming("Failed to retrieve automation run log", runID));
}

errors::Error printLocalLogs(tarnvale::AutomationRun& run, tarnvale::User& user) {
  auto folder = logFolder::make();
  if (!folder) return folder.error();
  if (globals().dryRun) return nullptr;
  const std::string& runID = automationsRunsArgs().runID;
  const std::int64_t n = automationsRunsArgs().last;
  auto& dl = download::downloadArgs();
  std::size_t count = 0;
  std::size_t made = 0;
  // Oldest first: each page's files, in reverse, go in front of the later ones.
  std::deque<std::string> gathered;
  auto reached = [&] { return n > 0 && count >= static_cast<std::size_t>(n); };

  auto page = run.Log();
  if (!page) return logFailure(page.error(), runID);
  for (;;) {
    std::vector<std::shared_ptr<tarnvale::File>> files;
    for (const auto& record : page->Log()) {
      auto file = user.GetFileByID(record.GetFileID());
      if (!file) return logFailure(file.error(), runID);
      files.push_back(*file);
    }
    std::vector<std::string> downloaded;
    for (const auto& file : files) {
      if (reached()) break;
      // A name that would leave the folder is refused; files of the same
      // name each keep a place of their own.
      auto named = download::targetPath((*folder)->path() + "/", file->GetName());
      if (!named) return logFailure(named.error(), runID);
      const std::string local = (*folder)->path() + "/" + std::to_string(++made);
      dl.destination = local;
      dl.overwrite = true;
      globals().quiet = true;
      if (errors::Error err = download::downloadFile(*file)) return logFailure(err, runID);
      auto content = fsutil::readFile(local);
      if (!content) return logFailure(content.error(), runID);
      count += lineBreaks(*content);
      downloaded.push_back(local);
    }
    for (const auto& local : downloaded) gathered.push_front(local);
    if (page->Finished() || reached()) break;
    if (errors::Error err = page->Next()) return logFailure(err, runID);
  }

  bool first = true;
  for (const auto& local : gathered) {
    auto content = fsutil::readFile(local);
    if (!content) return content.error();
    if (first && n > 0) {
      writeOut(lastLines(*content, count, static_cast<std::size_t>(n)));
    } else {
      writeOut(*content);
    }
    first = false;
  }
  return nullptr;
}

errors::Error printAWSLogs(tarnvale::AutomationRun& run) {
  auto chunks = run.LiveLog(automationsRunsArgs().last);
  if (!chunks) return chunks.error();
  for (const auto& chunk : *chunks) {
    console::rawErr((console::stderrIsTerminal() ? console::sanitize(chunk) : chunk) + "\n");
  }
  return nullptr;
}

std::string executionMode(const tarnvale::AutomationRun& run) {
  const auto& settings = run.GetSettings();
  if (!settings.is_object()) return "local";
  auto it = settings.find("zv_execution_mode");
  if (it == settings.end()) return "local";
  return it->is_string() ? it->get<std::string>() : std::string();
}

errors::Error checkAutomationsRunsLogSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& a = automationsRunsArgs();
  a.last = 0;
  try {
    a.last = std::stoll(std::string(text::trim(configString(argsKey("last")))));
  } catch (const std::exception&) {
  }
  a.runID = runIDArgument(command, args, specs);
  return nullptr;
}

errors::Error mainAutomationsRunsLog() {
  auto client = newTarnValeClientOrPanic();
  auto user = client->GetCurrentUser();
  const auto& id = automationsRunsArgs().runID;
  auto run = user->GetAutomationRunByID(id);
  if (!run) return reportFailure(run.error(), naming("Failed to retrieve automation run", id));
  const std::string mode = executionMode(**run);
  if (mode == "local" || (*run)->GetStatus() != "RUNNING") return printLocalLogs(**run, *user);
  if (mode == "aws") return printAWSLogs(**run);
  return nullptr;
}

CommandRecord automationsRunsLogRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "log <automation_run_id>";
  r.shortDesc = "Get log of a specified automation run.";
  r.longDesc = r.shortDesc;
  r.check = checkAutomationsRunsLogSyntax;
  return timedAs(r, "automation run log", mainAutomationsRunsLog);
}

const Registration registration(automationsRunsLogRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
