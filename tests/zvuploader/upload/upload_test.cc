/*
 * Drives Start over a file held in memory and checks what it sends, reports, completes and
 * returns. Start takes the upload's size and part list from MemFile::Init; each part then goes
 * through ReservePart to a MemPart, whose Upload drains the body and writes what arrived back into
 * the MemFile. The pool's workers share that record, so its writers take one mutex, while the
 * tests set failures and gates before Start and read the collected maps once it has returned.
 * Several runs go through startGuarded, which ends the process if Start takes over a minute.
 */
#include "zvuploader/upload/upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"

namespace zv::zvuploader::upload {
namespace {

using namespace std::chrono_literals;

// When no digest can be made, the text returned is not hex, so comparing it with a real digest
// fails instead of passing by chance.
std::string md5hex(std::string_view bytes) {
  auto h = NewMD5();
  if (!h) return "no digest: " + errors::message(h.error());
  (*h)->Write(bytes);
  return hexOf((*h)->Sum());
}

// The i / 13 term stretches the cycle of letters from 26 bytes to 169. Without it the 10-byte
// parts at offsets 0 and 130 would be equal, and a body cut from the wrong offset could pass.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// A file in memory whose service and storage are the test's: it records
// every call and fails sends as told.
class MemFile : public File {
 public:
  // The part list is handed to Start through Init just as given, so a test can list parts that the
  // bytes do not have. partSize must not be zero, because ReadAt divides by it.
  MemFile(std::string bytes, std::int64_t partSize, std::vector<std::int64_t> parts)
      : bytes_(std::move(bytes)), partSize_(partSize), parts_(std::move(parts)) {}

  // Decides a send's failure from the part number and its attempt (1-based).
  std::function<errors::Error(std::int64_t part, int attempt)> failSend;
  // Leaves the ETag header out of the response, which still has status 200.
  bool noETag = false;
  // Holds every send until released (to cancel while parts are in flight).
  std::shared_future<void> gate;
  // Counted before the gate is waited on, so a test can tell that sends are in flight while they
  // are still held. It is atomic because it is changed and read without mx_.
  std::atomic<int> sendsStarted{0};

  errors::Error Abort(const Context&, const std::string&) override { return nullptr; }
  // The entry keeps the number of reports at the moment of completion. Completing before the last
  // report gives a lower number, and completing twice gives two entries, so one string comparison
  // catches both.
  errors::Error Complete(const Context&, const std::string& id) override {
    std::lock_guard lock(mx_);
    completes.push_back(id + " after " + std::to_string(reports.size()) + " reports");
    return nullptr;
  }
  errors::Result<std::unique_ptr<Hash>> Hasher() override { return NewMD5(); }
  errors::Result<Params> Init(const Context&) override {
    return Params{"upl-1", static_cast<std::int64_t>(bytes_.size()), partSize_, parts_};
  }
  // The lock covers just the record of readers; bytes_ does not change during a run, so workers
  // copy from it at the same time. A read that reaches the end returns its last bytes together
  // with ErrEndOfInput, so a caller must use the count before acting on the error.
  ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) override {
    const auto off = static_cast<std::size_t>(offset);
    {
      std::lock_guard lock(mx_);
      // Turns the offset back into a 1-based part number: with parts of 10 bytes, offset 20 gives
      // 20 / 10 + 1 = 3. The read is noted even when it finds no bytes.
      readers[offset / partSize_ + 1].insert(std::this_thread::get_id());
    }
    if (off >= bytes_.size()) return {0, fsutil::ErrEndOfInput};
    const std::size_t count = std::min(n, bytes_.size() - off);
    std::copy_n(bytes_.data() + off, count, buffer);
    return {count, off + count == bytes_.size() ? fsutil::ErrEndOfInput : nullptr};
  }
  errors::Error ReportPart(const Context& ctx, const std::string&, std::int64_t part, const std::string& etag) override {
    std::lock_guard lock(mx_);
    reports.push_back(part);
    reportedETags[part] = etag;
    // Takes the length from the context, as Upload does for the send, so a test can check that
    // both calls were given the same one.
    reportedLengths[part] = GetContentLength(ctx);
    return nullptr;
  }
  errors::Result<std::shared_ptr<Part>> ReservePart(const Context&, const std::string&, std::int64_t part,
                                                    const std::string& md5) override;

  // What a send records.
  void sent(std::int64_t part, const std::string& body, const std::string& md5, std::int64_t length) {
    // Entries are overwritten, so after a retry they describe the part's last send.
    std::lock_guard lock(mx_);
    senders[part] = std::this_thread::get_id();
    bodies[part] = body;
    // The digest is worked out again from the bytes that arrived and compared with the one given
    // to ReservePart, so a body that differs from what was hashed shows up as false.
    md5Matches[part] = md5hex(body) == md5;
    lengths[part] = length;
  }
  int nextAttempt(std::int64_t part) {
    std::lock_guard lock(mx_);
    // A new map entry starts at 0, so the first attempt is numbered 1, as failSend expects.
    return ++attempts[part];
  }
  std::vector<std::string> completions() {
    std::lock_guard lock(mx_);
    return completes;
  }

  // Guards the vectors and maps below, which several workers write at once. Tests read most of
  // them directly, which needs Start to have returned first.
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
  std::map<std::int64_t, std::set<std::thread::id>> readers;  // the threads that read each part
  std::map<std::int64_t, std::thread::id> senders;  // the thread of each part's last send
};

// Keeps a reference to its MemFile, which must therefore outlive every part reserved from it.
class MemPart : public Part {
 public:
  MemPart(MemFile& f, std::int64_t part, std::string md5) : f_(f), part_(part), md5_(std::move(md5)) {}
  errors::Result<http::Response> Upload(const Context& ctx, Reader& body) override {
    ++f_.sendsStarted;
    // A gate that was never set is not valid, and waiting on it would be undefined, so tests
    // without a gate skip the wait.
    if (f_.gate.valid()) f_.gate.wait();
    std::string got;
    // Smaller than the 64 KiB parts of one test, so that their bodies are drained over many reads.
    char buf[1000];
    for (;;) {
      ReadResult r = body.Read(buf, sizeof buf);
      // Appended before the error is looked at, since the read that ends the body may still carry
      // bytes. An error of any kind ends the loop, and a body cut short then fails the comparisons
      // in the tests.
      got.append(buf, r.count);
      if (r.err) break;
    }
    // Recorded before failSend is asked, so a refused send leaves its body and length behind too.
    f_.sent(part_, got, md5_, GetContentLength(ctx));
    const int attempt = f_.nextAttempt(part_);
    if (f_.failSend) {
      if (errors::Error err = f_.failSend(part_, attempt)) return err;
    }
    http::Response response;
    response.status = 200;
    // The quotes belong to the header's value, and the tests expect them unchanged in the reported
    // ETag.
    if (!f_.noETag) response.headers.set("ETag", "\"etag-" + std::to_string(part_) + "\"");
    return response;
  }

 private:
  MemFile& f_;
  std::int64_t part_;
  std::string md5_;
};

// Defined out of the class because it builds a MemPart, which in turn needs the full MemFile.
errors::Result<std::shared_ptr<Part>> MemFile::ReservePart(const Context&, const std::string&, std::int64_t part,
                                                           const std::string& md5) {
  return std::shared_ptr<Part>(std::make_shared<MemPart>(*this, part, md5));
}

// A run with this tactic ends just when its failures do: a part that failed on every attempt would
// be queued again without end.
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
    // Returning here would still hang, because the destructor of a future from std::async waits
    // for its thread. _Exit leaves without running destructors.
    std::_Exit(3);
  }
  return done.get();
}

// With an empty part list nothing is sent, yet the upload must still be completed, after 0
// reports.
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
    // Part p starts at byte (p - 1) * 10, so part 3 must carry bytes 20 to 29.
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
    // The expected length of each part: 10, or what is left for the last one. In 25 bytes part 3
    // starts at 20 and has 5; in 11 bytes part 2 starts at 10 and has 1.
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
    // Comparing whole maps also shows that no part outside the list was sent.
    EXPECT_EQ(f.lengths, c.lengths) << c.name;
    EXPECT_EQ(f.reportedLengths, c.lengths) << c.name;
    for (const auto& [p, len] : c.lengths) {
      EXPECT_EQ(f.bodies[p], f.bytes_.substr(static_cast<std::size_t>((p - 1) * 10), static_cast<std::size_t>(len)))
          << c.name << " part " << p;
      EXPECT_TRUE(f.md5Matches[p]) << c.name << " part " << p;
    }
  }
}

// A part's bytes are read, for its digest and for its send, by the worker
// that sends it alone: the caller's thread only hands the parts out.
TEST(Start, EachPartIsHashedByTheWorkerThatSendsIt) {
  constexpr std::int64_t kPart = 64 << 10;
  MemFile f(pattern(8 * kPart), kPart, {1, 2, 3, 4, 5, 6, 7, 8});
  auto pool = workpool::WorkPool::New(2);
  EXPECT_EQ(startGuarded(Context(), f, *pool, stopAlways()), nullptr);
  for (std::int64_t p = 1; p <= 8; ++p) {
    EXPECT_TRUE(f.md5Matches[p]) << p;
    // The set must hold exactly one thread, the sender. A read of the part by any other thread
    // would add a second id.
    EXPECT_EQ(f.readers[p], std::set<std::thread::id>{f.senders[p]}) << p;
  }
}

// A missing header is no failure: the part is reported with an empty ETag.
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
  // With a single worker the parts do not overlap, which lets the test expect an exact count: part
  // 1 is reported, part 2 is refused, and the file ends at 1 out of 4.
  auto pool = workpool::WorkPool::New(1);
  std::vector<std::string> seen;
  errors::Error err = Start(Context(), f, *pool, [&](Resolve& r) {
    seen.push_back(errors::message(r.Err));
    const auto* worker = workpool::asWorkerError(r.Err);
    // Worker ids count from 0, while part numbers count from 1.
    EXPECT_TRUE(worker && worker->ID == 0);
    EXPECT_TRUE(asPartUploadError(r.Err) && asPartUploadError(r.Err)->PartID() == 2);
    r.Stop();
  });
  ASSERT_TRUE(errors::Is(err, ErrUploadAborted));
  EXPECT_EQ(errors::message(err), "1 out of 4 parts uploaded: upload aborted");
  // Each layer puts its own text in front of its cause: the worker, then the part, then the
  // request, then the error from failSend. A single entry also shows that the tactic ran once.
  EXPECT_EQ(seen, std::vector<std::string>{"worker 0: task failed: part 2 failed to upload: http request failed: refused"});
  EXPECT_TRUE(f.completions().empty());
}

TEST(Start, ARequeuedPartIsSentAgain) {
  MemFile f(pattern(30), 10, {1, 2, 3});
  // Attempts 1 and 2 of part 2 fail and attempt 3 passes, hence two calls of the tactic and three
  // attempts. Those calls cannot overlap, since each retry follows the Requeue before it, so a
  // plain int will do for counting.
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
  // Shared, because both workers wait on the same gate.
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
  // Cancelled while both workers are held at the gate, and released after that. The other way
  // round, the remaining parts could be sent before the request came, and the file might complete.
  caller.request_stop();
  release.set_value();
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  errors::Error err = done.get();
  ASSERT_TRUE(errors::Is(err, ErrUploadPaused)) << errors::message(err);
  // The two sends in flight finish; the parts queued behind them end quietly.
  EXPECT_EQ(errors::message(err), std::to_string(f.reports.size()) + " out of 8 parts uploaded: upload paused");
  // Half of the 8 parts at most: the bound leaves room above the two sends in flight, but fails if
  // the queue is simply worked off.
  EXPECT_LE(f.reports.size(), 4u);
  // Cancelling is not a failed part, so the tactic must not be asked about it.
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
        // Of the 20 parts, 10 are odd, so a requeued file goes through 20 failures before its
        // third attempts pass. A stopped file is bound to meet a failure, so it can never
        // complete.
        return part % 2 == 1 && attempt <= 2 ? errors::New("flaky") : nullptr;
      };
    }
    std::vector<std::future<errors::Error>> runs;
    for (auto& f : files) {
      // Each run copies its file's pointer and refers to the pool and the case. These stay alive
      // because every future is collected below before the iteration ends.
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
    // Parts 4 to 40 fail on every attempt, so the file cannot complete whichever way the race
    // goes.
    f.failSend = [](std::int64_t part, int) { return part > 3 ? errors::New("down") : nullptr; };
    std::stop_source caller;
    // Atomic, because up to eight workers may fail parts at the same moment.
    std::atomic<int> failures{0};
    errors::Error err = startGuarded(Context(caller.get_token()), f, *pool, [&](Resolve& r) {
      // Only the third failure asks for the cancel, after the first two have had their say, so
      // stopping, requeuing and cancelling meet in one run. With eight workers the count may move
      // on before the next line reads it, which merely changes the mix.
      if (++failures == 3) caller.request_stop();
      if (failures % 2 == 0) {
        r.Stop();
      } else {
        r.Requeue();
      }
    });
    // Whether the stop or the cancel takes effect first depends on timing, so either ending is
    // right.
    EXPECT_TRUE(errors::Is(err, ErrUploadAborted) || errors::Is(err, ErrUploadPaused)) << errors::message(err);
    EXPECT_TRUE(f.completions().empty());
  }
}

// Part numbers come from the service and become byte offsets: one that
// the file cannot have, or one listed twice, fails the file before any
// part is read, reserved or sent.
TEST(Start, PartNumbersTheFileCannotHaveAreRefused) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::int64_t> parts;
    std::string failure;  // empty: the upload completes
  };
  // Parts are 10 bytes, so 5 bytes make 1 part, 25 make 3, and an empty file still counts as 1.
  // The huge number times 10 is beyond a 64-bit signed offset, whose limit is about 9.2e18, so it
  // has to be refused before any multiplication.
  const std::vector<Case> cases = {
      {"a part past the end of a one-part file", 5, {1, 5}, "invalid part number 5 in the upload service's answer: the file has 1 part"},
      {"a part whose offset overflows", 25, {4611686018427387904}, "invalid part number 4611686018427387904 in the upload service's answer: the file has 3 parts"},
      {"part 0", 25, {0, 1}, "invalid part number 0 in the upload service's answer: the file has 3 parts"},
      {"a negative part", 25, {2, -1}, "invalid part number -1 in the upload service's answer: the file has 3 parts"},
      {"a part listed twice", 25, {3, 1, 3}, "part number 3 listed twice in the upload service's answer"},
      {"the last part of a file cut evenly", 30, {3}, ""},
      {"every part, out of order", 25, {3, 1, 2}, ""},
      {"an empty file as one empty part", 0, {1}, ""},
  };
  for (const auto& c : cases) {
    MemFile f(pattern(c.size), 10, c.parts);
    auto pool = workpool::WorkPool::New(2);
    errors::Error err = startGuarded(Context(), f, *pool, requeueAlways());
    // Success is compared as well: no error is expected to give an empty message.
    EXPECT_EQ(errors::message(err), c.failure) << c.name;
    if (c.failure.empty()) continue;
    // Holds even for lists that also name valid parts, such as part 1 in {1, 5}: the whole list is
    // checked before any part is handed out.
    EXPECT_TRUE(f.bodies.empty()) << c.name;
    EXPECT_TRUE(f.readers.empty()) << c.name;
    EXPECT_TRUE(f.completions().empty()) << c.name;
  }
}

TEST(Start, InitAndCompleteFailuresAreWrapped) {
  // With no error set, Init falls back to MemFile's answer. Complete just returns its own error,
  // so nothing is recorded in completes.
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
  // The single part goes through normally here, since completion is not reached until every part
  // has been sent.
  Failing complete(pattern(10), 10, {1});
  complete.completeErr = cause;
  err = Start(Context(), complete, *pool, stopAlways());
  EXPECT_EQ(errors::message(err), "upload completion failed: service down");
  EXPECT_TRUE(errors::Is(err, cause));
}

}  // namespace
}  // namespace zv::zvuploader::upload
