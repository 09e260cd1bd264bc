// Reads the lines of a list file after its type line, one at a time,
// keeping at most one line and one read in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace zv::zvuploader::fsadapter {

// The longest line (without its LF) the reader accepts.
constexpr std::size_t kMaxLine = 65535;

class LineReader {
 public:
  // Reads fd from the file offset start on; fd's own position is not used.
  LineReader(int fd, std::int64_t start) : fd_(fd), base_(start) {}

  // A line in line (valid until the next call) and true; false at the end.
  // A CR before the LF is dropped; a last line without LF still counts.
  errors::Result<bool> next(std::string_view& line);
  // The file offset just after the last line returned.
  std::int64_t offset() const { return base_ + static_cast<std::int64_t>(pos_); }

 private:
  errors::Error fill();

  int fd_;
  std::int64_t base_;  // file offset of buf_[0]
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace zv::zvuploader::fsadapter
