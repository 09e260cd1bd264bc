/*
 * Changes the name, metadata and tags of one file. The check fills the shared files holder and
 * insists on at least one change. The main step fetches the file, sets the given fields on that
 * object and sends them with a single Update call, unless this is a dry run.
 */
#include "cmd/files/files.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"

namespace zv::cmd::files {

namespace {

errors::Error checkFilesUpdateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  // Has to come first, since it copies the flags into the configuration from which configString
  // reads the name.
  checkFileIDArgument(command, args, specs);
  auto& a = filesArgs();
  a.name = configString(argsKey("name"));
  auto pairs = metadataFlag(command);
  if (!pairs) return pairs.error();
  a.metadata = std::move(*pairs);
  a.tags = command.flag("tag")->listValue();
  // An empty name or tag list counts as not given, and the main step skips it by the same test.
  // Metadata counts by the presence of the optional, not by the number of its pairs.
  if (a.name.empty() && !a.metadata && a.tags.empty()) rejectArgument("Must enter at least one parameter to update.");
  return nullptr;
}

errors::Error mainFilesUpdate() {
  auto client = newTarnValeClientOrPanic();
  setThemeFilesInfoMessage();
  const auto& a = filesArgs();
  auto fetched = client->GetCurrentUser()->GetFileByID(a.fileID);
  if (!fetched) return reportFailure(fetched.error(), naming("Failed to retrieve file with file ID", a.fileID));
  auto& file = **fetched;

  if (!a.name.empty()) file.SetName(a.name);
  // The pairs become the whole metadata, the tags the whole tag list.
  if (a.metadata) file.SetMetadata(metadataOf(*a.metadata));
  if (!a.tags.empty()) file.SetTags(a.tags);
  // A dry run still fetches the file and prints the record below; only the sending is left out.
  if (!globals().dryRun) {
    if (errors::Error err = file.Update()) {
      return reportFailure(err, naming("Failed to update file with file ID", a.fileID));
    }
  }
  printMsg(fileChangeMessage{"Updated file", file.GetID(), file.GetName(), std::nullopt}.record());
  return nullptr;
}

CommandRecord filesUpdateRecord() {
  CommandRecord r;
  r.parent = "files";
  r.use = "update <file_id>";
  r.shortDesc = "Update the name, the full set of metadata, and/or tags for the specified file.";
  r.longDesc = r.shortDesc;
  r.example =
      "zv files update 5910874ae4b0c1f40cdfc462 --metadata disease_type=\"Acute Myeloid Leukemia\"  --tags \"test 1b\" "
      "--tags \"sample\"";
  r.check = checkFilesUpdateSyntax;
  r.main = mainFilesUpdate;
  return r;
}

const Registration registration(filesUpdateRecord);

}  // namespace

}  // namespace zv::cmd::files
