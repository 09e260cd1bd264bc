#include <openssl/evp.h>

#include <memory>

#include "zvuploader/upload/upload.h"

namespace zv::zvuploader::upload {

namespace {

class Md5 final : public Hash {
 public:
  Md5() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr); }
  void Write(std::string_view bytes) override { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  std::string Sum() override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &n);
    return std::string(reinterpret_cast<char*>(digest), n);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

}  // namespace

std::unique_ptr<Hash> NewMD5() { return std::make_unique<Md5>(); }

std::string hexOf(std::string_view raw) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace zv::zvuploader::upload
