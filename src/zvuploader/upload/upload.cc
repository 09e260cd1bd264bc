#include "zvuploader/upload/upload.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <fmt/core.h>

#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"

namespace zv::zvuploader::upload {

const errors::Error ErrUploadAborted = errors::NewPlain("upload aborted");
const errors::Error ErrUploadPaused = errors::NewPlain("upload paused");

namespace {

// Each worker hashes its own part before it sends it (libcrypto's MD5 goes
// faster than any network a part is sent over), reading it in pieces of this
// size into a buffer that the worker keeps for its life: the only memory a
// part takes besides the transport's own, and no fresh memory to touch for
// every small file.
constexpr std::size_t kHashBuffer = 256 << 10;

char* hashBuffer() {
  thread_local const std::unique_ptr<char[]> buffer(new char[kHashBuffer]);
  return buffer.get();
}

}  // namespace

std::int64_t GetContentLength(const Context& ctx) { return ctx.length_.value_or(0); }

errors::Error checkPartNumbers(std::int64_t size, std::int64_t partSize, const std::vector<std::int64_t>& parts) {
  const std::int64_t count = std::max<std::int64_t>(1, size / partSize + (size % partSize != 0));
  std::vector<std::int64_t> sorted = parts;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::int64_t p = sorted[i];
    if (p < 1 || p > count) {
      return errors::New(fmt::format("invalid part number {} in the upload service's answer: the file has {} {}", p,
                                     count, count == 1 ? "part" : "parts"));
    }
    if (i > 0 && sorted[i - 1] == p) {
      return errors::New(fmt::format("part number {} listed twice in the upload service's answer", p));
    }
  }
  return nullptr;
}

PartUploadError::PartUploadError(std::int64_t part, errors::Error err)
    : errors::ErrorValue(fmt::format("part {} failed to upload", part), std::move(err), {}), part_(part) {}

const PartUploadError* asPartUploadError(const errors::Error& err) {
  for (const errors::ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    if (const auto* found = dynamic_cast<const PartUploadError*>(cur)) return found;
  }
  return nullptr;
}

// The driver state of one file in progress. Every hand-over is a queue
// that never blocks its sender; the parts go to the pool from the caller's
// thread, which also waits for them at the end, so no pool worker ever waits
// on work that only a worker can do, and a file costs no thread of its own.
struct PartDriver {
  PartDriver(File& f, std::string id, ResolveTactic t, workpool::WorkPool& p, std::int64_t size, std::int64_t partSize,
             std::stop_token parent)
      : file(f), uploadID(std::move(id)), resolveTactic(std::move(t)), pool(p), fileSize(size), partSize(partSize),
        scope(std::move(parent)) {}

  File& file;
  const std::string uploadID;
  const ResolveTactic resolveTactic;
  workpool::WorkPool& pool;
  const std::int64_t fileSize;
  const std::int64_t partSize;
  cancel::Scope scope;  // the file's own context

  std::mutex mu;
  std::condition_variable cv;
  bool aborted = false;
  std::int64_t partsAlive = 0;
  std::deque<std::int64_t> partsQueue;
  bool partsClosed = false;
  std::int64_t partsUploaded = 0;

  void endPart() {
    std::lock_guard lock(mu);
    --partsAlive;
    cv.notify_all();
  }

  void tokenUploaded() {
    std::lock_guard lock(mu);
    ++partsUploaded;
    cv.notify_all();
  }

  void requeue(std::int64_t part) {
    std::lock_guard lock(mu);
    if (!partsClosed) partsQueue.push_back(part);
    cv.notify_all();
  }

  void setAborted() {
    std::lock_guard lock(mu);
    aborted = true;
  }

  // Hands the parts to the pool as they come (requeued ones included) until
  // every part is in or the file's context ends; then ends that context and
  // waits for the parts in flight. Gives the parts uploaded.
  std::int64_t run(const std::shared_ptr<PartDriver>& self, std::int64_t parts);
};

// One part's lifetime: Done takes it off the file's live count, once.
struct PartState {
  PartState(std::int64_t number, std::shared_ptr<PartDriver> u) : id(number), driver(std::move(u)) {}
  const std::int64_t id;
  std::shared_ptr<PartDriver> driver;
  std::once_flag ended;
  void Done() {
    std::call_once(ended, [&] { driver->endPart(); });
  }
};

namespace {

// The bytes [PartSize*(id-1), PartSize*id) of the file, cut at its end.
class SectionReader final : public Reader {
 public:
  SectionReader(File& file, std::int64_t base, std::int64_t limit) : file_(file), base_(base), limit_(limit) {}

  ReadResult Read(char* buffer, std::size_t n) override {
    if (pos_ >= limit_ - base_) return {0, fsutil::ErrEndOfInput};
    const auto left = static_cast<std::size_t>(limit_ - base_ - pos_);
    ReadResult r = file_.ReadAt(buffer, std::min(n, left), base_ + pos_);
    pos_ += static_cast<std::int64_t>(r.count);
    return r;
  }
  void reset() { pos_ = 0; }

 private:
  File& file_;
  const std::int64_t base_;
  const std::int64_t limit_;
  std::int64_t pos_ = 0;
};

// Each read first looks whether the context has ended.
class ContextReader final : public Reader {
 public:
  ContextReader(Reader& r, std::stop_token stop) : r_(r), stop_(std::move(stop)) {}
  ReadResult Read(char* buffer, std::size_t n) override {
    if (stop_.stop_requested()) return {0, cancel::ErrCanceled};
    return r_.Read(buffer, n);
  }

 private:
  Reader& r_;
  std::stop_token stop_;
};

class PartTask final : public workpool::Task {
 public:
  explicit PartTask(std::shared_ptr<PartState> part) : part_(std::move(part)) {}

  errors::Error Perform() override {
    errors::Error err = perform();
    if (err) return std::make_shared<PartUploadError>(part_->id, err);
    return nullptr;
  }

  void HandleFailure(errors::Error err) override {
    PartDriver& u = *part_->driver;
    // A file that is being stopped loses its remaining parts quietly.
    if (!asPartUploadError(err) || cancel::isCanceled(err) || u.scope.canceled()) {
      part_->Done();
      return;
    }
    Resolve resolve(err, part_, part_->driver);
    u.resolveTactic(resolve);
  }

 private:
  errors::Error perform() {
    PartDriver& u = *part_->driver;
    // A part of a file being stopped is neither read nor reserved.
    if (u.scope.canceled()) return cancel::ErrCanceled;
    const std::int64_t base = u.partSize * (part_->id - 1);
    SectionReader section(u.file, base, std::min(u.partSize * part_->id, std::max(u.fileSize, base)));
    ContextReader reader(section, u.scope.token());
    auto hasher = u.file.Hasher();
    if (!hasher) return errors::Wrap(hasher.error(), "calculating part hash failed");
    std::unique_ptr<Hash>& hash = *hasher;
    char* buffer = hashBuffer();
    std::int64_t length = 0;
    for (;;) {
      ReadResult r = reader.Read(buffer, kHashBuffer);
      hash->Write(std::string_view(buffer, r.count));
      length += static_cast<std::int64_t>(r.count);
      if (r.err) {
        if (fsutil::isEndOfInput(r.err)) break;
        return errors::Wrap(r.err, "calculating part hash failed");
      }
      if (r.count == 0) break;
    }
    section.reset();
    const std::string md5 = hexOf(hash->Sum());

    const Context ctx(u.scope.token());
    auto reserved = u.file.ReservePart(ctx, u.uploadID, part_->id, md5);
    if (!reserved) return errors::Wrap(reserved.error(), "reserving upload part failed");
    const Context partCtx = ctx.withContentLength(length);
    auto response = (*reserved)->Upload(partCtx, section);
    if (!response) return errors::Wrap(response.error(), "http request failed");
    const std::string etag = response->headers.get("Etag").value_or("");
    if (errors::Error err = u.file.ReportPart(partCtx, u.uploadID, part_->id, etag)) {
      return errors::Wrap(err, "report upload part failed");
    }
    u.tokenUploaded();
    part_->Done();
    return nullptr;
  }

  std::shared_ptr<PartState> part_;
};

}  // namespace

std::int64_t PartDriver::run(const std::shared_ptr<PartDriver>& self, std::int64_t parts) {
  // A cancellation from any thread wakes the wait below; the lock keeps the
  // wake-up from slipping in between a look at the state and the wait.
  std::stop_callback wake(scope.token(), [this] {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    while (partsUploaded < parts && !scope.canceled()) {
      if (partsQueue.empty()) {
        cv.wait(lock);
        continue;
      }
      const std::int64_t number = partsQueue.front();
      partsQueue.pop_front();
      ++partsAlive;
      lock.unlock();
      auto part = std::make_shared<PartState>(number, self);
      // A pool that was shut down runs nothing more: the file ends as paused.
      const bool queued = pool.QueueTask(std::make_shared<PartTask>(part));
      if (!queued) {
        part->Done();
        scope.cancel();
      }
      lock.lock();
    }
  }
  // Every way out ends the file's context and waits until its parts ended,
  // so nothing of this file runs once Start has returned.
  scope.cancel();
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return partsAlive == 0; });
  partsClosed = true;
  return std::min(partsUploaded, parts);
}

Resolve::Resolve(errors::Error err, std::shared_ptr<PartState> part, std::shared_ptr<PartDriver> driver)
    : Err(std::move(err)), part_(std::move(part)), driver_(std::move(driver)) {}

std::stop_token Resolve::stop() const { return driver_->scope.token(); }

void Resolve::Requeue() {
  driver_->requeue(part_->id);
  part_->Done();
}

void Resolve::Stop() {
  driver_->setAborted();
  part_->Done();
  // Only wakes the file's caller, which waits for the parts still in flight.
  driver_->scope.cancel();
}

errors::Error Start(const Context& ctx, File& file, workpool::WorkPool& pool, ResolveTactic tactic) {
  auto params = file.Init(ctx);
  if (!params) return errors::Wrap(params.error(), "init upload failed");
  const auto& parts = params->PartsToBeUploaded;
  if (parts.empty()) return errors::Wrap(file.Complete(ctx, params->ID), "upload completion failed");
  if (params->PartSize <= 0) return errors::New(fmt::format("invalid part size {}", params->PartSize));
  if (errors::Error err = checkPartNumbers(params->Size, params->PartSize, parts)) return err;

  auto u = std::make_shared<PartDriver>(file, params->ID, std::move(tactic), pool, params->Size, params->PartSize,
                                        ctx.stop());
  for (std::int64_t p : parts) u->partsQueue.push_back(p);
  const auto n = static_cast<std::int64_t>(parts.size());

  const std::int64_t k = u->run(u, n);
  bool aborted = false;
  {
    std::lock_guard lock(u->mu);
    aborted = u->aborted;
  }

  if (k == n) return errors::Wrap(file.Complete(ctx, params->ID), "upload completion failed");
  const std::string counts = fmt::format("{} out of {} parts uploaded", k, n);
  return errors::Wrap(aborted ? ErrUploadAborted : ErrUploadPaused, counts);
}

}  // namespace zv::zvuploader::upload
