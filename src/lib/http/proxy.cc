#include "lib/http/proxy.h"

#include <algorithm>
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

bool isIPAddress(std::string_view host) {
  return host.find(':') != std::string_view::npos || host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// A name as libcurl compares an entry of NO_PROXY with it: the same name, or
// a name in that domain ("example.com" and ".example.com" both take
// "www.example.com"), without regard to case or a trailing dot. Addresses
// compare whole.
bool hostMatches(std::string_view entry, std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (isIPAddress(host)) return text::equalFold(entry, host);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (entry.size() == host.size()) return text::equalFold(entry, host);
  return entry.size() < host.size() && host[host.size() - entry.size() - 1] == '.' &&
         text::equalFold(entry, host.substr(host.size() - entry.size()));
}

// Whether an entry of NO_PROXY that names a port ("host:8443", "[::1]:8443")
// takes the URL. libcurl compares its entries with the host alone, so these
// would never match there.
bool bypassedWithPort(std::string_view noProxy, const URL& url) {
  constexpr std::string_view kSeparators = ", \t";
  for (std::size_t start = noProxy.find_first_not_of(kSeparators); start != std::string_view::npos;
       start = noProxy.find_first_not_of(kSeparators, start)) {
    const std::size_t end = std::min(noProxy.find_first_of(kSeparators, start), noProxy.size());
    const std::string_view entry = noProxy.substr(start, end - start);
    start = end;
    std::string_view host, port;
    if (entry.starts_with('[')) {
      const auto close = entry.find("]:");
      if (close == std::string_view::npos) continue;
      host = entry.substr(1, close - 1);
      port = entry.substr(close + 2);
    } else {
      const auto colon = entry.find(':');
      if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) continue;
      host = entry.substr(0, colon);
      port = entry.substr(colon + 1);
    }
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (port == url.effectivePort() && hostMatches(host, url.host)) return true;
  }
  return false;
}

}  // namespace

ProxyChoice proxyFor(const URL& url, bool fromEnvironment) {
  if (!fromEnvironment || isLoopback(url.host)) return {};
  ProxyChoice choice;
  choice.proxy = url.scheme == "https" ? environment("HTTPS_PROXY", "https_proxy") : environment("HTTP_PROXY", "http_proxy");
  choice.noProxy = environment("NO_PROXY", "no_proxy");
  if (bypassedWithPort(choice.noProxy, url)) choice.proxy.clear();
  return choice;
}

}  // namespace zv::http
