/*
 * Fetches one volume by the id that the check step left in volumesArgs() and prints its record.
 * The lookup is the only step whose failure is reported here.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/volumes.h"

namespace zv::cmd::volumes {

namespace {

errors::Error mainVolumesGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = volumesArgs().volumeID;
  auto volume = client->GetCurrentUser()->GetVolumeByID(id);
  if (!volume) return reportFailure(volume.error(), naming("Failed to retrieve volume", id));
  // The conversion masks the service credentials, so the volume goes through fromTarnValeVolumes
  // and is not printed directly.
  printMsg(fromTarnValeVolumes(**volume).record());
  return nullptr;
}

CommandRecord volumesGetRecord() {
  CommandRecord r;
  r.parent = "volumes";
  r.use = "get <volume_id>";
  r.shortDesc = "Get details about the specified volume.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    volumeIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainVolumesGet;
  return r;
}

const Registration registration(volumesGetRecord);

}  // namespace

}  // namespace zv::cmd::volumes
