/*
 * Writes a tar archive piece by piece to a sink, and separately compresses bytes into a gzip
 * stream over another sink. For each member the header sets how many bytes are still due, writes
 * count them down, and the next header or the close pads the content to a full block. Errors from
 * the sink are passed straight back to the caller. When a tar writer feeds a gzip writer, the tar
 * side must be closed first so that its end blocks are compressed too.
 */
#include "lib/tar/tar.h"

#include <array>
#include <cstring>

#include <fmt/core.h>

namespace zv::tar {

namespace {

constexpr std::size_t kBlock = 512;
// Eleven octal digits in the twelve bytes of the size field.
constexpr std::int64_t kMaxSize = (std::int64_t{1} << 33) - 1;

// The value must fit in width - 1 digits, since the copy would cut off the lowest digits of a
// longer one. Width 8 and mode 0600 give "0000600" and a NUL.
void octal(char* field, std::size_t width, std::uint64_t value) {
  // width - 1 digits and a NUL.
  const std::string digits = fmt::format("{:0{}o}", value, width - 1);
  std::memcpy(field, digits.data(), width - 1);
  field[width - 1] = '\0';
}

}  // namespace

// The sink holds a reference, so the string must outlive it.
Sink appendTo(std::string& out) {
  return [&out](std::string_view bytes) -> errors::Error {
    out.append(bytes);
    return nullptr;
  };
}

// A member of 700 bytes leaves a rest of 188 and gets 324 zeros; one of 1024 gets none. The count
// is reset here, so each member is padded once.
errors::Error Writer::pad() {
  const std::size_t rest = static_cast<std::size_t>(unpadded_ % static_cast<std::int64_t>(kBlock));
  unpadded_ = 0;
  if (rest == 0) return nullptr;
  static const std::array<char, kBlock> zeros{};
  return sink_(std::string_view(zeros.data(), kBlock - rest));
}

errors::Error Writer::writeHeader(const Header& header) {
  // These checks run before anything reaches the sink, so a refused header leaves the stream as it
  // was.
  if (closed_) return errors::New("tar: write after close");
  if (remaining_ > 0) return errors::New(fmt::format("tar: {} bytes of the previous member missing", remaining_));
  if (header.name.empty() || header.name.size() > 100) {
    return errors::New(fmt::format("tar: member name of {} bytes", header.name.size()));
  }
  if (header.size < 0 || header.size > kMaxSize) return errors::New(fmt::format("tar: member size {}", header.size));
  if (errors::Error err = pad()) return err;

  std::array<char, kBlock> block{};
  // A name of exactly 100 bytes fills its field with no closing NUL, which ustar allows.
  std::memcpy(block.data(), header.name.data(), header.name.size());
  octal(block.data() + 100, 8, header.mode & 07777);
  octal(block.data() + 108, 8, 0);   // uid
  octal(block.data() + 116, 8, 0);   // gid
  octal(block.data() + 124, 12, static_cast<std::uint64_t>(header.size));
  octal(block.data() + 136, 12, 0);  // mtime
  block[156] = '0';                  // a regular file
  std::memcpy(block.data() + 257, "ustar", 6);
  std::memcpy(block.data() + 263, "00", 2);
  // The checksum counts its own field as eight blanks.
  std::memset(block.data() + 148, ' ', 8);
  unsigned sum = 0;
  // The cast keeps name bytes above 127 from being added as negative numbers where char is signed.
  for (char c : block) sum += static_cast<unsigned char>(c);
  // Six digits, a NUL and a blank fill the field. The largest possible sum, 512 * 255 = 130560, is
  // 377000 in octal and still fits.
  octal(block.data() + 148, 7, sum);
  block[155] = ' ';
  if (errors::Error err = sink_(std::string_view(block.data(), block.size()))) return err;
  remaining_ = header.size;
  return nullptr;
}

errors::Error Writer::write(std::string_view bytes) {
  if (closed_) return errors::New("tar: write after close");
  // An oversized write is refused whole, and so is any non-empty write before the first header,
  // when nothing is due.
  if (static_cast<std::int64_t>(bytes.size()) > remaining_) {
    return errors::New(fmt::format("tar: {} bytes written beyond the member's size", bytes.size() - remaining_));
  }
  if (bytes.empty()) return nullptr;
  if (errors::Error err = sink_(bytes)) return err;
  remaining_ -= static_cast<std::int64_t>(bytes.size());
  unpadded_ += static_cast<std::int64_t>(bytes.size());
  return nullptr;
}

errors::Error Writer::close() {
  if (closed_) return nullptr;
  if (remaining_ > 0) return errors::New(fmt::format("tar: {} bytes of the last member missing", remaining_));
  if (errors::Error err = pad()) return err;
  static const std::array<char, 2 * kBlock> end{};
  // Set before the sink is called, so the end blocks are never sent twice, even if sending them
  // fails.
  closed_ = true;
  return sink_(std::string_view(end.data(), end.size()));
}

GzipWriter::GzipWriter(Sink sink) : sink_(std::move(sink)) {
  // 15 window bits plus 16: a gzip header and trailer around the deflate stream.
  ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

// This only frees zlib's state. Without an earlier close() the stream has no trailer.
GzipWriter::~GzipWriter() {
  if (ready_) deflateEnd(&stream_);
}

errors::Error GzipWriter::deflateWith(std::string_view bytes, int flush) {
  std::array<unsigned char, 64 * 1024> out;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream_.avail_in = static_cast<uInt>(bytes.size());
  while (true) {
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream_, flush);
    // Z_BUF_ERROR is not a failure here: it means no progress was possible, as when the previous
    // round used up the input and exactly filled the buffer.
    if (rc == Z_STREAM_ERROR) return errors::New("gzip: compression failed");
    const std::size_t made = out.size() - stream_.avail_out;
    if (made > 0) {
      if (errors::Error err = sink_(std::string_view(reinterpret_cast<const char*>(out.data()), made))) return err;
    }
    // A full buffer may hide more pending output, so an ordinary write goes on until some room is
    // left. Finishing goes on until zlib reports the end of the stream.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0) return nullptr;
  }
}

// zlib may hold small inputs back, so the sink can see nothing until later writes or close().
errors::Error GzipWriter::write(std::string_view bytes) {
  if (!ready_) return errors::New("gzip: compressor not available");
  if (closed_) return errors::New("gzip: write after close");
  // zlib takes at most 4 GiB at once.
  constexpr std::size_t kStep = 1u << 30;
  while (!bytes.empty()) {
    const auto piece = bytes.substr(0, kStep);
    if (errors::Error err = deflateWith(piece, Z_NO_FLUSH)) return err;
    bytes.remove_prefix(piece.size());
  }
  return nullptr;
}

errors::Error GzipWriter::close() {
  if (!ready_) return errors::New("gzip: compressor not available");
  if (closed_) return nullptr;
  closed_ = true;
  return deflateWith({}, Z_FINISH);
}

}  // namespace zv::tar
