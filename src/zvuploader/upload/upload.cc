#include "zvuploader/upload/upload.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"
#include "lib/md5/lanes.h"

namespace zv::zvuploader::upload {

const errors::Error ErrUploadAborted = errors::NewPlain("upload aborted");
const errors::Error ErrUploadPaused = errors::NewPlain("upload paused");

namespace {

// Hashing reads the part in pieces of this size into a buffer that each pool
// worker keeps for its life: the only memory a part takes besides the
// transport's own, and no fresh memory to touch for every small file.
constexpr std::size_t kHashBuffer = 256 << 10;

char* hashBuffer() {
  thread_local const std::unique_ptr<char[]> buffer(new char[kHashBuffer]);
  return buffer.get();
}

// The driver hashing several parts together reads each in pieces of this
// size: at most 16 of them in memory at once, for the call only.
constexpr std::size_t kLaneChunk = 128 << 10;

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
// that never blocks its sender; the parts go to the pool from the caller's
// thread, which also waits for them at the end, so no pool worker ever waits
// on work that only a worker can do, and a file costs no thread of its own.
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
  std::int64_t run(const std::shared_ptr<Uploader>& self, std::int64_t parts);

  // The driver's own, on the caller's thread: hands a part to the pool,
  // hashing parts ahead while the pool has no room; false once the pool
  // was shut down.
  bool offer(const std::shared_ptr<PartState>& part);
  // Hashes first (unless null) and the parts that wait in the pool, each
  // tried at most once, as many together as MD5 lanes allow; false when no
  // digest was made.
  bool hashAhead(const std::shared_ptr<PartState>& first);
  // The parts hashAhead would take, at most most of them, each tried once.
  std::vector<std::shared_ptr<PartState>> claimAhead(const std::shared_ptr<PartState>& first, std::size_t most);
  // Whether enough parts are open for lanes to cost less than libcrypto.
  bool lanesWorth(const std::shared_ptr<PartState>& first);
  bool hashAlone(PartState& part);
  bool hashTogether(const std::vector<std::shared_ptr<PartState>>& parts);
  // Whether the file's digest is MD5, which lanes can make; asked once.
  bool md5InLanes();
  std::optional<bool> lanesFit;
  // The parts handed to the pool most recently, as many as its queue holds:
  // the only ones of this file that can still wait in it.
  std::deque<std::weak_ptr<PartState>> handedOut;
};

// A part's MD5 with the byte length it covers, made by whoever comes to it
// first: the part's worker, or the file's driver while the pool has no room
// (so that a part waiting in the pool is hashed while others are sent).
class Digest {
 public:
  struct Made {
    std::string md5;
    std::int64_t length = 0;
  };

  // Nobody has begun the digest (yet).
  bool isOpen() {
    std::lock_guard lock(mu_);
    return state_ == State::Open;
  }
  // The driver's claim: true when nobody has begun the digest.
  bool claim() {
    std::lock_guard lock(mu_);
    if (state_ != State::Open) return false;
    state_ = State::Making;
    return true;
  }
  // The driver's result; nothing (a failed read, a cancellation) leaves the
  // digest to the part's worker, which meets the failure itself.
  void publish(std::optional<Made> made) {
    std::lock_guard lock(mu_);
    state_ = made ? State::Done : State::Open;
    if (made) made_ = std::move(*made);
    cv_.notify_all();
  }
  // The worker's take: the digest once the driver made it (waiting while it
  // is at it: the driver never waits on a worker), else nothing, and the
  // digest is the worker's to make.
  std::optional<Made> take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return state_ != State::Making; });
    if (state_ == State::Done) return std::move(made_);
    state_ = State::Taken;
    return std::nullopt;
  }

 private:
  enum class State { Open, Making, Done, Taken };
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Open;
  Made made_;
};

// One part's lifetime: Done takes it off the file's live count, once.
struct PartState {
  PartState(std::int64_t number, std::shared_ptr<Uploader> u) : id(number), uploader(std::move(u)) {}
  const std::int64_t id;
  std::shared_ptr<Uploader> uploader;
  Digest digest;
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

// The bytes [PartSize*(id-1), PartSize*id) of the file, cut at its end.
SectionReader sectionOf(const PartState& part) {
  Uploader& u = *part.uploader;
  const std::int64_t base = u.partSize * (part.id - 1);
  return SectionReader(u.file, base, std::min(u.partSize * part.id, std::max(u.fileSize, base)));
}

// Reads the section to its end through the file's context and hashes it.
errors::Result<Digest::Made> digestOf(Uploader& u, SectionReader& section) {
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
  return Digest::Made{hexOf(hash->Sum()), length};
}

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
    // A part of a file being stopped is not reserved, whoever made its digest.
    if (u.scope.canceled()) return cancel::ErrCanceled;
    SectionReader section = sectionOf(*part_);
    std::optional<Digest::Made> digest = part_->digest.take();
    if (!digest) {
      auto made = digestOf(u, section);
      if (!made) return made.error();
      digest = std::move(*made);
    }
    section.reset();

    const Context ctx(u.scope.token());
    auto reserved = u.file.ReservePart(ctx, u.uploadID, part_->id, digest->md5);
    if (!reserved) return errors::Wrap(reserved.error(), "reserving upload part failed");
    const Context partCtx = ctx.withContentLength(digest->length);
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

std::int64_t Uploader::run(const std::shared_ptr<Uploader>& self, std::int64_t parts) {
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
        // Nothing to hand out: hash what waits for a worker, then wait.
        lock.unlock();
        const bool hashed = hashAhead(nullptr);
        lock.lock();
        if (!hashed && partsQueue.empty() && partsUploaded < parts && !scope.canceled()) cv.wait(lock);
        continue;
      }
      const std::int64_t number = partsQueue.front();
      partsQueue.pop_front();
      ++partsAlive;
      lock.unlock();
      auto part = std::make_shared<PartState>(number, self);
      // A pool that was shut down runs nothing more: the file ends as paused.
      const bool queued = offer(part);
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

bool Uploader::md5InLanes() {
  if (!lanesFit) {
    auto hasher = file.Hasher();
    lanesFit = md5::Lanes::widthOf(md5::Lanes::best()) > 1 && hasher && (*hasher)->IsMD5();
  }
  return *lanesFit;
}

bool Uploader::lanesWorth(const std::shared_ptr<PartState>& first) {
  if (handedOut.empty() || !md5InLanes()) return false;
  const std::size_t least = md5::Lanes::leastWorth(md5::Lanes::best());
  std::size_t open = first && first->digest.isOpen() ? 1 : 0;
  for (auto it = handedOut.rbegin(); it != handedOut.rend() && open < least; ++it) {
    const std::shared_ptr<PartState> waiting = it->lock();
    if (waiting && waiting->digest.isOpen()) ++open;
  }
  return open >= least;
}

std::vector<std::shared_ptr<PartState>> Uploader::claimAhead(const std::shared_ptr<PartState>& first,
                                                             std::size_t most) {
  std::vector<std::shared_ptr<PartState>> claimed;
  if (first && first->digest.claim()) claimed.push_back(first);
  // The newest first: the workers take the oldest, so a worker seldom comes
  // to a part whose digest the driver is still making.
  while (claimed.size() < most && !handedOut.empty()) {
    std::shared_ptr<PartState> waiting = handedOut.back().lock();
    handedOut.pop_back();
    if (waiting && waiting->digest.claim()) claimed.push_back(std::move(waiting));
  }
  return claimed;
}

bool Uploader::hashAhead(const std::shared_ptr<PartState>& first) {
  if (scope.canceled()) return false;
  // Parts too few for lanes are hashed one at a time, the rest left open
  // for their workers.
  const std::size_t most = lanesWorth(first) ? md5::Lanes::widthOf(md5::Lanes::best()) : 1;
  const std::vector<std::shared_ptr<PartState>> claimed = claimAhead(first, most);
  if (claimed.size() > 1) return hashTogether(claimed);
  if (claimed.empty()) return false;
  return hashAlone(*claimed.front());
}

bool Uploader::hashAlone(PartState& part) {
  SectionReader section = sectionOf(part);
  auto made = digestOf(*this, section);
  if (!made) {
    part.digest.publish(std::nullopt);
    // Another waiting part may still be hashed.
    return hashAhead(nullptr);
  }
  part.digest.publish(std::move(*made));
  return true;
}

bool Uploader::hashTogether(const std::vector<std::shared_ptr<PartState>>& parts) {
  const std::size_t n = parts.size();
  const std::unique_ptr<char[]> buffer(new char[n * kLaneChunk]);
  std::vector<SectionReader> sections;
  sections.reserve(n);
  for (const auto& part : parts) sections.push_back(sectionOf(*part));
  md5::Lanes lanes(n);
  std::vector<std::int64_t> lengths(n, 0);
  std::vector<char> open(n, 1);
  std::vector<char> ended(n, 0);
  std::vector<std::string_view> chunks(n);
  std::size_t left = n;
  bool made = false;
  while (left > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      chunks[i] = {};
      if (!open[i]) continue;
      // Each read looks at the file's context first, as a worker's would.
      ContextReader reader(sections[i], scope.token());
      char* piece = buffer.get() + i * kLaneChunk;
      std::size_t filled = 0;
      errors::Error failed;
      while (filled < kLaneChunk) {
        ReadResult r = reader.Read(piece + filled, kLaneChunk - filled);
        filled += r.count;
        if (r.err && !fsutil::isEndOfInput(r.err)) failed = r.err;
        if (r.err || r.count == 0) {
          ended[i] = 1;
          break;
        }
      }
      if (failed) {
        // Left to the part's worker, which meets the failure itself.
        open[i] = 0;
        --left;
        parts[i]->digest.publish(std::nullopt);
        continue;
      }
      chunks[i] = std::string_view(piece, filled);
      lengths[i] += static_cast<std::int64_t>(filled);
    }
    lanes.update(chunks);
    for (std::size_t i = 0; i < n; ++i) {
      if (!open[i] || !ended[i]) continue;
      open[i] = 0;
      --left;
      parts[i]->digest.publish(Digest::Made{hexOf(lanes.digest(i)), lengths[i]});
      made = true;
    }
  }
  return made || hashAhead(nullptr);
}

bool Uploader::offer(const std::shared_ptr<PartState>& part) {
  const auto task = std::make_shared<PartTask>(part);
  bool triedOwn = false;
  for (;;) {
    const workpool::WorkPool::Offer taken = pool.TryQueueTask(task);
    if (taken == workpool::WorkPool::Offer::Closed) return false;
    if (taken == workpool::WorkPool::Offer::Queued) break;
    // No room: hash this part, then those that wait in the pool, each at
    // most once; with nothing left to hash, wait for room.
    const bool hashed = hashAhead(triedOwn ? nullptr : part);
    triedOwn = true;
    if (hashed) continue;
    if (!pool.QueueTask(task)) return false;
    break;
  }
  handedOut.push_back(part);
  while (handedOut.size() > static_cast<std::size_t>(std::max(pool.size(), 1))) handedOut.pop_front();
  return true;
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
  // Only wakes the file's caller, which waits for the parts still in flight.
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
