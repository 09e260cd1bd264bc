// `upload resume`: continues a paused job from its stored state under the
// progress view, with the credentials of the profile the job was started
// under, and prints the summary.
#include <fmt/core.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/signals.h"
#include "cmd/kit/validation.h"
#include "cmd/upload/upload.h"
#include "lib/fsutil/fsutil.h"

namespace zv::cmd::upload {

namespace {

std::string resumeName;

errors::Error checkUploadResumeSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs&) {
  uploaderNotSupportedGlobals(command);
  if (args.size() > 1) fatalIf(errSilent(), "Must specify exact upload job name to resume");
  if (args.size() == 1 && !isValidUploadName(args[0])) fatalIf(errSilent(), "Upload job name not valid.");
  profileRule();
  resumeName = args.empty() ? std::string() : args[0];
  return nullptr;
}

// The named job, or the only paused one.
errors::Result<std::shared_ptr<jobrepo::Job>> chooseJob(jobrepo::Repo& repo, const std::string& name) {
  if (!name.empty()) {
    auto job = repo.JobByName(name);
    if (job) return job;
    if (fsutil::isNotExist(job.error())) return errors::New("Paused upload job not found");
    warnUser(errors::message(job.error()));
    logging::warnf("error searching job name: {}", errors::message(job.error()));
    return errors::New("Cannot read upload jobs folder");
  }
  auto jobs = openJobs(repo);
  if (!jobs) return jobs.error();
  std::shared_ptr<jobrepo::Job> chosen;
  // A job that cannot be read is not among the paused ones.
  for (auto& job : *jobs) {
    auto status = job->Status();
    if (!status) {
      skipJob(repo, job->ID(), errors::Wrap(status.error(), "cannot read job status"));
      continue;
    }
    if (*status != "paused") continue;
    if (chosen) {
      logging::warnf("more then one paused job, must specify job name");
      return errors::New("Must specify exact upload job name to resume");
    }
    chosen = std::move(job);
  }
  if (!chosen) {
    logging::warnf("paused job not found, nothing to resume");
    return errors::New("Paused upload job not found.");
  }
  return chosen;
}

// The client comes from the profile stored in the job: its uploads were
// opened with that profile's token, at that profile's service.
errors::Result<JobOutcome> uploadResume(const std::string& name, std::string& jobName) {
  std::stop_token signals = trapKillToContext();
  // The job's profile is known only once the job is read, so the usage
  // event waits for the client.
  auto setup = openStoreAndQueue("resume", nullptr);
  if (!setup) return setup.error();
  if (auto err = openRepo(*setup)) return err;
  jobrepo::Repo& repo = *setup->repo;
  if (cleanUploadJobs(repo, kMaxJobAge)) return errors::New("Expired upload job cleanup failed");
  auto job = chooseJob(repo, name);
  if (!job) return job.error();
  auto info = (*job)->Info();
  if (!info) {
    logging::warnf("cannot read upload job info: {}", errors::message(info.error()));
    return errors::New("Cannot read upload job info");
  }
  jobName = name.empty() ? info->Name : name;
  auto client = newDrovanClientFromProfile(info->Profile.empty() ? "default" : info->Profile);
  if (!client) return client.error();
  (*client)->SetLogger(programLogger(logging::Level::Debug));
  setup->tracking = std::make_shared<zvuploader::tracking::Tracking>(
      zvuploader::tracking::Tracking::New(setup->store, *client));

  ViewThread view(signals, jobName, "tui error");
  auto status = (*job)->Status();
  if (!status) {
    logging::warnf("failed to read job status: {}", errors::message(status.error()));
    return errors::New("Failed to read upload job status");
  }
  if (*status == "done") return errors::New("Upload job already done");
  if (*status != "paused") return errors::New("Upload job still running");
  auto outcome = runJob({.job = *job,
                         .info = *info,
                         .client = *client,
                         .tracking = setup->tracking,
                                 .view = view,
                         .newFailedLog = "Creating uploader failed",
                         .newFailedText = "Cannot communicate to the server"});
  if (outcome && outcome->complete) logging::infof("Upload job {} completed", (*job)->ID());
  return outcome;
}

errors::Error mainUploadResume() {
  std::string jobName;
  auto outcome = uploadResume(resumeName, jobName);
  if (!outcome) return outcome.error();
  return finishRun(*outcome, jobName);
}

CommandRecord uploadResumeRecord() {
  CommandRecord r;
  r.parent = "upload";
  r.use = "resume [<name>]";
  r.shortDesc = "Resume paused upload job.";
  r.longDesc =
      "Resume a paused upload job. Upload will resume from where it stopped. If there's only one upload job in the "
      "PAUSED status, this command can be used without any additional parameter. Otherwise, upload job name must be "
      "specified.";
  r.check = checkUploadResumeSyntax;
  r.main = [] { return runAction(mainUploadResume); };
  return r;
}

const Registration registration(uploadResumeRecord);

}  // namespace

}  // namespace zv::cmd::upload
