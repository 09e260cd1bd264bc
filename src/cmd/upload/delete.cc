// `upload delete`: removes one finished or paused job, or with --all every
// one, cancelling at the upload service what a paused job left open.
#include <fmt/core.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"
#include "cmd/upload/upload.h"
#include "lib/fsutil/fsutil.h"

namespace zv::cmd::upload {

namespace {

// The check step fills both variables and mainUploadDelete reads them, because the main step takes
// no arguments. With --all, deleteName stays empty and is not used.
bool deleteAll = false;
std::string deleteName;

errors::Error checkUploadDeleteSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  deleteAll = configBool(argsKey("all"));
  if (!deleteAll) {
    // The count is tested before the name because args[0] exists only once the count is known to
    // be one. This relies on fatalIf not coming back from a failed test.
    if (args.size() != 1) fatalIf(errSilent(), "Expected exactly one upload job name or --all");
    if (!isValidUploadName(args[0])) fatalIf(errSilent(), "Upload job name not valid");
    deleteName = args[0];
  } else if (!args.empty()) {
    fatalIf(errSilent(), "Expected exactly one upload job name or --all");
  }
  uploaderNotSupportedGlobals(command);
  profileRule();
  return nullptr;
}

// Deletes the paused job from disk, then cancels its open uploads under the
// job's own profile when that still yields a client.
errors::Error abortPaused(jobrepo::Job& job) {
  // Info is read first because Abort takes the job off the disk and the profile is still needed
  // afterwards to reach the service. If this read fails, nothing has been deleted yet.
  auto info = job.Info();
  if (!info) return info.error();
  auto inFlight = job.Abort();
  if (!inFlight) {
    logging::warnf("job remove failed: {}", errors::message(inFlight.error()));
    return errors::New("Removing upload job from disk failed");
  }
  auto client = newDrovanClientFromProfile(info->Profile);
  if (!client) {
    logging::warnf("fetching drovan client failed: {}", errors::message(client.error()));
    // The job is already gone from disk here, so a missing client is only logged and the deletion
    // counts as done.
    return nullptr;
  }
  (*client)->SetLogger(programLogger(logging::Level::Debug));
  for (const auto& [index, upload] : *inFlight) {
    if (upload.UploadID.empty()) continue;
    // An empty stop token can never ask for a stop. A failed cancel is logged and the next upload
    // is still tried.
    if (auto err = (*client)->UploadService->AbortUpload(std::stop_token{}, upload.UploadID)) {
      logging::errorf("Failed to abort file uplad: {}", errors::message(err));
    }
  }
  return nullptr;
}

errors::Error mainUploadDelete() {
  auto setup = runStepSetUp("delete", nullptr);
  if (!setup) return setup.error();
  jobrepo::Repo& repo = *setup->repo;
  if (deleteAll) {
    // An age of zero puts the cutoff at the present moment, so finished and paused jobs need not
    // have expired. Only a failed listing comes back as an error; a job that cannot be removed is
    // logged and passed over.
    if (auto err = cleanUploadJobs(repo, std::chrono::seconds(0))) {
      logging::warnf("job cleanup failed: {}", errors::message(err));
      return errors::New("Removing upload job from disk failed");
    }
    return nullptr;
  }
  auto id = repo.JobIDByName(deleteName);
  if (!id) {
    if (fsutil::isNotExist(id.error())) return errors::New("Upload job not found");
    warnUser(errors::message(id.error()));
    logging::warnf("error searching job name: {}", errors::message(id.error()));
    return errors::New("Cannot read upload jobs folder");
  }
  // A job that cannot be opened, or whose status cannot be read, is deleted
  // as it is; one of a newer version is left alone.
  auto job = repo.Job(*id);
  // A failure to open the job and a failure to read its status fold into one result. A status with
  // a value therefore proves that job holds one too, and the branches below may dereference it.
  errors::Result<std::string> status = job ? (*job)->Status() : errors::Result<std::string>(job.error());
  if (!status) {
    if (errors::Is(status.error(), jobrepo::ErrNewerVersion)) {
      warnUser(fmt::format("Skipping upload job folder {}: {}", repo.Folder(*id), errors::message(status.error())));
      return errors::New("Cannot delete upload job of a newer version");
    }
    logging::warnf("upload job {} is damaged: {}", deleteName, errors::message(status.error()));
    if (auto err = removeDamagedJob(repo, *id)) {
      logging::warnf("job remove failed: {}", errors::message(err));
      // A job that cannot be read may still have a runner, so this refusal gets its own text.
      if (err == jobrepo::ErrJobAlreadyStarted) return errors::New("Cannot delete running upload job");
      return errors::New("Removing upload job from disk failed");
    }
  } else if (*status == "done") {
    if (auto err = (*job)->Remove()) {
      logging::warnf("job remove failed: {}", errors::message(err));
      return errors::New("Removing upload job from disk failed");
    }
  } else if (*status == "paused") {
    if (auto err = abortPaused(**job)) return err;
  } else {
    // Reached for each status other than done and paused, so a job still being set up is refused
    // as well as a running one.
    return errors::New("Cannot delete running upload job");
  }
  logging::infof("Job {} removed", deleteName);
  return nullptr;
}

CommandRecord uploadDeleteRecord() {
  CommandRecord r;
  r.parent = "upload";
  r.use = "delete [<name> | --all] [flags]";
  r.shortDesc = "Delete upload job.";
  r.longDesc =
      "Delete an upload job. When completed or paused, upload jobs are kept in job history for 1 month, after which "
      "they are automatically removed. This command is used to remove a specific upload job or all of them from the "
      "job history. Only completed or paused jobs can be removed.";
  r.check = checkUploadDeleteSyntax;
  r.main = [] { return runAction(mainUploadDelete); };
  return r;
}

const Registration registration(uploadDeleteRecord);

}  // namespace

}  // namespace zv::cmd::upload
