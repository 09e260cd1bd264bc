#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/download/download.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "lib/console/console.h"
#include "lib/fsutil/fsutil.h"
#include "lib/secrets/secrets.h"
#include "lib/text/text.h"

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

// Stored logs may be of any size: they are read, counted and printed a chunk
// at a time, never held whole.
constexpr std::size_t kChunk = 1 << 20;

bool blank(char c) { return c != '\n' && text::kSpaces.find(c) != std::string_view::npos; }

// Hands the bytes of the file from offset on to each, a chunk at a time, with
// the offset of each chunk; each returns false to stop.
errors::Error eachChunk(const std::string& path, std::int64_t offset,
                        const std::function<bool(std::string_view chunk, std::int64_t at)>& each) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fsutil::systemError("open", path, errno);
  std::vector<char> buffer(kChunk);
  errors::Error failure;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = fsutil::systemError("read", path, errno);
    if (n <= 0 || !each(std::string_view(buffer.data(), static_cast<std::size_t>(n)), offset)) break;
    offset += n;
  }
  ::close(fd);
  return failure;
}

// What the last lines of the whole log need to know of one of its files: the
// text split at "\n" into parts, and at its end the parts after the first
// that are blank. Those lose their blanks when the file is cut, and so does
// the part before them (when it is not the first): the trimmed tail.
struct logFileScan {
  std::string path;
  std::size_t lineBreaks = 0;
  std::size_t blankTail = 0;
  // The part where the trimmed tail begins (the part count when there is
  // none), the offset of its start, and its text without the blanks around
  // it when it is not blank itself.
  std::size_t tailPart = 0;
  std::int64_t tailStart = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> tailText;

  std::size_t parts() const { return lineBreaks + 1; }
};

errors::Result<logFileScan> scanLogFile(const std::string& path) {
  logFileScan scan;
  scan.path = path;
  std::size_t part = 0;
  std::int64_t partStart = 0, firstText = -1, lastText = -1;
  std::int64_t secondStart = -1;  // where the part after the first begins
  std::optional<std::pair<std::int64_t, std::int64_t>> lastTextPart;
  std::size_t lastTextIndex = 0;
  std::int64_t lastTextStart = 0;
  const auto endPart = [&](std::int64_t end) {
    if (part >= 1) {
      if (firstText < 0) {
        ++scan.blankTail;
      } else {
        scan.blankTail = 0;
        lastTextPart = std::make_pair(firstText, lastText + 1);
        lastTextIndex = part;
        lastTextStart = partStart;
      }
    }
    ++part;
    partStart = end + 1;
    if (part == 1) secondStart = partStart;
    firstText = lastText = -1;
  };
  std::int64_t size = 0;
  errors::Error err = eachChunk(path, 0, [&](std::string_view chunk, std::int64_t at) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const std::int64_t offset = at + static_cast<std::int64_t>(i);
      if (chunk[i] == '\n') {
        ++scan.lineBreaks;
        endPart(offset);
      } else if (!blank(chunk[i])) {
        if (firstText < 0) firstText = offset;
        lastText = offset;
      }
    }
    size = at + static_cast<std::int64_t>(chunk.size());
    return true;
  });
  if (err) return err;
  endPart(size);
  if (scan.parts() < 2) {
    scan.tailPart = scan.parts();
  } else if (lastTextPart && lastTextIndex + 1 + scan.blankTail == scan.parts()) {
    scan.tailPart = lastTextIndex;
    scan.tailStart = lastTextStart;
    scan.tailText = lastTextPart;
  } else {
    // Every part after the first is blank.
    scan.tailPart = 1;
    scan.tailStart = secondStart;
  }
  return scan;
}

// Log text to standard output a chunk at a time. On a terminal it loses its
// control characters, and a chunk that ends inside a UTF-8 sequence keeps
// that sequence's start for the next one, so that no character is cut in two.
// A known secret cut in two by the chunks is masked all the same.
class logOutput {
 public:
  // What waits is written also when a failure ends the output early.
  ~logOutput() { finish(); }
  void write(std::string_view bytes) {
    if (!terminal_) {
      masker_.put(bytes);
      return;
    }
    pending_.append(bytes);
    std::size_t whole = pending_.size();
    for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      const auto c = static_cast<unsigned char>(pending_[pending_.size() - back]);
      if ((c & 0xC0) == 0x80) continue;
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > back) whole = pending_.size() - back;
      break;
    }
    masker_.put(console::sanitize(std::string_view(pending_).substr(0, whole)));
    pending_.erase(0, whole);
  }
  void finish() {
    if (!pending_.empty()) masker_.put(console::sanitize(pending_));
    pending_.clear();
    masker_.finish();
  }

 private:
  bool terminal_ = console::stdoutIsTerminal();
  std::string pending_;
  secrets::PieceMasker masker_{[](std::string_view piece) { console::rawOut(piece); }};
};

// Prints the bytes of the file from offset up to end (-1: its end).
errors::Error printBytes(logOutput& out, const std::string& path, std::int64_t offset, std::int64_t end) {
  return eachChunk(path, offset, [&](std::string_view chunk, std::int64_t at) {
    if (end >= 0 && at + static_cast<std::int64_t>(chunk.size()) >= end) {
      out.write(chunk.substr(0, static_cast<std::size_t>(end - at)));
      return false;
    }
    out.write(chunk);
    return true;
  });
}

// The offset where the part numbered part begins (part > 0).
errors::Result<std::int64_t> partStart(const std::string& path, std::size_t part) {
  std::size_t seen = 0;
  std::int64_t start = 0;
  errors::Error err = eachChunk(path, 0, [&](std::string_view chunk, std::int64_t at) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (chunk[i] == '\n' && ++seen == part) {
        start = at + static_cast<std::int64_t>(i) + 1;
        return false;
      }
    }
    return true;
  });
  if (err) return err;
  return start;
}

// The oldest file printed so that the whole output holds the last n lines,
// count being the line breaks of every file; the blank parts at the file's
// end are not counted.
errors::Error printLastLines(logOutput& out, const logFileScan& file, std::size_t count, std::size_t n) {
  const std::size_t lines = count + 1 - std::min(count + 1, file.blankTail);
  if (lines <= n) return printBytes(out, file.path, 0, -1);
  const std::size_t drop = std::min(lines - n, file.parts());
  if (drop >= file.parts()) return nullptr;
  if (drop < file.tailPart) {
    auto from = drop == 0 ? errors::Result<std::int64_t>(0) : partStart(file.path, drop);
    if (!from) return from.error();
    const bool tail = file.tailPart < file.parts();
    if (errors::Error err = printBytes(out, file.path, *from, tail ? file.tailStart : -1)) return err;
    if (!tail) return nullptr;
  }
  // The trimmed tail: its first part without its blanks, the blank ones empty.
  const std::size_t first = std::max(drop, file.tailPart);
  if (first == file.tailPart && file.tailText) {
    if (errors::Error err = printBytes(out, file.path, file.tailText->first, file.tailText->second)) return err;
  }
  for (std::size_t part = first + 1; part < file.parts(); ++part) out.write("\n");
  return nullptr;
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
  std::deque<logFileScan> gathered;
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
    std::vector<logFileScan> downloaded;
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
      auto scan = scanLogFile(local);
      if (!scan) return logFailure(scan.error(), runID);
      count += scan->lineBreaks;
      downloaded.push_back(std::move(*scan));
    }
    for (auto& scan : downloaded) gathered.push_front(std::move(scan));
    if (page->Finished() || reached()) break;
    if (errors::Error err = page->Next()) return logFailure(err, runID);
  }

  logOutput out;
  bool first = true;
  for (const auto& file : gathered) {
    errors::Error err = first && n > 0 ? printLastLines(out, file, count, static_cast<std::size_t>(n))
                                       : printBytes(out, file.path, 0, -1);
    if (err) return err;
    first = false;
  }
  out.finish();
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
  if (!settings.isObject()) return "local";
  auto doc = json::JSONDocument::parse(settings.text());
  if (!doc) return "local";
  const auto mode = doc->root().lastMember("zv_execution_mode");
  if (!mode) return "local";
  return mode->kind() == json::JSONValue::Kind::String ? std::string(mode->text()) : "";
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
