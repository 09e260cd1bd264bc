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
  return dynlib::loadOnce<Api>([] { return openLibrary({"libcrypto.so.3"}); });
}

}  // namespace zv::md5::crypto
