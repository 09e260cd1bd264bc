/*
 * Registers the command that deactivates a volume. Its check step stores the volume id and the
 * force choice in volumesArgs(), and its main step calls mainVolumesSetActive, which reads both
 * from there.
 */
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/volumes.h"

namespace zv::cmd::volumes {

namespace {

CommandRecord volumesDeactivateRecord() {
  CommandRecord r;
  r.parent = "volumes";
  r.use = "deactivate <volume_id>";
  r.shortDesc = "Deactivate the specified volume.";
  r.longDesc =
      "Deactivate the specified volume. Once deactivated, you cannot import from, export to, or browse within a "
      "volume. As such, the content of the files imported from this volume will no longer be accessible on the "
      "Platform. However, you can update the volume and manage members. Note that you cannot deactivate the volume "
      "if you have running imports or exports unless you force the operation by setting the \"force\" flag to true.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    argsFromCommandFlags(command, specs);
    volumeIDArgument(command, args, specs);
    // Only the exact text "true" forces the operation; an empty value, "1" or "TRUE" leaves it
    // unforced.
    volumesArgs().force = configString(argsKey("force")) == "true";
    return nullptr;
  };
  // The false picks the deactivating direction of the step shared with reactivate, the one in
  // which the force value is used.
  r.main = [] { return mainVolumesSetActive(false); };
  return r;
}

const Registration registration(volumesDeactivateRecord);

}  // namespace

}  // namespace zv::cmd::volumes
