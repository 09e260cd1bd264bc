/*
 * Resolves libcurl's functions by name into a table of pointers, through which the transport then
 * calls the library; load adds the global initialisation to what openLibrary resolves.
 */
#include "lib/http/curl_loader.h"

#include "lib/dynlib/dynlib.h"

namespace zv::http::curl {

errors::Result<Api> openLibrary(const std::vector<std::string>& names) {
  return dynlib::openTable<Api>(names, "libcurl", [](dynlib::Library& library, Api& api) {
    // The compiler cannot check the symbol's name against the member beside it. A function added
    // to Api needs a line here too, or its pointer stays null.
    library.bind("curl_global_init", api.global_init);
    library.bind("curl_easy_init", api.easy_init);
    library.bind("curl_easy_setopt", api.easy_setopt);
    library.bind("curl_easy_reset", api.easy_reset);
    library.bind("curl_easy_cleanup", api.easy_cleanup);
    library.bind("curl_easy_strerror", api.easy_strerror);
    library.bind("curl_slist_append", api.slist_append);
    library.bind("curl_slist_free_all", api.slist_free_all);
    library.bind("curl_multi_init", api.multi_init);
    library.bind("curl_multi_add_handle", api.multi_add_handle);
    library.bind("curl_multi_remove_handle", api.multi_remove_handle);
    library.bind("curl_multi_perform", api.multi_perform);
    library.bind("curl_multi_poll", api.multi_poll);
    library.bind("curl_multi_info_read", api.multi_info_read);
    library.bind("curl_multi_cleanup", api.multi_cleanup);
    library.bind("curl_multi_strerror", api.multi_strerror);
  });
}

errors::Result<const Api*> load() {
  return dynlib::loadOnce<Api>([]() -> errors::Result<Api> {
    auto opened = openLibrary({"libcurl.so.4", "libcurl-gnutls.so.4"});
    if (!opened) return opened;
    // Done within the callback, so the transport, which calls load first, creates its handles only
    // after initialisation succeeded; a failure code becomes an error worded by the table just
    // opened.
    if (CURLcode code = opened->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      return errors::New(std::string("unable to initialise libcurl: ") + opened->easy_strerror(code));
    }
    return opened;
  });
}

}  // namespace zv::http::curl
