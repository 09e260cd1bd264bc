/*
 * Collects a client's settings and turns them into a Config. The With operations only store values
 * in the builder; Build then makes a new Config and fills two gaps, credentials and endpoint, from
 * the environment handed to the builder. Default credentials are only set up there, not fetched,
 * while a missing endpoint is resolved at once and can make Build fail. Merge lays one Config over
 * a copy of another.
 */
#include "tarnvale/config.h"

#include "lib/ini/ini.h"
#include "tarnvale/zverr/zverr.h"

namespace zv::tarnvale {

std::shared_ptr<Config> Config::Copy() const { return std::make_shared<Config>(*this); }

// The user agent and the Interceptors stay ours, since nothing here takes them from other. The
// plain values are taken even at their defaults: ours with MaxRetries 3 and an other left at 0
// gives 0.
std::shared_ptr<Config> Config::Merge(const Config* other) const {
  auto merged = Copy();
  if (!other) return merged;
  if (other->Credentials) merged->Credentials = other->Credentials;
  if (other->HTTPClient) merged->HTTPClient = other->HTTPClient;
  if (other->SleepDelay) merged->SleepDelay = other->SleepDelay;
  merged->Endpoint = other->Endpoint;
  merged->MaxRetries = other->MaxRetries;
  merged->EnableHTTPLogging = other->EnableHTTPLogging;
  merged->AdvancedAccess = other->AdvancedAccess;
  return merged;
}

ConfigBuilder::ConfigBuilder(std::shared_ptr<const credentials::Environment> env) : env_(std::move(env)) {}

ConfigBuilder NewConfigBuilder(std::shared_ptr<const credentials::Environment> env) {
  return ConfigBuilder(std::move(env));
}

ConfigBuilder& ConfigBuilder::WithAdvanceAccess(bool advancedAccess) {
  advancedAccess_ = advancedAccess;
  return *this;
}

ConfigBuilder& ConfigBuilder::WithClientInterceptor(ClientInterceptor interceptor) {
  interceptors_.push_back(std::move(interceptor));
  return *this;
}

ConfigBuilder& ConfigBuilder::WithCredentials(std::shared_ptr<credentials::Credentials> credentials) {
  credentials_ = std::move(credentials);
  return *this;
}

ConfigBuilder& ConfigBuilder::WithEnableHTTPLogging(bool enable) {
  enableHTTPLogging_ = enable;
  return *this;
}

ConfigBuilder& ConfigBuilder::WithEndpoint(std::string endpoint) {
  endpoint_ = std::move(endpoint);
  return *this;
}

ConfigBuilder& ConfigBuilder::WithHTTPClient(std::shared_ptr<http::Client> httpClient) {
  httpClient_ = std::move(httpClient);
  return *this;
}

ConfigBuilder& ConfigBuilder::WithMaxRetries(int maxRetries) {
  maxRetries_ = maxRetries;
  return *this;
}

ConfigBuilder& ConfigBuilder::WithSleepDelay(SleepFunc sleepDelay) {
  sleepDelay_ = std::move(sleepDelay);
  return *this;
}

ConfigBuilder& ConfigBuilder::WithUserAgent(std::string name, std::string version) {
  userAgentApplicationName_ = std::move(name);
  userAgentApplicationVersion_ = std::move(version);
  return *this;
}

// Always the "default" section of ~/.tarnvale/credentials, whatever
// ZV_SHARED_CREDENTIALS_FILE and ZV_PROFILE say.
errors::Result<std::string> ConfigBuilder::endpointFromEnvironment() const {
  // A variable set to the empty text counts as unset, and the file is read instead.
  if (std::string endpoint = env_->get("ZV_API_ENDPOINT"); !endpoint.empty()) return endpoint;
  auto path = credentials::defaultCredentialsPath(*env_);
  if (!path) return zverr::New(zverr::kUserHomeDirNotFound, "user home directory not found.", path.error());
  auto doc = ini::load(*path, ini::Options{.plain = true});
  if (!doc) return zverr::New(zverr::kEndpointNotValid, "Could not get endpoint", doc.error());
  // A missing section and an empty api_endpoint both fall through to the same error below, which
  // has no cause attached.
  if (const ini::Section* section = doc->find("default")) {
    if (std::string endpoint = section->value("api_endpoint"); !endpoint.empty()) return endpoint;
  }
  return zverr::New(zverr::kEndpointNotValid, "Could not get endpoint");
}

errors::Result<std::shared_ptr<Config>> ConfigBuilder::Build() const {
  auto config = std::make_shared<Config>();
  config->Credentials = credentials_;
  // The order decides: the environment is tried before the file, so a token in the variable hides
  // one in the file.
  if (!config->Credentials) {
    config->Credentials = credentials::NewChainCredentials({
        std::make_shared<credentials::EnvProvider>(env_),
        std::make_shared<credentials::SharedCredentialsProvider>(env_),
    });
  }
  config->Endpoint = endpoint_;
  // With an endpoint given, neither the variable nor the file is read for it, so Build works
  // without a home directory.
  if (config->Endpoint.empty()) {
    auto endpoint = endpointFromEnvironment();
    if (!endpoint) return endpoint.error();
    config->Endpoint = std::move(*endpoint);
  }
  config->HTTPClient = httpClient_;
  config->MaxRetries = maxRetries_;
  config->EnableHTTPLogging = enableHTTPLogging_;
  config->AdvancedAccess = advancedAccess_;
  config->SleepDelay = sleepDelay_;
  config->UserAgentApplicationName = userAgentApplicationName_;
  config->UserAgentApplicationVersion = userAgentApplicationVersion_;
  // Copied, not moved: Build is const and can run again, giving separate Configs that share the
  // credentials and HTTP client set by the caller.
  config->Interceptors = interceptors_;
  return config;
}

}  // namespace zv::tarnvale
