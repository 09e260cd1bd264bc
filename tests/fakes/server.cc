// The fake's HTTP side: the listeners, the journal of what arrived, the check
// of credentials and the dispatch of a request to its answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "fakes/fake_platform.h"
#include "fakes/impl.h"

namespace zv::fakes {
namespace detail {

using nlohmann::json;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string pathOfTarget(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

std::string queryOfTarget(std::string_view target) {
  const size_t q = target.find('?');
  return q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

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

void Listener::start(const Serve& serve) {
  std::lock_guard lock(mu_);
  if (running()) return;
  server_ = std::make_unique<httplib::Server>();
  // zv keeps connections open and downloads in parallel: an idle kept
  // connection holds a worker, so have plenty.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_keep_alive_timeout(1);
  // A platform keeps a connection for many requests and answers without
  // waiting on delayed acknowledgements; paged listings rely on both.
  server_->set_keep_alive_max_count(10000);
  server_->set_tcp_nodelay(true);
  const httplib::Server::Handler handler = serve;
  server_->Get(".*", handler).Post(".*", handler).Put(".*", handler);
  server_->Patch(".*", handler).Delete(".*", handler).Options(".*", handler);
  const int port = server_->bind_to_any_port(kHost);
  if (port < 0) throw std::runtime_error("fake platform: cannot bind a port on 127.0.0.1");
  port_ = port;
  finished_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    finished_ = true;
  });
  // stop() does nothing to a server that is not yet running.
  while (!server_->is_running() && !finished_) std::this_thread::yield();
}

void Listener::stop() {
  std::lock_guard lock(mu_);
  if (!running()) return;
  server_->stop();
  thread_.join();
}

}  // namespace detail

namespace {

using nlohmann::json;
using detail::notFound;

JournalEntry entryOf(const httplib::Request& req) {
  JournalEntry entry;
  entry.method = req.method;
  entry.target = req.target;
  entry.body = req.body;
  for (const auto& [name, value] : req.headers) {
    // The server adds the peer's address as headers of its own.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    entry.headers.push_back({name, value});
  }
  return entry;
}

void write(const Answer& answer, httplib::Response& res) {
  res.status = answer.status;
  res.body = answer.body;
  if (answer.contentType) res.set_header("Content-Type", *answer.contentType);
  for (const Header& h : answer.headers) res.set_header(h.name, h.value);
}

}  // namespace

std::string JournalEntry::path() const { return detail::pathOfTarget(target); }

bool JournalEntry::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return detail::equalsIgnoreCase(h.name, name); });
}

std::string JournalEntry::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (detail::equalsIgnoreCase(h.name, name)) return h.value;
  }
  return {};
}

bool JournalEntry::hasCredentials() const {
  return hasHeader("X-TVL-Auth-Token") || hasHeader("X-TVL-Session-Id");
}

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

Answer Answer::error(int status, int code, std::string message, std::string moreInfo) {
  if (moreInfo.empty()) moreInfo = "https://docs.tarnvale.invalid/errors/" + std::to_string(code);
  return json(status, {{"status", status}, {"code", code}, {"message", std::move(message)}, {"moreInfo", std::move(moreInfo)}});
}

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

Answer Answer::withContentType(std::string contentType, int status) {
  Answer answer = json(status, nlohmann::json::object());
  answer.contentType = std::move(contentType);
  return answer;
}

void FakePlatform::Impl::serve(const httplib::Request& req, httplib::Response& res, bool onSecond) {
  // The fake answers ranges itself; the server would cut every body again.
  const_cast<httplib::Request&>(req).ranges.clear();

  JournalEntry entry = entryOf(req);
  size_t index = 0;
  std::optional<Answer> fault;
  std::optional<std::string> notice;
  {
    std::lock_guard lock(mu);
    char id[32];
    std::snprintf(id, sizeof id, "fake-req-%06ld", ++requestCount);
    entry.requestId = id;
    auto& entries = onSecond ? secondJournal : journal;
    entries.push_back(entry);
    index = entries.size() - 1;
    if (!onSecond) {
      fault = takeRequestFault(req.target);
      notice = takeNotice();
    }
  }

  Answer answer;
  if (fault) {
    answer = std::move(*fault);
  } else {
    try {
      answer = route(req, entry, onSecond);
    } catch (const std::exception& e) {
      answer = Answer::error(500, 500, std::string("fake platform: ") + e.what());
    }
  }
  answer.headers.push_back({"X-Request-Id", entry.requestId});
  if (notice) answer.headers.push_back({"x-tvl-zv-info", *notice});
  write(answer, res);

  std::lock_guard lock(mu);
  auto& entries = onSecond ? secondJournal : journal;
  // clearJournal() may have run meanwhile.
  if (index < entries.size() && entries[index].requestId == entry.requestId) entries[index].status = answer.status;
}

Answer FakePlatform::Impl::route(const httplib::Request& req, const JournalEntry& entry, bool onSecond) {
  std::string path = req.path;
  if (onSecond && path.starts_with("/files/")) return serveFile(path.substr(7), req);
  if (!onSecond) {
    if (auto hop = redirectOf(path, entry)) return *hop;
  }

  // The second listener stands for a foreign host that wants no credentials.
  if (!onSecond && !authorized(req)) return Answer::error(401, 401, "Unauthorized: missing or invalid auth token.");

  Request request;
  request.method = req.method;
  request.path = path;
  request.entry = &entry;
  for (const auto& [name, value] : req.params) request.params.push_back({name, value});
  Handler handler;
  {
    std::lock_guard lock(mu);
    for (const detail::Route& r : routes) {
      std::smatch m;
      if (r.method != req.method || !std::regex_match(path, m, r.pattern)) continue;
      for (size_t i = 1; i < m.size(); ++i) request.captures.push_back(m[i].str());
      handler = r.handler;
      break;
    }
  }
  if (handler) return handler(request);

  if (req.method == "GET") {
    if (auto answer = serveCollection(path, req)) return *answer;
  }
  return notFound();
}

bool FakePlatform::Impl::authorized(const httplib::Request& req) const {
  std::lock_guard lock(mu);
  if (req.has_header("X-TVL-Auth-Token") && req.get_header_value("X-TVL-Auth-Token") == token) return true;
  return !sessionId.empty() && req.has_header("X-TVL-Session-Id") && req.get_header_value("X-TVL-Session-Id") == sessionId;
}

json FakePlatform::Impl::userRecord() const {
  json record = user;
  if (!record.contains("href") && record.contains("username") && record["username"].is_string()) {
    record["href"] = baseUrl() + "/v2/users/" + record["username"].get<std::string>();
  }
  return record;
}

FakePlatform::FakePlatform(const nlohmann::json& fixtures) : impl_(std::make_unique<Impl>()) {
  impl_->user = fixtures.value("user", json::object());
  impl_->drovan = fixtures.value("drovan", json::object());
  const json collections = fixtures.value("collections", json::object());
  for (const auto& [path, records] : collections.items()) {
    addCollection(path, records.get<std::vector<json>>());
  }

  Impl* impl = impl_.get();
  addRoute("GET", "/v2/user", [impl](const Request&) {
    std::lock_guard lock(impl->mu);
    return Answer::json(200, impl->userRecord());
  });
  addRoute("GET", "/v2/users/([^/]+)", [impl](const Request& request) {
    std::lock_guard lock(impl->mu);
    const json me = impl->userRecord();
    return me.value("username", "") == request.captures[0] ? Answer::json(200, me) : notFound();
  });
  addRoute("GET", "/v2/action/internal/drovan", [impl](const Request&) {
    std::lock_guard lock(impl->mu);
    json info = impl->drovan;
    if (!info.contains("url")) info["url"] = impl->baseUrl() + "/drovan";
    return Answer::json(200, info);
  });
}

FakePlatform::~FakePlatform() { stop(); }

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
  addr.sin_port = 0;
  ::inet_pton(AF_INET, detail::kHost, &addr.sin_addr);
  socklen_t len = sizeof addr;
  // Bound but never listening, then closed: nothing answers on it.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("fake platform: cannot bind a port on 127.0.0.1");
  return ntohs(addr.sin_port);
}

void FakePlatform::start() {
  impl_->main.start([impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res, false);
  });
}

void FakePlatform::stop() {
  impl_->main.stop();
  impl_->second.stop();
}

int FakePlatform::port() const { return impl_->main.port(); }
std::string FakePlatform::baseUrl() const { return impl_->baseUrl(); }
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

void FakePlatform::addRoute(std::string method, std::string pathPattern, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes.push_back({std::move(method), std::regex(pathPattern), std::move(handler)});
}

std::vector<JournalEntry> FakePlatform::journal() const {
  std::lock_guard lock(impl_->mu);
  return impl_->journal;
}

std::vector<JournalEntry> FakePlatform::secondJournal() const {
  std::lock_guard lock(impl_->mu);
  return impl_->secondJournal;
}

void FakePlatform::clearJournal() {
  std::lock_guard lock(impl_->mu);
  impl_->journal.clear();
  impl_->secondJournal.clear();
}

}  // namespace zv::fakes
