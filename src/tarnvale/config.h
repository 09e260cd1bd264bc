// The settings of a client: a fluent builder collects them, Build fills in
// the credentials and the endpoint from the environment and the credentials
// file when the caller gave none.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "tarnvale/credentials/credentials.h"
#include "tarnvale/credentials/environment.h"
#include "tarnvale/interceptor.h"

namespace zv::tarnvale {

using SleepFunc = std::function<void(std::chrono::nanoseconds)>;

struct Config {
  std::shared_ptr<credentials::Credentials> Credentials;
  std::string Endpoint;
  // Absent: NewClient makes one.
  std::shared_ptr<http::Client> HTTPClient;
  // Attempts per request when above 1; negative: 5.
  int MaxRetries = 0;
  bool EnableHTTPLogging = false;
  bool AdvancedAccess = false;
  // The pause between retries; absent: the calling thread sleeps.
  SleepFunc SleepDelay;
  std::string UserAgentApplicationName;
  std::string UserAgentApplicationVersion;
  std::vector<ClientInterceptor> Interceptors;

  // Every field copied; references stay shared.
  std::shared_ptr<Config> Copy() const;
  // A copy in which other's Credentials, HTTPClient and SleepDelay replace
  // ours when set, and its Endpoint, MaxRetries, EnableHTTPLogging and
  // AdvancedAccess always do. The plain copy without other.
  std::shared_ptr<Config> Merge(const Config* other) const;
};

// Used once: every With operation changes it in place and returns it.
class ConfigBuilder {
 public:
  explicit ConfigBuilder(std::shared_ptr<const credentials::Environment> env);

  // Without credentials: the chain of the environment and the credentials
  // file. Without an endpoint: ZV_API_ENDPOINT, else api_endpoint of the
  // "default" section of ~/.tarnvale/credentials.
  errors::Result<std::shared_ptr<Config>> Build() const;

  ConfigBuilder& WithAdvanceAccess(bool advancedAccess);
  // Calls accumulate, in order.
  ConfigBuilder& WithClientInterceptor(ClientInterceptor interceptor);
  ConfigBuilder& WithCredentials(std::shared_ptr<credentials::Credentials> credentials);
  ConfigBuilder& WithEnableHTTPLogging(bool enable);
  ConfigBuilder& WithEndpoint(std::string endpoint);
  // Used as it is: no interceptors, no redirect policy added.
  ConfigBuilder& WithHTTPClient(std::shared_ptr<http::Client> httpClient);
  ConfigBuilder& WithMaxRetries(int maxRetries);
  ConfigBuilder& WithSleepDelay(SleepFunc sleepDelay);
  ConfigBuilder& WithUserAgent(std::string name, std::string version);

 private:
  errors::Result<std::string> endpointFromEnvironment() const;

  std::shared_ptr<const credentials::Environment> env_;
  std::shared_ptr<credentials::Credentials> credentials_;
  std::string endpoint_;
  std::shared_ptr<http::Client> httpClient_;
  int maxRetries_ = 0;
  bool enableHTTPLogging_ = false;
  bool advancedAccess_ = false;
  SleepFunc sleepDelay_;
  std::string userAgentApplicationName_;
  std::string userAgentApplicationVersion_;
  std::vector<ClientInterceptor> interceptors_;
};

// An empty builder over the process environment, or over env in tests.
ConfigBuilder NewConfigBuilder(std::shared_ptr<const credentials::Environment> env = credentials::processEnvironment());

}  // namespace zv::tarnvale
