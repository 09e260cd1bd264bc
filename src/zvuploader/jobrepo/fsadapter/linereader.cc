/*
 * Cuts a file into lines from a buffer that grows by positional reads. next searches the unread
 * bytes for a LF and has fill append a chunk until it finds one, exceeds the length limit or meets
 * the end.
 */
#include "zvuploader/jobrepo/fsadapter/linereader.h"

#include <unistd.h>

#include <cerrno>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"

namespace zv::zvuploader::fsadapter {
namespace {

constexpr std::size_t kChunk = 4096;

std::string_view dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

errors::Error LineReader::fill() {
  // Dropping the consumed bytes moves base_ by as much, so offset() keeps its value: base_ 10 with
  // pos_ 3 becomes 13 with 0.
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    base_ += static_cast<std::int64_t>(pos_);
    pos_ = 0;
  }
  const std::size_t old = buf_.size();
  buf_.resize(old + kChunk);
  while (true) {
    ssize_t n = ::pread(fd_, buf_.data() + old, kChunk, base_ + static_cast<std::int64_t>(old));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      buf_.resize(old);
      return fsutil::systemError("read", "list", err);
    }
    buf_.resize(old + static_cast<std::size_t>(n));
    if (n == 0) eof_ = true;
    return nullptr;
  }
}

errors::Result<bool> LineReader::next(std::string_view& line) {
  std::size_t searched = pos_;
  while (true) {
    std::size_t lf = buf_.find('\n', searched);
    if (lf != std::string::npos) {
      if (lf - pos_ > kMaxLine) return ErrTooLong;
      line = dropCR(std::string_view(buf_).substr(pos_, lf - pos_));
      pos_ = lf + 1;
      return true;
    }
    if (buf_.size() - pos_ > kMaxLine) return ErrTooLong;
    if (eof_) {
      if (pos_ == buf_.size()) return false;
      line = dropCR(std::string_view(buf_).substr(pos_));
      pos_ = buf_.size();
      return true;
    }
    // fill drops the first pos_ bytes, so the new chunk will start here; what lies before it holds
    // no LF.
    searched = buf_.size() - pos_;
    if (auto err = fill()) return err;
  }
}

}  // namespace zv::zvuploader::fsadapter
