// The job runner: carries one stored upload job from start to end. One task
// producer hands the job's tasks to N task workers; each worker creates an
// empty folder or uploads one file at a time, and every file sends its parts
// through one pool of N part workers shared by the job. Every outcome is
// written to the job store at once; a complete run marks the job done and
// sends the usage event "upload_job_done", any other end leaves it paused.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "client/drovan/drovan.h"
#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "lib/logging/logging.h"
#include "zvuploader/file/file.h"
#include "zvuploader/jobrepo/job.h"
#include "zvuploader/progress/progress.h"
#include "zvuploader/tracking/tracking.h"
#include "zvuploader/workpool/workpool.h"

namespace zv::zvuploader::runner {

using Logger = logging::LineLogger;

// A run in which a file failed: the job stays paused with its failed files,
// so that a resume retries them.
extern const errors::Error ErrFilesFailed;  // "the job stays paused for a resume"

// The usage-event queue as the runner uses it.
class TrackingService {
 public:
  virtual ~TrackingService() = default;
  virtual errors::Error Enqueue(const std::string& eventType, const std::map<std::string, std::string>& context) = 0;
  virtual errors::Error Sync(std::stop_token ctx) = 0;
};

// The queue of package tracking behind the runner's interface.
std::shared_ptr<TrackingService> trackingOf(std::shared_ptr<tracking::Tracking> queue);

// One file's upload as the runner drives it.
class uploadUnit {
 public:
  virtual ~uploadUnit() = default;
  virtual errors::Error Upload(std::stop_token ctx) = 0;
};

using uploadUnitCreator = std::function<errors::Result<std::unique_ptr<uploadUnit>>(
    std::shared_ptr<file::Content> content, client::drovan::UploadService& service, const std::string& name,
    const std::string& jobID, const std::string& projectID, std::vector<file::Option> options)>;

// Seams for tests; the commands leave them empty.
struct Seams {
  clock::Clock* clock = nullptr;                   // retry waits and the speed limit
  std::shared_ptr<http::Client> storageClient;     // part requests to storage
  uploadUnitCreator createUploadUnit;              // a file's upload
};

class Uploader {
 public:
  static errors::Result<std::unique_ptr<Uploader>> New(std::shared_ptr<jobrepo::Job> job,
                                                      client::drovan::UploadService& uploadService,
                                                      std::shared_ptr<TrackingService> tracking, Seams seams = {});
  ~Uploader();
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  // Installs logger for the runner, the file upload and the work pool; an
  // empty logger changes nothing.
  void SetLogger(Logger logger);

  // Runs the job once. No error: every task ended, none failed, and the job
  // is done. Otherwise the job is left paused: a file failed (ErrFilesFailed),
  // a failure ended the run, or ctx was cancelled.
  errors::Error Upload(std::stop_token ctx);

  // The job's byte progress; read from other threads while Upload runs.
  std::shared_ptr<progress::Tracker> Progress;

  // The local paths of the files that failed in the last run, in the order they failed.
  std::vector<std::string> FailedFiles() const;

  struct Impl;

 private:
  Uploader();
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::zvuploader::runner
