/*
 * Changes the access mode, description, service address or credentials of an existing volume. The
 * check step fills volumesArgs() from the flags; the main step fetches the volume, merges the new
 * values into its local object and sends that with Update. A dry run stops short of sending and
 * prints the merged object.
 */
#include "cmd/kit/client.h"

#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/volumes.h"

namespace zv::cmd::volumes {

namespace {

// key=value, one pair per occurrence; a later key replaces an earlier one.
errors::Error credentialsFromFlag(const std::vector<std::string>& occurrences,
                                  std::map<std::string, std::string>& credentials) {
  for (const auto& occurrence : occurrences) {
    const auto eq = occurrence.find('=');
    // Exactly one equals sign is accepted: "a=b" stores b under a and "a=" stores an empty value,
    // while "a" and "a=b=c" are refused. Pairs before a refused one are already in the map by
    // then.
    if (eq == std::string::npos || occurrence.find('=', eq + 1) != std::string::npos) {
      return errors::New("credentials flag key `" + occurrence.substr(0, eq) + "` has no value");
    }
    credentials[occurrence.substr(0, eq)] = occurrence.substr(eq + 1);
  }
  return nullptr;
}

errors::Error checkVolumesUpdateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  volumeIDArgument(command, args, specs);
  auto& a = volumesArgs();
  a.accessMode = configString(argsKey("access_mode"));
  checkAccessMode(a.accessMode);
  a.url = configString(argsKey("url"));
  if (errors::Error err = credentialsFromFlag(command.flag("credentials")->listValue(), a.credentials)) return err;
  a.description = configString(argsKey("description"));
  return nullptr;
}

// The service address's key: S3 names it endpoint, the other services root_url.
const char* urlKey(const tarnvale::RawJSON& service) {
  bool s3 = false;
  // Anything but an object is read as {}, which has no type and so yields root_url. {"type":"s3"}
  // yields endpoint; the comparison is exact, and a type that is not a string does not count as
  // S3.
  if (auto doc = json::JSONDocument::parse(service.isObject() ? service.text() : "{}")) {
    const auto type = doc->root().lastMember("type");
    s3 = type && type->kind() == json::JSONValue::Kind::String && type->text() == "s3";
  }
  return s3 ? "endpoint" : "root_url";
}

errors::Error mainVolumesUpdate() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = volumesArgs();
  auto volume = client->GetCurrentUser()->GetVolumeByID(a.volumeID);
  if (!volume) return reportFailure(volume.error(), naming("Failed to retrieve volume", a.volumeID));
  tarnvale::Volume& v = **volume;

  // The volume's own settings stay: a service object of the new address and
  // credentials alone would drop its type, bucket and prefix.
  std::vector<std::pair<std::string, tarnvale::RawJSON>> changed;
  // The key depends on the type in the stored service object, so the volume has to be fetched
  // before the address can be placed. Without a new address no member is added and the stored one
  // stays.
  if (!a.url.empty()) changed.emplace_back(urlKey(v.GetServiceObj()), tarnvale::RawJSON::ofText(a.url));
  json::ObjectWriter credentials;
  for (const auto& [key, value] : a.credentials) credentials.text(key, value);
  changed.emplace_back("credentials", credentials.finishRaw());
  // Empty means not given for both settings, so an empty flag value leaves the stored one in place
  // and cannot clear it.
  if (!a.accessMode.empty()) v.SetAccessMode(a.accessMode);
  if (!a.description.empty()) v.SetDescription(a.description);
  // The merge starts from the object the volume holds now, and the members gathered above win over
  // its own.
  v.SetServiceObj(withMembers(v.GetServiceObj(), changed));

  if (!globals().dryRun) {
    if (errors::Error err = v.Update()) return reportFailure(err, naming("Failed to update volume", a.volumeID));
  }
  // What was sent, not what the platform answered.
  printMsg(fromTarnValeVolumes(v).record());
  return nullptr;
}

CommandRecord volumesUpdateRecord() {
  CommandRecord r;
  r.parent = "volumes";
  r.use = "update <volume_id>";
  r.shortDesc = "Update the details of the specified volume.";
  r.longDesc = r.shortDesc;
  r.check = checkVolumesUpdateSyntax;
  r.main = mainVolumesUpdate;
  return r;
}

const Registration registration(volumesUpdateRecord);

}  // namespace

}  // namespace zv::cmd::volumes
