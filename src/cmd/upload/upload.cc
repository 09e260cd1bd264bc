/*
 * Provides the steps the upload commands share: opening the job store, clearing out old jobs,
 * running a job under the progress view and printing its summary. A command first gets a RunSetup,
 * whose repo may be used only after openRepo has filled it, and then has cleanUploadJobs drop
 * expired jobs. To run a job it creates a ViewThread and passes it to runJob, which closes the
 * view before it returns, so that finishRun can print to a free terminal. Trouble with single jobs
 * goes through warnUser, which tells each text once per process, and does not stop the work on
 * other jobs.
 */
#include "cmd/upload/upload.h"

#include <set>
#include <thread>

#include <fmt/core.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/main.h"
#include "cmd/kit/signals.h"
#include "lib/console/console.h"
#include "lib/fsutil/fsutil.h"
#include "lib/humanize/humanize.h"
#include "lib/text/text.h"
#include "zvuploader/runner/uploader.h"

namespace zv::cmd::upload {

using logging::Level;

// The given level is a floor: a line below it is raised to it and a higher one keeps its own. With
// Info as the floor, a Debug line is logged as Info and a Warn line stays Warn.
std::function<void(Level, std::string_view)> programLogger(Level level) {
  return [level](Level lineLevel, std::string_view line) { logging::write(std::max(level, lineLevel), line); };
}

// The set of shown texts lasts as long as the process, so a job skipped for the same reason by
// both the cleanup and the listing is reported once. Repeats are not logged either.
void warnUser(const std::string& text) {
  static std::mutex mx;
  static std::set<std::string> shown;
  {
    // The lock guards only the set and is released before the writing starts, so slow output does
    // not hold up other threads here.
    std::lock_guard lock(mx);
    if (!shown.insert(text).second) return;
  }
  logging::write(Level::Warn, text);
  // Only the terminal gets the sanitized text; the log line and the test for repeats use the text
  // as given.
  console::rawErr(console::programName() + ": WARNING: " + console::sanitize(text) + "\n");
}

void skipJob(jobrepo::Repo& repo, const std::string& id, const errors::Error& why) {
  warnUser(fmt::format("Skipping upload job folder {}: {}", repo.Folder(id), errors::message(why)));
}

// Only a failed listing is returned as an error. The result can therefore hold fewer jobs than
// there are folders, or none at all.
errors::Result<std::vector<std::shared_ptr<jobrepo::Job>>> openJobs(jobrepo::Repo& repo) {
  auto ids = repo.ListJobs();
  if (!ids) {
    logging::warnf("failed to list upload jobs: {}", errors::message(ids.error()));
    return errors::New("Cannot read upload jobs folder");
  }
  std::vector<std::shared_ptr<jobrepo::Job>> jobs;
  for (const auto& id : *ids) {
    auto job = repo.Job(id);
    if (job) {
      jobs.push_back(std::move(*job));
    } else if (!fsutil::isNotExist(job.error())) {
      // A space without "version" is not a job (or one whose build has only begun).
      skipJob(repo, id, job.error());
    }
  }
  return jobs;
}

namespace {

// The job store's lines go to the log; its warnings, about jobs it passes
// over, also to the user.
std::function<void(Level, std::string_view)> repoLogger() {
  return [](Level level, std::string_view line) {
    // warnUser writes to the log as well, so lines from both branches end up there. A line above
    // Warn is logged as Warn on this path.
    if (level >= Level::Warn) {
      warnUser(std::string(line));
    } else {
      logging::write(std::max(Level::Info, level), line);
    }
  };
}

// The program folder, made (with the maker folder) when missing: the store
// never creates its own folder.
errors::Result<std::string> programFolder() {
  auto dir = getZVConfigDir();
  if (!dir) return dir.error();
  if (auto err = createTarnValeConfigDir()) return err;
  if (auto err = fsutil::makeFolder(*dir, 0700)) return err;
  return *dir;
}

}  // namespace

errors::Result<std::string> getUploadsDir() {
  auto dir = programFolder();
  if (!dir) return dir.error();
  const std::string uploads = *dir + "/uploads";
  // Made, not looked for first: upload commands started at once each find
  // the folder made, whichever of them made it.
  if (auto err = fsutil::makeFolder(uploads, 0700)) return err;
  return uploads;
}

errors::Result<jobrepo::Repo> getUploadJobRepo() {
  // All three failures below return this one text to the user; what went wrong is told apart only
  // in the log.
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
  auto repo = jobrepo::Repo::Open(*store, repoLogger());
  if (!repo) {
    logging::warnf("failed to initialize jobrepo: {}", errors::message(repo.error()));
    return failed;
  }
  return *repo;
}

namespace {

// Upload-service clients by profile, for one pass over the jobs.
class ClientsByProfile {
 public:
  // Makes a client on the first request for a profile and reuses it: three jobs under two profiles
  // need two clients. The pointer leads into the map and stays valid while other profiles are
  // added, but not beyond the life of this object. Null means that no client could be made.
  DrovanClient* of(const std::string& profile) {
    DrovanClient& client = clients_[profile];
    if (!client) {
      auto made = newDrovanClientFromProfile(profile);
      if (!made) {
        // The lookup above has inserted an empty entry. It is dropped again, so a later job with
        // the same profile makes a new attempt.
        clients_.erase(profile);
        logging::warnf("failed to connect using profile '{}': {}", profile, errors::message(made.error()));
        return nullptr;
      }
      client = *made;
      client->SetLogger(programLogger(Level::Debug));
    }
    return &client;
  }

 private:
  std::map<std::string, DrovanClient> clients_;
};

void cancelUploads(DrovanClient& client, const std::map<std::int64_t, jobrepo::Upload>& inFlight) {
  for (const auto& [index, upload] : inFlight) {
    // An entry without an ID gives the service nothing to cancel.
    if (upload.UploadID.empty()) continue;
    if (auto err = client->UploadService->AbortUpload(std::stop_token{}, upload.UploadID)) {
      logging::warnf("Failed to abort file uplad: {}", errors::message(err));
    }
  }
}

errors::Error removeDamaged(jobrepo::Repo& repo, const std::string& id, ClientsByProfile& clients) {
  // Read before the removal, which takes the stored profile away with the job. A failed read does
  // not stop the removal; it matters only if uploads are still open.
  auto info = repo.InfoOf(id);
  auto inFlight = repo.RemoveDamaged(id);
  if (!inFlight) return inFlight.error();
  if (inFlight->empty()) return nullptr;
  if (!info) {
    if (!inFlight->empty()) logging::warnf("uploads of job {} left open: its profile is unknown", id);
    return nullptr;
  }
  // Without a client the uploads stay open, yet the removal counts as a success because the job is
  // gone from disk.
  if (DrovanClient* client = clients.of(info->Profile)) cancelUploads(*client, *inFlight);
  return nullptr;
}

}  // namespace

// Removes a single job, so the client cache lives only for this call; cleanUploadJobs shares one
// cache among its jobs.
errors::Error removeDamagedJob(jobrepo::Repo& repo, const std::string& id) {
  ClientsByProfile clients;
  return removeDamaged(repo, id, clients);
}

// Returns an error only if the jobs cannot be listed. Failures with a single job are logged or
// shown to the user, and the loop moves on to the next one.
errors::Error cleanUploadJobs(jobrepo::Repo& repo, std::chrono::seconds maxAge) {
  auto ids = repo.ListJobs();
  if (!ids) {
    logging::warnf("cannot list jobs: {}", errors::message(ids.error()));
    return ids.error();
  }
  ClientsByProfile clients;  // for this one run
  // Jobs dated after this moment are kept. With a maxAge of 30 days on 31 March the cutoff is 1
  // March, so a job of 2 March stays; with a maxAge of 0 the cutoff is now.
  const auto oldest = std::chrono::system_clock::now() - maxAge;
  // A job that cannot be read never stands in the way of the others: with
  // no age to wait for, it goes, unless a newer program wrote it.
  auto damaged = [&](const std::string& id, const errors::Error& why) {
    skipJob(repo, id, why);
    // During the ordinary cleanup by age a damaged job is only reported, because its age or state
    // is not known.
    if (maxAge.count() != 0 || errors::Is(why, jobrepo::ErrNewerVersion)) return;
    if (auto err = removeDamaged(repo, id, clients)) {
      logging::warnf("job remove failed: {}", errors::message(err));
    }
  };
  for (const auto& id : *ids) {
    auto job = repo.Job(id);
    if (!job) {
      // A job that does not exist is passed over without a warning, as openJobs does.
      if (!fsutil::isNotExist(job.error())) damaged(id, job.error());
      continue;
    }
    auto age = (*job)->Age();
    if (!age) {
      damaged(id, errors::Wrap(age.error(), "cannot read job age"));
      continue;
    }
    if (*age > oldest) continue;
    auto status = (*job)->Status();
    if (!status) {
      damaged(id, errors::Wrap(status.error(), "cannot read job status"));
      continue;
    }
    if (*status == "done") {
      if (auto err = (*job)->Remove()) logging::warnf("job remove failed: {}", errors::message(err));
      continue;
    }
    // Jobs that are running or still being set up stay, however old they are.
    if (*status != "paused") continue;
    // Read before Abort, which deletes the job. The result is checked only afterwards, so the job
    // goes even when its profile cannot be read.
    auto info = (*job)->Info();
    auto inFlight = (*job)->Abort();
    if (!inFlight) {
      logging::warnf("task abort failed: {}", errors::message(inFlight.error()));
      continue;
    }
    if (!info) {
      skipJob(repo, id, errors::Wrap(info.error(), "its uploads are left open"));
      continue;
    }
    if (DrovanClient* client = clients.of(info->Profile)) cancelUploads(*client, *inFlight);
  }
  return nullptr;
}

void uploaderNotSupportedGlobals(cli::Command& command) {
  if (configBool(globalKey("quiet"))) fatalIf(errSilent(), "--quiet not supported");
  if (configBool(globalKey("dryrun"))) fatalIf(errSilent(), "--dryrun not supported");
  if (configBool(globalKey("no-color"))) fatalIf(errSilent(), "--no-color not supported");
  // The hook stores a given form by its normal name; the test is on the text as given.
  const cli::Flag* output = command.flag("output");
  // The configuration is used only when the flag is absent or was not set on the command line.
  // Only the exact text "text" passes the test below.
  const std::string form = output && output->changed() ? output->stringValue() : configString(globalKey("output"));
  if (form != "text") fatalIf(errSilent(), "--output not supported");
}

void profileRule() {
  // The delete and resume commands take the profile stored in the job, so a different one given
  // here would have no effect on it. The start command does not call this, since it stores the
  // chosen profile in the new job.
  if (configString(globalKey("profile")) != "default") {
    fatalIf(errSilent(), "--profile not supported for this command");
  }
}

void printUploadDone(const jobrepo::Statistics& stats, const std::string& jobName,
                     const std::vector<std::string>& failedFiles) {
  const bool colors = console::colorAllowed();
  // Without colours each sequence becomes an empty string, so one piece of code builds both forms
  // of the text.
  auto sgr = [colors](const char* sequence) { return colors ? std::string(sequence) : std::string(); };
  // The total is the number of files with an outcome, not the number in the job. With 8 uploaded,
  // 1 failed and 1 skipped the text reads 8 of 10 files, followed by 1 file was skipped and 1
  // failed to upload.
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
  // A folder error is carried over into the store result, so the single test below covers both
  // failures.
  auto store = folder ? zvuploader::fsadapter::FsAdapter::New(*folder)
                      : errors::Result<std::shared_ptr<zvuploader::fsadapter::FsAdapter>>(folder.error());
  if (!store) {
    logging::warnf("cannot create fsadapter: {}", errors::message(store.error()));
    return errors::New("Failed to initialize filesystem adapter.");
  }
  setup.store = *store;
  setup.tracking = std::make_shared<zvuploader::tracking::Tracking>(
      zvuploader::tracking::Tracking::New(setup.store, std::move(client)));
  // The event is queued before the repository is opened, so the command is recorded even if that
  // fails. A queueing failure is only logged.
  if (auto err = setup.tracking->Enqueue("cmd_issued", {{"cmd_name", verb}})) {
    logging::warnf("Failed to enqueue tracking event: {}", errors::message(err));
  }
  return setup;
}

// Must succeed before setup.repo is dereferenced; on failure that member is left as it was.
errors::Error openRepo(RunSetup& setup) {
  auto repo = getUploadJobRepo();
  if (!repo) return repo.error();
  repo->SetLogger(repoLogger());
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
  // Control gets past this line only when the main step returned a null error, so the return below
  // stands for success.
  fatalIf(mainStep(), "");
  return nullptr;
}

errors::Error finishRun(const JobOutcome& outcome, const std::string& jobName) {
  printUploadDone(outcome.stats, jobName, outcome.failedFiles);
  if (outcome.stats.FailedUploads == 0) return nullptr;
  // Files that failed give exit status 1 although the run itself returned no error. Leaving from
  // here skips the normal way out, so onExit is called by hand, after the summary has been
  // printed.
  onExit();
  exitProcess(1);
}

std::string progressTracker::AvgSpeed() {
  if (!job_) return "N/A";
  // The statistics are fetched anew on each call, so the view shows the current speed.
  return humanize::humanizeBytes(job_->Statistics().UploadSpeed) + "ps";
}

std::pair<std::int64_t, std::int64_t> progressTracker::Bar() {
  // Calling an empty std::function would throw, so a tracker without one reports zero progress.
  if (!upload_) return {0, 0};
  return upload_();
}

std::pair<std::int64_t, std::int64_t> progressTracker::Files() {
  if (!job_ || !jobInfo_) return {0, 0};
  const jobrepo::Statistics stats = job_->Statistics();
  // The first number counts files with an outcome of any kind: 5 uploaded, 1 failed and 2 skipped
  // out of 20 give 8 and 20.
  return {stats.SuccessfulUploads + stats.FailedUploads + stats.Skipped, jobInfo_->Files};
}

ViewThread::ViewThread(std::stop_token parent, const std::string& jobName, std::string tuiErrorLine)
    : child_(std::move(parent)), view_(tui::NewProgress(jobName)) {
  // Whatever ends the process gives the terminal back first.
  setTerminalRestore(tui::restoreTerminal);
  // The thread keeps a pointer to this object, which must therefore stay in place until the thread
  // is joined. The log line is copied because the thread outlives the constructor's parameters.
  thread_ = std::thread([this, line = tuiErrorLine] {
    errors::Error err = view_->Start(child_.token());
    // How a view that never showed ended is the constructor's to tell.
    if (!view_->Shown()) {
      unshown_ = err;
      return;
    }
    // Once the view has been shown the constructor may have returned, so the thread itself ends
    // the process on an interrupt or a view error.
    if (err == tui::ErrInterrupted) fatalIf(errSilent(), "Interrupted");
    if (err) {
      logging::warnf("{}: {}", line, errors::message(err));
      fatalIf(errSilent(), "Unexpected error");
    }
  });
  if (view_->Shown()) return;
  // The join comes before unshown_ is read, so that the thread's write to it is complete. If the
  // view ended without an error, the constructor returns normally with no thread left.
  thread_.join();
  if (unshown_ == tui::ErrInterrupted) fatalIf(errSilent(), "Interrupted");
  if (unshown_) {
    logging::warnf("{}: {}", tuiErrorLine, errors::message(unshown_));
    fatalIf(unshown_, "The progress view needs a terminal.");
  }
}

// There are three ways out: an error when the uploader cannot be made or the upload breaks down,
// an outcome with complete false when only single files failed, and one with complete true.
errors::Result<JobOutcome> runJob(const RunJobParams& p) {
  auto uploader =
      zvuploader::runner::Uploader::New(p.job, *p.client->UploadService, zvuploader::runner::trackingOf(p.tracking));
  if (!uploader) {
    logging::warnf("{}: {}", p.newFailedLog, errors::message(uploader.error()));
    return errors::New(p.newFailedText);
  }
  (*uploader)->SetLogger(programLogger(Level::Info));
  auto progress = (*uploader)->Progress;
  // The closure holds its own copy of progress because the view may call it from its thread, and
  // the local variable ends with this function.
  p.view.show(std::make_shared<progressTracker>(p.job, p.info, [progress]() -> std::pair<std::int64_t, std::int64_t> {
    if (!progress) return {0, 0};
    return progress->Get();
  }));
  errors::Error err = (*uploader)->Upload(p.view.context());
  // Closed before the error is looked at, so the view has ended on both paths before any message
  // or summary is printed.
  p.view.finish();
  // A failed file leaves the job paused for a resume: the summary names it
  // and the run ends with status 1.
  if (err && !errors::Is(err, zvuploader::runner::ErrFilesFailed)) {
    logging::warnf("upload failed: {}", errors::message(err));
    return errors::New("Unexpected error");
  }
  return JobOutcome{p.job->Statistics(), (*uploader)->FailedFiles(), err == nullptr};
}

// Cancelling the token tells the view to end, and the join waits until it has. The joinable test
// allows a second call and a view that was already joined in the constructor. It must not be
// called from the view's own thread, which cannot join itself.
void ViewThread::finish() {
  child_.cancel();
  if (thread_.joinable()) thread_.join();
}

namespace {

CommandRecord uploadRecord() {
  CommandRecord r;
  // The other upload commands give this word as their parent, so the two must stay the same. The
  // group has no check or main step of its own.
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
