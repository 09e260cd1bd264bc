/*
 * Writes man pages for the whole command tree into a folder, which is created when missing. The
 * setup step keeps a pointer to the folder flag, and the main step reads it, completes the path
 * and hands the root command to the page writer. The first failing step ends the command with its
 * error.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <fmt/core.h>

#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/main.h"
#include "lib/cli/manpage.h"
#include "lib/fsutil/fsutil.h"
#include "lib/logging/logging.h"

namespace zv::cmd::gen {

namespace {

// The command's own flag, read by its main step.
cli::Flag* manDirFlag = nullptr;

// Creates dir and its missing parents, each with mode 0777 less the umask.
errors::Error makeFolders(const std::string& dir) {
  // Makes one folder for each slash: `a/b/` gives `a`, then `a/b`. The path must end in a slash,
  // or its last part is not made. The search starts at 1 so that the leading slash of an absolute
  // path does not yield an empty part.
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    // EEXIST is no failure, as parents are often there already.
    if (::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return errors::New(fmt::format("mkdir {}: {}", part, std::strerror(errno)));
  }
  return nullptr;
}

errors::Error mainGenMan() {
  cli::ManHeader header;
  header.section = "1";
  header.manual = "ZV Manual";
  header.source = fmt::format("ZV {}", kVersion);

  std::string dir = manDirFlag->stringValue();
  // makeFolders relies on this closing slash. `man` becomes `man/`, and an empty value becomes
  // `/`.
  if (dir.empty() || dir.back() != '/') dir += "/";

  auto exists = fsutil::pathExists(dir);
  if (!exists.ok()) return exists.error();
  if (!*exists) {
    if (!globals().quiet) logging::feedback("Directory " + dir + " does not exist, creating...");
    if (auto err = makeFolders(dir)) return err;
  }
  if (!globals().quiet) logging::feedback("Generating ZV man pages in " + dir + " ...");
  if (auto err = cli::writeManPages(rootCmd(), header, dir)) return err;
  if (!globals().quiet) logging::feedback("Done.");
  return nullptr;
}

CommandRecord genManRecord() {
  CommandRecord r;
  r.parent = "gen";
  r.use = "man";
  r.shortDesc = "Generate man pages for the ZV CLI.";
  r.longDesc =
      "This command automatically generates up-to-date man pages of ZV's\n"
      "command-line interface.  By default, it creates the man page files\n"
      "in the \"man\" directory under the current directory.";
  r.kind = CommandKind::NoArgsLeaf;
  r.main = mainGenMan;
  r.setup = [](cli::Command& c) {
    manDirFlag = &c.persistentFlags().addString("dir", "man/", "The directory to write the man pages.");
    manDirFlag->completionHint = "dir";
  };
  return r;
}

const Registration registration(genManRecord);

}  // namespace

}  // namespace zv::cmd::gen
