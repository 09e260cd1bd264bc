/*
 * Registers the command that reactivates a volume: the check step stores the id, and the main step
 * runs the state change shared with deactivate, with true as the wanted state.
 */
#include "cmd/kit/kit.h"
#include "cmd/volumes/volumes.h"

namespace zv::cmd::volumes {

namespace {

CommandRecord volumesReactivateRecord() {
  CommandRecord r;
  r.parent = "volumes";
  r.use = "reactivate <volume_id>";
  r.shortDesc = "Reactivate a previously deactivated volume.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    volumeIDArgument(command, args, {});
    return nullptr;
  };
  r.main = [] { return mainVolumesSetActive(true); };
  return r;
}

const Registration registration(volumesReactivateRecord);

}  // namespace

}  // namespace zv::cmd::volumes
