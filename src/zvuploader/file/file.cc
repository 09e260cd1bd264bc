/*
 * Configures the upload of one file and answers the part driver's calls while it runs. File::New
 * lets the options write into a Params and then fills in what they left unset; File::Upload hands
 * that Params to the driver. Init has to come before the other steps, because it sets the progress
 * callback, the upload ID and the stored file name that ReportPart, resolveTactic and Complete
 * use. The retry counts and the upload ID are shared with the retry tactic and are accessed under
 * retryMu.
 */
#include "zvuploader/file/file.h"

#include <cmath>

#include <fmt/core.h>

#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"
#include "lib/md5/md5.h"
#include "zvuploader/file/internal.h"

namespace zv::zvuploader::file {

namespace drovan = client::drovan;
using logging::Level;

namespace {

// One logger for the whole process: SetLogger changes where the lines of every File go, including
// uploads already running.
logging::SwappableLogger logger;

// Stands in when no tracker was given, so that Params can call its tracker without a null check.
// Start still returns a callable that reports success, which ReportPart then treats as progress
// recorded.
class NullTracker final : public ProgressTracker {
 public:
  void Init(const std::string&, std::int64_t) override {}
  progress::PartDone Start(const std::string&, std::int64_t, std::int64_t, const std::vector<std::int64_t>&) override {
    return [](std::int64_t, std::int64_t) -> errors::Error { return nullptr; };
  }
};

class NullMetrics final : public Metrics {
 public:
  void PartFailed(const std::string&, std::int64_t) override {}
  void PartRetried(const std::string&, std::int64_t) override {}
  void PartSuccess(const std::string&, std::int64_t) override {}
};

// Forwards to a progress::Tracker and holds a share of it, which keeps the tracker alive for as
// long as an upload uses it.
class TrackerAdapter final : public ProgressTracker {
 public:
  explicit TrackerAdapter(std::shared_ptr<progress::Tracker> t) : t_(std::move(t)) {}
  void Init(const std::string& tag, std::int64_t size) override { t_->Init(tag, size); }
  progress::PartDone Start(const std::string& tag, std::int64_t size, std::int64_t uploaded,
                           const std::vector<std::int64_t>& parts) override {
    return t_->Start(tag, size, uploaded, parts);
  }

 private:
  std::shared_ptr<progress::Tracker> t_;
};

// The wait before a part's retry c (0-based): 2^c seconds, 32 from c = 6 on.
clock::Duration partRetryWait(int c) { return std::chrono::seconds(c >= 6 ? 32 : 1 << c); }

// Whole seconds are enough, since partRetryWait gives nothing finer.
std::string formatWait(clock::Duration d) {
  return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

}  // namespace

void log(Level level, std::string_view line) { logger(level, line); }

void SetLogger(Logger l) { logger.set(std::move(l)); }

std::shared_ptr<ProgressTracker> trackerOf(std::shared_ptr<progress::Tracker> tracker) {
  return std::make_shared<TrackerAdapter>(std::move(tracker));
}

// Like the options below, this captures its value and writes it only when File::New runs the
// option. Options run in the order given, so a later one overrides an earlier one for the same
// setting, and one Option can be applied to several files, which then share the pool.
Option WithWorkPool(std::shared_ptr<workpool::WorkPool> pool) {
  return [pool](File& f) { f.wp_ = pool; };
}
Option WithTags(std::optional<std::vector<std::string>> tags) {
  return [tags](File& f) { f.params_->tags = tags; };
}
// An empty string counts as unset and becomes "skip" in File::New.
Option WithConflictResolution(std::string c) {
  return [c](File& f) { f.params_->conflictResolution = c; };
}
// Zero or a negative size selects kDefaultPartSize. This is only the size asked for; the parts are
// cut by the size in the service's answer.
Option WithPartSize(std::int64_t partSize) {
  return [partSize](File& f) { f.params_->desiredPartSize = partSize; };
}
Option WithDestinationFolder(std::string folder) {
  return [folder](File& f) { f.params_->destinationFolder = folder; };
}
Option WithMetadata(std::map<std::string, std::string> metadata) {
  return [metadata](File& f) { f.params_->metadata = metadata; };
}
Option WithSpeedLimit(std::int64_t bytesPerSecond) {
  return [bytesPerSecond](File& f) { f.params_->speedLimit = bytesPerSecond; };
}
// Takes precedence over WithSpeedLimit: ReservePart looks at the per-part limit only when there is
// no shared bucket.
Option WithSpeedLimiter(std::shared_ptr<ratelimit::TokenBucket> limiter) {
  return [limiter](File& f) { f.params_->sharedLimiter = limiter; };
}
// The callback gets the upload ID during Init, before any part is reserved. An error from it ends
// the upload.
Option WithProcessUploadID(std::function<errors::Error(const std::string&)> process) {
  return [process](File& f) { f.params_->processUploadID = process; };
}
Option WithMetrics(std::shared_ptr<Metrics> metrics) {
  return [metrics](File& f) { f.metrics_ = metrics; };
}
// Without this, or with an empty tag, the tag is the MD5 of the name given to File::New.
Option WithFileTag(std::string tag) {
  return [tag](File& f) { f.params_->fileTag = tag; };
}
Option WithProgressTracker(std::shared_ptr<ProgressTracker> tracker) {
  return [tracker](File& f) { f.params_->tracker = tracker; };
}
Option WithHTTPClient(std::shared_ptr<http::Client> client) {
  return [client](File& f) { f.params_->httpClient = client; };
}
// Only the address is kept, so the clock must outlive the File. The service retries see it as
// well, because RetryClient refers to the Params clock pointer itself and not to a copy made at
// construction.
Option WithClock(clock::Clock& c) {
  return [&c](File& f) { f.params_->clock = &c; };
}
// Zero or less does not turn retries off; it selects kDefaultPartRetries.
Option WithMaxRetriesPerPart(int max) {
  return [max](File& f) { f.maxRetriesPerPart_ = max; };
}
Option WithSourceCheck(std::function<errors::Error()> check) {
  return [check](File& f) { f.params_->sourceCheck = check; };
}

// Created on first use; the language makes that initialization happen once even when several
// threads arrive together.
std::shared_ptr<http::Client> defaultHTTPClient() {
  static const std::shared_ptr<http::Client> client = std::make_shared<http::Client>(http::newCurlTransport());
  return client;
}

errors::Result<std::string> md5Hex(std::string_view text) { return md5::hexOf(text); }

// The listed parts are those still to be sent. With size 150, partSize 64 and parts 2 and 3, count
// is 3 and rest is 22, so pending is 64 + 22 = 86 and 64 bytes are already there. When size is an
// exact multiple, rest is 0 and the last part counts as a full one.
std::int64_t calculateUploadedSize(std::int64_t size, std::int64_t partSize, const std::vector<std::int64_t>& parts) {
  // Keeps the division and the remainder below from dividing by zero.
  if (partSize <= 0) return 0;
  const std::int64_t count = (size + partSize - 1) / partSize;
  const std::int64_t rest = size % partSize;
  std::int64_t pending = 0;
  for (std::int64_t p : parts) pending += (p == count && rest != 0) ? rest : partSize;
  return size - pending;
}

// Constructor and destructor are defined here because the public header only declares Params, and
// unique_ptr needs the complete type to destroy it.
File::File() = default;
File::~File() = default;

errors::Result<std::unique_ptr<File>> File::New(std::shared_ptr<Content> content, drovan::UploadService& service,
                                                std::string name, std::string uploadJobID, std::string projectID,
                                                std::vector<Option> options) {
  // The constructor is private, so std::make_unique could not call it. Params must exist before
  // the options run, as most of them write into it.
  std::unique_ptr<File> f(new File());
  f->params_ = std::make_unique<Params>(service);
  Params& p = *f->params_;
  p.content = std::move(content);
  p.name = std::move(name);
  if (uploadJobID.empty()) return errors::New("upload job name cannot be empty");
  if (projectID.empty()) return errors::New("project id cannot be empty");
  p.uploadJobID = std::move(uploadJobID);
  p.projectID = std::move(projectID);
  for (const auto& option : options) option(*f);

  // Defaults come after the options, so each replaces only a value still unset. The content is
  // asked for its size here, once, and must not be null; Init, the progress figures and the final
  // size check all work with this number.
  if (p.size < 0) p.size = p.content->Size();
  if (p.conflictResolution.empty()) p.conflictResolution = "skip";
  if (p.desiredPartSize <= 0) p.desiredPartSize = kDefaultPartSize;
  if (!p.httpClient) p.httpClient = defaultHTTPClient();
  if (!p.clock) p.clock = &clock::system();
  if (!f->wp_) f->wp_ = workpool::WorkPool::New(1);
  if (!p.tracker) p.tracker = std::make_shared<NullTracker>();
  if (!f->metrics_) f->metrics_ = std::make_shared<NullMetrics>();
  if (!p.processUploadID) p.processUploadID = [](const std::string&) -> errors::Error { return nullptr; };
  if (p.fileTag.empty()) {
    // Derived from the caller's name, before Init replaces name with the one the service answered,
    // so equal names give equal tags.
    auto tag = md5Hex(p.name);
    if (!tag) return tag.error();
    p.fileTag = std::move(*tag);
  }
  // Copied only now, when the option or the default has settled it, so Params never sees a null
  // metrics pointer.
  p.metrics = f->metrics_;
  p.maxRetries = f->maxRetriesPerPart_ > 0 ? f->maxRetriesPerPart_ : kDefaultPartRetries;
  return f;
}

// The driver and the retry callback both work on Params by reference, so this File has to stay
// alive until Start returns.
errors::Error File::Upload(std::stop_token ctx) {
  Params& p = *params_;
  return upload::Start(upload::Context(std::move(ctx)), p, *wp_, [&p](upload::Resolve& r) { p.resolveTactic(r); });
}

const std::string& File::fileTag() const { return params_->fileTag; }
const std::string& File::conflictResolution() const { return params_->conflictResolution; }
std::int64_t File::desiredPartSize() const { return params_->desiredPartSize; }
const std::string& File::name() const { return params_->name; }
int File::partWorkers() const { return wp_ ? wp_->size() : 0; }

errors::Result<upload::Params> Params::Init(const upload::Context& ctx) {
  tracker->Init(fileTag, size);
  drovan::InitUploadRequest request;
  request.UploadJobID = uploadJobID;
  request.FileTag = fileTag;
  request.ConflictResolution = conflictResolution;
  request.ProjectID = projectID;
  request.FileName = name;
  request.DestinationFolder = destinationFolder;
  if (!metadata.empty()) request.Metadata = metadata;
  request.Tags = tags;
  request.PartSize = desiredPartSize;
  request.Size = size;
  auto answer = uploadSrv.InitUpload(ctx.stop(), request);
  if (!answer) {
    const auto* typed = drovan::asError(answer.error());
    // The file is already stored, so all of its bytes are shown as done. The error is still
    // returned, and the caller decides what it means.
    if (typed && typed->Type == drovan::ErrorType::ErrorFileAlreadyUploaded) tracker->Start(fileTag, size, size, {});
    return answer.error();
  }
  // A part size is needed to place parts in the file. An answer that lists no parts may go without
  // one.
  if (answer->PartSize <= 0 && !answer->PartsToBeUploaded.empty()) {
    return errors::New(fmt::format("invalid part size {} in the upload service's answer", answer->PartSize));
  }
  if (!answer->PartsToBeUploaded.empty()) {
    if (errors::Error err = upload::checkPartNumbers(size, answer->PartSize, answer->PartsToBeUploaded)) {
      // The upload is handed on all the same, so that the file's failure cancels it.
      if (errors::Error recorded = processUploadID(answer->UploadID)) {
        return errors::Wrap(recorded, "processing upload ID failed");
      }
      return err;
    }
  }
  // Progress starts from what an earlier run already sent, computed with the service's part size,
  // not the desired one.
  const std::int64_t uploaded = calculateUploadedSize(size, answer->PartSize, answer->PartsToBeUploaded);
  partDone = tracker->Start(fileTag, size, uploaded, answer->PartsToBeUploaded);
  if (errors::Error err = processUploadID(answer->UploadID)) return errors::Wrap(err, "processing upload ID failed");
  {
    // resolveTactic reads the ID under the same lock.
    std::lock_guard lock(retryMu);
    retryUploadID = answer->UploadID;
  }
  // The service may have chosen another name than the one requested. Complete builds its lookup
  // path from this one, so it would otherwise look for the wrong file.
  name = fsutil::baseName(answer->FileName);
  return upload::Params{answer->UploadID, size, answer->PartSize, answer->PartsToBeUploaded};
}

errors::Result<std::shared_ptr<upload::Part>> Params::ReservePart(const upload::Context& ctx,
                                                                  const std::string& uploadID,
                                                                  std::int64_t partNumber, const std::string& md5) {
  auto reserved = uploadSrv.ReservePart(ctx.stop(), uploadID, partNumber, md5);
  if (!reserved) return reserved.error();
  // The shared bucket wins. Otherwise each reservation gets a bucket of its own, so at 1 MB/s four
  // parts sent at once may take 4 MB/s together. With neither setting the limiter stays null.
  std::shared_ptr<ratelimit::TokenBucket> limiter = sharedLimiter;
  if (!limiter && speedLimit > 0) limiter = std::make_shared<ratelimit::TokenBucket>(speedLimit, speedLimit, *clock);
  return std::shared_ptr<upload::Part>(std::make_shared<StoragePart>(httpClient, std::move(*reserved), limiter));
}

errors::Error Params::ReportPart(const upload::Context& ctx, const std::string& uploadID, std::int64_t partNumber,
                                 const std::string& etag) {
  const std::int64_t length = upload::GetContentLength(ctx);
  // The service must accept the ETag first: a part whose report failed is counted neither as
  // progress nor as a success.
  if (errors::Error err = uploadSrv.ReportPart(ctx.stop(), uploadID, partNumber, drovan::ReportPartRequest{etag})) {
    return err;
  }
  // A progress failure is only logged, because the service already holds the part; it still counts
  // as a success in the metrics.
  if (errors::Error err = partDone ? partDone(partNumber, length) : nullptr) {
    log(Level::Info, "Error recording part progress: " + errors::message(err));
  } else {
    log(Level::Debug, fmt::format("File {}({}): part {}({} bytes) uploaded", name, fileTag, partNumber, length));
  }
  metrics->PartSuccess(uploadID, partNumber);
  return nullptr;
}

// Success needs more than the service's consent to complete: the stored file must also be found
// with the expected size. A bad-request answer is checked against the stored file before it is
// taken as a failure.
errors::Error Params::Complete(const upload::Context& ctx, const std::string& uploadID) {
  // Runs before the service is called, so a failed check leaves the upload uncompleted.
  if (sourceCheck) {
    if (errors::Error err = sourceCheck()) return err;
  }
  const std::string path = fsutil::cleanPath(destinationFolder + "/" + name);
  auto lookUp = [&]() -> errors::Error {
    auto stored = uploadSrv.GetFile(ctx.stop(), projectID, path);
    if (!stored) return errors::Wrap(stored.error(), "fetching uploaded file info failed");
    if (stored->Size != size) {
      return errors::New(fmt::format("uploaded file size doesn't match: expected {}, got {}", size, stored->Size));
    }
    return nullptr;
  };
  errors::Error err = uploadSrv.CompleteUpload(ctx.stop(), uploadID);
  if (!err) return lookUp();
  const auto* typed = drovan::asError(err);
  // Only a bad request can mean that the upload was completed before; any other error goes back as
  // it is.
  if (!typed || typed->Type != drovan::ErrorType::ErrorBadRequest) return err;
  // The service may have completed the upload on an earlier attempt whose
  // answer got lost.
  log(Level::Info, fmt::format("Complete failed with error '{}', fetching file info", errors::message(err)));
  auto stored = uploadSrv.GetFile(ctx.stop(), projectID, path);
  if (!stored) {
    log(Level::Info, fmt::format("Failed to fetch file info: {}", errors::message(stored.error())));
    // The completion error is returned, not the lookup's, since it is the one that explains the
    // failure.
    return err;
  }
  // Job and tag together show that the file at this path came from this upload and not from
  // another one under the same name.
  if (stored->UploadJobID == uploadJobID && stored->FileTag == fileTag && stored->State == "AVAILABLE") return nullptr;
  log(Level::Info,
      fmt::format("UpoadJobID({}), FileTag({}) or file state don't match. File info: {{ID:{} Name:{} ParentPath:{} "
                  "Size:{} State:{} UploadJobID:{} FileTag:{}}}",
                  uploadJobID, fileTag, stored->ID, stored->Name, stored->ParentPath, stored->Size, stored->State,
                  stored->UploadJobID, stored->FileTag));
  return err;
}

errors::Error Params::Abort(const upload::Context& ctx, const std::string& uploadID) {
  return uploadSrv.AbortUpload(ctx.stop(), uploadID);
}

// Decides what happens to a failed part: wait and requeue it, or stop the file. Each path ends in
// exactly one Requeue or Stop.
void Params::resolveTactic(upload::Resolve& resolve) {
  std::string uploadID;
  {
    std::lock_guard lock(retryMu);
    uploadID = retryUploadID;
  }
  // Without a part number there is nothing to requeue, so the whole file is stopped.
  const auto* failed = upload::asPartUploadError(resolve.Err);
  if (!failed) {
    log(Level::Info, fmt::format("Upload '{}', aborting due to an unknown error: {}", uploadID,
                                 errors::message(resolve.Err)));
    resolve.Stop();
    return;
  }
  const std::int64_t part = failed->PartID();
  log(Level::Info, fmt::format("Upload '{}', part ({}): resolving upload flow error: {}", uploadID, part,
                               failed->message()));
  int c = 0;
  {
    std::lock_guard lock(retryMu);
    // The count before this failure, starting at 0 for a new part. With maxRetries 5, failures one
    // to five see 0 to 4 and wait 1, 2, 4, 8 and 16 seconds; the sixth sees 5 and stops the file.
    // The lock is released before the wait, so other failing parts are not held up.
    c = retries[part]++;
  }
  // A refused certificate or a full disk is the same on the next attempt.
  if (c < maxRetries && !errors::IsPermanent(resolve.Err)) {
    const clock::Duration wait = partRetryWait(c);
    log(Level::Info, fmt::format("Upload '{}', part ({}): requeue after {}", uploadID, part, formatWait(wait)));
    // The wait ends at once when the file is stopped; the part is then
    // handed back and ends quietly.
    if (!clock->sleepFor(wait, resolve.stop())) {
      resolve.Requeue();
      return;
    }
    // Counted before the hand-back: once the part is back, the file's
    // upload may end and this object with it.
    metrics->PartRetried(uploadID, part);
    resolve.Requeue();
    return;
  }
  log(Level::Info, fmt::format("Upload '{}', part ({}): not able to retry, aborting...", uploadID, part));
  // Counted before Stop for the same reason as a retry: the object may not outlast the call.
  metrics->PartFailed(uploadID, part);
  resolve.Stop();
}

}  // namespace zv::zvuploader::file
