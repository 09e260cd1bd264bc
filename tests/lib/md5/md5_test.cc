/*
 * Checks MD5 hashing of strings, pieces and files against known digests, and that libcrypto is
 * mapped into the process only once a hasher is made. Failures come back as error results, which a
 * helper turns into text so that a plain comparison shows the reason. The first loading test holds
 * only in a process where nothing has hashed yet.
 */
#include "lib/md5/md5.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/md5/crypto_loader.h"

namespace zv::md5 {
namespace {

// Linux lists mapped files by path in /proc/self/maps, so a loaded library shows up there by name.
// If the file can't be read the text stays empty and the answer is false.
bool libcryptoMapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libcrypto") != std::string::npos;
}

// An error becomes text that equals no digest, so a comparison fails with the reason and never
// dereferences a result without a value.
std::string hexOrError(const errors::Result<std::string>& r) { return r ? *r : "error: " + errors::message(r.error()); }

// Each test runs in a process of its own, so nothing has loaded libcrypto before this one looks.
TEST(Md5Loading, LibcryptoIsLoadedByTheFirstHasherOnly) {
  ASSERT_FALSE(libcryptoMapped());
  auto h = Hasher::make();
  ASSERT_TRUE(h.ok()) << errors::message(h.error());
  EXPECT_TRUE(libcryptoMapped());
}

TEST(Md5Loading, MissingLibraryIsReported) {
  auto api = crypto::openLibrary({"libzv-no-such-crypto.so.3"});
  ASSERT_FALSE(api.ok());
  EXPECT_EQ(errors::message(api.error()),
            "unable to load libcrypto: libzv-no-such-crypto.so.3: cannot open shared object file: No such file or "
            "directory");
}

TEST(Md5, KnownDigests) {
  struct Case {
    std::string bytes, hex;
  };
  // The explicit length of 3 keeps the zero byte and the "b"; a bare literal would end at "a".
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOrError(hexOf(c.bytes)), c.hex) << c.bytes;
}

TEST(Md5, PiecesDigestLikeTheWholeAndTheHasherStartsAfresh) {
  auto h = Hasher::make();
  ASSERT_TRUE(h.ok()) << errors::message(h.error());
  h->update("message ");
  h->update("");
  h->update("digest");
  const std::string raw = h->digest();
  EXPECT_EQ(raw.size(), 16u);
  EXPECT_EQ(hex(raw), "f96b697d7cb7938d525a2f31aaf161d0");
  // Taking the digest above reset the hasher, so this is the digest of no bytes at all, the same
  // as the first known case.
  EXPECT_EQ(h->hexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, FileDigestSpansSeveralReads) {
  char path[] = "/tmp/zv-md5-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Longer than the one-MiB read buffer, with a zero byte in it.
  std::string bytes;
  // The pattern repeats every 251 bytes, which doesn't divide the buffer size, so a block read
  // twice or out of place would change the digest.
  for (int i = 0; bytes.size() < (1u << 20) + 4096; ++i) bytes += static_cast<char>(i % 251);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is hashed.
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(hexOrError(hexOfFile(path)), hexOrError(hexOf(bytes)));
  ::unlink(path);

  auto missing = hexOfFile(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(errors::message(missing.error()), std::string("open ") + path + ": No such file or directory");
}

}  // namespace
}  // namespace zv::md5
