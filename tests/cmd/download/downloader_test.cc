// The parallel ranged download over a reader and a writer in memory: the
// ranges asked for, the back-off between attempts (over a clock that records
// instead of sleeping), and how a failure or a cancel ends the workers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cmd/download/download.h"
#include "cmd/download/downloader.h"
#include "cmd/kit/error.h"
#include "harness/temp_dir.h"
#include "lib/clock/clock.h"
#include "lib/fsutil/fsutil.h"

namespace zv::cmd::download {
namespace {

using namespace std::chrono_literals;

class memoryWriter final : public WriterAt {
 public:
  explicit memoryWriter(std::size_t size) : bytes(size, '\0') {}
  errors::Error writeAt(std::string_view piece, std::int64_t offset) override {
    std::lock_guard guard(mu);
    if (failNext > 0) {
      --failNext;
      return failure;
    }
    std::memcpy(bytes.data() + offset, piece.data(), piece.size());
    writes.emplace_back(offset, static_cast<std::int64_t>(piece.size()));
    return nullptr;
  }
  // What the range held when it was reported written.
  void written(std::int64_t offset, std::int64_t n) override {
    std::lock_guard guard(mu);
    reported.emplace_back(offset, bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n)));
  }
  // The offsets and sizes written, sorted.
  std::vector<std::pair<std::int64_t, std::int64_t>> sortedWrites() {
    std::lock_guard guard(mu);
    auto sorted = writes;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::mutex mu;
  std::string bytes;
  std::vector<std::pair<std::int64_t, std::int64_t>> writes;
  std::vector<std::pair<std::int64_t, std::string>> reported;
  int failNext = 0;
  errors::Error failure = errors::New("no space left on device");
};

// Records every delay and returns at once, unless stop was already requested.
class recordingClock final : public clock::Clock {
 public:
  clock::TimePoint now() override { return {}; }
  bool sleepFor(clock::Duration d, std::stop_token stop) override {
    std::lock_guard guard(mu);
    delays.push_back(d);
    return !stop.stop_requested();
  }
  std::mutex mu;
  std::vector<clock::Duration> delays;
};

std::string contentOf(std::int64_t size) {
  std::string s(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Serves the content in pieces of three bytes; failures[offset] attempts at that offset fail first.
struct fakeSource {
  explicit fakeSource(std::string content) : content(std::move(content)) {}
  RangeReader reader() {
    return [this](std::int64_t offset, std::int64_t n, const tarnvale::DownloadInfo::RangeSink& sink,
                  http::CancelFlag) -> tarnvale::ReadResult {
      {
        std::lock_guard guard(mu);
        ranges.emplace_back(offset, n);
        if (failures[offset] > 0) {
          --failures[offset];
          return {0, failure};
        }
      }
      for (std::int64_t at = offset; at < offset + n; at += 3) {
        const auto len = std::min<std::int64_t>(3, offset + n - at);
        if (errors::Error err = sink(std::string_view(content).substr(at, len), at)) return {0, err};
      }
      return {static_cast<std::size_t>(n), nullptr};
    };
  }
  std::string content;
  std::mutex mu;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  std::map<std::int64_t, int> failures;
  errors::Error failure = errors::New("Bad response status code: 500");
};

TEST(DownloaderTest, PartsCoverTheFileAndLandAtTheirOffsets) {
  struct Case {
    std::int64_t size;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  };
  // Parts of 4 bytes.
  const std::vector<Case> cases = {
      {1, {{0, 1}}},
      {4, {{0, 4}}},
      {5, {{0, 4}, {4, 1}}},
      {12, {{0, 4}, {4, 4}, {8, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fakeSource source(contentOf(c.size));
    memoryWriter writer(static_cast<std::size_t>(c.size));
    recordingClock sleeper;
    downloaderContext ctx(source.reader(), writer, c.size, nullptr, sleeper, {4, 3});
    const auto out = ctx.download();
    EXPECT_EQ(out.err, nullptr);
    EXPECT_EQ(out.written, c.size);
    EXPECT_EQ(writer.bytes, source.content);
    auto ranges = source.ranges;
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, c.ranges);
    // The pieces of three bytes reach the file as one write per part.
    EXPECT_EQ(writer.sortedWrites(), c.ranges);
    EXPECT_TRUE(sleeper.delays.empty());
  }
}

TEST(DownloaderTest, PiecesAreGatheredIntoWritesOfTheWriteSize) {
  fakeSource source(contentOf(24));
  memoryWriter writer(24);
  recordingClock sleeper;
  downloaderContext ctx(source.reader(), writer, 24, nullptr, sleeper, {12, 1, 5});
  const auto out = ctx.download();
  EXPECT_EQ(out.err, nullptr);
  EXPECT_EQ(writer.bytes, source.content);
  // A part's last write holds what is left of it, never bytes of the next part.
  EXPECT_EQ(writer.sortedWrites(), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                       {0, 5}, {5, 5}, {10, 2}, {12, 5}, {17, 5}, {22, 2}}));
}

TEST(DownloaderTest, TheDefaultPartIs32MiB) {
  const downloadConfig config;
  EXPECT_EQ(config.partSize, 33554432);
  EXPECT_EQ(config.concurrency, 10);
}

TEST(DownloaderTest, AFailedAttemptIsRetriedAfterTheBackOff) {
  struct Case {
    std::string name;
    int failures;  // of the part at offset 4
    std::vector<clock::Duration> delays;
    bool succeeds;
    errors::Error failure = errors::New("Bad response status code: 500");
  };
  const errors::Error changed = errors::Wrap(tarnvale::ContentChanged(), "Range bytes=4-7 answered with ETag \"B\"");
  const std::vector<Case> cases = {
      {"once", 1, {1s}, true},
      {"three times", 3, {1s, 5s, 25s}, true},
      {"ten times", 10, {1s, 5s, 25s, 60s, 60s, 60s, 60s, 60s, 60s, 60s}, true},
      // Eleven attempts in all: 451 s of waiting, then the last failure.
      {"every attempt", 11, {1s, 5s, 25s, 60s, 60s, 60s, 60s, 60s, 60s, 60s}, false},
      // Another version of the content stays another version.
      {"content that changed is not asked for again", 1, {}, false, changed},
      // So does a certificate that is not trusted.
      {"a refused certificate is not asked for again", 1, {}, false,
       errors::Wrap(errors::NewPermanent("SSL certificate problem: self-signed certificate"),
                    "Get \"https://content.example.com/f\"")},
      {"a reset is", 1, {1s}, true, errors::Wrap(errors::New("Connection reset by peer"), "Get \"https://content.example.com/f\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeSource source(contentOf(10));
    source.failures[4] = c.failures;
    source.failure = c.failure;
    memoryWriter writer(10);
    recordingClock sleeper;
    downloaderContext ctx(source.reader(), writer, 10, nullptr, sleeper, {4, 2});
    const auto out = ctx.download();
    EXPECT_EQ(sleeper.delays, c.delays);
    if (c.succeeds) {
      EXPECT_EQ(out.err, nullptr);
      EXPECT_EQ(writer.bytes, source.content);
      EXPECT_EQ(out.written, 10);
    } else {
      EXPECT_EQ(out.err, c.failure);
    }
  }
}

TEST(DownloaderTest, AFailedWriteIsRetriedFromThePartsStart) {
  fakeSource source(contentOf(8));
  memoryWriter writer(8);
  writer.failNext = 1;
  recordingClock sleeper;
  downloaderContext ctx(source.reader(), writer, 8, nullptr, sleeper, {8, 1});
  const auto out = ctx.download();
  EXPECT_EQ(out.err, nullptr);
  EXPECT_EQ(out.written, 8);
  EXPECT_EQ(writer.bytes, source.content);
  EXPECT_EQ(sleeper.delays, std::vector<clock::Duration>{1s});
}

// A write that no retry can mend ends the download at its first attempt,
// with its cause.
TEST(DownloaderTest, AWriteNoRetryMendsEndsTheDownloadAtOnce) {
  struct Case {
    const char* name;
    errors::Error failure;
  };
  const std::vector<Case> cases = {
      {"a read-only file system", fsutil::systemError("write", "/data/out.bin.part.zv", EROFS)},
      {"no permission", fsutil::systemError("write", "/data/out.bin.part.zv", EACCES)},
      {"no quota left", fsutil::systemError("write", "/data/out.bin.part.zv", EDQUOT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeSource source(contentOf(8));
    memoryWriter writer(8);
    writer.failNext = 1;
    writer.failure = c.failure;
    recordingClock sleeper;
    downloaderContext ctx(source.reader(), writer, 8, nullptr, sleeper, {8, 1});
    const auto out = ctx.download();
    EXPECT_EQ(out.err, c.failure);
    EXPECT_TRUE(sleeper.delays.empty());
    EXPECT_EQ(source.ranges.size(), 1u);
  }

  // The descriptor's writer keeps the system's reason: a full disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  fdWriterAt writer(full);
  fakeSource source(contentOf(8));
  recordingClock sleeper;
  downloaderContext ctx(source.reader(), writer, 8, nullptr, sleeper, {8, 1});
  const auto out = ctx.download();
  ::close(full);
  EXPECT_EQ(errors::message(out.err), "write failed: No space left on device");
  EXPECT_TRUE(sleeper.delays.empty());
  EXPECT_EQ(source.ranges.size(), 1u);
}

// A part is reported written once, after its last bytes are in the file; an
// attempt that failed reports nothing.
TEST(DownloaderTest, EachPartIsReportedWrittenOnceItIsWhole) {
  struct Case {
    std::string name;
    int readFailures;   // of the part at offset 4
    int writeFailures;  // of the first writes
  };
  const std::vector<Case> cases = {
      {"every attempt succeeds", 0, 0},
      {"a read fails", 2, 0},
      {"a write fails", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeSource source(contentOf(10));
    source.failures[4] = c.readFailures;
    memoryWriter writer(10);
    writer.failNext = c.writeFailures;
    recordingClock sleeper;
    // Parts of 4 bytes gathered into writes of 2: the report follows a part's last write.
    downloaderContext ctx(source.reader(), writer, 10, nullptr, sleeper, {4, 2, 2});
    const auto out = ctx.download();
    ASSERT_EQ(out.err, nullptr);
    auto reported = writer.reported;
    std::sort(reported.begin(), reported.end());
    const std::string& content = source.content;
    EXPECT_EQ(reported, (std::vector<std::pair<std::int64_t, std::string>>{
                            {0, content.substr(0, 4)}, {4, content.substr(4, 4)}, {8, content.substr(8, 2)}}));
  }
}

// Readers that hold their transfer open until it is cancelled.
struct hangingSource {
  RangeReader reader() {
    return [this](std::int64_t, std::int64_t, const tarnvale::DownloadInfo::RangeSink&,
                  http::CancelFlag cancel) -> tarnvale::ReadResult {
      ++inFlight;
      ++started;
      while (!cancel->load()) std::this_thread::sleep_for(1ms);
      --inFlight;
      return {0, errors::New("request canceled")};
    };
  }
  std::atomic<int> inFlight{0};
  std::atomic<int> started{0};
};

TEST(DownloaderTest, ACancelAbortsTheTransfersAndJoinsEveryWorker) {
  hangingSource source;
  memoryWriter writer(100);
  recordingClock sleeper;
  downloaderContext ctx(source.reader(), writer, 100, nullptr, sleeper, {10, 4});
  std::jthread canceller([&] {
    while (source.started.load() < 4) std::this_thread::sleep_for(1ms);
    ctx.setError(errCanceled());
  });
  const auto out = ctx.download();
  EXPECT_EQ(out.err, errCanceled());
  // Every worker has ended: none of them is still in a transfer.
  EXPECT_EQ(source.inFlight.load(), 0);
  // The parts still queued were skipped.
  EXPECT_EQ(source.started.load(), 4);
  EXPECT_TRUE(sleeper.delays.empty());
}

TEST(DownloaderTest, ACancelEndsABackOffWaitAtOnce) {
  fakeSource source(contentOf(4));
  source.failures[0] = 100;
  memoryWriter writer(4);
  clock::ManualClock sleeper;  // never advanced: only the cancel ends the wait
  downloaderContext ctx(source.reader(), writer, 4, nullptr, sleeper, {4, 1});
  std::jthread canceller([&] {
    sleeper.waitForSleepers(1);
    ctx.setError(errCanceled());
  });
  const auto out = ctx.download();
  EXPECT_EQ(out.err, errCanceled());
  EXPECT_EQ(source.ranges.size(), 1u);
}

TEST(DownloaderTest, OneFailedPartStopsTheOthers) {
  fakeSource source(contentOf(40));
  for (std::int64_t at = 0; at < 40; at += 4) source.failures[at] = at == 0 ? 100 : 0;
  memoryWriter writer(40);
  recordingClock sleeper;
  // One worker: the part at 0 fails every attempt, so no later part is fetched.
  downloaderContext ctx(source.reader(), writer, 40, nullptr, sleeper, {4, 1});
  const auto out = ctx.download();
  ASSERT_NE(out.err, nullptr);
  EXPECT_EQ(source.ranges.size(), 11u);
  for (const auto& r : source.ranges) EXPECT_EQ(r.first, 0);
}

TEST(DownloaderTest, ThePartFileIsFlushedBeforeItReplacesTheTarget) {
  zv::testing::TempDir folder("zv-publish");
  const std::string target = folder.write("file.bin", "OLD CONTENT");
  const std::string partial = folder.write(std::string("file.bin") + kPartFileSuffix, "NEW CONTENT");
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // A descriptor that cannot be flushed (a pipe): the target stays as it was.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const errors::Error err = publishPartFile(pipeEnds[1], partial, target);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::message(err).rfind("fsync ", 0), 0u) << errors::message(err);
  EXPECT_EQ(read(target), "OLD CONTENT");

  const int fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(publishPartFile(fd, partial, target), nullptr);
  ::close(fd);
  EXPECT_EQ(read(target), "NEW CONTENT");
  EXPECT_FALSE(std::filesystem::exists(partial));
}

}  // namespace
}  // namespace zv::cmd::download
