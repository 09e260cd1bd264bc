// MD5 digests as the platform's upload protocols name them: 32 lower-case
// hexadecimal digits, of bytes in memory or of a whole file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace zv::md5 {

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given so far; the hasher starts afresh.
  std::string hexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string hexOf(std::string_view bytes);
// The digest of the file's bytes, read in pieces.
errors::Result<std::string> hexOfFile(const std::string& path);

}  // namespace zv::md5
