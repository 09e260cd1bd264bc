#include "lib/md5/crypto_loader.h"

#include "lib/dynlib/dynlib.h"

namespace zv::md5::crypto {

errors::Result<Api> openLibrary(const std::vector<std::string>& names) {
  return dynlib::openTable<Api>(names, "libcrypto", [](dynlib::Library& library, Api& api) {
    library.bind("EVP_MD_CTX_new", api.ctx_new);
    library.bind("EVP_MD_CTX_free", api.ctx_free);
    library.bind("EVP_md5", api.md5);
    library.bind("EVP_DigestInit_ex", api.init);
    library.bind("EVP_DigestUpdate", api.update);
    library.bind("EVP_DigestFinal_ex", api.final);
  });
}

errors::Result<const Api*> load() {
  // OpenSSL 3 under its own name (Debian, FreeBSD's port), then as FreeBSD's
  // base system numbers it: 30 for OpenSSL 3.0 (FreeBSD 14), 111 for 1.1.1
  // (FreeBSD 13), which has the same digest calls.
  return dynlib::loadOnce<Api>([] { return openLibrary({"libcrypto.so.3", "libcrypto.so.30", "libcrypto.so.111"}); });
}

}  // namespace zv::md5::crypto
