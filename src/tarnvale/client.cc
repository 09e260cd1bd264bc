/*
 * Builds a working client from a Config and makes the few requests that belong to the client
 * itself. NewClient drives the set-up: it completes the Config, fills the requestSettings that the
 * client shares with its transport and redirect policy, then fetches the user. The client's own
 * calls use the plain restTransport, while the current user may get a retrying wrapper around it.
 */
#include "tarnvale/client.h"

#include <chrono>
#include <thread>

#include "lib/buildtarget/buildtarget.h"
#include "lib/uuid/uuid.h"
#include "tarnvale/http_logging.h"
#include "tarnvale/retry.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

const std::string_view kOSName = buildtarget::kOS;
const std::string_view kArchName = buildtarget::kArch;

const errors::Error errNotInternalClient = errors::NewPlain("not internal client");

namespace {

// Replaces a negative MaxRetries only; 0 and 1 are kept, and with them NewClient adds no retry
// wrapper.
constexpr int kDefaultMaxRetries = 5;
constexpr std::chrono::seconds kConnectTimeout{30};

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, DrovanInfo& r) {
  in.read("URL", r.URL);
  in.read("Version", r.Version);
  in.read("Status", r.Status);
  in.read("Message", r.Message);
}

void decodeRecord(CaseBlindObjectReader& in, Session& r) {
  in.read("id", r.ID);
  in.read("username", r.Username);
}

// The transport gets the same requestSettings object that the client keeps. Later set-up steps
// must therefore change that object in place; pointing settings_ at a new one would cut the
// transport off from them.
restClient::restClient(std::shared_ptr<Config> config) : config_(std::move(config)) {
  settings_ = std::make_shared<requestSettings>();
  settings_->endpoint = config_->Endpoint;
  settings_->advancedAccess = config_->AdvancedAccess;
  transport_ = std::make_shared<restTransport>(config_, settings_);
}

// Puts the new product in front of the agent text already there. After one success further calls
// are ignored until clearUserAgentMark, and an empty name or version changes nothing. Adding "app"
// and "2.0" to "tarnvale-sdk/0.0.1 (os; arch)" gives "app/2.0 tarnvale-sdk/0.0.1 (os; arch)".
void restClient::setUserAgent(std::string_view name, std::string_view version,
                              const std::vector<std::string>& comments) {
  if (isUserAgentSet_ || name.empty() || version.empty()) return;
  std::string agent = std::string(name) + "/" + std::string(version);
  if (!settings_->userAgent.empty()) agent += " " + settings_->userAgent;
  if (!comments.empty()) {
    agent += " (";
    for (std::size_t i = 0; i < comments.size(); ++i) {
      if (i > 0) agent += "; ";
      agent += comments[i];
    }
    agent += ")";
  }
  settings_->userAgent = std::move(agent);
  isUserAgentSet_ = true;
}

void restClient::buildEndpoint() {
  // The qualifier is needed because the member function hides the free one of the same name. The
  // Config and the settings each hold the endpoint, so both are updated.
  config_->Endpoint = tarnvale::buildEndpoint(config_->Endpoint);
  settings_->endpoint = config_->Endpoint;
}

void restClient::buildAuthenticator() {
  // Set first so that each early return below leaves a usable authenticator. Missing credentials,
  // a failed Get and an empty token all end up unauthenticated, with no error from here.
  settings_->authenticator = std::make_shared<auth::UnAuthenticator>();
  if (!config_->Credentials) return;
  auto value = config_->Credentials->Get();
  if (!value || value->AuthToken.empty()) return;
  // The form of the token decides: a UUID is taken as a session id, other text as an API token.
  if (uuid::isUUID(value->AuthToken)) {
    settings_->authenticator = auth::NewSessionAuthenticator(value->AuthToken);
  } else {
    settings_->authenticator = auth::NewTokenAuthenticator(value->AuthToken);
  }
}

errors::Result<userInfo> restClient::getUser() {
  userInfo info;
  auto next = transport_->get(transport_->buildRelativeURL({"user"}), emptyPayload(), info);
  if (!next) return next.error();
  return info;
}

errors::Result<Session> restClient::GetSession() {
  // The authenticator knows only the id, so Username is empty on this path.
  if (auto* session = dynamic_cast<const auth::SessionAuthenticator*>(settings_->authenticator.get())) {
    return Session{session->GetSessionID(), ""};
  }
  Session session;
  auto next = transport_->get(transport_->buildRelativeURL({"session"}), emptyPayload(), session);
  if (!next) return next.error();
  return session;
}

errors::Result<Session> restClient::Login(const std::string& username, const std::string& password) {
  const std::string url =
      transport_->buildRelativeURL({"login"}) + "/" + requestParams({{"username", {username}}, {"password", {password}}});
  Session session;
  // post returns an Error, which is true on failure, the reverse of the Result that get returns.
  if (errors::Error err = transport_->post(url, emptyPayload(), session)) return err;
  return session;
}

// Parts of a parsed URL that are not put back together here, such as a query, are dropped.
std::string buildEndpoint(std::string_view endpoint) {
  auto url = http::URL::parse(endpoint);
  if (!url) return std::string(endpoint);
  return url->scheme + "://" + url->hostPort() + url->path;
}

// A transport from newTransport is used as it comes, without the proxy and timeout options. The
// interceptors wrap either kind. settings is shared, not finished: NewClient calls this before the
// endpoint and authenticator are set.
std::shared_ptr<http::Client> newDefaultHTTPClient(const Config& config, std::shared_ptr<const requestSettings> settings,
                                                   const TransportFactory& newTransport) {
  std::shared_ptr<http::RoundTripper> transport;
  if (newTransport) {
    transport = newTransport();
  } else {
    http::TransportOptions options;
    options.proxyFromEnvironment = true;
    options.connectTimeout = kConnectTimeout;
    transport = http::newCurlTransport(options);
  }
  if (!config.Interceptors.empty()) transport = ChainInterceptors(config.Interceptors).apply(std::move(transport));
  return std::make_shared<http::Client>(std::move(transport), getRedirectionFunction(std::move(settings)));
}

errors::Result<std::shared_ptr<Client>> NewClient(std::shared_ptr<Config> config, const TransportFactory& newTransport) {
  // Comes first because the default HTTP client needs this object's settings.
  auto c = std::make_shared<restClient>(config);
  if (!config->HTTPClient) config->HTTPClient = newDefaultHTTPClient(*config, c->settings(), newTransport);
  if (config->EnableHTTPLogging) {
    // Logging goes around whatever transport is in place, interceptors included, and also applies
    // to an HTTPClient the caller supplied.
    config->HTTPClient->setTransport(httpLoggingInterceptor().apply(config->HTTPClient->transport()));
  }
  if (!config->SleepDelay) config->SleepDelay = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
  if (config->MaxRetries < 0) config->MaxRetries = kDefaultMaxRetries;

  c->buildEndpoint();
  c->setUserAgent(kSDKName, kSDKVersion, {std::string(kOSName), std::string(kArchName)});
  // Without this the application's name below would be ignored, as the SDK's own call has set the
  // mark.
  c->clearUserAgentMark();
  c->setUserAgent(config->UserAgentApplicationName, config->UserAgentApplicationVersion, {});
  c->buildAuthenticator();

  // The first request, so the endpoint, user agent and authenticator must be ready by now. It runs
  // without the retry wrapper, which is made only afterwards for the user.
  auto info = c->getUser();
  if (!info) return info.error();
  std::shared_ptr<apiServerEndpoint> transport = c->transport();
  if (config->MaxRetries > 1) transport = NewRetryHTTPClient(transport, *config);
  c->setCurrentUser(std::make_shared<restUser>(std::move(*info), std::move(transport)));
  return std::shared_ptr<Client>(std::move(c));
}

errors::Result<DrovanInfo> GetDrovanInfo(Client& c) {
  // Only restClient exposes the transport needed here; another Client gets the error before any
  // request.
  auto* internal = dynamic_cast<restClient*>(&c);
  if (!internal) return errNotInternalClient;
  DrovanInfo info;
  const auto& transport = internal->transport();
  auto next = transport->get(transport->buildRelativeURL({"action", "internal", "drovan"}), emptyPayload(), info);
  if (!next) return next.error();
  return info;
}

}  // namespace zv::tarnvale
