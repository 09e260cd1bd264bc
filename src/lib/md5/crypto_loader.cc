#include "lib/md5/crypto_loader.h"

#include <mutex>

#include "lib/dynlib/dynlib.h"

namespace zv::md5::crypto {

errors::Result<Api> openLibrary(const std::vector<std::string>& names) {
  auto library = dynlib::Library::open(names, "libcrypto");
  if (!library) return library.error();
  Api api;
  library->bind("EVP_MD_CTX_new", api.ctx_new);
  library->bind("EVP_MD_CTX_free", api.ctx_free);
  library->bind("EVP_md5", api.md5);
  library->bind("EVP_DigestInit_ex", api.init);
  library->bind("EVP_DigestUpdate", api.update);
  library->bind("EVP_DigestFinal_ex", api.final);
  if (auto err = library->finish()) return err;
  return api;
}

errors::Result<const Api*> load() {
  static std::once_flag once;
  static Api api;
  static errors::Error failure;
  std::call_once(once, [] {
    auto opened = openLibrary({"libcrypto.so.3"});
    if (!opened) {
      failure = opened.error();
      return;
    }
    api = *opened;
  });
  if (failure) return failure;
  return &api;
}

}  // namespace zv::md5::crypto
