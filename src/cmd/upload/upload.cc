#include "cmd/upload/upload.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/main.h"
#include "cmd/kit/signals.h"
#include "cmd/kit/utils.h"
#include "lib/fsutil/fsutil.h"
#include "lib/text/text.h"
#include "pkg/console/console.h"
#include "pkg/humanize/humanize.h"
#include "zvuploader/zvuploader/uploader.h"

namespace zv::cmd::upload {

using logging::Level;

std::function<void(Level, std::string_view)> programLogger(Level level) {
  return [level](Level lineLevel, std::string_view line) { logging::write(std::max(level, lineLevel), line); };
}

namespace {

// The program folder, made (with the maker folder) when missing: the store
// never creates its own folder.
errors::Result<std::string> programFolder() {
  auto dir = getZVConfigDir();
  if (!dir) return dir.error();
  if (auto err = createTarnValeConfigDir()) return err;
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) return fsutil::systemError("mkdir", *dir, errno);
  return *dir;
}

}  // namespace

errors::Result<std::string> getUploadsDir() {
  auto dir = programFolder();
  if (!dir) return dir.error();
  const std::string uploads = *dir + "/uploads";
  auto exists = pathExists(uploads);
  if (!exists) return exists.error();
  if (!*exists && ::mkdir(uploads.c_str(), 0700) != 0) return fsutil::systemError("mkdir", uploads, errno);
  return uploads;
}

errors::Result<jobrepo::Repo> getUploadJobRepo() {
  const errors::Error failed = errors::New("cannot read upload jobs folder");
  auto dir = getUploadsDir();
  if (!dir) {
    logging::warnf("getting job repo location failed: {}", errors::message(dir.error()));
    return failed;
  }
  auto store = zvuploader::fsadapter::FsAdapter::New(*dir);
  if (!store) {
    logging::warnf("cannot use jobrepo folder: {}", errors::message(store.error()));
    return failed;
  }
  auto repo = jobrepo::Repo::Open(*store, programLogger(Level::Info));
  if (!repo) {
    logging::warnf("failed to initialize jobrepo: {}", errors::message(repo.error()));
    return failed;
  }
  return *repo;
}

errors::Error cleanUploadJobs(jobrepo::Repo& repo, std::chrono::seconds maxAge) {
  auto ids = repo.ListJobs();
  if (!ids) {
    logging::warnf("cannot list jobs: {}", errors::message(ids.error()));
    return ids.error();
  }
  std::map<std::string, DrovanClient> clients;  // by profile, for this one run
  const auto oldest = std::chrono::system_clock::now() - maxAge;
  for (const auto& id : *ids) {
    auto job = repo.Job(id);
    if (!job) {
      if (fsutil::isNotExist(job.error())) continue;
      logging::warnf("cannot read job: {}", errors::message(job.error()));
      return job.error();
    }
    auto age = (*job)->Age();
    if (!age) {
      logging::warnf("cannot read job age: {}", errors::message(age.error()));
      return age.error();
    }
    if (*age > oldest) continue;
    auto status = (*job)->Status();
    if (!status) {
      logging::warnf("cannot read job status: {}", errors::message(status.error()));
      return status.error();
    }
    if (*status == "done") {
      if (auto err = (*job)->Remove()) {
        logging::warnf("job remove failed: {}", errors::message(err));
        return err;
      }
      continue;
    }
    if (*status != "paused") continue;
    auto info = (*job)->Info();
    if (!info) return info.error();
    auto inFlight = (*job)->Abort();
    if (!inFlight) {
      logging::warnf("task abort failed: {}", errors::message(inFlight.error()));
      return inFlight.error();
    }
    DrovanClient& client = clients[info->Profile];
    if (!client) {
      auto made = newDrovanClientFromProfile(info->Profile);
      if (!made) {
        clients.erase(info->Profile);
        logging::warnf("failed to connect using profile '{}': {}", info->Profile, errors::message(made.error()));
        continue;
      }
      client = *made;
      client->SetLogger(programLogger(Level::Debug));
    }
    for (const auto& [index, upload] : *inFlight) {
      if (upload.UploadID.empty()) continue;
      if (auto err = client->UploadService->AbortUpload(std::stop_token{}, upload.UploadID)) {
        logging::warnf("Failed to abort file uplad: {}", errors::message(err));
      }
    }
  }
  return nullptr;
}

void uploaderNotSupportedGlobals(cli::Command& command) {
  if (configBool(globalKey("quiet"))) fatalIf(errSilent(), "--quiet not supported");
  if (configBool(globalKey("dryrun"))) fatalIf(errSilent(), "--dryrun not supported");
  if (configBool(globalKey("no-color"))) fatalIf(errSilent(), "--no-color not supported");
  // The hook stores a given form by its normal name; the test is on the text as given.
  const cli::Flag* output = command.flag("output");
  const std::string form = output && output->changed() ? output->stringValue() : configString(globalKey("output"));
  if (form != "text") fatalIf(errSilent(), "--output not supported");
}

void profileRule() {
  if (configString(globalKey("profile")) != "default") {
    fatalIf(errSilent(), "--profile not supported for this command");
  }
}

void printUploadDone(const jobrepo::Statistics& stats, const std::string& jobName,
                     const std::vector<std::string>& failedFiles) {
  const bool colors = console::colorAllowed();
  auto sgr = [colors](const char* sequence) { return colors ? std::string(sequence) : std::string(); };
  const std::int64_t s = stats.SuccessfulUploads, f = stats.FailedUploads, k = stats.Skipped, t = s + f + k;
  std::string out = sgr("\x1b[2m") + "\nupload job name: " + sgr("\x1b[0m") + console::sanitize(jobName);
  out += sgr("\x1b[37;1m") + "\n\nCOMPLETE\n\n" + sgr("\x1b[0m");
  out += sgr("\x1b[37m");
  out += t == 1 ? fmt::format("Successfully uploaded {} of 1 file\n", s)
                : fmt::format("Successfully uploaded {} of {} files\n", s, t);
  if (k != 0 || f != 0) {
    out += k == 1 ? fmt::format("1 file was skipped and {} failed to upload\n", f)
                  : fmt::format("{} files were skipped and {} failed to upload\n", k, f);
  }
  if (!failedFiles.empty()) {
    out += "Failed to upload:\n";
    for (const auto& path : failedFiles) out += "  " + console::sanitize(path) + "\n";
  }
  out += "\n" + sgr("\x1b[0m");
  console::rawOut(out);
}

errors::Result<RunSetup> openStoreAndQueue(const std::string& verb, DrovanClient client) {
  RunSetup setup;
  auto folder = programFolder();
  auto store = folder ? zvuploader::fsadapter::FsAdapter::New(*folder)
                      : errors::Result<std::shared_ptr<zvuploader::fsadapter::FsAdapter>>(folder.error());
  if (!store) {
    logging::warnf("cannot create fsadapter: {}", errors::message(store.error()));
    return errors::New("Failed to initialize filesystem adapter.");
  }
  setup.store = *store;
  setup.tracking = std::make_shared<zvuploader::tracking::Tracking>(
      zvuploader::tracking::Tracking::New(setup.store, std::move(client)));
  if (auto err = setup.tracking->Enqueue("cmd_issued", {{"cmd_name", verb}})) {
    logging::warnf("Failed to enqueue tracking event: {}", errors::message(err));
  }
  return setup;
}

errors::Error openRepo(RunSetup& setup) {
  auto repo = getUploadJobRepo();
  if (!repo) return repo.error();
  repo->SetLogger(programLogger(Level::Info));
  setup.repo.emplace(std::move(*repo));
  return nullptr;
}

errors::Result<RunSetup> runStepSetUp(const std::string& verb, DrovanClient client) {
  auto setup = openStoreAndQueue(verb, std::move(client));
  if (!setup) return setup.error();
  if (auto err = openRepo(*setup)) return err;
  return setup;
}

errors::Error runAction(const std::function<errors::Error()>& mainStep) {
  logging::infof("Command: {}", text::join(globals().commandLine, " "));
  fatalIf(mainStep(), "");
  return nullptr;
}

errors::Error finishRun(const JobOutcome& outcome, const std::string& jobName) {
  printUploadDone(outcome.stats, jobName, outcome.failedFiles);
  if (outcome.stats.FailedUploads == 0) return nullptr;
  onExit();
  exitProcess(1);
}

std::string progressTracker::AvgSpeed() {
  if (!job_) return "N/A";
  return humanize::humanizeBytes(job_->Statistics().UploadSpeed) + "ps";
}

std::pair<std::int64_t, std::int64_t> progressTracker::Bar() {
  if (!upload_) return {0, 0};
  return upload_();
}

std::pair<std::int64_t, std::int64_t> progressTracker::Files() {
  if (!job_ || !jobInfo_) return {0, 0};
  const jobrepo::Statistics stats = job_->Statistics();
  return {stats.SuccessfulUploads + stats.FailedUploads + stats.Skipped, jobInfo_->Files};
}

ViewThread::ViewThread(std::stop_token parent, const std::string& jobName, std::string tuiErrorLine)
    : child_(std::move(parent)), view_(tui::NewProgress(jobName)) {
  // Whatever ends the process gives the terminal back first.
  setTerminalRestore(tui::restoreTerminal);
  thread_ = std::thread([this, line = tuiErrorLine] {
    errors::Error err = view_->Start(child_.token());
    // How a view that never showed ended is the constructor's to tell.
    if (!view_->Shown()) {
      unshown_ = err;
      return;
    }
    if (err == tui::ErrInterrupted) fatalIf(errSilent(), "Interrupted");
    if (err) {
      logging::warnf("{}: {}", line, errors::message(err));
      fatalIf(errSilent(), "Unexpected error");
    }
  });
  if (view_->Shown()) return;
  thread_.join();
  if (unshown_ == tui::ErrInterrupted) fatalIf(errSilent(), "Interrupted");
  if (unshown_) {
    logging::warnf("{}: {}", tuiErrorLine, errors::message(unshown_));
    fatalIf(unshown_, "The progress view needs a terminal.");
  }
}

errors::Result<JobOutcome> runJob(const RunJobParams& p) {
  auto uploader = zvuploader::Uploader::New(p.job, *p.client->UploadService, zvuploader::trackingOf(p.tracking));
  if (!uploader) {
    logging::warnf("{}: {}", p.newFailedLog, errors::message(uploader.error()));
    return errors::New(p.newFailedText);
  }
  (*uploader)->SetLogger(programLogger(Level::Info));
  auto progress = (*uploader)->Progress;
  p.view.show(std::make_shared<progressTracker>(p.job, p.info, [progress]() -> std::pair<std::int64_t, std::int64_t> {
    if (!progress) return {0, 0};
    return progress->Get();
  }));
  errors::Error err = (*uploader)->Upload(p.view.context());
  p.view.finish();
  // A failed file leaves the job paused for a resume: the summary names it
  // and the run ends with status 1.
  if (err && !errors::Is(err, zvuploader::ErrFilesFailed)) {
    logging::warnf("upload failed: {}", errors::message(err));
    return errors::New("Unexpected error");
  }
  JobOutcome outcome{p.job->Statistics(), (*uploader)->FailedFiles(), err == nullptr};
  // A failed file stays in the job for a resume, so the stored counters do not count it.
  outcome.stats.FailedUploads =
      std::max<std::int64_t>(outcome.stats.FailedUploads, static_cast<std::int64_t>(outcome.failedFiles.size()));
  return outcome;
}

void ViewThread::finish() {
  child_.cancel();
  if (thread_.joinable()) thread_.join();
}

namespace {

CommandRecord uploadRecord() {
  CommandRecord r;
  r.use = "upload";
  r.shortDesc = "Upload the data securely and efficiently to the Tarnvale Platform.";
  r.longDesc = r.shortDesc;
  r.kind = CommandKind::Group;
  r.helpOnly = true;
  return r;
}

const Registration registration(uploadRecord);

}  // namespace

}  // namespace zv::cmd::upload
