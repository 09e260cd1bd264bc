/*
 * Deletes one volume, looking it up by id first and then calling Delete on the object found. The
 * check step stores the id in volumesArgs(), where the main step picks it up. A dry run does the
 * lookup and prints the result line, but skips the deletion.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/volumes.h"
#include "lib/console/console.h"

namespace zv::cmd::volumes {

namespace {

errors::Error mainVolumesDelete() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = volumesArgs().volumeID;
  // The lookup comes before the dry-run test, so an id that cannot be retrieved fails in both
  // modes, with a message distinct from that of a failed deletion.
  auto volume = client->GetCurrentUser()->GetVolumeByID(id);
  if (!volume) return reportFailure(volume.error(), naming("Failed to retrieve volume", id));
  if (!globals().dryRun) {
    if (errors::Error err = (*volume)->Delete()) return reportFailure(err, naming("Failed to delete volume", id));
  }
  // The same plain line in every output form.
  console::Println("Deleted", "volume", console::sanitize(id));
  return nullptr;
}

CommandRecord volumesDeleteRecord() {
  CommandRecord r;
  r.parent = "volumes";
  r.use = "delete <volume_id>";
  r.shortDesc = "Delete the specified volume.";
  r.longDesc =
      "Delete the specified volume. This call deletes a volume you've created to refer to storage on Amazon Web "
      "Services or Google Cloud Storage.\n\n"
      "Note that any files you've imported from your volume onto the Platform, known as an alias, will no longer be "
      "usable. If a new volume is created with the same volume_id as the deleted volume, aliases will point to files "
      "on the newly created volume instead (if those exist).";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    // The command passes an empty flag list to the usage check, as it reads nothing but the id.
    volumeIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainVolumesDelete;
  return r;
}

const Registration registration(volumesDeleteRecord);

}  // namespace

}  // namespace zv::cmd::volumes
