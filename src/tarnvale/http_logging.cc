/*
 * Renders HTTP requests and responses as wire-style text and prints them to standard error around
 * each round trip. httpLoggingInterceptor calls dumpRequest before the next stage runs and
 * dumpResponse after it. Both dumps pass their headers through appendHeaders and their body
 * through maskJSONSecrets, which parses the body and has appendMasked rebuild it recursively. The
 * messages themselves are only read, so masking affects the printed text alone.
 */
#include "tarnvale/http_logging.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "lib/json/jsondoc.h"
#include "lib/json/writer.h"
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

// Case is ignored, so "Password" matches as well as "password", but the whole key must match:
// "password_hint" does not.
bool isSecretKey(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kSecrets = {"auth_token", "password", "secret_settings",
                                                               "credentials"};
  for (auto secret : kSecrets) {
    if (text::equalFold(key, secret)) return true;
  }
  return false;
}

using json::JSONValue;

// The value written compact with the value of every secret key masked;
// whether one was. A key written twice counts once, in its first place with
// its last value, as the dump of the body has always shown it.
bool appendMasked(std::string& out, const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::Null:
      out += "null";
      return false;
    case JSONValue::Kind::Boolean:
      out += value.boolean() ? "true" : "false";
      return false;
    case JSONValue::Kind::Number:
      json::appendNumberAsRead(out, value);
      return false;
    case JSONValue::Kind::String:
      json::appendJSONString(out, value.text(), json::Markup::Kept);
      return false;
    case JSONValue::Kind::Array: {
      bool masked = false;
      bool first = true;
      out += '[';
      value.forEachElement([&](JSONValue element) {
        if (!first) out += ',';
        first = false;
        // The recursive call stands left of || because it also writes the element: with the
        // operands swapped, everything after the first masked element would be missing from the
        // output.
        masked = appendMasked(out, element) || masked;
      });
      out += ']';
      return masked;
    }
    case JSONValue::Kind::Object: {
      // Members are gathered before any is written, since a later duplicate may still replace a
      // value. {"a":1,"b":2,"a":3} puts a at index 0 and b at 1, then overwrites index 0, giving
      // {"a":3,"b":2}. The key views and values outlive the callback, so the parsed document must
      // stay alive until the loop below ends.
      std::vector<std::pair<std::string_view, JSONValue>> members;
      std::unordered_map<std::string_view, std::size_t> place;
      members.reserve(value.size());
      value.forEachMember([&](std::string_view key, JSONValue member) {
        const auto [at, added] = place.try_emplace(key, members.size());
        if (added) {
          members.emplace_back(key, member);
        } else {
          members[at->second].second = member;
        }
      });
      bool masked = false;
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        json::appendJSONString(out, members[i].first, json::Markup::Kept);
        out += ':';
        // A secret key's value is replaced whole, whatever its kind: an object or array under it
        // is never descended into, and even null becomes the mask string.
        if (isSecretKey(members[i].first)) {
          json::appendJSONString(out, kMask, json::Markup::Kept);
          masked = true;
        } else {
          masked = appendMasked(out, members[i].second) || masked;
        }
      }
      out += '}';
      return masked;
    }
  }
  return false;
}

void appendHeaders(std::string& out, const http::Headers& headers, bool skipHost) {
  for (const auto& h : headers.all()) {
    if (skipHost && text::equalFold(h.name, "Host")) continue;
    out += h.name + ": " + (isCredentialHeader(h.name) ? std::string(kMask) : h.value) + "\r\n";
  }
}

// As wide as the opening lines of both dumps: "---[ REQUEST ]" is 14 characters plus 39 dashes,
// "---[ RESPONSE ]" 15 plus 38, each 53.
const std::string kRule(53, '-');

}  // namespace

// The depth check precedes parsing because appendMasked recurses once per nesting level. The
// rebuilt text is used only if something was masked; otherwise the original body is returned, with
// its own spacing and duplicate keys.
std::string maskJSONSecrets(const std::string& body) {
  // Too deep to be searched for secrets, so not shown at all.
  if (nesting::checkJSONText(body)) return "(body not shown: " + errors::message(nesting::tooDeep()) + ")";
  auto doc = json::JSONDocument::parse(body);
  if (!doc) return body;
  std::string masked;
  if (!appendMasked(masked, doc->root())) return body;
  return masked;
}

std::string dumpRequest(const http::Request& request) {
  std::string target = request.url;
  std::string host;
  if (auto url = http::URL::parse(request.url)) {
    target = url->path.empty() ? "/" : url->path;
    if (!url->rawQuery.empty()) target += "?" + url->rawQuery;
    host = url->hostPort();
  }
  // An explicit Host header overrides the URL's host; appendHeaders then skips it so that it is
  // not printed twice.
  if (auto given = request.headers.get("Host")) host = *given;
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", request.method, maskPasswordInURL(target), host);
  appendHeaders(out, request.headers, true);
  // Counts the body as sent, so it can differ from the length of the masked text printed below.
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
  // Built once, on the first call. The hooks only observe: the first returns no error, so the
  // request goes on, and the second passes the result back unchanged, failed or not.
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
