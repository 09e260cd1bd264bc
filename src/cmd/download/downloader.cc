#include "cmd/download/downloader.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "cmd/kit/error.h"
#include "cmd/kit/signals.h"
#include "lib/console/console.h"
#include "lib/fsutil/fsutil.h"
#include "lib/humanize/humanize.h"
#include "lib/logging/logging.h"

namespace zv::cmd::download {

errors::Error fdWriterAt::writeAt(std::string_view bytes, std::int64_t offset) {
  std::lock_guard guard(writing_);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The errno goes with the text: a full disk is not tried again.
      return std::make_shared<fsutil::SystemError>(fmt::format("write failed: {}", errors::errnoText(errno)), errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return nullptr;
}

void fdWriterAt::written(std::int64_t offset, std::int64_t n) {
#ifdef __linux__
  // A head start only: an error of the write-back is the final fsync's to report.
  (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
#else
  // Elsewhere the final fsync does all the write-back.
  (void)offset;
  (void)n;
#endif
}

downloaderContext::downloaderContext(RangeReader reader, WriterAt& w, std::int64_t totalBytes, progressBar* pb,
                                     clock::Clock& sleeper, downloadConfig config, backoffSchedule backoff)
    : reader_(std::move(reader)),
      w_(w),
      totalBytes_(totalBytes),
      pb_(pb),
      sleeper_(sleeper),
      config_(config),
      backoff_(backoff) {}

errors::Error downloaderContext::getError() {
  std::lock_guard guard(m_);
  return err_;
}

bool downloaderContext::failed() { return static_cast<bool>(getError()); }

void downloaderContext::setError(const errors::Error& err) {
  {
    std::lock_guard guard(m_);
    // The first failure is the cause; what follows it (transfers it aborted) is not.
    if (err_) return;
    err_ = err;
    queueChanged_.notify_all();
  }
  cancel_->store(true);
  stop_.request_stop();
  if (pb_) {
    // The bar's last line gives way to what the command prints next.
    pb_->setPrint([](const std::string&) { console::Print("\r"); });
    pb_->finish();
  }
}

void downloaderContext::incWritten(std::int64_t n) {
  std::lock_guard guard(m_);
  written_ += n;
}

downloaderContext::Outcome downloaderContext::download() {
  logging::debugf("download called with part size: {}\n", config_.partSize);
  std::vector<std::jthread> workers;
  workers.reserve(static_cast<std::size_t>(config_.concurrency));
  for (int i = 0; i < config_.concurrency; ++i) workers.emplace_back([this] { downloadPart(); });
  logging::debugf("spinned {} workers\n", config_.concurrency);

  for (std::int64_t pos = 0; pos < totalBytes_; pos += config_.partSize) {
    std::unique_lock guard(m_);
    queueChanged_.wait(guard, [&] {
      return err_ || queue_.size() < static_cast<std::size_t>(config_.concurrency);
    });
    if (err_) break;
    queue_.push_back({pos, std::min(totalBytes_ - pos, config_.partSize)});
    queueChanged_.notify_all();
  }
  {
    std::lock_guard guard(m_);
    queueClosed_ = true;
    queueChanged_.notify_all();
  }
  // A failure has aborted the transfers and ended the waits, so the workers end soon.
  for (auto& w : workers) w.join();

  Outcome out;
  {
    std::lock_guard guard(m_);
    out.written = written_;
    out.err = err_;
  }
  if (pb_) {
    if (!out.err) pb_->Set64(totalBytes_);
    pb_->finish();
  }
  return out;
}

void downloaderContext::downloadPart() {
  partWriter out(w_, config_.writeSize);
  while (true) {
    dlChunk part;
    {
      std::unique_lock guard(m_);
      queueChanged_.wait(guard, [&] { return queueClosed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      part = queue_.front();
      queue_.erase(queue_.begin());
      queueChanged_.notify_all();
      // Parts still queued after a failure are skipped.
      if (err_) continue;
    }
    if (errors::Error err = downloadChunk(part, out)) setError(err);
  }
}

errors::Error partWriter::add(std::string_view piece, std::int64_t at) {
  if (!bytes_.empty() && at != at_ + static_cast<std::int64_t>(bytes_.size())) {
    if (errors::Error err = flush()) return err;
  }
  while (!piece.empty()) {
    if (bytes_.empty()) at_ = at;
    // A piece as large as the buffer needs no copy.
    if (bytes_.empty() && piece.size() >= capacity_) return w_.writeAt(piece, at);
    const std::size_t take = std::min(piece.size(), capacity_ - bytes_.size());
    bytes_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    at += static_cast<std::int64_t>(take);
    if (bytes_.size() == capacity_) {
      if (errors::Error err = flush()) return err;
    }
  }
  return nullptr;
}

errors::Error partWriter::flush() {
  if (bytes_.empty()) return nullptr;
  errors::Error err = w_.writeAt(bytes_, at_);
  bytes_.clear();
  return err;
}

errors::Error downloaderContext::downloadChunk(const dlChunk& part, partWriter& out) {
  errors::Error last;
  auto delay = backoff_.initialBackoffDuration;
  for (int i = 0; i <= backoff_.partBodyMaxRetries; ++i) {
    if (failed()) break;
    if (i > 0) {
      logging::infof("Retrying file part download, attempt #{}. Sleeping for {}\n", i, humanize::formatDuration(delay));
      if (!sleeper_.sleepFor(delay, stop_.get_token())) break;
      delay = std::min(delay * backoff_.durationMultiplier, backoff_.maxBackoffDuration);
    }
    if (failed()) break;
    // The bar follows the bytes as they arrive; an attempt that fails takes its share back.
    std::int64_t cur = 0;
    errors::Error writeFailure;
    auto sink = [&](std::string_view piece, std::int64_t at) -> errors::Error {
      if (cancel_->load()) return errCanceled();
      if (errors::Error err = out.add(piece, at)) {
        logging::debugf("{}", Stack());
        writeFailure = err;
        return err;
      }
      cur += static_cast<std::int64_t>(piece.size());
      if (pb_) pb_->add(static_cast<std::int64_t>(piece.size()));
      return nullptr;
    };
    tarnvale::ReadResult got = reader_(part.start, part.size, sink, cancel_);
    const bool whole = !got.err && cur == part.size;
    // The last gathered bytes are written once the part is whole; a failed write fails the attempt.
    if (whole) writeFailure = out.flush();
    if (whole && !writeFailure) {
      w_.written(part.start, part.size);
      incWritten(cur);
      return nullptr;
    }
    // What a failed attempt gathered is fetched again by the next one.
    out.clear();
    if (pb_) pb_->add(-cur);
    if (failed()) break;
    last = whole ? writeFailure
                 : got.err ? got.err : errors::New(fmt::format("Expected {} bytes, received {}", part.size, cur));
    if (!writeFailure) logging::debugf("{}", Stack());
    // Another version of the content stays another version however often it
    // is asked for; a refused certificate or a full disk stays as it is.
    if (errors::Is(last, tarnvale::ContentChanged()) || errors::IsPermanent(last)) break;
  }
  // A part that ended because the download had already failed adds nothing to that failure.
  return failed() ? nullptr : last;
}

downloaderContext::Outcome downloadWithSignalHandler(downloaderContext& ctx, SignalNotification& trapped) {
  std::jthread handler([&ctx, &trapped](std::stop_token done) {
    if (trapped.wait(done)) ctx.setError(errCanceled());
  });
  return ctx.download();
}

}  // namespace zv::cmd::download
