/*
 * Fetches one export job by its id and prints it through the shared job record. The check stores
 * the positional id in the shared holder and the main step reads it there, so the check has to run
 * first.
 */
#include "cmd/exports/exports.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::exports {

namespace {

errors::Error mainExportsGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = exportsArgs().exportID;
  auto job = client->GetCurrentUser()->GetExportJobByID(id);
  // Returns before job is dereferenced below, since it holds a job only on success.
  if (!job) return reportFailure(job.error(), naming("Failed to retrieve export job", id));
  printMsg(fromTarnValeExportJob(**job).record());
  return nullptr;
}

CommandRecord exportsGetRecord() {
  CommandRecord r;
  r.parent = "exports";
  r.use = "get <export_id>";
  r.shortDesc = "Get information about the specified export job.";
  r.longDesc =
      "Get information about the specified export job.\n\n"
      "When you export a file from a project on the Platform into a volume, you write to your cloud storage bucket on "
      "Amazon Web Services or Google Cloud Storage. This call obtains the details of that job.";
  // The empty specs passed on mean that the id is the command's only input here.
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    exportsArgs().exportID = positionalIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainExportsGet;
  return r;
}

const Registration registration(exportsGetRecord);

}  // namespace

}  // namespace zv::cmd::exports
