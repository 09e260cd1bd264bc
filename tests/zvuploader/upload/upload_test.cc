#include "zvuploader/upload/upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"
#include "lib/md5/lanes.h"
#include "zvuploader/testutil/gate_task.h"

namespace zv::zvuploader::upload {
namespace {

using namespace std::chrono_literals;

std::string md5hex(std::string_view bytes) {
  auto h = NewMD5();
  if (!h) return "no digest: " + errors::message(h.error());
  (*h)->Write(bytes);
  return hexOf((*h)->Sum());
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// A file in memory whose service and storage are the test's: it records
// every call and fails sends as told.
class MemFile : public File {
 public:
  MemFile(std::string bytes, std::int64_t partSize, std::vector<std::int64_t> parts)
      : bytes_(std::move(bytes)), partSize_(partSize), parts_(std::move(parts)) {}

  // Decides a send's failure from the part number and its attempt (1-based).
  std::function<errors::Error(std::int64_t part, int attempt)> failSend;
  bool noETag = false;
  // Holds every send until released (to cancel while parts are in flight).
  std::shared_future<void> gate;
  std::atomic<int> sendsStarted{0};

  errors::Error Abort(const Context&, const std::string&) override { return nullptr; }
  errors::Error Complete(const Context&, const std::string& id) override {
    std::lock_guard lock(mx_);
    completes.push_back(id + " after " + std::to_string(reports.size()) + " reports");
    return nullptr;
  }
  errors::Result<std::unique_ptr<Hash>> Hasher() override { return NewMD5(); }
  errors::Result<Params> Init(const Context&) override {
    return Params{"upl-1", static_cast<std::int64_t>(bytes_.size()), partSize_, parts_};
  }
  ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) override {
    const auto off = static_cast<std::size_t>(offset);
    const std::int64_t part = offset / partSize_ + 1;
    if (onRead) onRead(part, offset - (part - 1) * partSize_);
    if (failRead) {
      if (errors::Error err = failRead(part)) return {0, err};
    }
    if (off >= bytes_.size()) return {0, fsutil::ErrEndOfInput};
    const std::size_t count = std::min(n, bytes_.size() - off);
    std::copy_n(bytes_.data() + off, count, buffer);
    {
      std::lock_guard lock(mx_);
      bytesRead[part] += static_cast<std::int64_t>(count);
      readLog.push_back(part);
      firstAsked.emplace(part, n);
    }
    return {count, off + count == bytes_.size() ? fsutil::ErrEndOfInput : nullptr};
  }
  // Decides a read's failure from the part it falls in.
  std::function<errors::Error(std::int64_t part)> failRead;
  // Told of every read first: the part and the offset in it.
  std::function<void(std::int64_t part, std::int64_t offset)> onRead;
  std::int64_t readOf(std::int64_t part) {
    std::lock_guard lock(mx_);
    return bytesRead[part];
  }
  // Whether parts 1 to last have each been read at least `bytes` far.
  bool readAtLeast(std::int64_t last, std::int64_t bytes) {
    for (std::int64_t p = 1; p <= last; ++p) {
      if (readOf(p) < bytes) return false;
    }
    return true;
  }
  errors::Error ReportPart(const Context& ctx, const std::string&, std::int64_t part, const std::string& etag) override {
    std::lock_guard lock(mx_);
    reports.push_back(part);
    reportedETags[part] = etag;
    reportedLengths[part] = GetContentLength(ctx);
    return nullptr;
  }
  errors::Result<std::shared_ptr<Part>> ReservePart(const Context&, const std::string&, std::int64_t part,
                                                    const std::string& md5) override;

  // What a send records.
  void sent(std::int64_t part, const std::string& body, const std::string& md5, std::int64_t length) {
    std::lock_guard lock(mx_);
    bodies[part] = body;
    md5Matches[part] = md5hex(body) == md5;
    lengths[part] = length;
  }
  int nextAttempt(std::int64_t part) {
    std::lock_guard lock(mx_);
    return ++attempts[part];
  }
  std::vector<std::string> completions() {
    std::lock_guard lock(mx_);
    return completes;
  }

  std::mutex mx_;
  std::string bytes_;
  std::int64_t partSize_;
  std::vector<std::int64_t> parts_;
  std::vector<std::string> completes;
  std::vector<std::int64_t> reports;
  std::map<std::int64_t, std::string> reportedETags;
  std::map<std::int64_t, std::int64_t> reportedLengths;
  std::map<std::int64_t, std::string> bodies;
  std::map<std::int64_t, bool> md5Matches;
  std::map<std::int64_t, std::int64_t> lengths;
  std::map<std::int64_t, int> attempts;
  std::map<std::int64_t, std::int64_t> bytesRead;
  std::vector<std::int64_t> readLog;  // the part of every read, in order
  std::map<std::int64_t, std::size_t> firstAsked;  // the bytes a part's first read asked for
};

class MemPart : public Part {
 public:
  MemPart(MemFile& f, std::int64_t part, std::string md5) : f_(f), part_(part), md5_(std::move(md5)) {}
  errors::Result<http::Response> Upload(const Context& ctx, Reader& body) override {
    ++f_.sendsStarted;
    if (f_.gate.valid()) f_.gate.wait();
    std::string got;
    char buf[1000];
    for (;;) {
      ReadResult r = body.Read(buf, sizeof buf);
      got.append(buf, r.count);
      if (r.err) break;
    }
    f_.sent(part_, got, md5_, GetContentLength(ctx));
    const int attempt = f_.nextAttempt(part_);
    if (f_.failSend) {
      if (errors::Error err = f_.failSend(part_, attempt)) return err;
    }
    http::Response response;
    response.status = 200;
    if (!f_.noETag) response.headers.set("ETag", "\"etag-" + std::to_string(part_) + "\"");
    return response;
  }

 private:
  MemFile& f_;
  std::int64_t part_;
  std::string md5_;
};

errors::Result<std::shared_ptr<Part>> MemFile::ReservePart(const Context&, const std::string&, std::int64_t part,
                                                           const std::string& md5) {
  return std::shared_ptr<Part>(std::make_shared<MemPart>(*this, part, md5));
}

ResolveTactic requeueAlways() {
  return [](Resolve& r) { r.Requeue(); };
}
ResolveTactic stopAlways() {
  return [](Resolve& r) { r.Stop(); };
}

// Runs Start on a thread of its own; a driver that never returns fails the
// test instead of hanging it.
errors::Error startGuarded(const Context& ctx, File& f, workpool::WorkPool& pool, ResolveTactic tactic) {
  auto done = std::async(std::launch::async, [&] { return Start(ctx, f, pool, tactic); });
  if (done.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the driver did not return: deadlock";
    std::_Exit(3);
  }
  return done.get();
}

TEST(Start, NothingLeftToSendCompletesAtOnce) {
  MemFile f(pattern(100), 10, {});
  auto pool = workpool::WorkPool::New(1);
  EXPECT_EQ(Start(Context(), f, *pool, stopAlways()), nullptr);
  EXPECT_EQ(f.completions(), std::vector<std::string>{"upl-1 after 0 reports"});
  EXPECT_TRUE(f.bodies.empty());
}

TEST(Start, EveryPartSentThenCompletedOnce) {
  MemFile f(pattern(50), 10, {1, 2, 3, 4, 5});
  auto pool = workpool::WorkPool::New(3);
  EXPECT_EQ(Start(Context(), f, *pool, stopAlways()), nullptr);
  EXPECT_EQ(f.completions(), std::vector<std::string>{"upl-1 after 5 reports"});
  for (std::int64_t p = 1; p <= 5; ++p) {
    EXPECT_EQ(f.bodies[p], f.bytes_.substr(static_cast<std::size_t>((p - 1) * 10), 10)) << p;
    EXPECT_TRUE(f.md5Matches[p]) << p;
    EXPECT_EQ(f.reportedETags[p], "\"etag-" + std::to_string(p) + "\"");
  }
}

TEST(Start, EachPartHasItsOwnByteRange) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::int64_t> parts;
    std::map<std::int64_t, std::int64_t> lengths;
  };
  const std::vector<Case> cases = {
      {"two and a half parts", 25, {1, 2, 3}, {{1, 10}, {2, 10}, {3, 5}}},
      {"taken up with parts 3 and 5", 50, {3, 5}, {{3, 10}, {5, 10}}},
      {"one byte past a part", 11, {2, 1}, {{1, 10}, {2, 1}}},
  };
  for (const auto& c : cases) {
    MemFile f(pattern(c.size), 10, c.parts);
    auto pool = workpool::WorkPool::New(2);
    EXPECT_EQ(Start(Context(), f, *pool, stopAlways()), nullptr) << c.name;
    EXPECT_EQ(f.lengths, c.lengths) << c.name;
    EXPECT_EQ(f.reportedLengths, c.lengths) << c.name;
    for (const auto& [p, len] : c.lengths) {
      EXPECT_EQ(f.bodies[p], f.bytes_.substr(static_cast<std::size_t>((p - 1) * 10), static_cast<std::size_t>(len)))
          << c.name << " part " << p;
      EXPECT_TRUE(f.md5Matches[p]) << c.name << " part " << p;
    }
  }
}

// Waits, at most a while, for what a held send lets happen meanwhile.
bool eventually(const std::function<bool()>& happened) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!happened()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Start, PartsWaitingForAWorkerAreHashedWhileOthersAreSent) {
  MemFile f(pattern(30), 10, {1, 2, 3});
  std::promise<void> release;
  f.gate = release.get_future().share();
  auto pool = workpool::WorkPool::New(1);
  auto done = std::async(std::launch::async, [&] { return Start(Context(), f, *pool, stopAlways()); });
  // The one worker is held in part 1's send; the driver reads the parts
  // behind it through for their digests meanwhile.
  EXPECT_TRUE(eventually([&] { return f.sendsStarted == 1 && f.readOf(2) == 10 && f.readOf(3) == 10; }));
  EXPECT_EQ(f.sendsStarted, 1) << "only part 1 is being sent";
  release.set_value();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), nullptr);
  for (std::int64_t p = 1; p <= 3; ++p) {
    EXPECT_EQ(f.bodies[p], f.bytes_.substr(static_cast<std::size_t>((p - 1) * 10), 10)) << p;
    EXPECT_TRUE(f.md5Matches[p]) << p;
    // Once for the digest, once for the send: no digest is made twice.
    EXPECT_EQ(f.readOf(p), 20) << p;
  }
}

TEST(Start, AReadFailingWhileHashingAheadLeavesTheDigestToTheWorker) {
  MemFile f(pattern(30), 10, {1, 2, 3});
  std::promise<void> release;
  f.gate = release.get_future().share();
  std::atomic<int> failed{0};
  f.failRead = [&](std::int64_t part) -> errors::Error {
    if (part == 2 && failed == 0) {
      ++failed;
      return errors::New("busy disk");
    }
    return nullptr;
  };
  auto pool = workpool::WorkPool::New(1);
  auto done = std::async(std::launch::async, [&] { return Start(Context(), f, *pool, stopAlways()); });
  EXPECT_TRUE(eventually([&] { return failed == 1 && f.readOf(3) == 10; }));
  release.set_value();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), nullptr);
  EXPECT_EQ(f.bodies[2], f.bytes_.substr(10, 10));
  EXPECT_TRUE(f.md5Matches[2]);
}

// Four workers busy elsewhere: the parts handed out first (a pool's worth)
// wait in the pool's queue, and the driver hashes them together with
// the parts next in line while the workers are held, each part in pieces.
struct HeldWorkers {
  HeldWorkers() {
    const std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 4; ++i) pool->QueueTask(std::make_shared<testutil::GateTask>(gate, started));
    while (started < 4) std::this_thread::sleep_for(1ms);
  }
  ~HeldWorkers() {
    if (!released) release.set_value();
  }
  void free() {
    released = true;
    release.set_value();
  }
  std::promise<void> release;
  bool released = false;
  std::atomic<int> started{0};
  std::shared_ptr<workpool::WorkPool> pool = workpool::WorkPool::New(4);
};

struct HeldPool : HeldWorkers {
  static constexpr std::int64_t kPart = 300 << 10;  // more than a worker reads at once
  static constexpr std::size_t kSize = 11 * kPart + 5000;
  explicit HeldPool(std::vector<std::int64_t> parts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
      : f(pattern(kSize), kPart, std::move(parts)) {}
  std::int64_t lengthOf(std::int64_t p) const { return p == 12 ? 5000 : kPart; }
  // Each part read once for its digest and once for its send: no digest
  // made twice. A worker let go while the lanes are in a part may take it
  // over from where they are, and read again the one piece they had read
  // past that point: any piece but the first, since a part whose lanes are
  // not through their first piece is waited for.
  void expectEveryDigestMadeOnce(std::int64_t except = 0) {
    constexpr std::int64_t kPiece = 128 << 10;
    for (std::int64_t p = 1; p <= 12; ++p) {
      if (p == except) continue;
      const std::int64_t read = f.readOf(p), len = lengthOf(p), again = read - 2 * len;
      bool onePieceAgain = again == 0;
      for (std::int64_t at = kPiece; at < len; at += kPiece) onePieceAgain |= again == std::min(kPiece, len - at);
      EXPECT_TRUE(onePieceAgain) << p << ": " << read;
    }
  }
  void expectEverySentWhole() {
    for (std::int64_t p = 1; p <= 12; ++p) {
      const auto at = static_cast<std::size_t>((p - 1) * kPart);
      EXPECT_EQ(f.bodies[p], f.bytes_.substr(at, static_cast<std::size_t>(lengthOf(p)))) << p;
      EXPECT_TRUE(f.md5Matches[p]) << p;
      EXPECT_EQ(f.reportedLengths[p], lengthOf(p)) << p;
    }
  }
  MemFile f;
};

TEST(Start, PartsWaitingInThePoolAreHashedTogether) {
  HeldPool h;
  auto done = std::async(std::launch::async, [&] { return Start(Context(), h.f, *h.pool, stopAlways()); });
  EXPECT_TRUE(eventually([&] {
    for (std::int64_t p = 1; p <= 5; ++p) {
      if (h.f.readOf(p) != HeldPool::kPart) return false;
    }
    return true;
  }));
  if (md5::Lanes::widthOf(md5::Lanes::best()) > 1) {
    // Together: every part's first piece is read before any part's second.
    std::vector<std::int64_t> firsts;
    {
      std::lock_guard lock(h.f.mx_);
      for (std::int64_t p : h.f.readLog) {
        if (std::find(firsts.begin(), firsts.end(), p) != firsts.end()) break;
        firsts.push_back(p);
      }
    }
    // Parts 1 to 4, waiting for a worker, the newest first, then the parts
    // next in line, as many as the lanes hold.
    std::vector<std::int64_t> want = {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12};
    want.resize(std::min(want.size(), md5::Lanes::widthOf(md5::Lanes::best())));
    EXPECT_EQ(firsts, want) << "the parts were not hashed together";
  }
  h.free();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), nullptr);
  h.expectEverySentWhole();
  h.expectEveryDigestMadeOnce();
}

// Idle workers take the first pool's worth of parts and hash each alone, so
// every first send begins after one lone digest; the parts behind them are
// begun in lanes at once, and their workers go on from where the lanes are.
// Who began a part's digest shows in its first read: a piece of 128 KiB for
// the lanes, 256 KiB for a lone digest.
TEST(Start, TheFirstPartsAreHashedByThePoolAndTheRestInLanes) {
  const std::size_t width = md5::Lanes::widthOf(md5::Lanes::best());
  if (width == 1) GTEST_SKIP() << "no MD5 lanes on this CPU";
  constexpr std::int64_t kPart = 300 << 10;
  const auto count = static_cast<std::int64_t>(width) + 2;
  std::vector<std::int64_t> order;
  for (std::int64_t p = 1; p <= count; ++p) order.push_back(p);
  MemFile f(pattern(static_cast<std::size_t>(count * kPart)), kPart, order);
  auto pool = workpool::WorkPool::New(4);
  EXPECT_EQ(startGuarded(Context(), f, *pool, stopAlways()), nullptr);
  for (std::int64_t p = 1; p <= count; ++p) {
    // A first part still in the pool's queue when the driver looks (a worker
    // slow to wake) is taken into the lanes like any waiting part.
    if (p > 4) {
      EXPECT_EQ(f.firstAsked[p], std::size_t{128 << 10}) << p;
    } else if (f.firstAsked[p] != std::size_t{128 << 10}) {
      EXPECT_EQ(f.firstAsked[p], std::size_t{256 << 10}) << p;
    }
    EXPECT_EQ(f.bodies[p], f.bytes_.substr(static_cast<std::size_t>((p - 1) * kPart), kPart)) << p;
    EXPECT_TRUE(f.md5Matches[p]) << p;
    // Read once for the digest and once for the send; a worker that takes
    // a part over from the lanes may read again the piece they were at.
    EXPECT_GE(f.readOf(p), 2 * kPart) << p;
    EXPECT_LE(f.readOf(p), 2 * kPart + (128 << 10)) << p;
  }
}

// Two parts cost less with libcrypto than in lanes: each is hashed whole in
// turn, so the older one stays open for a worker meanwhile.
TEST(Start, PartsTooFewForLanesAreHashedOneAtATime) {
  HeldPool h({1, 2});
  auto done = std::async(std::launch::async, [&] { return Start(Context(), h.f, *h.pool, stopAlways()); });
  EXPECT_TRUE(eventually([&] { return h.f.readOf(1) == HeldPool::kPart && h.f.readOf(2) == HeldPool::kPart; }));
  {
    std::lock_guard lock(h.f.mx_);
    EXPECT_EQ(h.f.readLog, (std::vector<std::int64_t>{2, 2, 1, 1}));
  }
  h.free();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), nullptr);
  for (std::int64_t p = 1; p <= 2; ++p) {
    EXPECT_TRUE(h.f.md5Matches[p]) << p;
    EXPECT_EQ(h.f.readOf(p), 2 * HeldPool::kPart) << p;
  }
}

// The workers, let go while the lanes are at their second piece, take parts
// 1 to 4 over as far as the lanes are and finish them alone; the room they
// leave is filled with parts still in the lanes, which the workers again
// take over, all while the driver is held in its third piece: nobody waits
// for the lanes to end.
TEST(Start, WorkersTakePartsOverFromTheLanesWhereTheyAre) {
  if (md5::Lanes::widthOf(md5::Lanes::best()) == 1) GTEST_SKIP() << "no MD5 lanes on this CPU";
  constexpr std::int64_t kPiece = 128 << 10;
  HeldPool h;
  std::atomic<bool> takenOver{false}, handedOut{false};
  std::thread::id driver;
  // Only the driver reads part 5 at its second piece; a worker that takes
  // part 5 over reads from its third.
  h.f.onRead = [&](std::int64_t part, std::int64_t offset) {
    if (part != 5) return;
    if (offset == kPiece) {
      driver = std::this_thread::get_id();
      h.free();
      takenOver = eventually([&] { return h.f.readAtLeast(4, HeldPool::kPart); });
    } else if (offset == 2 * kPiece && std::this_thread::get_id() == driver) {
      handedOut = eventually([&] {
        std::lock_guard lock(h.f.mx_);
        return h.f.bodies.count(6) == 1;
      });
    }
  };
  auto done = std::async(std::launch::async, [&] { return Start(Context(), h.f, *h.pool, stopAlways()); });
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), nullptr);
  EXPECT_TRUE(takenOver) << "the workers did not take parts 1 to 4 over";
  EXPECT_TRUE(handedOut) << "part 6 was not handed out while the lanes went on";
  h.expectEverySentWhole();
  // Part 1: the lanes' first piece and their second, read before they knew
  // it was taken, the worker's rest and the send.
  EXPECT_EQ(h.f.readOf(1), 2 * kPiece + (HeldPool::kPart - kPiece) + HeldPool::kPart);
  // Part 6: the lanes' two pieces, the rest twice (the worker's, and the
  // lanes' last piece read before they knew) and the send.
  EXPECT_EQ(h.f.readOf(6), 2 * kPiece + 2 * (HeldPool::kPart - 2 * kPiece) + HeldPool::kPart);
}

// Every part of the lanes is taken over before it ends and the last one was
// handed out meanwhile: the lanes end having made no digest, with nothing
// left to offer, and the file goes on to its end.
TEST(Start, LanesWhosePartsAreAllTakenOverLeaveNothingBehind) {
  if (md5::Lanes::widthOf(md5::Lanes::best()) == 1) GTEST_SKIP() << "no MD5 lanes on this CPU";
  constexpr std::int64_t kPiece = 128 << 10, kPart = 4 * kPiece;
  MemFile f(pattern(5 * kPart), kPart, {1, 2, 3, 4, 5});
  HeldWorkers held;
  auto& pool = held.pool;
  std::atomic<bool> takenOver{false}, lastTaken{false};
  std::thread::id driver;
  // Only the driver reads part 5 at its second piece; the worker that takes
  // part 5 over reads from its third.
  f.onRead = [&](std::int64_t part, std::int64_t offset) {
    if (part != 5) return;
    if (offset == kPiece) {
      driver = std::this_thread::get_id();
      held.free();
      takenOver = eventually([&] { return f.readAtLeast(4, kPart); });
    } else if (offset == 2 * kPiece && std::this_thread::get_id() == driver) {
      lastTaken = eventually([&] {
        std::lock_guard lock(f.mx_);
        return f.bodies.count(5) == 1;
      });
    }
  };
  EXPECT_EQ(startGuarded(Context(), f, *pool, stopAlways()), nullptr);
  EXPECT_TRUE(takenOver) << "the workers did not take parts 1 to 4 over";
  EXPECT_TRUE(lastTaken) << "part 5 was not handed out while the lanes went on";
  for (std::int64_t p = 1; p <= 5; ++p) {
    EXPECT_EQ(f.bodies[p], f.bytes_.substr(static_cast<std::size_t>((p - 1) * kPart), kPart)) << p;
    EXPECT_TRUE(f.md5Matches[p]) << p;
  }
}

// The caller cancels while the workers take parts over from the lanes: the
// lanes' next reads meet the cancellation and the workers' own reads too.
// Nobody is left waiting, no tactic is asked, the file is not completed, and
// a part that got out before the cancellation went out whole.
TEST(Start, CancellingWhileWorkersTakePartsFromTheLanesPausesTheFile) {
  if (md5::Lanes::widthOf(md5::Lanes::best()) == 1) GTEST_SKIP() << "no MD5 lanes on this CPU";
  constexpr std::int64_t kPiece = 128 << 10;
  HeldPool h;
  std::stop_source caller;
  h.f.onRead = [&](std::int64_t part, std::int64_t offset) {
    if (part != 5 || offset != kPiece || caller.stop_requested()) return;
    h.free();
    EXPECT_TRUE(eventually([&] { return h.pool->Backlog() == 0; }));
    caller.request_stop();
  };
  int tactics = 0;
  const errors::Error err = startGuarded(Context(caller.get_token()), h.f, *h.pool, [&](Resolve& r) {
    ++tactics;
    r.Requeue();
  });
  ASSERT_TRUE(errors::Is(err, ErrUploadPaused)) << errors::message(err);
  EXPECT_EQ(tactics, 0);
  EXPECT_TRUE(h.f.completions().empty());
  for (const auto& [p, body] : h.f.bodies) {
    EXPECT_EQ(body, h.f.bytes_.substr(static_cast<std::size_t>((p - 1) * HeldPool::kPart),
                                      static_cast<std::size_t>(h.lengthOf(p)))) << p;
    EXPECT_TRUE(h.f.md5Matches[p]) << p;
  }
}

TEST(Start, AReadFailingInOneLaneLeavesOnlyThatPartToItsWorker) {
  HeldPool h;
  std::atomic<int> reads3{0};
  h.f.failRead = [&](std::int64_t part) -> errors::Error {
    // Part 3's second read: its first piece is in, the others go on.
    if (part == 3 && ++reads3 == 2) return errors::New("busy disk");
    return nullptr;
  };
  auto done = std::async(std::launch::async, [&] { return Start(Context(), h.f, *h.pool, stopAlways()); });
  EXPECT_TRUE(eventually([&] { return reads3 >= 2 && h.f.readOf(1) == HeldPool::kPart; }));
  h.free();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(done.get(), nullptr);
  h.expectEverySentWhole();
  h.expectEveryDigestMadeOnce(3);
  // The driver's first piece, then the worker's own digest and the send.
  EXPECT_EQ(h.f.readOf(3), (128 << 10) + 2 * HeldPool::kPart);
}

// A lane that frees while the others go on takes the next part in line at
// once: the parts behind the first lanes' worth are begun while those are
// still being hashed, not once the slowest of them is through. Four workers
// are held throughout, so the driver hashes the first lanes' worth together.
TEST(Start, AFreedLaneTakesTheNextPartAtOnce) {
  const std::size_t width = md5::Lanes::widthOf(md5::Lanes::best());
  if (width == 1) GTEST_SKIP() << "no MD5 lanes on this CPU";
  constexpr std::int64_t kPiece = 128 << 10, kPart = 3 * kPiece, kTail = 5000;
  const auto count = static_cast<std::int64_t>(width) + 2;  // the last part is short
  struct Case {
    const char* name;
    bool shortPartFirst;  // the short part sent first: its lane ends after one piece
    std::int64_t failing;  // a part whose second read fails, or 0
  };
  for (const Case& c : {Case{"a lane whose part ends early", true, 0}, Case{"a lane whose read fails", false, 3}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> order;
    if (c.shortPartFirst) order.push_back(count);
    for (std::int64_t p = 1; p <= count; ++p) {
      if (!c.shortPartFirst || p != count) order.push_back(p);
    }
    MemFile f(pattern(static_cast<std::size_t>((count - 1) * kPart + kTail)), kPart, order);
    HeldWorkers held;
    auto& pool = held.pool;
    std::atomic<int> failingReads{0};
    f.failRead = [&](std::int64_t part) -> errors::Error {
      if (part == c.failing && ++failingReads == 2) return errors::New("busy disk");
      return nullptr;
    };
    // The first lanes' worth is order[0..width); the next in line is
    // order[width]. When it is first read, the part in the last lane,
    // order[width - 1], must still be unfinished.
    const std::int64_t next = order[width], inLanes = order[width - 1];
    std::atomic<bool> nextBegun{false}, othersUnfinished{false};
    f.onRead = [&](std::int64_t part, std::int64_t offset) {
      if (part != next || offset != 0 || nextBegun.exchange(true)) return;
      othersUnfinished = f.readOf(inLanes) < kPart;
    };
    auto done = std::async(std::launch::async, [&] { return Start(Context(), f, *pool, stopAlways()); });
    EXPECT_TRUE(eventually([&] { return nextBegun.load(); }));
    held.free();
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(done.get(), nullptr);
    EXPECT_TRUE(othersUnfinished) << "part " << next << " waited for the lanes' whole batch";
    for (std::int64_t p = 1; p <= count; ++p) {
      const auto at = static_cast<std::size_t>((p - 1) * kPart);
      EXPECT_EQ(f.bodies[p], f.bytes_.substr(at, static_cast<std::size_t>(p == count ? kTail : kPart))) << p;
      EXPECT_TRUE(f.md5Matches[p]) << p;
    }
  }
}

TEST(Start, CancellingWhilePartsAreHashedTogetherPausesTheFile) {
  HeldPool h;
  std::stop_source caller;
  std::atomic<int> reads3{0};
  h.f.failRead = [&](std::int64_t part) -> errors::Error {
    if (part == 3 && ++reads3 == 2) caller.request_stop();
    return nullptr;
  };
  int tactics = 0;
  auto done = std::async(std::launch::async, [&] {
    return Start(Context(caller.get_token()), h.f, *h.pool, [&](Resolve& r) {
      ++tactics;
      r.Requeue();
    });
  });
  EXPECT_TRUE(eventually([&] { return caller.stop_requested(); }));
  h.free();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  errors::Error err = done.get();
  ASSERT_TRUE(errors::Is(err, ErrUploadPaused)) << errors::message(err);
  // No part was sent: those hashed together are left to workers that find
  // the file stopped.
  EXPECT_EQ(errors::message(err), "0 out of 12 parts uploaded: upload paused");
  EXPECT_TRUE(h.f.bodies.empty());
  EXPECT_EQ(tactics, 0);
  EXPECT_TRUE(h.f.completions().empty());
}

TEST(Start, AnAnswerWithoutETagIsStillReported) {
  MemFile f(pattern(10), 10, {1});
  f.noETag = true;
  auto pool = workpool::WorkPool::New(1);
  EXPECT_EQ(Start(Context(), f, *pool, stopAlways()), nullptr);
  ASSERT_EQ(f.reports, std::vector<std::int64_t>{1});
  EXPECT_EQ(f.reportedETags[1], "");
}

TEST(Start, AGivenUpPartAbortsTheFile) {
  MemFile f(pattern(40), 10, {1, 2, 3, 4});
  f.failSend = [](std::int64_t part, int) { return part == 2 ? errors::New("refused") : nullptr; };
  auto pool = workpool::WorkPool::New(1);
  std::vector<std::string> seen;
  errors::Error err = Start(Context(), f, *pool, [&](Resolve& r) {
    seen.push_back(errors::message(r.Err));
    const auto* worker = workpool::asWorkerError(r.Err);
    EXPECT_TRUE(worker && worker->ID == 0);
    EXPECT_TRUE(asPartUploadError(r.Err) && asPartUploadError(r.Err)->PartID() == 2);
    r.Stop();
  });
  ASSERT_TRUE(errors::Is(err, ErrUploadAborted));
  EXPECT_EQ(errors::message(err), "1 out of 4 parts uploaded: upload aborted");
  EXPECT_EQ(seen, std::vector<std::string>{"worker 0: task failed: part 2 failed to upload: http request failed: refused"});
  EXPECT_TRUE(f.completions().empty());
}

TEST(Start, ARequeuedPartIsSentAgain) {
  MemFile f(pattern(30), 10, {1, 2, 3});
  f.failSend = [](std::int64_t part, int attempt) { return part == 2 && attempt < 3 ? errors::New("reset") : nullptr; };
  auto pool = workpool::WorkPool::New(2);
  int tactics = 0;
  EXPECT_EQ(Start(Context(), f, *pool, [&](Resolve& r) {
              ++tactics;
              r.Requeue();
            }),
            nullptr);
  EXPECT_EQ(tactics, 2);
  EXPECT_EQ(f.attempts[2], 3);
  EXPECT_EQ(f.completions(), std::vector<std::string>{"upl-1 after 3 reports"});
}

TEST(Start, CancellingTheCallerPausesTheFile) {
  MemFile f(pattern(80), 10, {1, 2, 3, 4, 5, 6, 7, 8});
  std::promise<void> release;
  f.gate = release.get_future().share();
  auto pool = workpool::WorkPool::New(2);
  std::stop_source caller;
  int tactics = 0;
  auto done = std::async(std::launch::async, [&] {
    return Start(Context(caller.get_token()), f, *pool, [&](Resolve& r) {
      ++tactics;
      r.Requeue();
    });
  });
  while (f.sendsStarted < 2) std::this_thread::sleep_for(1ms);
  caller.request_stop();
  release.set_value();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  errors::Error err = done.get();
  ASSERT_TRUE(errors::Is(err, ErrUploadPaused)) << errors::message(err);
  // The two sends in flight finish; the parts queued behind them end quietly.
  EXPECT_EQ(errors::message(err), std::to_string(f.reports.size()) + " out of 8 parts uploaded: upload paused");
  EXPECT_LE(f.reports.size(), 4u);
  EXPECT_EQ(tactics, 0);
  EXPECT_TRUE(f.completions().empty());
}

// However parts fail, and however many files share the pool, every Start
// returns: no worker waits on work that only a worker could do.
TEST(Start, FailingPartsNeverDeadlock) {
  struct Case {
    const char* name;
    int workers;
    int files;
    bool stop;  // give the file up at the first failure, else requeue
  };
  const std::vector<Case> cases = {
      {"one worker, requeue", 1, 1, false},  {"one worker, stop", 1, 1, true},
      {"one worker, four files, requeue", 1, 4, false}, {"one worker, four files, stop", 1, 4, true},
      {"eight workers, requeue", 8, 1, false}, {"eight workers, stop", 8, 1, true},
      {"eight workers, twelve files, requeue", 8, 12, false}, {"eight workers, twelve files, stop", 8, 12, true},
  };
  for (const auto& c : cases) {
    auto pool = workpool::WorkPool::New(c.workers);
    std::vector<std::unique_ptr<MemFile>> files;
    for (int i = 0; i < c.files; ++i) {
      files.push_back(std::make_unique<MemFile>(pattern(200), 10, std::vector<std::int64_t>{}));
      for (std::int64_t p = 1; p <= 20; ++p) files.back()->parts_.push_back(p);
      // Every odd part fails its first two attempts.
      files.back()->failSend = [](std::int64_t part, int attempt) {
        return part % 2 == 1 && attempt <= 2 ? errors::New("flaky") : nullptr;
      };
    }
    std::vector<std::future<errors::Error>> runs;
    for (auto& f : files) {
      runs.push_back(std::async(std::launch::async, [&, file = f.get()] {
        return startGuarded(Context(), *file, *pool, c.stop ? stopAlways() : requeueAlways());
      }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      errors::Error err = runs[i].get();
      if (c.stop) {
        EXPECT_TRUE(errors::Is(err, ErrUploadAborted)) << c.name << ": " << errors::message(err);
        EXPECT_TRUE(files[i]->completions().empty()) << c.name;
      } else {
        EXPECT_EQ(err, nullptr) << c.name << ": " << errors::message(err);
        EXPECT_EQ(files[i]->completions().size(), 1u) << c.name;
      }
    }
  }
}

TEST(Start, StoppingWhileTheCallerCancelsNeverDeadlocks) {
  for (int workers : {1, 8}) {
    auto pool = workpool::WorkPool::New(workers);
    MemFile f(pattern(400), 10, {});
    for (std::int64_t p = 1; p <= 40; ++p) f.parts_.push_back(p);
    f.failSend = [](std::int64_t part, int) { return part > 3 ? errors::New("down") : nullptr; };
    std::stop_source caller;
    std::atomic<int> failures{0};
    errors::Error err = startGuarded(Context(caller.get_token()), f, *pool, [&](Resolve& r) {
      if (++failures == 3) caller.request_stop();
      if (failures % 2 == 0) {
        r.Stop();
      } else {
        r.Requeue();
      }
    });
    EXPECT_TRUE(errors::Is(err, ErrUploadAborted) || errors::Is(err, ErrUploadPaused)) << errors::message(err);
    EXPECT_TRUE(f.completions().empty());
  }
}

TEST(Start, InitAndCompleteFailuresAreWrapped) {
  struct Failing : MemFile {
    using MemFile::MemFile;
    errors::Error initErr, completeErr;
    errors::Result<Params> Init(const Context& ctx) override {
      if (initErr) return initErr;
      return MemFile::Init(ctx);
    }
    errors::Error Complete(const Context&, const std::string&) override { return completeErr; }
  };
  const errors::Error cause = errors::New("service down");
  Failing init(pattern(10), 10, {1});
  init.initErr = cause;
  auto pool = workpool::WorkPool::New(1);
  errors::Error err = Start(Context(), init, *pool, stopAlways());
  EXPECT_EQ(errors::message(err), "init upload failed: service down");
  EXPECT_TRUE(errors::Is(err, cause));
  Failing complete(pattern(10), 10, {1});
  complete.completeErr = cause;
  err = Start(Context(), complete, *pool, stopAlways());
  EXPECT_EQ(errors::message(err), "upload completion failed: service down");
  EXPECT_TRUE(errors::Is(err, cause));
}

}  // namespace
}  // namespace zv::zvuploader::upload
