/*
 * Runs a stored job by passing its tasks through a producer thread, a set of task workers and a
 * result loop on the calling thread. doTask opens and checks the local entry, then createDirectory
 * or uploadFile does the remote work, and handleTaskErr turns the result into a stored task state
 * and a decision for the run. A failed file lets the others go on, whereas a run error cancels
 * them. Upload finally stops the job or marks it done. The workers share Impl, whose list of
 * failed files has its own mutex.
 */
#include "zvuploader/runner/uploader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <thread>

#include <fmt/core.h>

#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"
#include "lib/ratelimit/ratelimit.h"
#include "zvuploader/runner/internal.h"
#include "zvuploader/upload/upload.h"

namespace zv::zvuploader::runner {

namespace drovan = client::drovan;
using logging::Level;

const errors::Error ErrFilesFailed = errors::NewPlain("the job stays paused for a resume");

namespace {

// One logger serves the whole process: the free function log, also used by the adapters, writes
// through it, so SetLogger on one Uploader affects all of them.
logging::SwappableLogger logger;

// A hand-over without room: send waits until a receiver took the value, or
// until stop; receive waits for a value until the queue is closed.
template <typename T>
class Handover {
 public:
  bool send(T value, std::stop_token stop) {
    std::unique_lock lock(mx_);
    if (closed_) return false;
    const std::uint64_t seq = next_++;
    queue_.emplace_back(seq, std::move(value));
    cv_.notify_all();
    // Numbers rise in queue order, so an offer is gone once the front has a higher one. With
    // offers 3, 4 and 5 waiting, taking 3 leaves 4 in front: sender 3 returns true and sender 4
    // keeps waiting.
    auto taken = [&] { return queue_.empty() || queue_.front().first > seq; };
    // With stop already requested this does not wait at all, so an offer nobody has taken by then
    // is withdrawn. That is how results get dropped after a cancel.
    cv_.wait(lock, stop, [&] { return taken() || closed_; });
    if (taken()) return true;
    // Not taken: withdraw the offer.
    std::erase_if(queue_, [&](const auto& e) { return e.first == seq; });
    cv_.notify_all();
    return false;
  }

  std::optional<T> receive() {
    std::unique_lock lock(mx_);
    cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
    // Checked after the wait, so offers still queued at closing can be received before the end is
    // reported.
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front().second);
    queue_.pop_front();
    cv_.notify_all();
    return value;
  }

  void close() {
    std::lock_guard lock(mx_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mx_;
  std::condition_variable_any cv_;
  std::deque<std::pair<std::uint64_t, T>> queue_;
  std::uint64_t next_ = 0;
  bool closed_ = false;
};

// Logged, and the process ends once the log has reached the file.
[[noreturn]] void fault(std::string_view what) {
  log(Level::Error, fmt::format("task worker panic caught: {}", what));
  logging::closeFileOutput();
  // _Exit runs no destructors or exit handlers and does not wait for the other workers, so the log
  // output has to be closed before it.
  std::_Exit(2);
}

// What one task's end means for the run.
struct Outcome {
  // Asks doTask to abort the upload at the service, which it does only if the task has an upload
  // id.
  bool cancelUpload = false;
  bool fileFailed = false;
  // Set, it ends the whole run; null lets the other tasks go on even when this file failed.
  errors::Error runError;
};

}  // namespace

void log(Level level, std::string_view line) { logger(level, line); }

struct Uploader::Impl {
  std::shared_ptr<job> j;
  // Borrowed from the caller of New, who must keep the service alive as long as the Uploader. The
  // same holds for a clock passed in through the seams.
  drovan::UploadService* uploadService = nullptr;
  std::vector<file::Option> jobOptions;
  std::shared_ptr<storage> store;
  uploadUnitCreator createUploadUnit;
  std::shared_ptr<TrackingService> tracking;
  std::shared_ptr<workpool::WorkPool> pool;
  std::shared_ptr<ratelimit::TokenBucket> limiter;
  clock::Clock* clock = nullptr;
  std::shared_ptr<progress::Tracker> progress;

  std::mutex failedMx;
  std::vector<std::string> failedFiles;

  errors::Error doAllTasks(std::stop_token runCtx);
  errors::Error doTask(std::stop_token ctx, task& t);
  Outcome handleTaskErr(std::stop_token ctx, const errors::Error& failure, task& t);
  errors::Error createDirectory(std::stop_token ctx, task& t);
  errors::Error uploadFile(std::stop_token ctx, task& t, const std::shared_ptr<storageEntry>& entry);
};

Uploader::Uploader() : impl_(std::make_unique<Impl>()) {}

Uploader::~Uploader() {
  if (impl_->pool) impl_->pool->Shutdown();
}

errors::Result<std::unique_ptr<Uploader>> Uploader::New(std::shared_ptr<jobrepo::Job> repoJob,
                                                        drovan::UploadService& uploadService,
                                                        std::shared_ptr<TrackingService> tracking, Seams seams) {
  auto j = newDefaultJob(std::move(repoJob));
  if (!j) return j.error();
  std::unique_ptr<Uploader> u(new Uploader());
  Impl& impl = *u->impl_;
  impl.j = *j;
  impl.uploadService = &uploadService;
  impl.clock = seams.clock ? seams.clock : &clock::system();
  const jobrepo::Info& info = impl.j->Info();
  const jobrepo::Statistics stats = impl.j->Statistics();
  // Starts from the stored processed size, so a resumed job with 300 of 1000 bytes done begins its
  // display at 300.
  u->Progress = progress::Tracker::New(impl.j, stats.ProcessedSize, info.Size);
  impl.progress = u->Progress;
  // A stored job always has at least one worker; an older or hand-made one
  // without gets one.
  const int workers = static_cast<int>(std::clamp<std::int64_t>(info.UploadWorkers, 1, 64));
  // This pool runs the parts, and doAllTasks takes its number of task workers from the pool's
  // size. The clamp turns a stored 0 into 1 and 100 into 64.
  impl.pool = workpool::WorkPool::New(workers);
  // These options are common to all files; uploadFile adds the ones that belong to a single file.
  impl.jobOptions = {file::WithWorkPool(impl.pool), file::WithTags(info.Tags),
                     file::WithConflictResolution(info.ConflictResolution), file::WithPartSize(info.PartSize),
                     file::WithClock(*impl.clock)};
  if (seams.storageClient) impl.jobOptions.push_back(file::WithHTTPClient(seams.storageClient));
  // The limit holds for the job as a whole: every part draws from one
  // bucket holding at most one second's worth.
  if (info.SpeedLimit > 0) {
    impl.limiter = std::make_shared<ratelimit::TokenBucket>(info.SpeedLimit, info.SpeedLimit, *impl.clock);
  }
  impl.store = defaultStorage();
  impl.createUploadUnit = seams.createUploadUnit ? seams.createUploadUnit : defaultUploadUnitCreator();
  impl.tracking = std::move(tracking);
  return u;
}

void Uploader::SetLogger(Logger l) {
  if (!l) return;
  // The file and pool loggers get copies first; the move into the runner's own logger must stay
  // last, since it leaves l unusable.
  file::SetLogger(l);
  workpool::SetLogger(l);
  logger.set(std::move(l));
}

std::vector<std::string> Uploader::FailedFiles() const {
  // Returns a copy made under the lock, because task workers may be appending at the same time.
  std::lock_guard lock(impl_->failedMx);
  return impl_->failedFiles;
}

errors::Error Uploader::Upload(std::stop_token ctx) {
  Impl& impl = *impl_;
  cancel::Scope run(ctx);
  if (errors::Error err = impl.j->Start()) return errors::Wrap(err, "starting Job failed");
  errors::Error err = impl.doAllTasks(run.token());
  // Failed files become an error only if the run itself ended without one, so a run error is never
  // hidden by the file count.
  if (!err) {
    std::lock_guard lock(impl.failedMx);
    if (!impl.failedFiles.empty()) {
      const std::size_t n = impl.failedFiles.size();
      err = errors::Wrap(ErrFilesFailed, fmt::format("{} {} failed to upload", n, n == 1 ? "file" : "files"));
    }
  }
  if (err) {
    // A failing Stop is only logged, so that the caller gets the error that ended the run.
    if (errors::Error stopErr = impl.j->Stop()) log(Level::Info, "stopping job failed: " + errors::message(stopErr));
    return err;
  }
  if (errors::Error doneErr = impl.j->Done()) return errors::Wrap(doneErr, "cannot mark Job as Done");

  const jobrepo::Statistics s = impl.j->Statistics();
  const double runSeconds = static_cast<double>(s.RunningTime) / 1e9;
  // RunningTime is divided by 1e9 to get seconds: 5000000 bytes in 2500000000 units are 2.5 s and
  // give 2000000 bytes per second. A running time of zero gives 0 instead of a division by zero.
  const std::int64_t speed =
      s.RunningTime > 0 ? static_cast<std::int64_t>(std::floor(static_cast<double>(s.UploadedSize) / runSeconds)) : 0;
  const std::map<std::string, std::string> event = {
      {"num_success", std::to_string(s.SuccessfulUploads)},
      {"num_failed", std::to_string(s.FailedUploads)},
      {"proc_speed", std::to_string(speed)},
      {"num_parts", std::to_string(s.NumParts)},
      {"num_parts_success", std::to_string(s.NumPartsSuccess)},
      {"num_parts_success_retry", std::to_string(s.NumPartsSuccessRetry)},
      {"num_parts_failed", std::to_string(s.NumPartsFailed)},
      {"num_parts_failed_retry", std::to_string(s.NumPartsFailedRetry)},
      {"num_parts_retries", std::to_string(s.PartRetries)},
  };
  // The job is already marked done here, so a missing tracking service or a failed event does not
  // change the result.
  if (impl.tracking) {
    if (errors::Error e = impl.tracking->Enqueue("upload_job_done", event)) {
      log(Level::Info, "failed to enqueue tracking data: " + errors::message(e));
    }
    if (errors::Error e = impl.tracking->Sync(run.token())) {
      log(Level::Info, "failed to sync tracking data: " + errors::message(e));
    }
  }
  return nullptr;
}

errors::Error Uploader::Impl::doAllTasks(std::stop_token runCtx) {
  // A scope of its own lets one task's error stop the producer and the workers while runCtx stays
  // untouched. The check after the joins needs that difference to recognise a cancel from outside.
  cancel::Scope taskScope(runCtx);
  const std::stop_token taskCtx = taskScope.token();
  Handover<std::shared_ptr<task>> tasks;
  Handover<errors::Error> results;
  errors::Error producerResult;

  std::thread producer([&] {
    for (;;) {
      auto next = j->NextTask();
      if (!next) {
        if (next.error() != jobrepo::ErrJobAlreadyDone) producerResult = errors::Wrap(next.error(), "reading tasks failed");
        break;
      }
      // send waits until a worker takes the task, so the producer reads at most one task ahead of
      // the workers.
      if (!tasks.send(std::move(*next), taskCtx)) {
        producerResult = cancel::ErrCanceled;
        break;
      }
    }
    tasks.close();
  });

  const int n = std::max(1, pool->size());
  std::vector<std::thread> workers;
  std::mutex liveMx;
  int live = n;
  for (int i = 0; i < n; ++i) {
    workers.emplace_back([&] {
      try {
        while (auto t = tasks.receive()) {
          errors::Error err = doTask(taskCtx, **t);
          // False means that the run was stopped before the result was taken; the result is
          // dropped and the worker ends.
          if (!results.send(err, taskCtx)) break;
        }
      } catch (const std::exception& e) {
        fault(e.what());
      } catch (...) {
        fault("unknown fault");
      }
      std::lock_guard lock(liveMx);
      // The last worker to leave closes the results, which ends the receive loop below. Closing
      // earlier would lose the results of workers still busy.
      if (--live == 0) results.close();
    });
  }

  errors::Error runErr;
  while (auto r = results.receive()) {
    if (*r) {
      runErr = *r;
      // Only the first error is kept. Cancelling also wakes the producer and workers waiting in
      // send, which nobody would receive from any more; without it the joins below could hang.
      taskScope.cancel();
      break;
    }
  }
  // The threads use this function's locals by reference, so all must end before it returns. The
  // joins also make producerResult readable without a lock.
  producer.join();
  for (auto& w : workers) w.join();
  // Checked before producerResult, which may hold just the cancellation that this error caused.
  if (runErr) return runErr;
  // A cancelled run never counts as complete, even when every task had been
  // handed out and the workers' paused results were dropped.
  if (!producerResult && runCtx.stop_requested()) producerResult = cancel::ErrCanceled;
  if (producerResult) return errors::Wrap(producerResult, "walking tasks failed");
  return nullptr;
}

errors::Error Uploader::Impl::doTask(std::stop_token ctx, task& t) {
  const std::string localPath = t.localPath();
  Outcome outcome;
  // Each way out of doTask passes through here once, so each task gets its outcome recorded and
  // its upload aborted where needed. The returned error is the run's, not the file's: a plain file
  // failure returns null.
  auto finish = [&](errors::Error failure) {
    outcome = handleTaskErr(ctx, failure, t);
    const std::string uploadID = t.GetUploadID();
    if (outcome.cancelUpload && !uploadID.empty()) {
      log(Level::Info, fmt::format("Aborting upload for file '{}'\n", localPath));
      // The stored upload id is replaced only after the abort succeeded; if it failed, the task
      // keeps the id it had.
      if (errors::Error err = uploadService->AbortUpload(ctx, uploadID)) {
        log(Level::Info, fmt::format("Failed to abort upload for file '{}': {}", localPath, errors::message(err)));
      } else if (outcome.fileFailed) {
        // A resume starts this file's upload afresh.
        if (errors::Error err = t.SetUploadID("")) outcome.runError = err;
      }
    }
    return outcome.runError;
  };

  auto entry = store->Open(localPath);
  if (!entry) return finish(errors::Wrap(entry.error(), fmt::format("cannot open file '{}'", localPath)));
  struct Closer {
    storageEntry& e;
    // Closes the entry on every return, after finish has done its work, even if someone else still
    // holds the shared pointer.
    ~Closer() { e.Close(); }
  } closer{**entry};
  storageEntry& e = **entry;
  // A rewrite whose old modification time was put back still shows in the
  // change time; either after the job was built means another version of
  // the file than the one queued.
  const clock::TimePoint createdAt = j->Info().CreatedAt;
  // The comparison is strict, so a time equal to the job's creation passes. Changing a file's
  // permissions or adding an entry to a folder also moves these times and fails the task.
  if (e.ModTime() > createdAt || e.ChangeTime() > createdAt) {
    return finish(errors::New(fmt::format("'{}' file modified after being queued for upload", e.Path())));
  }
  if (e.IsDir()) {
    if (e.IsEmpty()) return finish(createDirectory(ctx, t));
    return finish(errors::New(fmt::format("'{}' is a directory but is not empty", e.Path())));
  }
  return finish(uploadFile(ctx, t, *entry));
}

// The order of the checks matters: success first, then an interrupted run, and only then the
// failures that mark the file. Otherwise a cancel surfacing as a service error would be recorded
// as a failed file.
Outcome Uploader::Impl::handleTaskErr(std::stop_token ctx, const errors::Error& failure, task& t) {
  Outcome o;
  if (!failure) {
    o.runError = t.Success();
    return o;
  }
  log(Level::Info, "Task error: " + errors::message(failure));
  // A file cut off by the run's end keeps its place for the next run,
  // whatever the cut-off call reported.
  if (errors::Is(failure, upload::ErrUploadPaused) || cancel::isCanceled(failure) || ctx.stop_requested()) {
    // No task state is written, and returning the failure as the run error makes doAllTasks cancel
    // the remaining tasks.
    o.runError = failure;
    return o;
  }
  auto failFile = [&] {
    // The task stays in the job's resume state: a later run tries it again.
    o.fileFailed = true;
    o.cancelUpload = true;
    // If the failure cannot be stored, that error ends the run.
    o.runError = t.Fail();
    std::lock_guard lock(failedMx);
    failedFiles.push_back(t.localPath());
  };
  if (errors::Is(failure, upload::ErrUploadAborted)) {
    failFile();
    return o;
  }
  if (const auto* typed = drovan::asError(failure)) {
    using T = drovan::ErrorType;
    switch (typed->Type) {
      case T::ErrorUnauthorized:
      case T::ErrorForbidden:
      case T::ErrorInternal:
        failFile();
        // These errors end the run instead of moving on to the next file. An error from storing
        // the failure takes precedence.
        if (!o.runError) o.runError = errors::Wrap(failure, "fatal drovan error");
        return o;
      case T::ErrorFileSkipped:
        // A skipped file is not a failed one: nothing is aborted, and the job can still finish as
        // done.
        o.runError = t.Skip();
        return o;
      case T::ErrorFileAlreadyUploaded:
        o.runError = t.Success();
        return o;
      default:
        break;
    }
  }
  // Reached by other service errors and by local ones such as an unreadable file. The run goes on,
  // and Upload reports ErrFilesFailed at its end.
  failFile();
  return o;
}

errors::Error Uploader::Impl::createDirectory(std::stop_token ctx, task& t) {
  const jobrepo::Info& info = j->Info();
  // With the folder "/photos" and the task path "2023/empty", the request names
  // "/photos/2023/empty".
  drovan::MakeDirectoryRequest request{info.Project, fsutil::cleanPath(info.Folder + "/" + t.Path())};
  auto made = uploadService->MakeDirectory(ctx, request);
  if (!made) return errors::Wrap(made.error(), "failed to create directory");
  return nullptr;
}

errors::Error Uploader::Impl::uploadFile(std::stop_token ctx, task& t, const std::shared_ptr<storageEntry>& entry) {
  const jobrepo::Info& info = j->Info();
  const std::string localPath = t.localPath();
  std::vector<file::Option> options = jobOptions;
  // Only the parent goes into the option, as the file name is passed separately: "/photos" and
  // "2023/a.jpg" give "/photos/2023". A file directly at the root gets no folder option.
  const std::string remoteFolder = fsutil::dirName(fsutil::cleanPath(info.Folder + "/" + t.Path()));
  if (remoteFolder != "." && remoteFolder != "/") options.push_back(file::WithDestinationFolder(remoteFolder));
  auto metadata = t.Metadata();
  if (!metadata.empty()) options.push_back(file::WithMetadata(std::move(metadata)));
  if (limiter) options.push_back(file::WithSpeedLimiter(limiter));
  // Holds the task by reference, which works because the worker keeps the task alive until doTask
  // returns.
  options.push_back(file::WithProcessUploadID([&t](const std::string& id) { return t.SetUploadID(id); }));
  options.push_back(file::WithMetrics(std::make_shared<metrics>(j)));
  // The tag depends only on the local path and the job's ID, so a later run of the same job
  // computes the same one. It is also the key under which progressDone ends the file's progress.
  auto tagged = file::md5Hex(localPath + j->ID());
  if (!tagged) return tagged.error();
  const std::string tag = std::move(*tagged);
  options.push_back(file::WithFileTag(tag));
  options.push_back(file::WithProgressTracker(file::trackerOf(progress)));
  // A file that changed after its upload began is not completed.
  const std::int64_t size = entry->Size();
  const clock::TimePoint modTime = entry->ModTime(), changeTime = entry->ChangeTime();
  options.push_back(file::WithSourceCheck([this, localPath, size, modTime, changeTime]() -> errors::Error {
    // Opens the path again rather than asking the open entry, whose status is fixed and whose
    // descriptor would still point to the old file after a replacement. A path that no longer
    // opens counts as changed.
    auto now = store->Open(localPath);
    if (!now) return errors::Wrap(now.error(), fmt::format("'{}' changed during its upload", localPath));
    const bool same =
        (*now)->Size() == size && (*now)->ModTime() == modTime && (*now)->ChangeTime() == changeTime;
    (*now)->Close();
    if (same) return nullptr;
    return errors::New(fmt::format("'{}' changed during its upload (size, modification or change time)", localPath));
  }));

  struct ProgressDone {
    progress::Tracker& tracker;
    const std::string& tag;
    // Runs on every return from here on, successful or not. The unit is declared later and
    // therefore destroyed first, so the file's progress ends after its upload object is gone.
    ~ProgressDone() {
      if (errors::Error err = tracker.Done(tag)) log(Level::Info, "Error on Progress.Done(): " + errors::message(err));
    }
  } progressDone{*progress, tag};

  auto unit = createUploadUnit(entry, *uploadService, fsutil::baseName(localPath), j->ID(), info.Project,
                               std::move(options));
  if (!unit) return errors::Wrap(unit.error(), "failed to create uploadable file");
  if (errors::Error err = (*unit)->Upload(ctx)) return errors::Wrap(err, fmt::format("uploading '{}' failed", localPath));
  return nullptr;
}

}  // namespace zv::zvuploader::runner
