/*
 * Deletes a file by its id and prints the id and name it had. The file is fetched first, in a dry
 * run too, so a failed fetch ends the command before the delete and the message has a name to
 * show.
 */
#include "cmd/files/files.h"
#include "cmd/kit/client.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"

namespace zv::cmd::files {

namespace {

errors::Error mainFilesDelete() {
  auto client = newTarnValeClientOrPanic();
  setThemeFilesInfoMessage();
  const auto& id = filesArgs().fileID;
  auto fetched = client->GetCurrentUser()->GetFileByID(id);
  if (!fetched) fatalIf(fetched.error(), naming("Failed to retrieve file with file ID", id));
  // Refers to the object that fetched keeps, which is still read for the message after the delete.
  auto& file = **fetched;
  if (!globals().dryRun) {
    if (errors::Error err = file.Delete()) return reportFailure(err, naming("Failed to delete file with file ID", id));
  }
  // With no project given, the JSON form leaves the key out.
  printMsg(fileChangeMessage{"Deleted file", file.GetID(), file.GetName(), std::nullopt}.record());
  return nullptr;
}

CommandRecord filesDeleteRecord() {
  CommandRecord r;
  r.parent = "files";
  r.use = "delete <file_id>";
  r.shortDesc = "Delete the specified file.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    checkFileIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainFilesDelete;
  return r;
}

const Registration registration(filesDeleteRecord);

}  // namespace

}  // namespace zv::cmd::files
