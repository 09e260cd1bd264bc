// A transport that repeats a failed request with growing pauses (1, 4, 16,
// 64 s, then 64 s again), up to a number of attempts in all. The platform
// refusing a request as bad (400) or not found (404) is not repeated.
#pragma once

#include <functional>
#include <memory>

#include "tarnvale/config.h"
#include "tarnvale/endpoint.h"

namespace zv::tarnvale {

class RetryHTTPClient final : public apiServerEndpoint {
 public:
  RetryHTTPClient(std::shared_ptr<apiServerEndpoint> wrappedClient, int numberOfRetries, SleepFunc sleep);

  std::string buildRelativeURL(const std::vector<std::string>& parts) const override;
  std::string buildRelativeURLWithParams(const std::map<std::string, std::string>& query,
                                         const std::vector<std::string>& parts) const override;
  errors::Error del(const std::string& url, const Payload& payload) override;
  // The next page's URL of the last attempt.
  errors::Result<std::string> get(const std::string& url, const Payload& payload, const ResultRecord& result) override;
  errors::Error patch(const std::string& url, const Payload& payload, const ResultRecord& result) override;
  errors::Error post(const std::string& url, const Payload& payload, const ResultRecord& result) override;
  errors::Error postNoResponse(const std::string& url, const Payload& payload) override;
  errors::Error put(const std::string& url, const Payload& payload, const ResultRecord& result) override;

  // Runs call until it succeeds, attempts run out or the platform answered
  // 400 or 404; the error of the last attempt.
  errors::Error retry(const std::function<errors::Error()>& call) const;

 private:
  std::shared_ptr<apiServerEndpoint> wrappedClient_;
  int numberOfRetries_;
  SleepFunc sleep_;
};

// Over the client's transport, with MaxRetries attempts and SleepDelay between them.
std::shared_ptr<RetryHTTPClient> NewRetryHTTPClient(std::shared_ptr<apiServerEndpoint> wrappedClient,
                                                    const Config& config);

}  // namespace zv::tarnvale
