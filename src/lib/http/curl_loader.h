// libcurl opened at run time: the program is not linked against it, so
// commands that do not talk to the platform never load it and its
// dependencies.
#pragma once

#include <string>
#include <vector>

#include <curl/curl.h>

#include "lib/errors/errors.h"

namespace zv::http::curl {

// The libcurl functions the transport calls.
struct Api {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_strerror) multi_strerror = nullptr;
};

// Opens the first of the libraries that loads and resolves the functions;
// nothing is cached and libcurl is not initialised.
errors::Result<Api> openLibrary(const std::vector<std::string>& names);

// libcurl (libcurl.so.4, else libcurl-gnutls.so.4), opened and initialised
// on the first call; every later call gives the same table or the same error.
errors::Result<const Api*> load();

}  // namespace zv::http::curl
