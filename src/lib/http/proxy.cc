#include "lib/http/proxy.h"

#include <cstdlib>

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
  std::string lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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
