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
struct Uploader : std::enable_shared_from_this<Uploader> {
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
  std::int64_t run(std::int64_t parts);

  // The driver's own, on the caller's thread.
  //
  // Hands the parts ahead to the pool, in order, hashing parts ahead while
  // the pool has no room, until at least one was taken; false once the pool
  // was shut down.
  bool offerAhead();
  // Hands the parts ahead to the pool while it has room, without waiting:
  // Queued once every one was taken.
  workpool::WorkPool::Offer offerWhileRoom();
  // As offerWhileRoom, then the parts still queued, while the pool has room.
  workpool::WorkPool::Offer handOutWhileRoom();
  // Moves the next queued part to the parts ahead; mu held, the queue not empty.
  void nextPartAhead();
  // One part to the pool, waiting for room or not.
  workpool::WorkPool::Offer offer(const std::shared_ptr<PartState>& part, bool wait);
  // Hashes the parts ahead, the parts that wait in the pool and the parts
  // next in line, each tried at most once, as many together as MD5 lanes
  // allow; false when no digest was made.
  bool hashAhead();
  // The parts hashAhead would take, at most most of them, each tried once.
  std::vector<std::shared_ptr<PartState>> claimAhead(std::size_t most);
  // How many parts next in line hashing ahead may still take.
  std::size_t roomAhead();
  // Whether enough parts are open for lanes to cost less than libcrypto.
  bool lanesWorth();
  bool hashAlone(PartState& part);
  bool hashTogether(std::vector<std::shared_ptr<PartState>> parts);
  // A file's first parts: a pool's worth go to their workers at once, each
  // hashed alone, so that every worker's first send begins after one lone
  // digest (lanes are several times slower to make any one digest, and
  // nothing else wants the CPU before the sends begin); the parts behind
  // them are begun in lanes at once, before the pool has them, so that the
  // lanes are well on when the first sends end.
  void beginFirstParts();
  // Whether the file's digest is MD5, which lanes can make; asked once.
  bool md5InLanes();
  std::optional<bool> lanesFit;
  // The parts handed to the pool most recently, as many as its queue holds:
  // the only ones of this file that can still wait in it.
  std::deque<std::weak_ptr<PartState>> handedOut;
  std::size_t handed = 0;  // parts handed to the pool so far
  // The parts taken from the queue and not yet handed to the pool, in
  // order: the next to offer, and those hashed before the pool has room for
  // them (at most two lanes' widths).
  std::deque<std::shared_ptr<PartState>> ahead;
};

// A part's MD5 with the byte length it covers, made by whoever comes to it
// first: the part's worker, or the file's driver while the pool has no room
// (so that a part waiting in the pool is hashed while others are sent). A
// worker that comes to a part the driver's lanes are at takes it over from
// where they are.
class Digest {
 public:
  struct Made {
    std::string md5;
    std::int64_t length = 0;
  };
  // A digest the driver's lanes have made so far: its state and the bytes
  // it covers.
  struct Begun {
    md5::Lanes::Stream stream;
    std::int64_t length = 0;
  };
  // The worker's share: the digest made, or one begun to go on with, or
  // neither, and all of it is the worker's to make.
  struct Share {
    std::optional<Made> made;
    std::optional<Begun> begun;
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
  // The driver's lanes, between pieces: how far they are, for a worker
  // that comes to the part meanwhile; false once the worker took it over.
  bool advance(const Begun& begun) {
    std::lock_guard lock(mu_);
    if (state_ != State::Making) return false;
    begun_ = begun;
    cv_.notify_all();
    return true;
  }
  // The driver's result; nothing (a failed read, a cancellation) leaves the
  // digest to the part's worker, which meets the failure itself. A digest
  // its worker took over stays the worker's.
  void publish(std::optional<Made> made) {
    std::lock_guard lock(mu_);
    if (state_ != State::Making) return;
    begun_.reset();
    state_ = made ? State::Done : State::Open;
    if (made) made_ = std::move(*made);
    cv_.notify_all();
  }
  // The worker's take. A digest made in lanes is taken as far as it is, for
  // the worker to finish alone, so that a part is not held back to the pace
  // of the lanes' slowest; one made alone (or in lanes not yet through
  // their first piece) is waited for, which is never long, and the driver
  // never waits on a worker.
  Share take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return state_ != State::Making || begun_; });
    Share share;
    if (state_ == State::Done) {
      share.made = std::move(made_);
      return share;
    }
    if (state_ == State::Making) share.begun = std::move(begun_);
    begun_.reset();
    state_ = State::Taken;
    return share;
  }

 private:
  enum class State { Open, Making, Done, Taken };
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Open;
  Made made_;
  std::optional<Begun> begun_;
};

// One part's lifetime: Done takes it off the file's live count, once.
struct PartState {
  PartState(std::int64_t number, std::shared_ptr<Uploader> u) : id(number), uploader(std::move(u)) {}
  const std::int64_t id;
  std::shared_ptr<Uploader> uploader;
  Digest digest;
  bool triedAhead = false;  // the driver's own: hashing ahead took it once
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
  void skip(std::int64_t n) { pos_ += n; }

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

// The rest of a digest begun in lanes, on a lane of its own.
class ResumedMD5 final : public Hash {
 public:
  explicit ResumedMD5(const md5::Lanes::Stream& begun) : lane_(1) { lane_.resume(0, begun); }
  void Write(std::string_view bytes) override { lane_.update({&bytes, 1}); }
  std::string Sum() override { return lane_.digest(0); }
  bool IsMD5() const override { return true; }

 private:
  md5::Lanes lane_;
};

// Reads the section to its end through the file's context and hashes it,
// going on from begun when the driver's lanes made a start.
errors::Result<Digest::Made> digestOf(Uploader& u, SectionReader& section, const std::optional<Digest::Begun>& begun) {
  ContextReader reader(section, u.scope.token());
  std::unique_ptr<Hash> hash;
  std::int64_t length = 0;
  if (begun) {
    hash = std::make_unique<ResumedMD5>(begun->stream);
    length = begun->length;
    section.skip(length);
  } else {
    auto hasher = u.file.Hasher();
    if (!hasher) return errors::Wrap(hasher.error(), "calculating part hash failed");
    hash = std::move(*hasher);
  }
  char* buffer = hashBuffer();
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
    Digest::Share share = part_->digest.take();
    std::optional<Digest::Made> digest = std::move(share.made);
    if (!digest) {
      auto made = digestOf(u, section, share.begun);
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

std::int64_t Uploader::run(std::int64_t parts) {
  // A cancellation from any thread wakes the wait below; the lock keeps the
  // wake-up from slipping in between a look at the state and the wait.
  std::stop_callback wake(scope.token(), [this] {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  beginFirstParts();
  {
    std::unique_lock lock(mu);
    while (partsUploaded < parts && !scope.canceled()) {
      if (ahead.empty()) {
        if (partsQueue.empty()) {
          // Nothing to hand out: hash what waits for a worker, then wait.
          lock.unlock();
          const bool hashed = hashAhead();
          lock.lock();
          if (!hashed && ahead.empty() && partsQueue.empty() && partsUploaded < parts && !scope.canceled()) {
            cv.wait(lock);
          }
          continue;
        }
        nextPartAhead();
      }
      lock.unlock();
      // A pool that was shut down runs nothing more: the file ends as paused.
      if (!offerAhead()) scope.cancel();
      lock.lock();
    }
  }
  // Every way out ends the file's context and waits until its parts ended,
  // so nothing of this file runs once Start has returned. The parts never
  // handed out were never alive.
  scope.cancel();
  ahead.clear();
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return partsAlive == 0; });
  partsClosed = true;
  return std::min(partsUploaded, parts);
}

void Uploader::nextPartAhead() {
  ahead.push_back(std::make_shared<PartState>(partsQueue.front(), shared_from_this()));
  partsQueue.pop_front();
}

void Uploader::beginFirstParts() {
  if (pool.size() < 2 || !md5InLanes()) return;
  for (int i = 0; i < pool.size(); ++i) {
    std::lock_guard lock(mu);
    if (partsQueue.empty()) break;
    nextPartAhead();
  }
  if (offerWhileRoom() == workpool::WorkPool::Offer::Closed) {
    scope.cancel();
    return;
  }
  hashAhead();
}

bool Uploader::md5InLanes() {
  if (!lanesFit) {
    auto hasher = file.Hasher();
    lanesFit = md5::Lanes::widthOf(md5::Lanes::best()) > 1 && hasher && (*hasher)->IsMD5();
  }
  return *lanesFit;
}

std::size_t Uploader::roomAhead() {
  // Two lanes' widths: the next batch is hashed while the workers send the
  // last one's parts.
  const std::size_t most = 2 * md5::Lanes::widthOf(md5::Lanes::best());
  if (ahead.size() >= most) return 0;
  std::lock_guard lock(mu);
  return std::min(most - ahead.size(), partsQueue.size());
}

bool Uploader::lanesWorth() {
  if (!md5InLanes()) return false;
  const std::size_t least = md5::Lanes::leastWorth(md5::Lanes::best());
  std::size_t open = roomAhead();
  for (auto it = ahead.begin(); it != ahead.end() && open < least; ++it) {
    if (!(*it)->triedAhead && (*it)->digest.isOpen()) ++open;
  }
  std::size_t backlog = pool.Backlog();
  for (auto it = handedOut.rbegin(); it != handedOut.rend() && open < least && backlog > 0; ++it, --backlog) {
    const std::shared_ptr<PartState> waiting = it->lock();
    if (waiting && waiting->digest.isOpen()) ++open;
  }
  return open >= least;
}

std::vector<std::shared_ptr<PartState>> Uploader::claimAhead(std::size_t most) {
  std::vector<std::shared_ptr<PartState>> claimed;
  const auto take = [&](const std::shared_ptr<PartState>& part) {
    if (part->triedAhead) return;
    part->triedAhead = true;
    if (part->digest.claim()) claimed.push_back(part);
  };
  // The parts next to offer first, then those waiting in the pool, the
  // newest first: the workers take the oldest, so a worker seldom comes to
  // a part whose digest the driver is still making. Those an idle worker is
  // about to take are left to it.
  for (auto it = ahead.begin(); it != ahead.end() && claimed.size() < most; ++it) take(*it);
  for (std::size_t backlog = pool.Backlog(); claimed.size() < most && !handedOut.empty() && backlog > 0; --backlog) {
    std::shared_ptr<PartState> waiting = handedOut.back().lock();
    handedOut.pop_back();
    if (waiting) take(waiting);
  }
  // Then the parts next in line, which no worker can come to before the
  // driver offers them.
  for (std::size_t room = roomAhead(); claimed.size() < most && room > 0; --room) {
    {
      std::lock_guard lock(mu);
      if (partsQueue.empty()) break;
      nextPartAhead();
    }
    take(ahead.back());
  }
  return claimed;
}

bool Uploader::hashAhead() {
  if (scope.canceled()) return false;
  // Parts too few for lanes are hashed one at a time, the rest left open
  // for their workers.
  const std::size_t most = lanesWorth() ? md5::Lanes::widthOf(md5::Lanes::best()) : 1;
  std::vector<std::shared_ptr<PartState>> claimed = claimAhead(most);
  if (claimed.size() > 1) return hashTogether(std::move(claimed));
  if (claimed.empty()) return false;
  return hashAlone(*claimed.front());
}

bool Uploader::hashAlone(PartState& part) {
  SectionReader section = sectionOf(part);
  auto made = digestOf(*this, section, std::nullopt);
  if (!made) {
    part.digest.publish(std::nullopt);
    // Another waiting part may still be hashed.
    return hashAhead();
  }
  part.digest.publish(std::move(*made));
  return true;
}

bool Uploader::hashTogether(std::vector<std::shared_ptr<PartState>> parts) {
  // One slot per lane. A slot that frees (its digest made, its part taken
  // over, its read failed) takes the next part at once, so the lanes never
  // wait for their slowest and a part next in line is begun as soon as
  // there is a lane for it, not once the whole batch is through.
  const std::size_t width = std::max(parts.size(), md5::Lanes::widthOf(md5::Lanes::best()));
  struct Slot {
    std::shared_ptr<PartState> part;
    SectionReader section;
    std::int64_t length = 0;
  };
  std::vector<std::optional<Slot>> slots(width);
  std::size_t open = 0;
  md5::Lanes lanes(width);
  const auto place = [&](std::vector<std::shared_ptr<PartState>> claimed) {
    std::size_t i = 0;
    for (auto& part : claimed) {
      while (slots[i]) ++i;
      md5::Lanes::Stream fresh;
      fresh.reset();
      lanes.resume(i, fresh);
      SectionReader section = sectionOf(*part);
      slots[i].emplace(Slot{std::move(part), section, 0});
      ++open;
    }
  };
  const auto release = [&](std::size_t i) {
    slots[i].reset();
    --open;
  };
  place(std::move(parts));

  const std::unique_ptr<char[]> buffer(new char[width * kLaneChunk]);
  std::vector<std::string_view> chunks(width);
  std::vector<char> ended(width, 0);
  bool made = false;
  while (open > 0) {
    for (std::size_t i = 0; i < width; ++i) {
      chunks[i] = {};
      ended[i] = 0;
      if (!slots[i]) continue;
      // Each read looks at the file's context first, as a worker's would.
      ContextReader reader(slots[i]->section, scope.token());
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
        slots[i]->part->digest.publish(std::nullopt);
        release(i);
        continue;
      }
      chunks[i] = std::string_view(piece, filled);
      slots[i]->length += static_cast<std::int64_t>(filled);
    }
    lanes.update(chunks);
    for (std::size_t i = 0; i < width; ++i) {
      if (!slots[i]) continue;
      Slot& slot = *slots[i];
      if (!ended[i]) {
        // The worker that comes to the part meanwhile may take it as far as
        // it is; a part its worker took over is dropped.
        if (!slot.part->digest.advance({lanes.stream(i), slot.length})) release(i);
        continue;
      }
      slot.part->digest.publish(Digest::Made{hexOf(lanes.digest(i)), slot.length});
      made = true;
      release(i);
    }
    // Room in the pool is not left idle while the lanes go on: a part
    // handed out now is finished by its worker from where the lanes are.
    if (handOutWhileRoom() == workpool::WorkPool::Offer::Closed) scope.cancel();
    if (open < width && !scope.canceled()) place(claimAhead(width - open));
  }
  return made || hashAhead();
}

workpool::WorkPool::Offer Uploader::handOutWhileRoom() {
  using Offer = workpool::WorkPool::Offer;
  for (;;) {
    const Offer taken = offerWhileRoom();
    if (taken != Offer::Queued) return taken;
    std::lock_guard lock(mu);
    if (partsQueue.empty()) return taken;
    nextPartAhead();
  }
}

workpool::WorkPool::Offer Uploader::offer(const std::shared_ptr<PartState>& part, bool wait) {
  using Offer = workpool::WorkPool::Offer;
  // Alive before the pool has it: its worker may end it at once.
  {
    std::lock_guard lock(mu);
    ++partsAlive;
  }
  const auto task = std::make_shared<PartTask>(part);
  const Offer taken = wait ? (pool.QueueTask(task) ? Offer::Queued : Offer::Closed) : pool.TryQueueTask(task);
  if (taken != Offer::Queued) {
    std::lock_guard lock(mu);
    --partsAlive;
    return taken;
  }
  ++handed;
  handedOut.push_back(part);
  while (handedOut.size() > static_cast<std::size_t>(std::max(pool.size(), 1))) handedOut.pop_front();
  return taken;
}

workpool::WorkPool::Offer Uploader::offerWhileRoom() {
  using Offer = workpool::WorkPool::Offer;
  while (!ahead.empty()) {
    const Offer taken = offer(ahead.front(), false);
    if (taken != Offer::Queued) return taken;
    ahead.pop_front();
  }
  return Offer::Queued;
}

bool Uploader::offerAhead() {
  using Offer = workpool::WorkPool::Offer;
  const std::size_t before = handed;
  for (;;) {
    const Offer taken = offerWhileRoom();
    if (taken == Offer::Closed) return false;
    if (taken == Offer::Queued || handed > before) return true;
    // No room: hash ahead, each part at most once (hashing hands parts out
    // as room comes, maybe all of them); with nothing left to hash, wait for
    // room.
    const bool hashed = hashAhead();
    if (hashed || handed > before || ahead.empty()) continue;
    if (offer(ahead.front(), true) != Offer::Queued) return false;
    ahead.pop_front();
    return true;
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

  const std::int64_t k = u->run(n);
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
