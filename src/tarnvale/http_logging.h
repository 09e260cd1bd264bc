// The HTTP debug dumps of a client with EnableHTTPLogging: every request and
// every response written whole to standard error, with every credential
// masked (credential headers, password query values, and secrets in JSON
// bodies: auth_token, password, secret_settings, credentials).
#pragma once

#include <string>

#include "lib/http/http.h"
#include "tarnvale/interceptor.h"

namespace zv::tarnvale {

// The one logging interceptor, shared by every client of the process.
const ClientInterceptor& httpLoggingInterceptor();

// The request as it goes on the wire: request line, Host, headers, body.
std::string dumpRequest(const http::Request& request);
// The response as received: status line, headers, body.
std::string dumpResponse(const http::Response& response);
// The body with the secrets of a JSON document masked; any other body as it is.
std::string maskJSONSecrets(const std::string& body);

}  // namespace zv::tarnvale
