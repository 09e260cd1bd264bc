#include "lib/md5/crypto_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace zv::md5::crypto {

errors::Result<Api> openLibrary(const std::vector<std::string>& names) {
  void* library = nullptr;
  std::string firstFailure;
  for (const auto& name : names) {
    library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) break;
    const char* why = dlerror();
    if (firstFailure.empty()) firstFailure = why ? why : name;
  }
  if (!library) return errors::New("unable to load libcrypto: " + firstFailure);
  Api api;
  errors::Error err;
  auto bind = [&](const char* name, auto& slot) {
    if (err) return;
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) {
      const char* why = dlerror();
      err = errors::New(std::string("unable to load libcrypto: ") + (why ? why : name));
      return;
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  bind("EVP_MD_CTX_new", api.ctx_new);
  bind("EVP_MD_CTX_free", api.ctx_free);
  bind("EVP_md5", api.md5);
  bind("EVP_DigestInit_ex", api.init);
  bind("EVP_DigestUpdate", api.update);
  bind("EVP_DigestFinal_ex", api.final);
  if (err) {
    dlclose(library);
    return err;
  }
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
