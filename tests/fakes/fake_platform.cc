#include "fakes/fake_platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include <httplib.h>

namespace zv::fakes {
namespace {

using nlohmann::json;

constexpr char kJsonType[] = "application/json";
constexpr char kHost[] = "127.0.0.1";

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string pathOfTarget(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

std::string queryOfTarget(std::string_view target) {
  const size_t q = target.find('?');
  return q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

// A whole non-negative decimal number, or nothing.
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

// One HTTP server on 127.0.0.1 with the thread that runs it.
class Listener {
 public:
  using Serve = std::function<void(const httplib::Request&, httplib::Response&)>;

  ~Listener() { stop(); }

  int port() const { return port_; }

  void start(const Serve& serve) {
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

  void stop() {
    std::lock_guard lock(mu_);
    if (!running()) return;
    server_->stop();
    thread_.join();
  }

 private:
  bool running() const { return thread_.joinable(); }

  std::mutex mu_;  // start and stop
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<int> port_{0};
  std::atomic<bool> finished_{false};
};

struct RequestRule {
  int n;
  std::string targetPrefix;
  Answer answer;
  int seen = 0;
};

struct PageRule {
  std::string collection;
  long page;
  Answer answer;
};

struct NoticeRule {
  std::string value;
  int answerNumber;
  int seen = 0;
};

struct Route {
  std::string method;
  std::regex pattern;
  Handler handler;
};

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
  for (const Header& h : answer.headers) res.set_header(h.name, h.value);
  if (answer.declaredLength || answer.stallBeforeBody.count() > 0) {
    const std::size_t length = answer.declaredLength.value_or(answer.body.size());
    auto body = std::make_shared<std::string>(answer.body);
    res.set_content_provider(
        length, answer.contentType.value_or("application/octet-stream"),
        [body, stall = answer.stallBeforeBody](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0 && stall.count() > 0) std::this_thread::sleep_for(stall);
          if (offset >= body->size()) return false;  // short: the connection closes
          const std::size_t n = std::min(body->size() - offset, std::size_t(1) << 20);
          return sink.write(body->data() + offset, n);
        });
    return;
  }
  res.body = answer.body;
  if (answer.contentType) res.set_header("Content-Type", *answer.contentType);
}

}  // namespace

std::string JournalEntry::path() const { return pathOfTarget(target); }

bool JournalEntry::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return equalsIgnoreCase(h.name, name); });
}

std::string JournalEntry::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equalsIgnoreCase(h.name, name)) return h.value;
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

struct FakePlatform::Impl {
  mutable std::mutex mu;
  json user;
  json drovan;
  std::map<std::string, std::vector<json>> collections;
  std::vector<Route> routes;
  std::string token{kDefaultToken};
  std::string sessionId;
  long pageSize = 100;

  std::vector<JournalEntry> journal;
  std::vector<JournalEntry> secondJournal;
  long requestCount = 0;

  std::vector<RequestRule> requestRules;
  std::vector<PageRule> pageRules;
  std::map<std::string, int> redirects;
  std::set<std::string> secondRedirects;
  std::vector<NoticeRule> notices;

  std::map<std::string, std::string> files;
  std::map<std::string, int> fileRequests;
  struct ContentRule {
    std::string name;
    int n;
    ContentFault fault;
    int seen = 0;
  };
  std::vector<ContentRule> contentRules;
  std::map<std::string, std::vector<std::string>> fileRanges;

  Listener main;
  Listener second;

  std::string baseUrl() const { return urlFor(main.port()); }

  void serve(const httplib::Request& req, httplib::Response& res, bool onSecond);
  Answer route(const httplib::Request& req, const JournalEntry& entry, bool onSecond);
  Answer serveFile(const std::string& name, const httplib::Request& req);
  std::optional<Answer> serveCollection(const std::string& path, const httplib::Request& req);
  Answer page(const std::string& collection, const std::vector<json>& records, const httplib::Request& req);
  bool authorized(const httplib::Request& req) const;

  // These expect the lock to be held.
  json userRecord() const;
  json withHref(json record, const std::string& collection) const;
  const json* findRecord(const std::string& collection, const std::string& id) const;
  std::optional<Answer> takeRequestFault(const std::string& target);
  std::optional<std::string> takeNotice();
};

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

  // A hop of a redirect chain: /redirect/<hops left>/<target>.
  static const std::regex hopPattern("^/redirect/(\\d+)(/.*)$");
  std::smatch hop;
  if (!onSecond && std::regex_match(path, hop, hopPattern)) {
    const int left = std::stoi(hop[1].str());
    const std::string rawRest = entry.target.substr(entry.target.find('/', 10));
    if (left > 0) return redirectTo(baseUrl() + "/redirect/" + std::to_string(left - 1) + rawRest);
    path = hop[2].str();
  } else if (!onSecond) {
    std::lock_guard lock(mu);
    if (secondRedirects.count(path)) return redirectTo(urlFor(second.port()) + entry.target);
    const auto chain = redirects.find(path);
    if (chain != redirects.end() && chain->second > 0) {
      return redirectTo(baseUrl() + "/redirect/" + std::to_string(chain->second - 1) + entry.target);
    }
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
    for (const Route& r : routes) {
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

std::optional<Answer> FakePlatform::Impl::serveCollection(const std::string& path, const httplib::Request& req) {
  if (!path.starts_with("/v2/")) return std::nullopt;
  std::string rel = path.substr(4);
  if (rel.ends_with('/')) rel.pop_back();

  std::lock_guard lock(mu);
  if (const auto it = collections.find(rel); it != collections.end()) return page(it->first, it->second, req);
  // The longest collection path that leads the path names the collection;
  // the rest is the id, which may itself hold a "/".
  for (size_t cut = rel.rfind('/'); cut != std::string::npos && cut > 0; cut = rel.rfind('/', cut - 1)) {
    const std::string collection = rel.substr(0, cut);
    if (const json* record = findRecord(collection, rel.substr(cut + 1))) {
      return Answer::json(200, withHref(*record, collection));
    }
  }
  return std::nullopt;
}

Answer FakePlatform::Impl::page(const std::string& collection, const std::vector<json>& records,
                                const httplib::Request& req) {
  long offset = 0;
  long limit = pageSize;
  if (req.has_param("offset")) {
    const auto value = parseCount(req.get_param_value("offset"));
    if (!value) return Answer::error(400, 400, "Invalid value of the offset parameter.");
    offset = *value;
  }
  if (req.has_param("limit")) {
    const auto value = parseCount(req.get_param_value("limit"));
    if (!value || *value == 0) return Answer::error(400, 400, "Invalid value of the limit parameter.");
    limit = std::min(*value, pageSize);
  }
  const long pageNumber = offset / limit + 1;
  for (const PageRule& rule : pageRules) {
    if (rule.collection == collection && rule.page == pageNumber) return rule.answer;
  }

  const long total = static_cast<long>(records.size());
  json items = json::array();
  for (long i = offset; i < std::min(total, offset + limit); ++i) items.push_back(withHref(records[i], collection));

  const std::string rawPath = pathOfTarget(req.target);
  json body = {{"href", baseUrl() + req.target}, {"offset", offset}, {"limit", limit}, {"size", items.size()}};
  Answer answer;
  if (offset + limit < total) {
    // Keep the caller's other parameters exactly as they came.
    std::string query;
    const std::string rawQuery = queryOfTarget(req.target);
    for (size_t start = 0; start <= rawQuery.size();) {
      size_t end = rawQuery.find('&', start);
      if (end == std::string::npos) end = rawQuery.size();
      const std::string pair = rawQuery.substr(start, end - start);
      const std::string key = pair.substr(0, pair.find('='));
      if (!pair.empty() && key != "offset" && key != "limit") query += pair + "&";
      start = end + 1;
    }
    query += "offset=" + std::to_string(offset + limit) + "&limit=" + std::to_string(limit);
    const std::string next = baseUrl() + rawPath + "?" + query;
    // No blank before rel: the client's pattern is <.*>;rel="next".
    answer.headers.push_back({"Link", "<" + next + ">;rel=\"next\""});
    body["links"] = json::array({{{"href", next}, {"rel", "next"}, {"method", "GET"}}});
  }
  body["items"] = std::move(items);
  answer.body = body.dump();
  return answer;
}

Answer FakePlatform::Impl::serveFile(const std::string& name, const httplib::Request& req) {
  std::lock_guard lock(mu);
  if (req.method != "GET") return Answer::error(405, 405, "Method not allowed.");
  ++fileRequests[name];
  fileRanges[name].push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
  const auto it = files.find(name);
  if (it == files.end()) return notFound();
  const std::string& bytes = it->second;
  const long size = static_cast<long>(bytes.size());
  std::optional<ContentFault> fault;
  for (auto rule = contentRules.begin(); rule != contentRules.end();) {
    if (rule->name == name && ++rule->seen == rule->n) {
      if (!fault) fault = rule->fault;
      rule = contentRules.erase(rule);
    } else {
      ++rule;
    }
  }
  if (fault == ContentFault::ServerError) return Answer::error(500, 500, "Storage unavailable.");
  if (fault == ContentFault::WholeFile) {
    Answer whole;
    whole.contentType = "application/octet-stream";
    whole.body = bytes;
    return whole;
  }

  Answer answer;
  answer.contentType = "application/octet-stream";
  answer.headers.push_back({"Accept-Ranges", "bytes"});
  if (!req.has_header("Range")) {
    answer.body = bytes;
    return answer;
  }
  static const std::regex rangePattern("^bytes=(\\d+)-(\\d*)$");
  const std::string range = req.get_header_value("Range");
  std::smatch m;
  std::optional<long> first;
  std::optional<long> last = size - 1;
  if (std::regex_match(range, m, rangePattern)) {
    first = parseCount(m[1].str());
    if (m[2].length() > 0) last = parseCount(m[2].str());
  }
  if (!first || !last || *first >= size || *last < *first) {
    answer.status = 416;
    answer.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
    return answer;
  }
  last = std::min(*last, size - 1);
  if (fault == ContentFault::WrongRange && *last + 1 < size) {
    ++*first;
    ++*last;
  }
  answer.status = 206;
  answer.body = bytes.substr(*first, *last - *first + 1);
  answer.headers.push_back(
      {"Content-Range", "bytes " + std::to_string(*first) + "-" + std::to_string(*last) + "/" + std::to_string(size)});
  if (fault == ContentFault::ShortBody) {
    answer.declaredLength = answer.body.size();
    answer.body.resize(answer.body.size() / 2);
  } else if (fault == ContentFault::FewerBytes) {
    answer.body.resize(answer.body.size() / 2);
  } else if (fault == ContentFault::Stall) {
    answer.stallBeforeBody = std::chrono::seconds(2);
  }
  return answer;
}

json FakePlatform::Impl::userRecord() const {
  json record = user;
  if (!record.contains("href") && record.contains("username") && record["username"].is_string()) {
    record["href"] = baseUrl() + "/v2/users/" + record["username"].get<std::string>();
  }
  return record;
}

json FakePlatform::Impl::withHref(json record, const std::string& collection) const {
  if (!record.contains("href") && record.contains("id") && record["id"].is_string()) {
    record["href"] = baseUrl() + "/v2/" + collection + "/" + record["id"].get<std::string>();
  }
  return record;
}

const json* FakePlatform::Impl::findRecord(const std::string& collection, const std::string& id) const {
  const auto it = collections.find(collection);
  if (it == collections.end()) return nullptr;
  for (const json& record : it->second) {
    if (record.contains("id") && record["id"].is_string() && record["id"].get<std::string>() == id) return &record;
  }
  return nullptr;
}

std::optional<Answer> FakePlatform::Impl::takeRequestFault(const std::string& target) {
  std::optional<Answer> fired;
  for (auto it = requestRules.begin(); it != requestRules.end();) {
    if (!target.starts_with(it->targetPrefix) || ++it->seen < it->n) {
      ++it;
      continue;
    }
    if (!fired) fired = it->answer;
    it = requestRules.erase(it);
  }
  return fired;
}

std::optional<std::string> FakePlatform::Impl::takeNotice() {
  std::optional<std::string> fired;
  for (auto it = notices.begin(); it != notices.end();) {
    if (++it->seen < it->answerNumber) {
      ++it;
      continue;
    }
    if (!fired) fired = it->value;
    it = notices.erase(it);
  }
  return fired;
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
  ::inet_pton(AF_INET, kHost, &addr.sin_addr);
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

void FakePlatform::addCollection(std::string path, std::vector<nlohmann::json> records) {
  std::lock_guard lock(impl_->mu);
  impl_->collections[std::move(path)] = std::move(records);
}

void FakePlatform::setPageSize(int pageSize) {
  if (pageSize < 1) throw std::invalid_argument("fake platform: page size below 1");
  std::lock_guard lock(impl_->mu);
  impl_->pageSize = pageSize;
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

void FakePlatform::failRequest(int n, Answer answer, std::string targetPrefix) {
  std::lock_guard lock(impl_->mu);
  impl_->requestRules.push_back({n, std::move(targetPrefix), std::move(answer)});
}

void FakePlatform::failPage(std::string collection, int page, Answer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->pageRules.push_back({std::move(collection), page, std::move(answer)});
}

void FakePlatform::redirect(std::string path, int hops) {
  std::lock_guard lock(impl_->mu);
  impl_->redirects[std::move(path)] = hops;
}

void FakePlatform::redirectToSecondListener(std::string path) {
  startSecondListener();
  std::lock_guard lock(impl_->mu);
  impl_->secondRedirects.insert(std::move(path));
}

void FakePlatform::setVersionNotice(std::string value, int answerNumber) {
  std::lock_guard lock(impl_->mu);
  impl_->notices.push_back({std::move(value), answerNumber});
}

void FakePlatform::clearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->requestRules.clear();
  impl_->pageRules.clear();
  impl_->redirects.clear();
  impl_->secondRedirects.clear();
  impl_->notices.clear();
}

int FakePlatform::startSecondListener() {
  impl_->second.start([impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res, true);
  });
  return impl_->second.port();
}

std::string FakePlatform::secondBaseUrl() const { return urlFor(impl_->second.port()); }

void FakePlatform::addFileContent(std::string name, std::string bytes) {
  startSecondListener();
  std::lock_guard lock(impl_->mu);
  impl_->files[std::move(name)] = std::move(bytes);
}

std::string FakePlatform::fileUrl(const std::string& name) const { return secondBaseUrl() + "/files/" + name; }

int FakePlatform::fileRequestCount(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->fileRequests.find(name);
  return it == impl_->fileRequests.end() ? 0 : it->second;
}

void FakePlatform::failFileRequest(std::string name, int n, ContentFault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->contentRules.push_back({std::move(name), n, fault});
}

std::vector<std::string> FakePlatform::fileRanges(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->fileRanges.find(name);
  return it == impl_->fileRanges.end() ? std::vector<std::string>{} : it->second;
}

std::vector<nlohmann::json> FakePlatform::records(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->collections.find(path);
  return it == impl_->collections.end() ? std::vector<json>{} : it->second;
}

bool FakePlatform::replaceRecord(const std::string& path, const std::string& id, nlohmann::json record) {
  std::lock_guard lock(impl_->mu);
  for (json& r : impl_->collections[path]) {
    if (r.value("id", "") == id) {
      r = std::move(record);
      return true;
    }
  }
  return false;
}

void FakePlatform::appendRecord(const std::string& path, nlohmann::json record) {
  std::lock_guard lock(impl_->mu);
  impl_->collections[path].push_back(std::move(record));
}

void FakePlatform::putRecord(const std::string& collection, nlohmann::json record) {
  std::lock_guard lock(impl_->mu);
  auto& records = impl_->collections[collection];
  for (json& existing : records) {
    if (existing.contains("id") && record.contains("id") && existing["id"] == record["id"]) {
      existing = std::move(record);
      return;
    }
  }
  records.push_back(std::move(record));
}

bool FakePlatform::removeRecord(const std::string& path, const std::string& id) {
  std::lock_guard lock(impl_->mu);
  auto& list = impl_->collections[path];
  const auto it = std::find_if(list.begin(), list.end(), [&](const json& r) { return r.value("id", "") == id; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

Answer FakePlatform::pagedAnswer(const Request& request, const std::string& collection,
                                 const std::vector<nlohmann::json>& records) {
  httplib::Request req;
  req.target = request.entry ? request.entry->target : request.path;
  for (const Header& p : request.params) req.params.emplace(p.name, p.value);
  std::lock_guard lock(impl_->mu);
  return impl_->page(collection, records, req);
}

Answer Answer::verbatim(int status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

int FakePlatform::pageSize() const {
  std::lock_guard lock(impl_->mu);
  return static_cast<int>(impl_->pageSize);
}

}  // namespace zv::fakes
