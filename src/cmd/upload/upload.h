// What the upload commands share: the job repository and its clean-up, the
// refused global switches, the progress view's thread and its adapter, and
// the summary. The service's client and the destination lookup are the kit's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/drovan/drovan.h"
#include "cmd/kit/drovan_client.h"
#include "lib/cancel/cancel.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"
#include "lib/logging/logging.h"
#include "lib/tui/progress.h"
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"
#include "zvuploader/jobrepo/job.h"
#include "zvuploader/jobrepo/repo.h"
#include "zvuploader/tracking/tracking.h"

namespace zv::cmd::upload {

using DrovanClient = std::shared_ptr<client::drovan::Client>;
namespace jobrepo = zvuploader::jobrepo;

inline constexpr auto kMaxJobAge = std::chrono::hours(24 * 30);

// A logger of the engine's kind writing to the program's log, never below level.
std::function<void(logging::Level, std::string_view)> programLogger(logging::Level level);

// A warning the user sees: on standard error and in the log, each text once.
void warnUser(const std::string& text);
// Warns that the job's folder is passed over, and why.
void skipJob(jobrepo::Repo& repo, const std::string& id, const errors::Error& why);
// The stored jobs that open, in the repository's order; one that cannot be
// read is skipped with a warning. Fails with "Cannot read upload jobs folder"
// when the jobs cannot be listed.
errors::Result<std::vector<std::shared_ptr<jobrepo::Job>>> openJobs(jobrepo::Repo& repo);

errors::Result<std::string> getUploadsDir();
errors::Result<jobrepo::Repo> getUploadJobRepo();
// Removes finished jobs and aborts paused ones whose last change is at least
// maxAge old, cancelling their open uploads under each job's own profile.
// A job that cannot be read is passed over with a warning; with maxAge 0 it
// is removed too, unless a newer version of the program wrote it. Only a
// failure to list the jobs is returned.
errors::Error cleanUploadJobs(jobrepo::Repo& repo, std::chrono::seconds maxAge);
// Removes a job that cannot be opened and cancels what its state shows in
// flight under the profile its info names, when that can still be read.
errors::Error removeDamagedJob(jobrepo::Repo& repo, const std::string& id);

// Ends the process when quiet, dryrun, no-color or another output form is set.
void uploaderNotSupportedGlobals(cli::Command& command);
// resume, delete and status work with the profile "default" only.
void profileRule();

// failedFiles: the local paths of the files that failed, named after the counts.
void printUploadDone(const jobrepo::Statistics& stats, const std::string& jobName,
                     const std::vector<std::string>& failedFiles = {});

// The program folder as a store, the usage-event queue with "cmd_issued"
// queued, and the job repository.
struct RunSetup {
  std::shared_ptr<zvuploader::fsadapter::FsAdapter> store;
  std::shared_ptr<zvuploader::tracking::Tracking> tracking;
  std::optional<jobrepo::Repo> repo;
};
// The store and the queue; "Failed to initialize filesystem adapter.".
errors::Result<RunSetup> openStoreAndQueue(const std::string& verb, DrovanClient client);
// The repository with the INFO logger; getUploadJobRepo's failure.
errors::Error openRepo(RunSetup& setup);
errors::Result<RunSetup> runStepSetUp(const std::string& verb, DrovanClient client);

// The run action of start, resume and delete: the command line logged, the
// main step, a failure ended through fatalIf.
errors::Error runAction(const std::function<errors::Error()>& mainStep);

// Bytes done and in all, as the engine counts them.
using ByteSource = std::function<std::pair<std::int64_t, std::int64_t>()>;

// What the progress view polls of a running job.
class progressTracker final : public tui::ProgressTracker {
 public:
  progressTracker(std::shared_ptr<jobrepo::Job> job, std::optional<jobrepo::Info> info, ByteSource upload)
      : job_(std::move(job)), jobInfo_(std::move(info)), upload_(std::move(upload)) {}
  std::string AvgSpeed() override;
  std::pair<std::int64_t, std::int64_t> Bar() override;
  std::pair<std::int64_t, std::int64_t> Files() override;

 private:
  std::shared_ptr<jobrepo::Job> job_;
  std::optional<jobrepo::Info> jobInfo_;
  ByteSource upload_;
};

// The progress view on its own thread for one run. Ctrl+C in the view or
// its failure end the process; finish() ends the view and waits for it.
class ViewThread {
 public:
  // tuiErrorLine: the log line's format for a failure of the view. Returns
  // once the view shows: a view that cannot take the terminal ends the
  // process from here, before the run has written anything.
  ViewThread(std::stop_token parent, const std::string& jobName, std::string tuiErrorLine);
  ~ViewThread() { finish(); }
  std::stop_token context() const { return child_.token(); }
  void show(std::shared_ptr<tui::ProgressTracker> source) { view_->ProgressView(std::move(source)); }
  void finish();

 private:
  cancel::Scope child_;
  std::unique_ptr<tui::Progress> view_;
  errors::Error unshown_;  // how Start ended when the view never showed
  std::thread thread_;
};

// How a run of the engine ended: the job's counters and the files that failed.
struct JobOutcome {
  jobrepo::Statistics stats;
  std::vector<std::string> failedFiles;
  bool complete = false;  // the job is done
};

struct RunJobParams {
  std::shared_ptr<jobrepo::Job> job;
  jobrepo::Info info;
  DrovanClient client;
  std::shared_ptr<zvuploader::tracking::Tracking> tracking;
  ViewThread& view;
  const char* newFailedLog;   // the log line when the engine cannot be made
  const char* newFailedText;  // and the error then
};

// Makes the engine for the job, hands its progress to the view and runs the
// job once; the view has ended when it returns.
errors::Result<JobOutcome> runJob(const RunJobParams& params);

// The summary, then status 1 when a file failed (the job stays resumable).
errors::Error finishRun(const JobOutcome& outcome, const std::string& jobName);

}  // namespace zv::cmd::upload
