// A small writer of tar streams (the ustar format, regular files only) and a
// gzip stream over any sink: enough for the archives the program writes
// itself, whose members are made in memory with a name, a mode and a size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <zlib.h>

#include "lib/errors/errors.h"

namespace zv::tar {

// Takes every byte written; a failure ends the stream.
using Sink = std::function<errors::Error(std::string_view bytes)>;

// A sink that appends to the text.
Sink appendTo(std::string& out);

struct Header {
  std::string name;  // at most 100 bytes
  std::uint32_t mode = 0600;
  std::int64_t size = 0;  // below 8 GiB
};

// Owner, group and times are left at zero.
class Writer {
 public:
  explicit Writer(Sink sink) : sink_(std::move(sink)) {}

  // Starts a member; the one before must have received all its bytes.
  errors::Error writeHeader(const Header& header);
  // The member's content, in as many writes as wanted, never more than its size.
  errors::Error write(std::string_view bytes);
  // Pads the last member and writes the two end blocks. Nothing may follow.
  errors::Error close();

 private:
  errors::Error pad();

  Sink sink_;
  std::int64_t remaining_ = 0;
  std::int64_t unpadded_ = 0;
  bool closed_ = false;
};

// A gzip stream at the default compression level.
class GzipWriter {
 public:
  explicit GzipWriter(Sink sink);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  errors::Error write(std::string_view bytes);
  // Flushes the compressed rest and the trailer.
  errors::Error close();

 private:
  errors::Error deflateWith(std::string_view bytes, int flush);

  Sink sink_;
  z_stream stream_{};
  bool ready_ = false;
  bool closed_ = false;
};

}  // namespace zv::tar
