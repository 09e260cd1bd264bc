/*
 * Creates a volume from flags plus a JSON description of its storage service, or previews it on a
 * dry run. The check step copies the flag values into the shared volumesArgs() holder and tests
 * the access mode; the main step then reads that holder, so the check has to run first. The
 * service object comes from the named file, or from standard input when no file is named. Both
 * paths end in one volumeInfoMessage, whose credentials are masked before printing.
 */
#include <ctime>

#include <fmt/core.h>

#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/json_input.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/volumes.h"

namespace zv::cmd::volumes {

namespace {

errors::Error checkVolumesCreateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = volumesArgs();
  a.name = configString(argsKey("name"));
  a.accessMode = configString(argsKey("access_mode"));
  a.description = configString(argsKey("description"));
  a.serviceFile = configString(argsKey("service_file"));
  // A bad mode ends the run inside this call instead of coming back as an error, so reaching the
  // return means the mode is empty, RO or RW.
  checkAccessMode(a.accessMode);
  return nullptr;
}

// The local time in RFC 3339 form with whole seconds; Z for UTC.
std::string nowRFC3339() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  // The zone is worked out from the offset in seconds because RFC 3339 wants a colon in it. For
  // -12600 the absolute value gives 210 minutes, which prints as -03:30; the sign is taken
  // separately so that the division and remainder stay positive.
  const long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(stamp) + "Z";
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}{}{:02}:{:02}", stamp, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

errors::Error mainVolumesCreate() {
  auto client = newTarnValeClientOrPanic();
  auto user = client->GetCurrentUser();
  const auto& a = volumesArgs();

  JSONObjectInput service = readJSONObjectFromFileOrStdin(a.serviceFile);
  // With a named file, read and decode failures share one message that gives the path. From
  // standard input they are told apart, and only the read failure passes its own error on.
  if (!a.serviceFile.empty()) {
    if (service.readError || service.decodeError) {
      return reportFailure(errSilent(), "Error reading service object file `" + a.serviceFile + "`");
    }
  } else if (service.readError) {
    return reportFailure(service.readError, "Could not read from standard input.");
  } else if (service.decodeError) {
    return reportFailure(errSilent(), "Error reading standard input.");
  }
  // The document read is nested no deeper than the reader's bound.
  auto kept = tarnvale::RawJSON::of(service.document.root());
  const tarnvale::RawJSON serviceObject = kept ? std::move(*kept) : tarnvale::RawJSON::null();

  volumeInfoMessage created;
  // A dry run still needs the client, the current user and readable service input, but builds the
  // record locally and sends no create request. An empty mode is shown as RO here, while the real
  // request passes the empty mode on as it is.
  if (globals().dryRun) {
    created.ID = user->GetUsername() + "/" + a.name;
    created.Name = a.name;
    created.Description = a.description;
    created.AccessMode = a.accessMode.empty() ? "RO" : a.accessMode;
    created.CreatedOn = nowRFC3339();
    created.Service = maskedServiceObject(serviceObject);
  } else {
    // The request carries the unmasked service object, since the platform needs the real
    // credentials; fromTarnValeVolumes masks them again for output.
    auto volume = user->CreateVolume(a.name, a.description, a.accessMode, serviceObject);
    if (!volume) return reportFailure(volume.error(), "Failed to create new volume.");
    created = fromTarnValeVolumes(**volume);
  }
  printMsg(created.record());
  return nullptr;
}

CommandRecord volumesCreateRecord() {
  CommandRecord r;
  r.parent = "volumes";
  r.use = "create";
  r.shortDesc = "Create a volume.";
  r.longDesc =
      "Create a volume. Volumes authorize the Platform to access and query objects on a specified cloud storage "
      "(Amazon Web Services or Google Cloud Storage) on your behalf.\n\n"
      "You can set the value for service_file if you want to describe the service in a JSON file. If you do not set "
      "the value, the command expects a service object description from stdin.";
  r.check = checkVolumesCreateSyntax;
  r.main = mainVolumesCreate;
  return r;
}

const Registration registration(volumesCreateRecord);

}  // namespace

}  // namespace zv::cmd::volumes
