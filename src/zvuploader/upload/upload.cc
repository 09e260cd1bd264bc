#include "zvuploader/upload/upload.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"

namespace zv::zvuploader::upload {

const errors::Error ErrUploadAborted = errors::NewPlain("upload aborted");
const errors::Error ErrUploadPaused = errors::NewPlain("upload paused");

namespace {

// Hashing reads the part in pieces of this size; the buffer is the only
// memory a part takes besides the transport's own.
constexpr std::size_t kHashBuffer = 256 << 10;

}  // namespace

std::int64_t GetContentLength(const Context& ctx) { return ctx.length_.value_or(0); }

PartUploadError::PartUploadError(std::int64_t part, errors::Error err)
    : errors::ErrorValue(fmt::format("part {} failed to upload", part), std::move(err), {}), part_(part) {}

const PartUploadError* asPartUploadError(const errors::Error& err) {
  for (const errors::ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    if (const auto* found = dynamic_cast<const PartUploadError*>(cur)) return found;
  }
  return nullptr;
}

// The driver state of one file in progress. Every hand-over is a queue
// that never blocks its sender, and the shutdown's wait runs on the watcher
// thread, so no pool worker ever waits on work that only a worker can do.
struct Uploader {
  Uploader(File& f, std::string id, ResolveTactic t, workpool::WorkPool& p, std::int64_t size, std::int64_t partSize,
           std::stop_token parent)
      : file(f), uploadID(std::move(id)), resolveTactic(std::move(t)), pool(p), fileSize(size),
        partSize(partSize), scope(std::move(parent)) {}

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
  bool uploadedClosed = false;
  bool shutdownDone = false;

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

  // Waits for every live part, then closes both queues.
  void shutdown() {
    scope.cancel();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return partsAlive == 0; });
    partsClosed = true;
    uploadedClosed = true;
    shutdownDone = true;
    cv.notify_all();
  }

  void partReader(const std::shared_ptr<Uploader>& self);
};

// One part's lifetime: Done takes it off the file's live count, once.
struct PartState {
  PartState(std::int64_t number, std::shared_ptr<Uploader> u) : id(number), uploader(std::move(u)) {}
  const std::int64_t id;
  std::shared_ptr<Uploader> uploader;
  std::once_flag ended;
  void Done() {
    std::call_once(ended, [&] { uploader->endPart(); });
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
    Uploader& u = *part_->uploader;
    // A file that is being stopped loses its remaining parts quietly.
    if (!asPartUploadError(err) || cancel::isCanceled(err) || u.scope.canceled()) {
      part_->Done();
      return;
    }
    Resolve resolve(err, part_, part_->uploader);
    u.resolveTactic(resolve);
  }

 private:
  errors::Error perform() {
    Uploader& u = *part_->uploader;
    const std::int64_t base = u.partSize * (part_->id - 1);
    SectionReader section(u.file, base, std::min(u.partSize * part_->id, std::max(u.fileSize, base)));
    ContextReader reader(section, u.scope.token());
    auto hasher = u.file.Hasher();
    if (!hasher) return errors::Wrap(hasher.error(), "calculating part hash failed");
    std::unique_ptr<Hash>& hash = *hasher;
    std::vector<char> buffer(kHashBuffer);
    std::int64_t length = 0;
    for (;;) {
      ReadResult r = reader.Read(buffer.data(), buffer.size());
      hash->Write(std::string_view(buffer.data(), r.count));
      length += static_cast<std::int64_t>(r.count);
      if (r.err) {
        if (fsutil::isEndOfInput(r.err)) break;
        return errors::Wrap(r.err, "calculating part hash failed");
      }
      if (r.count == 0) break;
    }
    section.reset();
    buffer = {};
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

void Uploader::partReader(const std::shared_ptr<Uploader>& self) {
  for (;;) {
    std::int64_t number = 0;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !partsQueue.empty() || partsClosed; });
      if (partsClosed) return;
      number = partsQueue.front();
      partsQueue.pop_front();
      // A stopped file makes no new parts.
      if (scope.canceled()) continue;
      ++partsAlive;
    }
    auto part = std::make_shared<PartState>(number, self);
    if (!pool.QueueTask(std::make_shared<PartTask>(part))) part->Done();
  }
}

Resolve::Resolve(errors::Error err, std::shared_ptr<PartState> part, std::shared_ptr<Uploader> uploader)
    : Err(std::move(err)), part_(std::move(part)), uploader_(std::move(uploader)) {}

std::stop_token Resolve::stop() const { return uploader_->scope.token(); }

void Resolve::Requeue() {
  uploader_->requeue(part_->id);
  part_->Done();
}

void Resolve::Stop() {
  uploader_->setAborted();
  part_->Done();
  // The shutdown's wait runs on the watcher, never on this worker.
  uploader_->scope.cancel();
}

errors::Error Start(const Context& ctx, File& file, workpool::WorkPool& pool, ResolveTactic tactic) {
  auto params = file.Init(ctx);
  if (!params) return errors::Wrap(params.error(), "init upload failed");
  const auto& parts = params->PartsToBeUploaded;
  if (parts.empty()) return errors::Wrap(file.Complete(ctx, params->ID), "upload completion failed");
  if (params->PartSize <= 0) return errors::New(fmt::format("invalid part size {}", params->PartSize));

  auto u = std::make_shared<Uploader>(file, params->ID, std::move(tactic), pool, params->Size, params->PartSize,
                                      ctx.stop());
  for (std::int64_t p : parts) u->partsQueue.push_back(p);
  const auto n = static_cast<std::int64_t>(parts.size());

  std::thread reader([u] { u->partReader(u); });
  std::thread watcher([u] {
    {
      std::mutex mx;
      std::condition_variable_any cv;
      std::unique_lock lock(mx);
      cv.wait(lock, u->scope.token(), [] { return false; });
    }
    u->shutdown();
  });

  std::int64_t k = 0;
  bool aborted = false;
  {
    std::unique_lock lock(u->mu);
    u->cv.wait(lock, [&] { return u->partsUploaded >= n || u->uploadedClosed; });
    k = std::min(u->partsUploaded, n);
  }
  // Every way out ends the file's context and waits until its parts ended,
  // so nothing of this file runs once Start has returned.
  u->scope.cancel();
  watcher.join();
  reader.join();
  {
    std::lock_guard lock(u->mu);
    aborted = u->aborted;
  }

  if (k == n) return errors::Wrap(file.Complete(ctx, params->ID), "upload completion failed");
  const std::string counts = fmt::format("{} out of {} parts uploaded", k, n);
  return errors::Wrap(aborted ? ErrUploadAborted : ErrUploadPaused, counts);
}

}  // namespace zv::zvuploader::upload
