// The fake platform's core: its state, the built-in endpoints of the current
// user and the upload service, credentials, and the small helpers the files
// of each concern share.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <utility>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/platform_impl.h"

namespace zv::fakes {
namespace detail {

using nlohmann::json;

// Giving both ends of both ranges makes texts of different length unequal. The casts matter
// because tolower() is undefined for negative char values.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Without a "?" find() gives npos, and substr() then keeps the whole target.
std::string pathOfTarget(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// A target ending in a bare "?" and one without any both give an empty query.
std::string queryOfTarget(std::string_view target) {
  const size_t q = target.find('?');
  return q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

// The whole text must be a decimal number of zero or more that fits a long. "12a", "-1", "+5", "
// 5" and the empty text are refused, because from_chars() skips no blanks, takes no plus sign and
// reports overflow.
std::optional<long> parseCount(std::string_view text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::string urlFor(int port) { return std::string("http://") + kHost + ":" + std::to_string(port); }

Answer redirectTo(std::string location) {
  Answer answer = Answer::json(302, json::object());
  answer.headers.push_back({"Location", std::move(location)});
  return answer;
}

Answer notFound() { return Answer::error(404, 404, "Resource not found."); }

}  // namespace detail

using nlohmann::json;

// An absent parameter and an empty one look the same here; of repeated names the first is
// returned.
std::string Request::param(std::string_view name) const {
  for (const Header& p : params) {
    if (p.name == name) return p.value;
  }
  return {};
}

Answer Answer::json(int status, const nlohmann::json& body) {
  Answer answer;
  answer.status = status;
  answer.body = body.dump();
  return answer;
}

// The status is both the HTTP status and a field of the body, while code appears only in the body
// and, when moreInfo is empty, at the end of the generated link.
Answer Answer::error(int status, int code, std::string message, std::string moreInfo) {
  if (moreInfo.empty()) moreInfo = "https://docs.tarnvale.invalid/errors/" + std::to_string(code);
  return json(status, {{"status", status}, {"code", code}, {"message", std::move(message)}, {"moreInfo", std::move(moreInfo)}});
}

// The body is HTML so that parsing it as JSON fails; the content type stays at its default.
Answer Answer::notJson(int status) {
  Answer answer;
  answer.status = status;
  answer.body = "<html><body><h1>Service Unavailable</h1></body></html>\n";
  return answer;
}

Answer Answer::empty(int status) {
  Answer answer;
  answer.status = status;
  return answer;
}

// The body is a valid empty JSON object, so only the content type differs from an ordinary answer.
Answer Answer::withContentType(std::string contentType, int status) {
  Answer answer = json(status, nlohmann::json::object());
  answer.contentType = std::move(contentType);
  return answer;
}

Answer Answer::verbatim(int status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// Call it with mu held. The link is added to a copy at each call, so it follows the current
// username and base address, and an href given with the user is kept.
json FakePlatform::Impl::userRecord() const {
  json record = user;
  if (!record.contains("href") && record.contains("username") && record["username"].is_string()) {
    record["href"] = baseUrl() + "/v2/users/" + record["username"].get<std::string>();
  }
  return record;
}

FakePlatform::FakePlatform() : FakePlatform(defaultFixtures()) {}

// Every part of the fixtures may be absent: user and drovan then become empty objects and no
// collections are added.
FakePlatform::FakePlatform(const nlohmann::json& fixtures) : impl_(std::make_unique<Impl>()) {
  impl_->user = fixtures.value("user", json::object());
  impl_->drovan = fixtures.value("drovan", json::object());
  // Kept in a named variable because items() only refers to the object, which must outlive the
  // loop.
  const json collections = fixtures.value("collections", json::object());
  for (const auto& [path, records] : collections.items()) {
    // The conversion throws if a collection is not a JSON array.
    addCollection(path, records.get<std::vector<json>>());
  }

  // The handlers live inside Impl itself, so this plain pointer stays valid as long as they do.
  Impl* impl = impl_.get();
  addRoute("GET", "/v2/user", [impl](const Request&) {
    std::lock_guard lock(impl->mu);
    return Answer::json(200, impl->userRecord());
  });
  addRoute("GET", "/v2/users/([^/]+)", [impl](const Request& request) {
    std::lock_guard lock(impl->mu);
    const json me = impl->userRecord();
    // Only the current user is known by name. A user without a username compares as an empty
    // string, which the pattern can never capture, so every name then gives 404.
    return me.value("username", "") == request.captures[0] ? Answer::json(200, me) : detail::notFound();
  });
  addRoute("GET", "/v2/action/internal/drovan", [impl](const Request&) {
    std::lock_guard lock(impl->mu);
    // A copy, so the generated url is not stored and one set in the info is left alone.
    json info = impl->drovan;
    if (!info.contains("url")) info["url"] = impl->baseUrl() + "/drovan";
    return Answer::json(200, info);
  });
}

// The listeners' callbacks hold a plain pointer to Impl, so they must be stopped before impl_ is
// destroyed.
FakePlatform::~FakePlatform() { stop(); }

// There is no "collections" entry, so a platform built from these starts without any; tests add
// their own.
nlohmann::json FakePlatform::defaultFixtures() {
  return {
      {"user",
       {{"username", "rfranklin"},
        {"email", "rosalind.franklin@example.com"},
        {"first_name", "Rosalind"},
        {"last_name", "Franklin"},
        {"affiliation", "King's College London"},
        {"phone", "+44 20 7836 5454"},
        {"address", "Strand"},
        {"city", "London"},
        {"state", "Greater London"},
        {"country", "United Kingdom"},
        {"zip_code", "WC2R 2LS"}}},
      {"drovan", {{"version", "1"}, {"status", "OK"}, {"message", ""}}},
  };
}

int FakePlatform::closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("fake platform: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system choose a free port, which getsockname() then reads back into addr.
  addr.sin_port = 0;
  ::inet_pton(AF_INET, detail::kHost, &addr.sin_addr);
  socklen_t len = sizeof addr;
  // Bound but never listening, then closed: nothing answers on it.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  // Checked after the close, so the descriptor is released on failure as well.
  if (!ok) throw std::runtime_error("fake platform: cannot bind a port on 127.0.0.1");
  // The port in addr is in network byte order and must be converted.
  return ntohs(addr.sin_port);
}

void FakePlatform::start() {
  impl_->main.start([impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res, false);
  });
}

// Does not take mu, as requests still being served may need it to finish.
void FakePlatform::stop() {
  impl_->main.stop();
  impl_->second.stop();
}

int FakePlatform::port() const { return impl_->main.port(); }
std::string FakePlatform::baseUrl() const { return impl_->baseUrl(); }
// Ends in a slash, unlike baseUrl(), so a relative path can be joined straight on.
std::string FakePlatform::endpoint() const { return impl_->baseUrl() + "/v2/"; }

void FakePlatform::setToken(std::string token) {
  std::lock_guard lock(impl_->mu);
  impl_->token = std::move(token);
}

std::string FakePlatform::token() const {
  std::lock_guard lock(impl_->mu);
  return impl_->token;
}

void FakePlatform::setSessionId(std::string sessionId) {
  std::lock_guard lock(impl_->mu);
  impl_->sessionId = std::move(sessionId);
}

// Replaces the whole user, with no merging. The built-in user routes read it at each request, so
// the next one already sees the change.
void FakePlatform::setCurrentUser(nlohmann::json user) {
  std::lock_guard lock(impl_->mu);
  impl_->user = std::move(user);
}

nlohmann::json FakePlatform::currentUser() const {
  std::lock_guard lock(impl_->mu);
  return impl_->userRecord();
}

void FakePlatform::setDrovanInfo(nlohmann::json info) {
  std::lock_guard lock(impl_->mu);
  impl_->drovan = std::move(info);
}

// A malformed pattern throws here, when the route is added, and not in the middle of a request.
// Routes are kept in the order added, the constructor's own first, and a pattern's groups reach
// the handler as captures.
void FakePlatform::addRoute(std::string method, std::string pathPattern, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes.push_back({std::move(method), std::regex(pathPattern), std::move(handler)});
}

}  // namespace zv::fakes
