/*
 * Registers the command that shows one object of a volume. The check step fills the shared
 * argument holder and the main step reads it back, so check has to run first. Main finds the
 * volume, asks it for the object and prints that object's record.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/contents/contents.h"

namespace zv::cmd::volumes::contents {

namespace {

errors::Error checkVolumesContentsGetSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& a = volumesContentsArgs();
  a.volumeID = positionalIDArgument(command, args, specs);
  a.object = configString(argsKey("object"));
  return nullptr;
}

errors::Error mainVolumesContentsGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = volumesContentsArgs();
  auto volume = client->GetCurrentUser()->GetVolumeByID(a.volumeID);
  // Returns before the result is dereferenced below, which is valid only on success; the item
  // lookup follows the same rule.
  if (!volume) return reportFailure(volume.error(), "Could not retrieve volume `" + a.volumeID + "`");
  auto item = (*volume)->GetItemByID(a.object);
  if (!item) return reportFailure(item.error(), "Could not retrieve volume item `" + a.object + "`");
  // The first star opens the result, the second the pointer inside it.
  printMsg(fromTarnValeVolumesContentsItem(**item).record());
  return nullptr;
}

CommandRecord volumesContentsGetRecord() {
  CommandRecord r;
  r.parent = "volumes contents";
  r.use = "get <volume_id>";
  r.shortDesc = "Get details about an object in a volume.";
  r.longDesc = r.shortDesc;
  r.check = checkVolumesContentsGetSyntax;
  r.main = mainVolumesContentsGet;
  return r;
}

const Registration registration(volumesContentsGetRecord);

}  // namespace

}  // namespace zv::cmd::volumes::contents
