/*
 * Copies a file into another project and prints the id, name and project of the result. The check
 * tests both ids before the main step asks for anything. The main step then fetches the file and
 * the project, in a dry run too, so an id that cannot be fetched ends the command before a copy is
 * tried.
 */
#include "cmd/files/files.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "cmd/kit/validation.h"
#include "tarnvale/urls.h"

namespace zv::cmd::files {

namespace {

void checkFilesCopySyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  // Also runs argsFromCommandFlags on the specs, so it stays ahead of the configString reads.
  checkFileIDArgument(command, args, specs);
  auto& a = filesArgs();
  a.name = configString(argsKey("name"));
  a.destinationProject = configString(argsKey("project"));
  // The id has to pass both tests; failing either gives the same message.
  if (!isValidProjectID(a.destinationProject) || !tarnvale::joinIDPath(a.destinationProject)) {
    rejectArgument(naming("Invalid destination project ID", a.destinationProject));
  }
}

errors::Error mainFilesCopy() {
  auto client = newTarnValeClientOrPanic();
  setThemeFilesInfoMessage();
  auto user = client->GetCurrentUser();
  const auto& a = filesArgs();

  auto source = user->GetFileByID(a.fileID);
  // source is dereferenced below without another test, so the code relies on fatalIf not returning
  // when given an error. The same holds for destination.
  if (!source) fatalIf(source.error(), naming("Failed to retrieve file with file ID", a.fileID));
  auto destination = user->GetProjectByID(a.destinationProject);
  if (!destination) {
    fatalIf(destination.error(), naming("Failed to retrieve destination project with ID", a.destinationProject));
  }

  // shown owns nothing: it points at the source file until a copy is made. copied is declared out
  // here so that the new file lives until the message is printed.
  const tarnvale::File* shown = source->get();
  std::shared_ptr<tarnvale::File> copied;
  if (!globals().dryRun) {
    // An empty name takes the call without a name; otherwise the given name is passed on.
    auto made = a.name.empty() ? (*source)->Copy(**destination) : (*source)->CopyToFile(**destination, a.name);
    if (!made) {
      return reportFailure(made.error(), naming("Failed to copy file with file ID", a.fileID,
                                                "to destination project", a.destinationProject));
    }
    copied = *made;
    shown = copied.get();
  }
  printMsg(fileChangeMessage{"Copied file", shown->GetID(), shown->GetName(), shown->GetProjectID()}.record());
  return nullptr;
}

CommandRecord filesCopyRecord() {
  CommandRecord r;
  r.parent = "files";
  r.use = "copy <file_id>";
  r.shortDesc = "Copies the specified file to a new project.";
  r.longDesc =
      "Copies the specified file to a new project. Files retain their metadata when copied but may be assigned new "
      "names in their target project.\n\nNote that the ID of a file is not the same as its filename. You can obtain "
      "the file_id by listing all files in a specified project.\n\nTo make this call, you should have copy "
      "permission within the project from which you are copying the file.";
  // The syntax check returns nothing and refuses input through rejectArgument, so the null error
  // is supplied here.
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkFilesCopySyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainFilesCopy;
  return r;
}

const Registration registration(filesCopyRecord);

}  // namespace

}  // namespace zv::cmd::files
