/*
 * Registers the files get command. Its check stores the file ID in the shared files holder, and
 * its main step later takes the ID from there, fetches the file and prints the detailed record, so
 * the check has to run first.
 */
#include "cmd/files/files.h"
#include "cmd/kit/client.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"

namespace zv::cmd::files {

namespace {

errors::Error mainFilesGet() {
  auto client = newTarnValeClientOrPanic();
  setThemeFilesInfoMessage();
  const auto& id = filesArgs().fileID;
  auto file = client->GetCurrentUser()->GetFileByID(id);
  if (!file) return reportFailure(file.error(), naming("Failed to retrieve file with file ID", id));
  printMsg(fromTarnValeFiles(**file).record());
  return nullptr;
}

CommandRecord filesGetRecord() {
  CommandRecord r;
  r.parent = "files";
  r.use = "get <file_id>";
  r.shortDesc = "Get details of the specified file.";
  r.longDesc =
      "Get details of the specified file. Note that the ID of a file is not the same as its filename. You can obtain "
      "the file_id by listing all files in a specified project.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    // The empty specs mean that no flag is copied or required. The returned ID can be dropped
    // because the call has already put it in filesArgs().
    checkFileIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainFilesGet;
  return r;
}

const Registration registration(filesGetRecord);

}  // namespace

}  // namespace zv::cmd::files
