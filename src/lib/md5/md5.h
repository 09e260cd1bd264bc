// MD5 digests as the platform's upload protocols name them: 32 lower-case
// hexadecimal digits, of bytes in memory or of a whole file. libcrypto is
// loaded by the first hasher made; when it cannot be, making one fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"

namespace zv::md5 {

class Hasher {
 public:
  static errors::Result<Hasher> make();
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  void update(std::string_view bytes);
  // The raw digest (16 bytes) of everything given so far; the hasher starts afresh.
  std::string digest();
  // The same as hexadecimal digits.
  std::string hexDigest();

 private:
  struct Impl;
  explicit Hasher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Bytes as lower-case hexadecimal digits.
std::string hex(std::string_view raw);

errors::Result<std::string> hexOf(std::string_view bytes);
// The digest of the file's bytes, read in pieces.
errors::Result<std::string> hexOfFile(const std::string& path);

}  // namespace zv::md5
