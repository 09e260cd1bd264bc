#include "lib/http/proxy.h"

#include <cstdlib>

#include "lib/text/text.h"

namespace zv::http {

namespace {

std::string environment(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

bool isLoopback(std::string_view host) {
  const std::string lower = text::lower(host);
  if (lower == "localhost" || lower == "::1") return true;
  return lower.starts_with("127.") && lower.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

ProxyChoice proxyFor(const URL& url, bool fromEnvironment) {
  if (!fromEnvironment || isLoopback(url.host)) return {};
  ProxyChoice choice;
  choice.proxy = url.scheme == "https" ? environment("HTTPS_PROXY", "https_proxy") : environment("HTTP_PROXY", "http_proxy");
  choice.noProxy = environment("NO_PROXY", "no_proxy");
  return choice;
}

}  // namespace zv::http
