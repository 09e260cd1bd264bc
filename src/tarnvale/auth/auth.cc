/*
 * Puts the Host header and, depending on the authenticator, a session id or a token into an
 * outgoing request; the body and time arguments are left unnamed because none of these signs the
 * request.
 */
#include "tarnvale/auth/auth.h"

namespace zv::tarnvale::auth {

namespace {

void setHost(http::Request& request) {
  // When the URL does not parse, the Host header stays as it was; Authenticate returns nothing, so
  // the caller gets no error from here.
  auto url = http::URL::parse(request.url);
  if (url) request.headers.set("Host", url->hostPort());
}

}  // namespace

void UnAuthenticator::Authenticate(http::Request& request, std::string_view, std::chrono::system_clock::time_point) const {
  setHost(request);
}

void SessionAuthenticator::Authenticate(http::Request& request, std::string_view,
                                        std::chrono::system_clock::time_point) const {
  setHost(request);
  request.headers.set(kSessionIdHeader, sessionID_);
}

void TokenAuthenticator::Authenticate(http::Request& request, std::string_view,
                                      std::chrono::system_clock::time_point) const {
  setHost(request);
  request.headers.set(kAuthTokenHeader, authToken_);
}

std::shared_ptr<SessionAuthenticator> NewSessionAuthenticator(std::string sessionID) {
  return std::make_shared<SessionAuthenticator>(std::move(sessionID));
}

std::shared_ptr<TokenAuthenticator> NewTokenAuthenticator(std::string authToken) {
  return std::make_shared<TokenAuthenticator>(std::move(authToken));
}

}  // namespace zv::tarnvale::auth
