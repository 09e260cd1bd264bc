// How the token travels: an authenticator puts the credential into each
// outgoing request as a header.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "lib/http/http.h"

namespace zv::tarnvale::auth {

inline constexpr std::string_view kAuthTokenHeader = "X-Tvl-Auth-Token";
inline constexpr std::string_view kSessionIdHeader = "X-Tvl-Session-Id";

class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // Sets Host to the request URL's host (port included) and adds the
  // credential header, replacing earlier values. The body and the time are
  // handed over with every request for authenticators that sign them.
  virtual void Authenticate(http::Request& request, std::string_view body,
                            std::chrono::system_clock::time_point atUTC) const = 0;
};

// No credential: Host alone.
class UnAuthenticator final : public Authenticator {
 public:
  void Authenticate(http::Request& request, std::string_view body,
                    std::chrono::system_clock::time_point atUTC) const override;
};

class SessionAuthenticator final : public Authenticator {
 public:
  explicit SessionAuthenticator(std::string sessionID) : sessionID_(std::move(sessionID)) {}
  void Authenticate(http::Request& request, std::string_view body,
                    std::chrono::system_clock::time_point atUTC) const override;
  const std::string& GetSessionID() const { return sessionID_; }

 private:
  std::string sessionID_;
};

class TokenAuthenticator final : public Authenticator {
 public:
  explicit TokenAuthenticator(std::string authToken) : authToken_(std::move(authToken)) {}
  void Authenticate(http::Request& request, std::string_view body,
                    std::chrono::system_clock::time_point atUTC) const override;

 private:
  std::string authToken_;
};

std::shared_ptr<SessionAuthenticator> NewSessionAuthenticator(std::string sessionID);
std::shared_ptr<TokenAuthenticator> NewTokenAuthenticator(std::string authToken);

}  // namespace zv::tarnvale::auth
