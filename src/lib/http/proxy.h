// Which proxy a request goes through, read from the environment as command-line
// tools usually do: upper-case names before lower-case ones.
#pragma once

#include <string>

#include "lib/http/http.h"

namespace zv::http {

struct ProxyChoice {
  std::string proxy;    // empty: connect directly
  std::string noProxy;  // hosts that bypass the proxy, as in NO_PROXY
};

// HTTPS_PROXY/https_proxy for https, HTTP_PROXY/http_proxy for http, and
// NO_PROXY/no_proxy. Loopback hosts never go through a proxy, nor a host that
// an entry with a port ("host:8443") names together with the URL's port.
ProxyChoice proxyFor(const URL& url, bool fromEnvironment);

}  // namespace zv::http
