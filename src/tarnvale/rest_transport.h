// The request machinery of a client: requests built with the standard
// headers and the credential, answers accepted or turned into errors,
// bodies decoded, the next page found. The credential goes only to the API's
// own scheme, host and port, also when a redirect or a link leads elsewhere.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/http/http.h"
#include "tarnvale/auth/auth.h"
#include "tarnvale/config.h"
#include "tarnvale/endpoint.h"

namespace zv::tarnvale {

// What every request of a client carries, fixed when the client is set up;
// shared with the redirect policy of its HTTP client.
struct requestSettings {
  std::string endpoint;
  std::string userAgent;
  bool advancedAccess = false;
  std::shared_ptr<const auth::Authenticator> authenticator = std::make_shared<auth::UnAuthenticator>();
};

// User-Agent, Accept and Content-Type, and X-Tvl-Advance-Access when on.
void setStandardHeaders(http::Request& request, const requestSettings& settings);
// The same scheme, host and port (the scheme's default when none is given).
bool sameOrigin(std::string_view a, std::string_view b);

// Before each redirect: refuses the eleventh request of a chain with
// StoppedRedirects, sets the standard headers again, and applies the
// authenticator again only when the target is the API's origin and the
// chain began there; any other target gets no credential header.
http::Client::RedirectPolicy getRedirectionFunction(std::shared_ptr<const requestSettings> settings);

class restTransport final : public apiServerEndpoint {
 public:
  restTransport(std::shared_ptr<Config> config, std::shared_ptr<const requestSettings> settings)
      : config_(std::move(config)), settings_(std::move(settings)) {}

  std::string buildRelativeURL(const std::vector<std::string>& parts) const override;
  std::string buildRelativeURLWithParams(const std::map<std::string, std::string>& query,
                                         const std::vector<std::string>& parts) const override;
  errors::Error del(const std::string& url, const Payload& payload) override;
  errors::Result<std::string> get(const std::string& url, const Payload& payload, const ResultRecord& result) override;
  errors::Error patch(const std::string& url, const Payload& payload, const ResultRecord& result) override;
  errors::Error post(const std::string& url, const Payload& payload, const ResultRecord& result) override;
  errors::Error postNoResponse(const std::string& url, const Payload& payload) override;
  errors::Error put(const std::string& url, const Payload& payload, const ResultRecord& result) override;

  errors::Result<http::Request> newRequest(std::string_view method, const std::string& url, const Payload& payload) const;
  // Sends the request; the transport's failure (also logged on standard
  // error; behind an https API a plain http URL is one, ErrInsecureHop,
  // before it is asked), a Content-Type that is not the request's, or the
  // platform's Error for any status but 200, 201, 202, 204 and 302.
  errors::Result<http::Response> execRequest(const http::Request& request) const;

 private:
  // The next page's URL; an undecodable body is no failure but ends the
  // paging. An undecoded result gets the body and the Link's URL as it is.
  errors::Result<std::string> doWithResult(std::string_view method, const std::string& url, const Payload& payload,
                                           const ResultRecord& result);
  errors::Error doNoResult(std::string_view method, const std::string& url, const Payload& payload);

  std::shared_ptr<Config> config_;
  std::shared_ptr<const requestSettings> settings_;
};

// "Request-Response Content-Type doesn't match".
extern const errors::Error errContentTypeMismatch;

}  // namespace zv::tarnvale
