#include "tarnvale/http_logging.h"

#include <array>
#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib/nesting/nesting.h"
#include "lib/text/text.h"
#include "tarnvale/auth/auth.h"
#include "tarnvale/stderr_log.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

bool isCredentialHeader(std::string_view name) {
  return text::equalFold(name, auth::kAuthTokenHeader) || text::equalFold(name, auth::kSessionIdHeader);
}

bool isSecretKey(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kSecrets = {"auth_token", "password", "secret_settings",
                                                               "credentials"};
  for (auto secret : kSecrets) {
    if (text::equalFold(key, secret)) return true;
  }
  return false;
}

bool maskSecrets(nlohmann::ordered_json& value) {
  bool masked = false;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (isSecretKey(it.key())) {
        it.value() = kMask;
        masked = true;
      } else {
        masked = maskSecrets(it.value()) || masked;
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) masked = maskSecrets(element) || masked;
  }
  return masked;
}

void appendHeaders(std::string& out, const http::Headers& headers, bool skipHost) {
  for (const auto& h : headers.all()) {
    if (skipHost && text::equalFold(h.name, "Host")) continue;
    out += h.name + ": " + (isCredentialHeader(h.name) ? std::string(kMask) : h.value) + "\r\n";
  }
}

const std::string kRule(53, '-');

}  // namespace

std::string maskJSONSecrets(const std::string& body) {
  // Too deep to be searched for secrets, so not shown at all.
  if (nesting::checkJSONText(body)) return "(body not shown: " + errors::message(nesting::tooDeep()) + ")";
  auto doc = nlohmann::ordered_json::parse(body, nullptr, false);
  if (doc.is_discarded() || !maskSecrets(doc)) return body;
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dumpRequest(const http::Request& request) {
  std::string target = request.url;
  std::string host;
  if (auto url = http::URL::parse(request.url)) {
    target = url->path.empty() ? "/" : url->path;
    if (!url->rawQuery.empty()) target += "?" + url->rawQuery;
    host = url->hostPort();
  }
  if (auto given = request.headers.get("Host")) host = *given;
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", request.method, maskPasswordInURL(target), host);
  appendHeaders(out, request.headers, true);
  if (!request.body.empty()) out += fmt::format("Content-Length: {}\r\n", request.body.size());
  out += "\r\n";
  out += maskJSONSecrets(request.body);
  return out;
}

std::string dumpResponse(const http::Response& response) {
  std::string out = response.statusLine.empty() ? fmt::format("HTTP/1.1 {}", response.status) : response.statusLine;
  out += "\r\n";
  appendHeaders(out, response.headers, false);
  out += "\r\n";
  out += maskJSONSecrets(response.body);
  return out;
}

const ClientInterceptor& httpLoggingInterceptor() {
  static const ClientInterceptor interceptor = NewSimpleInterceptor(
      [](const http::Request& request) -> errors::Error {
        stderrLogPrint(fmt::format("DEBUG: Request '{}' Details:\n---[ REQUEST ]{}\n{}\n{}",
                                   maskPasswordInURL(request.url), std::string(39, '-'), dumpRequest(request), kRule));
        return nullptr;
      },
      [](const http::Request& request, errors::Result<http::Response> result) {
        stderrLogPrint(fmt::format("DEBUG: Response '{}' Details:\n---[ RESPONSE ]{}\n{}\n{}",
                                   maskPasswordInURL(request.url), std::string(38, '-'),
                                   result ? dumpResponse(*result) : std::string("no response data"), kRule));
        return result;
      });
  return interceptor;
}

}  // namespace zv::tarnvale
