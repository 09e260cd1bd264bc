/*
 * Parses records out of a buffer refilled from the descriptor in blocks. read takes one line from
 * readLine, splits it into fields and asks for further lines while a quoted field stays open;
 * readLine calls fill whenever the buffer holds no complete line. Both count lines and bytes as
 * they go, so errors can name a line and an unclosed quote cannot gather text without limit.
 */
#include "zvuploader/manifest/csv.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"

namespace zv::zvuploader::manifest {
namespace {

constexpr std::size_t kReadSize = 4096;
// Rows hold a path and short values; anything near this is not a manifest.
constexpr std::size_t kMaxRecord = 1 << 20;

}  // namespace

errors::Error CsvReader::failure(std::int64_t line, const std::string& what) const {
  return errors::New(fmt::format("record on line {}: {}", line, what));
}

// Drops the consumed bytes before appending, so offsets into buf_ taken earlier no longer hold
// after a call. A read of zero bytes sets eof_ and leaves the unread text in place.
errors::Error CsvReader::fill() {
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const std::size_t old = buf_.size();
  buf_.resize(old + kReadSize);
  while (true) {
    ssize_t n = ::read(fd_, buf_.data() + old, kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      buf_.resize(old);
      return fsutil::systemError("read", "manifest", err);
    }
    buf_.resize(old + static_cast<std::size_t>(n));
    if (n == 0) eof_ = true;
    return nullptr;
  }
}

errors::Result<bool> CsvReader::readLine(std::string& line) {
  line.clear();
  std::size_t searched = pos_;
  while (true) {
    std::size_t lf = buf_.find('\n', searched);
    if (lf != std::string::npos) {
      line.assign(buf_, pos_, lf + 1 - pos_);
      pos_ = lf + 1;
      break;
    }
    // line_ still counts the finished lines, so the one being gathered is line_ + 1.
    if (buf_.size() - pos_ > kMaxRecord) return failure(line_ + 1, "record too long");
    if (eof_) {
      // A last line without LF is still returned; false means that nothing at all is left.
      if (pos_ == buf_.size()) return false;
      line.assign(buf_, pos_);
      pos_ = buf_.size();
      break;
    }
    // fill moves the unread bytes to the front, so the search resumes after them: with pos_ 10 and
    // 50 bytes held, 40 are kept and the search goes on at 40.
    searched = buf_.size() - pos_;
    if (auto err = fill()) return err;
  }
  ++line_;
  if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') {
    line.erase(line.size() - 2, 1);
  }
  return true;
}

errors::Result<std::vector<std::string>> CsvReader::read() {
  std::string line;
  while (true) {
    auto got = readLine(line);
    if (!got) return got.error();
    if (!*got) return fsutil::ErrEndOfInput;
    if (line != "\n") break;
  }
  recordLine_ = line_;
  std::vector<std::string> fields;
  std::size_t total = line.size();
  std::size_t pos = 0;
  // Where the line's content ends, leaving out its LF. It is computed on each call because a
  // quoted field may replace line with the next one.
  auto lineEnd = [&] { return line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0); };
  while (true) {
    std::string field;
    if (pos < lineEnd() && line[pos] == '"') {
      ++pos;
      while (true) {
        std::size_t quote = line.find('"', pos);
        if (quote == std::string::npos) {
          // The field goes on on the next line.
          field.append(line, pos);
          // The text appended above includes the LF, which keeps the line break in the field.
          // readLine overwrites line, so pos restarts at 0.
          auto more = readLine(line);
          if (!more) return more.error();
          if (!*more) return failure(recordLine_, "extraneous or missing \" in quoted-field");
          total += line.size();
          if (total > kMaxRecord) return failure(recordLine_, "record too long");
          pos = 0;
          continue;
        }
        field.append(line, pos, quote - pos);
        pos = quote + 1;
        // For "a""b",c the quote after a is followed by another, so one quote is stored and the
        // field goes on; the quote after b meets a comma and ends it, giving a"b.
        if (pos < lineEnd() && line[pos] == '"') {
          field.push_back('"');
          ++pos;
        } else if (pos < lineEnd() && line[pos] == ',') {
          break;
        } else if (pos == lineEnd()) {
          break;
        } else {
          return failure(line_, "extraneous or missing \" in quoted-field");
        }
      }
    } else {
      std::size_t comma = line.find(',', pos);
      std::size_t end = comma == std::string::npos || comma > lineEnd() ? lineEnd() : comma;
      field.assign(line, pos, end - pos);
      if (field.find('"') != std::string::npos) return failure(line_, "bare \" in non-quoted-field");
      pos = end;
    }
    fields.push_back(std::move(field));
    // A comma at the end of the line leads to one more pass that adds an empty field, so "a,"
    // gives two fields.
    if (pos < lineEnd() && line[pos] == ',') {
      ++pos;
      continue;
    }
    break;
  }
  // A record has at least one field, so zero can only mean that no record has been read yet.
  if (fields_ == 0) fields_ = fields.size();
  if (fields.size() != fields_) return failure(recordLine_, "wrong number of fields");
  return fields;
}

}  // namespace zv::zvuploader::manifest
