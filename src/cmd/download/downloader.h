// The parallel ranged download of one file: part workers fetch ranges of the
// file's signed address and write the pieces at their offsets in the partial
// file, gathered into writes of 256 KiB, so a download holds no whole part
// in memory. A part whose answer came from another version of the content
// than the first answer's is not tried again. The first failure (a part that
// failed every attempt, a cancel) aborts the transfers in flight and ends
// every back-off wait; the workers are joined before the download returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kit/progress_bar.h"
#include "cmd/kit/signals.h"
#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "tarnvale/download_info.h"

namespace zv::cmd::download {

struct downloadConfig {
  std::int64_t partSize = 32 << 20;
  int concurrency = 10;
  // Each worker gathers its part's pieces into writes of this many bytes:
  // ten workers writing pieces of 16 KiB as they arrive spend their time on
  // the file's lock in the kernel, and writes of several MiB make the page
  // cache ask for large folios, which a fragmented memory compacts first.
  std::size_t writeSize = 256 << 10;
};

// The back-off between attempts of one part: 1 s, 5 s, 25 s, then 60 s each time.
struct backoffSchedule {
  int partBodyMaxRetries = 10;  // retries after the first attempt
  std::chrono::nanoseconds initialBackoffDuration = std::chrono::seconds(1);
  std::int64_t durationMultiplier = 5;
  std::chrono::nanoseconds maxBackoffDuration = std::chrono::seconds(60);
};

// One ranged read: n bytes at offset handed to the sink piece by piece.
using RangeReader = std::function<tarnvale::ReadResult(std::int64_t offset, std::int64_t n,
                                                       const tarnvale::DownloadInfo::RangeSink& sink,
                                                       http::CancelFlag cancel)>;

// Where the pieces go: a write of all the bytes at an offset.
class WriterAt {
 public:
  virtual ~WriterAt() = default;
  virtual errors::Error writeAt(std::string_view bytes, std::int64_t offset) = 0;
  // Every byte of [offset, offset + n) has been written.
  virtual void written(std::int64_t /*offset*/, std::int64_t /*n*/) {}
};

// A descriptor written with pwrite; the descriptor stays the caller's. The
// write-back of a written range starts at once, so that the flush before the
// file is renamed into place has little left to wait for.
class fdWriterAt final : public WriterAt {
 public:
  explicit fdWriterAt(int fd) : fd_(fd) {}
  errors::Error writeAt(std::string_view bytes, std::int64_t offset) override;
  void written(std::int64_t offset, std::int64_t n) override;

 private:
  int fd_;
  // The kernel takes the file's lock for every write anyway; waiting here
  // sleeps, where contending for it in the kernel spins on every CPU.
  std::mutex writing_;
};

// One worker's pieces gathered into writes of up to capacity bytes; a piece
// that does not follow the gathered bytes sends them on first.
class partWriter {
 public:
  partWriter(WriterAt& w, std::size_t capacity) : w_(w), capacity_(capacity) { bytes_.reserve(capacity); }
  errors::Error add(std::string_view piece, std::int64_t at);
  // Writes what is gathered.
  errors::Error flush();
  // Drops what is gathered.
  void clear() { bytes_.clear(); }

 private:
  WriterAt& w_;
  std::size_t capacity_;
  std::string bytes_;
  std::int64_t at_ = 0;
};

// What the download tells the signal handler.
class transferContext {
 public:
  virtual ~transferContext() = default;
  virtual errors::Error getError() = 0;
  virtual void setError(const errors::Error& err) = 0;
};

class downloaderContext final : public transferContext {
 public:
  // The bar may be null; the sleeper waits out the back-off delays.
  downloaderContext(RangeReader reader, WriterAt& w, std::int64_t totalBytes, progressBar* pb,
                    clock::Clock& sleeper = clock::system(), downloadConfig config = {}, backoffSchedule backoff = {});

  struct Outcome {
    std::int64_t written = 0;
    errors::Error err;
  };
  // Runs the part workers over the whole file and returns once every one of
  // them has ended.
  Outcome download();

  errors::Error getError() override;
  // The first call ends the download: the bar's last draw, the transfers in
  // flight aborted, the back-off waits ended. Later calls change nothing:
  // the first failure stays the download's.
  void setError(const errors::Error& err) override;

 private:
  struct dlChunk {
    std::int64_t start = 0;
    std::int64_t size = 0;
  };
  void downloadPart();
  errors::Error downloadChunk(const dlChunk& part, partWriter& out);
  void incWritten(std::int64_t n);
  bool failed();

  RangeReader reader_;
  WriterAt& w_;
  std::int64_t totalBytes_;
  progressBar* pb_;
  clock::Clock& sleeper_;
  downloadConfig config_;
  backoffSchedule backoff_;

  http::CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::stop_source stop_;

  std::mutex m_;  // guards everything below
  std::condition_variable_any queueChanged_;
  std::vector<dlChunk> queue_;
  bool queueClosed_ = false;
  std::int64_t written_ = 0;
  errors::Error err_;
};

// Runs the download with a handler of the signals trapped, which cancels it
// with errCanceled (at once when one came before); the handler ends with the
// download.
downloaderContext::Outcome downloadWithSignalHandler(downloaderContext& ctx, SignalNotification& trapped);

}  // namespace zv::cmd::download
