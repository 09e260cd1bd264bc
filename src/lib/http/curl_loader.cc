#include "lib/http/curl_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace zv::http::curl {

namespace {

template <typename Fn>
errors::Error resolve(void* library, const char* name, Fn& slot) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) {
    const char* why = dlerror();
    return errors::New(std::string("unable to load libcurl: ") + (why ? why : name));
  }
  slot = reinterpret_cast<Fn>(symbol);
  return nullptr;
}

}  // namespace

errors::Result<Api> openLibrary(const std::vector<std::string>& names) {
  void* library = nullptr;
  std::string firstFailure;
  for (const auto& name : names) {
    library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) break;
    const char* why = dlerror();
    if (firstFailure.empty()) firstFailure = why ? why : name;
  }
  if (!library) return errors::New("unable to load libcurl: " + firstFailure);
  Api api;
  errors::Error err;
  auto bind = [&](const char* name, auto& slot) {
    if (!err) err = resolve(library, name, slot);
  };
  bind("curl_global_init", api.global_init);
  bind("curl_easy_init", api.easy_init);
  bind("curl_easy_setopt", api.easy_setopt);
  bind("curl_easy_reset", api.easy_reset);
  bind("curl_easy_cleanup", api.easy_cleanup);
  bind("curl_easy_strerror", api.easy_strerror);
  bind("curl_slist_append", api.slist_append);
  bind("curl_slist_free_all", api.slist_free_all);
  bind("curl_multi_init", api.multi_init);
  bind("curl_multi_add_handle", api.multi_add_handle);
  bind("curl_multi_remove_handle", api.multi_remove_handle);
  bind("curl_multi_perform", api.multi_perform);
  bind("curl_multi_poll", api.multi_poll);
  bind("curl_multi_info_read", api.multi_info_read);
  bind("curl_multi_cleanup", api.multi_cleanup);
  bind("curl_multi_strerror", api.multi_strerror);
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
    auto opened = openLibrary({"libcurl.so.4", "libcurl-gnutls.so.4"});
    if (!opened) {
      failure = opened.error();
      return;
    }
    if (CURLcode code = opened->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      failure = errors::New(std::string("unable to initialise libcurl: ") + opened->easy_strerror(code));
      return;
    }
    api = *opened;
  });
  if (failure) return failure;
  return &api;
}

}  // namespace zv::http::curl
