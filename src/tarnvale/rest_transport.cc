/*
 * Carries the API calls of a client over HTTP. The verb methods go through doWithResult or
 * doNoResult, and both build the request in newRequest and send it in execRequest, which turns a
 * failed or refused exchange into an error. Only doWithResult goes on to the body and the next
 * page's link. The settings are shared, read-only, with the redirect policy, which dresses each
 * redirected request anew. Both places choose the credential by comparing origins, so a URL taken
 * from an answer does not by itself earn one.
 */
#include "tarnvale/rest_transport.h"

#include <chrono>

#include <fmt/core.h>

#include "lib/text/text.h"
#include "tarnvale/error.h"
#include "tarnvale/stderr_log.h"
#include "tarnvale/urls.h"
#include "tarnvale/zverr/zverr.h"

namespace zv::tarnvale {

const errors::Error errContentTypeMismatch = errors::NewPlain("Request-Response Content-Type doesn't match");

namespace {

constexpr std::string_view kJSON = "application/json";
constexpr std::size_t kMaxRequestsPerChain = 10;

// The platform's error body.
struct errorRecord {
  // The defaults stand for whatever keys the error body leaves out.
  int status = 0;
  int code = 0;
  std::string message;
  std::string moreInfo;
};

void decodeRecord(CaseBlindObjectReader& in, errorRecord& r) {
  in.read("status", r.status);
  in.read("code", r.code);
  in.read("message", r.message);
  in.read("moreInfo", r.moreInfo);
}

// The transport's text names the URL; a password in its query must not travel on in it.
errors::Error withoutPassword(const errors::Error& err, const std::string& url) {
  const std::string masked = maskPasswordInURL(url);
  // The transport's text already has the user information masked.
  const std::string written = http::maskUserInfo(url);
  std::string text = errors::message(err);
  // With nothing to mask, err itself is returned and keeps its type. Otherwise the caller gets a
  // new error that carries only the masked text.
  if (masked == written || text.find(written) == std::string::npos) return err;
  // The search resumes behind the inserted text. Starting over from the front could find the same
  // place again if the masked form contained the written one, and never end.
  for (auto at = text.find(written); at != std::string::npos; at = text.find(written, at + masked.size())) {
    text.replace(at, written.size(), masked);
  }
  return errors::New(std::move(text));
}

// With an https API, no request of the client goes out over plain http (a
// next page's link, an address an answer gave): its answer would pass for
// the API's.
bool leavesHTTPS(std::string_view endpoint, std::string_view url) {
  auto api = http::URL::parse(endpoint);
  auto target = http::URL::parse(url);
  // A URL that does not parse gives false here, which leaves its failure to the client's send.
  return api && target && api->scheme == "https" && target->scheme == "http";
}

bool isAccepted(int status) {
  return status == 200 || status == 201 || status == 202 || status == 204 || status == 302;
}

// Host, and the credential header only where it may go.
void authenticate(http::Request& request, const requestSettings& settings, bool withCredential) {
  // Both headers go first, whatever the request already carries: a redirected request must not
  // keep a credential from an earlier hop when withCredential is false.
  request.headers.remove(auth::kAuthTokenHeader);
  request.headers.remove(auth::kSessionIdHeader);
  const auto now = std::chrono::system_clock::now();
  if (withCredential) {
    // The authenticator is called without a null test, so the settings must hold one; their
    // default is an UnAuthenticator.
    settings.authenticator->Authenticate(request, request.body, now);
  } else {
    auth::UnAuthenticator().Authenticate(request, request.body, now);
  }
}

}  // namespace

void setStandardHeaders(http::Request& request, const requestSettings& settings) {
  request.headers.set("User-Agent", settings.userAgent);
  request.headers.set("Accept", kJSON);
  request.headers.set("Content-Type", kJSON);
  if (settings.advancedAccess) request.headers.set("X-Tvl-Advance-Access", "advance");
}

bool sameOrigin(std::string_view a, std::string_view b) {
  auto x = http::URL::parse(a);
  auto y = http::URL::parse(b);
  // An address that cannot be parsed matches nothing, so in doubt the credential is withheld.
  if (!x || !y) return false;
  return x->sameOrigin(*y);
}

http::Client::RedirectPolicy getRedirectionFunction(std::shared_ptr<const requestSettings> settings) {
  // The policy holds its own reference to the settings, so they live as long as the HTTP client
  // may call it.
  return [settings = std::move(settings)](http::Request& next, const std::vector<http::Request>& via) -> errors::Error {
    if (via.size() >= kMaxRequestsPerChain) {
      return zverr::New(zverr::kStoppedRedirects, fmt::format("stopped after {} redirects", kMaxRequestsPerChain));
    }
    setStandardHeaders(next, *settings);
    // With no earlier request, next itself counts as the start of the chain; front() on an empty
    // vector would be undefined.
    const std::string& first = via.empty() ? next.url : via.front().url;
    // Both tests are needed. A chain from the API to another host and back gets the credential
    // again on its return, but one that began on another host gets none even when it arrives at
    // the API.
    authenticate(next, *settings, sameOrigin(next.url, settings->endpoint) && sameOrigin(next.url, first));
    return nullptr;
  };
}

std::string restTransport::buildRelativeURL(const std::vector<std::string>& parts) const {
  return tarnvale::buildRelativeURL(settings_->endpoint, parts);
}

std::string restTransport::buildRelativeURLWithParams(const std::map<std::string, std::string>& query,
                                                      const std::vector<std::string>& parts) const {
  return tarnvale::buildRelativeURLWithParams(settings_->endpoint, query, parts);
}

errors::Result<http::Request> restTransport::newRequest(std::string_view method, const std::string& url,
                                                        const Payload& payload) const {
  auto parsed = http::URL::parse(url);
  if (!parsed) return parsed.error();
  http::Request request;
  request.method = std::string(method);
  request.url = url;
  request.body = payload.encode();
  setStandardHeaders(request, *settings_);
  // Comes last because the authenticator is handed the request with its URL, headers and body,
  // which must be complete by then. The URL may be a next page's link, so its origin is checked
  // here as well.
  authenticate(request, *settings_, sameOrigin(url, settings_->endpoint));
  return request;
}

errors::Result<http::Response> restTransport::execRequest(const http::Request& request) const {
  // The test decides before anything is sent: for a refused URL the client's send is not called,
  // and the error takes the same path as a failed send, masked and logged.
  auto result = leavesHTTPS(settings_->endpoint, request.url)
                    ? errors::Result<http::Response>(http::requestError(request.method, request.url, http::ErrInsecureHop))
                    : config_->HTTPClient->send(request);
  if (!result) {
    errors::Error err = withoutPassword(result.error(), request.url);
    stderrLogPrint(fmt::format("[ERROR] {} [{}]", errors::message(err), maskPasswordInURL(request.url)));
    return err;
  }
  http::Response& response = *result;
  // The whole header value is compared, ahead of the status. An answer with a different or no
  // Content-Type therefore gives errContentTypeMismatch, whether its status is 200 or 500.
  if (auto sent = request.headers.get("Content-Type")) {
    if (response.headers.get("Content-Type") != sent) return errContentTypeMismatch;
  }
  if (isAccepted(response.status)) return result;
  errorRecord record;
  // When the error body cannot be decoded, the decoder's error takes the place of the platform's
  // Error.
  if (errors::Error err = decodeBody(response.body, record)) return err;
  // The status is that of the HTTP answer, not the one in the body. The request id is empty when
  // the header is missing.
  return errors::Error(std::make_shared<const Error>(response.headers.get("X-Request-Id").value_or(""), response.status,
                                                     record.code, std::move(record.message), std::move(record.moreInfo)));
}

errors::Result<std::string> restTransport::doWithResult(std::string_view method, const std::string& url,
                                                        const Payload& payload, const ResultRecord& result) {
  auto request = newRequest(method, url, payload);
  if (!request) return request.error();
  auto response = execRequest(*request);
  if (!response) return response.error();
  // A result that wants the raw body takes it over without decoding, so that path cannot end in
  // the decoding branch below.
  if (std::string* body = result.undecodedBody()) {
    *body = std::move(response->body);
  } else if (decodeBody(response->body, result)) {
    // decodeBody returned an error. It is dropped, and the empty URL tells the caller that no page
    // follows.
    return std::string();
  }
  return nextPageURL(response->headers.get("Link").value_or(""));
}

errors::Error restTransport::doNoResult(std::string_view method, const std::string& url, const Payload& payload) {
  auto request = newRequest(method, url, payload);
  if (!request) return request.error();
  auto response = execRequest(*request);
  // The body is discarded unread, but execRequest has already checked status and Content-Type.
  return response.error();
}

errors::Error restTransport::del(const std::string& url, const Payload& payload) {
  return doNoResult("DELETE", url, payload);
}

errors::Result<std::string> restTransport::get(const std::string& url, const Payload& payload,
                                               const ResultRecord& result) {
  return doWithResult("GET", url, payload, result);
}

errors::Error restTransport::patch(const std::string& url, const Payload& payload, const ResultRecord& result) {
  // Only the error is kept and the next page's URL is dropped. As doWithResult forgives an
  // undecodable body, a change the platform accepted still counts as done. The same holds for post
  // and put.
  return doWithResult("PATCH", url, payload, result).error();
}

errors::Error restTransport::post(const std::string& url, const Payload& payload, const ResultRecord& result) {
  return doWithResult("POST", url, payload, result).error();
}

errors::Error restTransport::postNoResponse(const std::string& url, const Payload& payload) {
  return doNoResult("POST", url, payload);
}

errors::Error restTransport::put(const std::string& url, const Payload& payload, const ResultRecord& result) {
  return doWithResult("PUT", url, payload, result).error();
}

}  // namespace zv::tarnvale
