// URL parsing, resolution and the origin check: no text crashes them. The input is split at
// its first newline into a base URL and a reference to resolve against it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/http/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view reference;
  if (auto nl = text.find('\n'); nl != std::string_view::npos) {
    reference = text.substr(nl + 1);
    text = text.substr(0, nl);
  }
  auto url = zv::http::URL::parse(text);
  (void)zv::http::queryUnescape(text);
  (void)zv::http::pathSegmentEscape(text);
  if (!url) return 0;
  (void)url->string();
  (void)url->hostPort();
  (void)url->effectivePort();
  // A URL is of its own origin, whatever it holds.
  if (!url->sameOrigin(*url)) std::abort();
  if (auto resolved = url->resolve(reference)) {
    (void)resolved->string();
    (void)url->sameOrigin(*resolved);
  }
  return 0;
}
