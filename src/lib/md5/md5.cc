/*
 * Computes MD5 digests through libcrypto functions taken from the table the loader resolves at run
 * time. A Hasher owns one digest context, which is set up again after each digest so it can serve
 * another message; the one-shot helpers make a Hasher, feed it and return hexadecimal digits.
 */
#include "lib/md5/md5.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "lib/md5/crypto_loader.h"

namespace zv::md5 {

struct Hasher::Impl {
  const crypto::Api* api = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  // The context is null if its creation failed; one that was created but not started is freed here
  // too.
  ~Impl() {
    if (ctx) api->ctx_free(ctx);
  }
};

errors::Result<Hasher> Hasher::make() {
  auto api = crypto::load();
  if (!api) return api.error();
  auto impl = std::make_unique<Impl>();
  impl->api = *api;
  impl->ctx = impl->api->ctx_new();
  if (!impl->ctx || impl->api->init(impl->ctx, impl->api->md5(), nullptr) != 1) {
    return errors::New("unable to start an MD5 digest");
  }
  return Hasher(std::move(impl));
}

Hasher::Hasher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view bytes) { impl_->api->update(impl_->ctx, bytes.data(), bytes.size()); }

std::string Hasher::digest() {
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  impl_->api->final(impl_->ctx, raw, &n);
  // A finalised context takes no more data until it is initialised again.
  impl_->api->init(impl_->ctx, impl_->api->md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(raw), n);
}

std::string Hasher::hexDigest() { return hex(digest()); }

std::string hex(std::string_view raw) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * raw.size());
  // Unsigned, so bytes from 0x80 up give valid indexes: 0xaf becomes "af".
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

errors::Result<std::string> hexOf(std::string_view bytes) {
  auto h = Hasher::make();
  if (!h) return h.error();
  h->update(bytes);
  return h->hexDigest();
}

errors::Result<std::string> hexOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errors::New("open " + path + ": " + errors::errnoText(errno));
  auto h = Hasher::make();
  if (!h) return h.error();
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and fails the stream, yet gcount() still gives the
    // bytes to hash.
    h->update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return errors::New("read " + path + ": " + errors::errnoText(errno));
  return h->hexDigest();
}

}  // namespace zv::md5
