/*
 * Options are folded into Settings, from which the constructor stacks a retrying transport on the
 * given or default one, installs the redirect rule and creates both services with a reference to
 * the client. A call then passes through urlFor, gets the shared headers and a cancel flag in
 * send, and returns through errorIfNot, which turns an unaccepted status into a typed error. The
 * logger can be replaced while calls run, so a mutex guards it.
 */
#include "client/drovan/drovan.h"

#include <algorithm>
#include <random>

#include <fmt/core.h>

#include "client/drovan/call.h"
#include "client/drovan/error_body.h"

namespace zv::client::drovan {

namespace {

constexpr std::size_t kMaxRedirects = 10;

double uniformRandom() {
  // One engine per thread, seeded on that thread's first call, so concurrent callers need no lock.
  // Results lie in [0, 1).
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// A base URL written without a scheme means https.
std::string withScheme(const std::string& base) {
  if (base.find("://") != std::string::npos) return base;
  return "https://" + base;
}

// The token goes only to the service's own origin, and only along a chain
// that began there.
http::Client::RedirectPolicy redirectPolicy(std::string baseURL) {
  return [baseURL = std::move(baseURL)](http::Request& next, const std::vector<http::Request>& via) -> errors::Error {
    // The bound is checked before the URLs are looked at: with ten requests already in via, the
    // next hop is refused.
    if (via.size() >= kMaxRedirects) return errors::New(fmt::format("stopped after {} redirects", kMaxRedirects));
    auto base = http::URL::parse(baseURL);
    auto target = http::URL::parse(next.url);
    bool trusted = base && target && base->sameOrigin(*target);
    // Coming back does not restore the token: on a chain from the service to another host and
    // back, the middle hop fails the test and the header is still removed. A URL that does not
    // parse counts as foreign too.
    for (const auto& earlier : via) {
      auto hop = http::URL::parse(earlier.url);
      trusted = trusted && hop && base->sameOrigin(*hop);
    }
    if (!trusted) next.headers.remove(kAuthTokenHeader);
    return nullptr;
  };
}

}  // namespace

Option WithAuthToken(std::string token) {
  return [token = std::move(token)](Settings& s) { s.headers.push_back({std::string(kAuthTokenHeader), token}); };
}

Option WithUserAgent(std::string name, std::string version) {
  return [name = std::move(name), version = std::move(version)](Settings& s) {
    if (!name.empty() && !version.empty()) s.headers.push_back({"User-Agent", name + "/" + version});
  };
}

Option WithTransport(std::shared_ptr<http::RoundTripper> transport) {
  return [transport = std::move(transport)](Settings& s) { s.transport = transport; };
}

// Only the clock's address is kept, so the clock must still exist when the constructor reads the
// settings.
Option WithClock(clock::Clock& clock) {
  return [&clock](Settings& s) { s.clock = &clock; };
}

Option WithRandom(std::function<double()> random) {
  return [random = std::move(random)](Settings& s) { s.random = random; };
}

std::unique_ptr<UploadService> newUploadService(Client& client);
std::unique_ptr<TrackingService> newTrackingService(Client& client);

std::shared_ptr<Client> Client::NewWithTimeout(std::string baseURL, std::chrono::milliseconds timeout,
                                               std::vector<Option> options) {
  Settings settings;
  // Options run in the order given: headers accumulate, while a later transport, clock or random
  // source replaces an earlier one.
  for (const auto& option : options) option(settings);
  return std::make_shared<Client>(std::move(baseURL), timeout, std::move(settings));
}

Client::Client(std::string baseURL, std::chrono::milliseconds timeout, Settings settings)
    : baseURL_(std::move(baseURL)),
      timeout_(timeout),
      headers_(std::move(settings.headers)),
      http_(nullptr),
      logger_(std::make_shared<const Logger>([](logging::Level, std::string_view) {})) {
  auto below = settings.transport ? settings.transport : http::newCurlTransport();
  clock::Clock& clock = settings.clock ? *settings.clock : clock::system();
  auto random = settings.random ? settings.random : std::function<double()>(uniformRandom);
  http_.setTransport(std::make_shared<RetryTransport>(below, settings.retry, clock, random));
  // Uses the member because the parameter has been moved from. The scheme is added as in urlFor,
  // so that origins are compared with the URL the calls really use.
  http_.setRedirectPolicy(redirectPolicy(withScheme(baseURL_)));
  UploadService = newUploadService(*this);
  TrackingService = newTrackingService(*this);
}

void Client::SetLogger(Logger logger) {
  // Storing an empty function would make the next log call throw.
  if (!logger) return;
  std::lock_guard lock(logMu_);
  logger_ = std::make_shared<const Logger>(std::move(logger));
}

void Client::log(logging::Level level, std::string_view line) const {
  std::shared_ptr<const Logger> logger;
  {
    // Only the pointer is copied under the lock. The logger runs outside it, so it may be slow or
    // call SetLogger itself, and the copy keeps it alive if it is replaced meanwhile.
    std::lock_guard lock(logMu_);
    logger = logger_;
  }
  (*logger)(level, line);
}

errors::Result<std::string> Client::urlFor(const Call& call) const {
  auto base = http::URL::parse(withScheme(baseURL_));
  if (!base) return base.error();
  std::string path = base->path;
  // Call paths bring their own leading slash: base path "/v1/" and call path "/x" give "/v1/x",
  // not "/v1//x".
  if (path.ends_with('/')) path.pop_back();
  base->path = path + call.path;
  auto query = call.query;
  // Sorted by key alone; the stable sort keeps repeated keys in the caller's order, so b=2, a=1,
  // a=0 becomes a=1&a=0&b=2.
  std::stable_sort(query.begin(), query.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string raw;
  for (const auto& [key, value] : query) {
    if (!raw.empty()) raw += '&';
    raw += http::queryEscape(key) + "=" + http::queryEscape(value);
  }
  base->rawQuery = raw;
  base->fragment.clear();
  return base->string();
}

errors::Result<http::Response> Client::send(std::stop_token ctx, const Call& call) const {
  auto url = urlFor(call);
  if (!url) return url.error();
  http::Request request;
  for (const auto& h : headers_) request.headers.add(h.name, h.value);
  request.method = call.method;
  request.url = *url;
  if (call.body) {
    request.body = *call.body;
    request.headers.set("Content-Type", "application/json");
  }
  request.timeout = timeout_;
  request.maxBodyBytes = kMaxAnswerBytes;
  request.cancel = std::make_shared<std::atomic<bool>>(false);
  // Bridges the stop token to the request's flag. The callback shares ownership of the flag, since
  // the request is moved away below, and if a stop was already requested it runs right here,
  // before sending.
  std::stop_callback onStop(ctx, [flag = request.cancel] { flag->store(true); });
  auto response = http_.send(std::move(request));
  if (!response) return response.error();
  if (auto err = errorIfNot(*response)) return err;
  return response;
}

errors::Error errorIfNot(const http::Response& response, int accepted) {
  if (response.status == accepted) return nullptr;
  ErrorType type = errorTypeOfStatus(response.status);
  auto record = decodeErrorBody(response.body);
  if (!record) {
    // An unreadable body still yields the type of its status, so callers can classify the failure
    // without the service's message.
    return newError(type, errors::Wrap(record.error(),
                                       fmt::format("could not parse drovan response: code {}", response.status)));
  }
  std::string text = fmt::format("unexpected status code {}", response.status);
  const std::string& message = record->message;
  if (!message.empty()) text += ": " + message;
  // The message can narrow the type: a 409 saying "file already uploaded" becomes
  // ErrorFileAlreadyUploaded instead of ErrorConflict. The first phrase wins if both occur.
  if (message.find("file already uploaded") != std::string::npos) {
    type = ErrorType::ErrorFileAlreadyUploaded;
  } else if (message.find("file skipped") != std::string::npos) {
    type = ErrorType::ErrorFileSkipped;
  }
  return newError(type, errors::New(std::move(text)));
}

std::string withoutQuery(std::string_view url) {
  // npos is the largest value, so min picks whichever mark comes first, and with neither the whole
  // URL is kept.
  return std::string(url.substr(0, std::min(url.find('?'), url.find('#'))));
}

}  // namespace zv::client::drovan
