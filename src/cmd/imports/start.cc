/*
 * Registers the "start" subcommand of "imports", which queues an import job and prints its record.
 * The check step fills the holder shared through importsArgs(), and the main step reads it from
 * there, so the check must come first. A dry run builds a sample record locally, while a real run
 * converts the job the API returns; both end in the same print call.
 */
#include "cmd/imports/imports.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"

namespace zv::cmd::imports {

namespace {

// The id of the job a dry run shows.
constexpr const char* kDryRunJobID = "ZvQe7mKp2Rt9WxLa4NcH8yUd3FjB6sGo";

// The flags must be in the registry before configString can read them back below.
errors::Error checkImportsStartSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = importsArgs();
  a.sourceVolume = configString(argsKey("source_volume"));
  a.location = configString(argsKey("location"));
  a.destination = configString(argsKey("destination"));
  // Unlike an optional filter, the destination is tested even when empty.
  if (!isValidProjectID(a.destination)) rejectArgument(naming("Invalid destination project ID", a.destination));
  a.name = configString(argsKey("name"));
  // Only the exact text "true" switches overwriting on; an empty or other value leaves it off.
  a.overwrite = configString(argsKey("overwrite")) == "true";
  return nullptr;
}

errors::Error mainImportsStart() {
  // The client is built before the dry-run test, so even a dry run ends here if the configuration
  // gives no client.
  auto client = newTarnValeClientOrPanic();
  const auto& a = importsArgs();
  importJobInfoMessage started;
  // No import request is sent on this branch. Error and Result keep their empty defaults, and the
  // overwrite choice does not show in the record.
  if (globals().dryRun) {
    started.ID = kDryRunJobID;
    started.State = "COMPLETED";
    // Keys sorted, as a job's kept objects have them.
    json::ObjectWriter source;
    source.text("location", a.location).text("volume", a.sourceVolume);
    started.Source = source.finishRaw();
    json::ObjectWriter destination;
    destination.text("name", a.name).text("project", a.destination);
    started.Destination = destination.finishRaw();
  } else {
    // There is no waiting for the job to finish: the printed state is the one this answer carries.
    auto job = client->GetCurrentUser()->StartImportJob(a.sourceVolume, a.location, a.destination, a.name,
                                                        a.overwrite);
    if (!job) return reportFailure(job.error(), "Could not start import job.");
    // The first dereference unwraps the result, the second the job it points to.
    started = fromTarnValeImportJob(**job);
  }
  printMsg(started.record());
  return nullptr;
}

CommandRecord importsStartRecord() {
  CommandRecord r;
  r.parent = "imports";
  r.use = "start";
  r.shortDesc = "Start an import job from the specified volume.";
  r.longDesc =
      "Start an import job from the specified volume.\n\n"
      "This command queues a job to import a file from a volume into a project on the Platform. Essentially, you are "
      "importing a file from your cloud storage provider (Amazon Web Services or Google Cloud Storage) via the volume "
      "onto the Platform.\n\n"
      "If successful, an alias will be created on the Platform. Aliases appear as files on the Platform and can be "
      "copied, executed, and modified as such. They refer back to the respective file on the given volume.";
  r.check = checkImportsStartSyntax;
  r.main = mainImportsStart;
  return r;
}

const Registration registration(importsStartRecord);

}  // namespace

}  // namespace zv::cmd::imports
