// What the volumes commands share: their argument holder, the access mode
// check, the volume record they print and the masking of its credentials.
#pragma once

#include <map>
#include <string>

#include "cmd/kit/records.h"
#include "tarnvale/volume.h"

namespace zv::cmd::volumes {

struct volumesArgsHolder {
  std::string volumeID;
  std::string name;
  std::string description;
  std::string serviceFile;
  std::string accessMode;
  std::string url;
  std::map<std::string, std::string> credentials;
  bool force = false;
};

volumesArgsHolder& volumesArgs();

// The usage check, and the volume id from the first positional argument.
void volumeIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);
// Ends the run with "Invalid access mode." unless the mode is empty, "RO" or "RW".
void checkAccessMode(const std::string& mode);

// A copy of the service object with every value under "credentials" in its
// masked form; the object itself is left as it is.
tarnvale::RawJSON maskedServiceObject(const tarnvale::RawJSON& service);

// The object with these members in place of its own of the same keys, keys
// sorted; a non-object counts as an empty object.
tarnvale::RawJSON withMembers(const tarnvale::RawJSON& object,
                              const std::vector<std::pair<std::string, tarnvale::RawJSON>>& members);

struct volumeInfoMessage {
  std::string ID;
  std::string Name;
  bool Active = false;
  std::string Description;
  std::string AccessMode;
  std::string CreatedOn;
  std::string UpdatedOn;
  // Already masked; absent when the volume has none.
  tarnvale::RawJSON Service;

  Record record() const;
};

// The record of a volume, its credentials masked.
volumeInfoMessage fromTarnValeVolumes(tarnvale::Volume& v);

// The main step of deactivate (active false) and reactivate (active true):
// a volume already in that state is printed with a notice and no request.
errors::Error mainVolumesSetActive(bool active);

}  // namespace zv::cmd::volumes
