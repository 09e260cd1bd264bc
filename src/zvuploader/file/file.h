// One local file bound to the upload service and uploaded in parts through
// the part driver: the upload opened or taken up at the service, each part
// reserved with its MD5 and sent straight to storage with the request the
// service handed out, each ETag reported, the upload completed and the
// stored file's size checked. Service calls are repeated with growing waits,
// and a failed part is sent again up to five times before the file is given up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "client/drovan/drovan.h"
#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "lib/logging/logging.h"
#include "lib/ratelimit/ratelimit.h"
#include "zvuploader/progress/progress.h"
#include "zvuploader/upload/upload.h"
#include "zvuploader/workpool/workpool.h"

namespace zv::zvuploader::file {

using Logger = logging::LineLogger;
// The package's lines go nowhere until the runner installs the log.
void SetLogger(Logger logger);

inline constexpr std::int64_t kDefaultPartSize = 64 << 20;
inline constexpr int kDefaultPartRetries = 5;

// What is uploaded.
class Content {
 public:
  virtual ~Content() = default;
  virtual upload::ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) = 0;
  virtual std::int64_t Size() = 0;
};

// The job's byte tracker as the file upload sees it.
class ProgressTracker {
 public:
  virtual ~ProgressTracker() = default;
  virtual void Init(const std::string& fileTag, std::int64_t size) = 0;
  virtual progress::PartDone Start(const std::string& fileTag, std::int64_t size, std::int64_t uploaded,
                                   const std::vector<std::int64_t>& parts) = 0;
};

// The progress Tracker behind the file upload's interface.
std::shared_ptr<ProgressTracker> trackerOf(std::shared_ptr<progress::Tracker> tracker);

// The part counters of the job.
class Metrics {
 public:
  virtual ~Metrics() = default;
  virtual void PartFailed(const std::string& uploadID, std::int64_t part) = 0;
  virtual void PartRetried(const std::string& uploadID, std::int64_t part) = 0;
  virtual void PartSuccess(const std::string& uploadID, std::int64_t part) = 0;
};

class File;
using Option = std::function<void(File&)>;

Option WithWorkPool(std::shared_ptr<workpool::WorkPool> pool);
Option WithTags(std::optional<std::vector<std::string>> tags);
Option WithConflictResolution(std::string conflictResolution);
Option WithPartSize(std::int64_t partSize);
Option WithDestinationFolder(std::string folder);
Option WithMetadata(std::map<std::string, std::string> metadata);
// Bytes per second for each part on its own; 0: no limit.
Option WithSpeedLimit(std::int64_t bytesPerSecond);
// One bucket that every part of the job draws from, so the limit holds for
// the job as a whole.
Option WithSpeedLimiter(std::shared_ptr<ratelimit::TokenBucket> limiter);
Option WithProcessUploadID(std::function<errors::Error(const std::string&)> process);
Option WithMetrics(std::shared_ptr<Metrics> metrics);
Option WithFileTag(std::string fileTag);
Option WithProgressTracker(std::shared_ptr<ProgressTracker> tracker);
// The client of part requests; by default the process-wide one.
Option WithHTTPClient(std::shared_ptr<http::Client> client);
// The clock of every retry wait and of the speed limit.
Option WithClock(clock::Clock& clock);
Option WithMaxRetriesPerPart(int max);
// Run right before the upload is completed: a failure (the source changed
// since the upload began) keeps the upload from being completed.
Option WithSourceCheck(std::function<errors::Error()> check);

// The process-wide client of requests to storage (no overall time-out).
std::shared_ptr<http::Client> defaultHTTPClient();

// MD5 of text as 32 lower-case hexadecimal digits.
errors::Result<std::string> md5Hex(std::string_view text);

// The bytes of the parts that an earlier run uploaded: size less the bytes
// of the listed parts (the last one holding size mod partSize).
std::int64_t calculateUploadedSize(std::int64_t size, std::int64_t partSize, const std::vector<std::int64_t>& parts);

class Params;

class File {
 public:
  static errors::Result<std::unique_ptr<File>> New(std::shared_ptr<Content> content,
                                                  client::drovan::UploadService& service, std::string name,
                                                  std::string uploadJobID, std::string projectID,
                                                  std::vector<Option> options = {});
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Runs the part driver to the end: completed, given up or paused.
  errors::Error Upload(std::stop_token ctx);

  // The settings as the options and defaults left them.
  const std::string& fileTag() const;
  const std::string& conflictResolution() const;
  std::int64_t desiredPartSize() const;
  const std::string& name() const;
  int partWorkers() const;

 private:
  File();
  friend Option WithWorkPool(std::shared_ptr<workpool::WorkPool>);
  friend Option WithTags(std::optional<std::vector<std::string>>);
  friend Option WithConflictResolution(std::string);
  friend Option WithPartSize(std::int64_t);
  friend Option WithDestinationFolder(std::string);
  friend Option WithMetadata(std::map<std::string, std::string>);
  friend Option WithSpeedLimit(std::int64_t);
  friend Option WithSpeedLimiter(std::shared_ptr<ratelimit::TokenBucket>);
  friend Option WithProcessUploadID(std::function<errors::Error(const std::string&)>);
  friend Option WithMetrics(std::shared_ptr<Metrics>);
  friend Option WithFileTag(std::string);
  friend Option WithProgressTracker(std::shared_ptr<ProgressTracker>);
  friend Option WithHTTPClient(std::shared_ptr<http::Client>);
  friend Option WithClock(clock::Clock&);
  friend Option WithMaxRetriesPerPart(int);
  friend Option WithSourceCheck(std::function<errors::Error()>);

  int maxRetriesPerPart_ = 0;
  std::shared_ptr<workpool::WorkPool> wp_;
  std::shared_ptr<Metrics> metrics_;
  std::unique_ptr<Params> params_;
};

}  // namespace zv::zvuploader::file
