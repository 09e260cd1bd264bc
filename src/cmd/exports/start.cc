/*
 * Queues an export job, or in a dry run builds the message of one without calling StartExportJob.
 * The check gathers the arguments into the shared holder, from which the main step takes them.
 * Both paths fill the same message, so the output has one shape.
 */
#include "cmd/exports/exports.h"

#include <map>

#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::exports {

namespace {

// The id of the job a dry run shows.
constexpr const char* kDryRunJobID = "2fzgXdc7zqeYFMiVvTCZdLBKgUpKdUhn";

// key=value entries, keys sorted; a later key replaces an earlier one.
// Absent when there are none.
tarnvale::RawJSON propertiesFromFlag(const std::vector<std::string>& entries) {
  // Without this return, a run with no entries would give an object without keys instead of an
  // absent value.
  if (entries.empty()) return {};
  std::map<std::string, std::string> properties;
  for (const auto& entry : entries) {
    const auto eq = entry.find('=');
    // An entry needs exactly one equals sign: "a=b" and "a=" pass, the latter with an empty value,
    // while "a" and "a=b=c" are rejected. With no sign at all, eq is npos and substr(0, eq) is the
    // whole entry.
    if (eq == std::string::npos || entry.find('=', eq + 1) != std::string::npos) {
      rejectArgument("Property flag key `" + entry.substr(0, eq) + "` has no value");
    }
    // The entries b=1, a=2, b=3 end as a=2, b=3: the assignment replaces the first b, and the map
    // keeps the order.
    properties[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  json::ObjectWriter object;
  for (const auto& [key, value] : properties) object.text(key, value);
  return object.finishRaw();
}

errors::Error checkExportsStartSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = exportsArgs();
  a.file = configString(argsKey("file"));
  a.destinationVolume = configString(argsKey("destination_volume"));
  a.location = configString(argsKey("location"));
  // Text other than "true", such as "1" or an empty value, leaves overwrite off.
  a.overwrite = configString(argsKey("overwrite")) == "true";
  // Taken from the flag itself, as it is a list. The pointer is used untested, so the command must
  // have a flag of this name.
  a.properties = propertiesFromFlag(command.flag("properties")->listValue());
  return nullptr;
}

errors::Error mainExportsStart() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = exportsArgs();
  exportJobInfoMessage started;
  // StartedOn and FinishedOn stay empty in a dry run, and absent properties are printed as null.
  if (globals().dryRun) {
    started.ID = kDryRunJobID;
    started.State = "PENDING";
    json::ObjectWriter source;
    source.text("file", a.file);
    started.Source = source.finishRaw();
    // Keys sorted, as a job's kept objects have them.
    json::ObjectWriter destination;
    destination.text("location", a.location).text("volume", a.destinationVolume);
    started.Destination = destination.finishRaw();
    started.Properties = a.properties;
    started.Overwrite = a.overwrite;
  } else {
    auto job = client->GetCurrentUser()->StartExportJob(a.file, a.destinationVolume, a.location, a.properties,
                                                        a.overwrite);
    if (!job) return reportFailure(job.error(), "Could not start export job.");
    // The message holds its own values, so it can be printed after job has ended with this block.
    started = fromTarnValeExportJob(**job);
  }
  printMsg(started.record());
  return nullptr;
}

CommandRecord exportsStartRecord() {
  CommandRecord r;
  r.parent = "exports";
  r.use = "start";
  r.shortDesc = "Queue a job to export a file from a project on the Platform into a volume.";
  r.longDesc =
      "Queue a job to export a file from a project on the Platform into a volume, ie. to your cloud storage bucket on "
      "Amazon Web Services or Google Cloud Storage. The file selected for export must not be a public file or an "
      "alias. Aliases are objects stored in your cloud storage bucket which have been made available on the Platform. "
      "The volume you are exporting to must be configured for read-write access. To do this, set the access_mode "
      "parameter to RW when creating or modifying a volume. Once you export a file from the Platform to a volume, it "
      "is no longer part of the storage on the Platform and cannot be exported again.";
  r.check = checkExportsStartSyntax;
  r.main = mainExportsStart;
  return r;
}

const Registration registration(exportsStartRecord);

}  // namespace

}  // namespace zv::cmd::exports
