/*
 * Downloads the files named on the command line one after another and reports each that succeeded.
 * The check settles the destination and stores it with the IDs in the holder behind
 * downloadArgs(); downloadFile() reads the destination and overwrite switch from there, so the
 * check must come first. The first failure ends the loop, and files finished before it stay on
 * disk.
 */
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cmd/download/download.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "cmd/kit/records.h"
#include "lib/fsutil/fsutil.h"

namespace zv::cmd::download {

namespace {

struct downloadInfoMessage {
  std::string Status;
  std::string Source;
  std::string Target;
  std::int64_t FileSize = 0;

  Record record() const {
    Record r;
    r.jsonText = [m = *this] {
      json::ObjectWriter j(marshalIndent());
      j.text("status", m.Status).text("source", m.Source).text("target", m.Target).integer("file_size", m.FileSize);
      return j.finish();
    };
    r.text = [m = *this] {
      const std::string size = std::to_string(m.FileSize);
      return quotedFields({{"Status", m.Status}, {"Source", m.Source}, {"Target", m.Target}, {"FileSize", size}});
    };
    return r;
  }
};

// Covers the table form only: all rows go into one table, whereas the other forms print a record
// per file.
Record downloadInfoMessageList(std::vector<downloadInfoMessage> downloads) {
  Record r;
  r.table = [downloads = std::move(downloads)] {
    TableLayout layout{{"Status", "Source", "Target", "File size"}, {}};
    layout.rowLines = true;
    for (const auto& d : downloads) layout.rows.push_back({d.Status, d.Source, d.Target, std::to_string(d.FileSize)});
    return layout;
  };
  return r;
}

void checkDownloadSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = downloadArgs();
  // The IDs are read before the destination is checked, because the rule in checkDestination
  // depends on how many there are.
  if (const cli::Flag* files = command.localFlags().lookup("file")) a.fileIDs = files->listValue();
  auto destination = checkDestination(configString(argsKey("destination")), a.fileIDs.size());
  // fatalIf ends the run, so the dereference below is reached only with a value.
  if (!destination) fatalIf(destination.error(), "Destination error.");
  a.destination = *destination;
  a.overwrite = configString(argsKey("overwrite")) == "true";
}

errors::Error mainDownload() {
  auto client = newTarnValeClientOrPanic();
  auto user = client->GetCurrentUser();
  const bool table = globals().selectedOutputFormat == OutputFormat::Table;
  std::vector<downloadInfoMessage> done;
  for (const auto& id : downloadArgs().fileIDs) {
    auto fetched = user->GetFileByID(id);
    if (!fetched) return reportFailure(fetched.error(), naming("Failed to retrieve file with file ID", id));
    tarnvale::File& file = **fetched;
    if (errors::Error err = downloadFile(file)) {
      // A cancelled download skips the remaining files and returns no error. In table form the
      // rows gathered so far are not printed either.
      if (err == errCanceled()) return nullptr;
      return reportFailure(err, naming("Failed to download file with file ID", id));
    }
    downloadInfoMessage m{"success", file.GetID(), file.GetName(), file.GetSize()};
    // Rows wait for the whole loop, so a failure on the third file leaves no table for the first
    // two; in the other forms their records are already out.
    if (table) {
      done.push_back(std::move(m));
    } else {
      printMsg(m.record());
    }
  }
  if (table) printMsg(downloadInfoMessageList(std::move(done)));
  return nullptr;
}

CommandRecord downloadRecord() {
  CommandRecord r;
  r.use = "download";
  r.shortDesc = "Initiate file download.";
  r.longDesc =
      "Initiate file download. If you are downloading a single file, the destination can be either a folder or a "
      "filename which will be assigned to the downloaded file. If you are downloading several files at once, you "
      "can only specify the destination folder.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkDownloadSyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainDownload;
  return r;
}

const Registration registration(downloadRecord);

}  // namespace

errors::Result<std::string> checkDestination(const std::string& destination, std::size_t fileCount) {
  if (destination.empty()) {
    // With a null buffer getcwd allocates the text itself, at whatever length is needed, and it
    // has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return fsutil::systemError("getwd", "", errno);
    std::string folder = cwd.get();
    // The root folder already ends in a slash and must not get a second one.
    if (!folder.ends_with('/')) folder += '/';
    return folder;
  }
  struct stat st{};
  if (::stat(destination.c_str(), &st) == 0) {
    // The slash is what tells targetPath to append the platform name: an existing folder "out"
    // becomes "out/", and without it "out" would be taken as the file's own name.
    if (S_ISDIR(st.st_mode) && !destination.ends_with('/')) return destination + "/";
    return destination;
  }
  // Nothing exists at this path. For three files "out/" passes, since createFile makes missing
  // folders, but "out" is refused because all three would get the same local name; for one file
  // "out" becomes its name.
  if (destination.ends_with('/') || fileCount < 2) return destination;
  return errors::New("Destination must be a directory for multiple files");
}

}  // namespace zv::cmd::download
