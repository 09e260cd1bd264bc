// The fake's HTTP side: the listeners, the journal of what arrived, the check
// of credentials and the dispatch of a request to its answer.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/platform_impl.h"

namespace zv::fakes {
namespace detail {

// Returns once the server is running or its thread has ended. A call while it runs does nothing,
// and the lock keeps start and stop from overlapping.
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
  // Reset before the thread starts: a true left by an earlier run could end the wait below too
  // soon. The thread sets it again when listening ends, so a failed listen does not leave start
  // waiting forever.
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
  // The join comes after stop(), which makes listen_after_bind return; without that the thread
  // would not end.
  thread_.join();
}

}  // namespace detail

namespace {

using nlohmann::json;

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
  // An answer with a declared length or a stall needs a content provider, because a plain body is
  // sent at once with its true size. With a body of 10 bytes and a declared length of 100, the
  // first call sends the 10 bytes and the next, at offset 10, returns false, which cuts the
  // response short.
  if (answer.declaredLength || answer.stallBeforeBody.count() > 0) {
    const std::size_t length = answer.declaredLength.value_or(answer.body.size());
    // httplib calls the provider after this function has returned, so it needs a body of its own.
    auto body = std::make_shared<std::string>(answer.body);
    res.set_content_provider(
        length, answer.contentType.value_or("application/octet-stream"),
        [body, stall = answer.stallBeforeBody](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0 && stall.count() > 0) std::this_thread::sleep_for(stall);
          if (offset >= body->size()) return false;  // short: the connection closes
          // Sends at most 1 MiB per call; httplib calls again with the next offset until the
          // length is reached.
          const std::size_t n = std::min(body->size() - offset, std::size_t(1) << 20);
          return sink.write(body->data() + offset, n);
        });
    return;
  }
  res.body = answer.body;
  if (answer.contentType) res.set_header("Content-Type", *answer.contentType);
}

}  // namespace

std::string JournalEntry::path() const { return detail::pathOfTarget(target); }

bool JournalEntry::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return detail::equalsIgnoreCase(h.name, name); });
}

// Gives the first match, or "" when there is none; hasHeader tells a missing header from an empty
// one.
std::string JournalEntry::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (detail::equalsIgnoreCase(h.name, name)) return h.value;
  }
  return {};
}

// Looks only at whether a header is there; authorized() compares the values.
bool JournalEntry::hasCredentials() const {
  return hasHeader("X-TVL-Auth-Token") || hasHeader("X-TVL-Session-Id");
}

// Journals the request, works out the answer and then notes its status in the journal. The lock is
// not held across route(), so a slow handler does not hold up other requests.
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
    // Both listeners share the count, so an id is unique across the two journals. The first is
    // fake-req-000001.
    std::snprintf(id, sizeof id, "fake-req-%06ld", ++requestCount);
    entry.requestId = id;
    auto& entries = onSecond ? secondJournal : journal;
    entries.push_back(entry);
    // An index, not a reference, since other requests may grow the vector and move its entries.
    index = entries.size() - 1;
    // Requests to the second listener do not use up a fault or notice.
    if (!onSecond) {
      fault = takeRequestFault(req.target);
      notice = takeNotice();
    }
  }

  Answer answer;
  // A fault stands in for the whole dispatch: no credentials are checked and no handler runs, so
  // nothing in the collections changes.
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

  // httplib sends the response after this function returns, so a client that has its answer can
  // already find the status in the journal.
  std::lock_guard lock(mu);
  auto& entries = onSecond ? secondJournal : journal;
  // clearJournal() may have run meanwhile.
  if (index < entries.size() && entries[index].requestId == entry.requestId) entries[index].status = answer.status;
}

Answer FakePlatform::Impl::route(const httplib::Request& req, const JournalEntry& entry, bool onSecond) {
  std::string path = req.path;
  // The 7 is the length of "/files/", so "/files/a/b" serves "a/b".
  if (onSecond && path.starts_with("/files/")) return serveFile(path.substr(7), req);
  if (!onSecond) {
    // Redirects come before the credentials check, so a request without a token still gets its
    // redirect.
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
      // The first route that fits wins. regex_match needs the whole path, so "/v2/tasks/([^/]+)"
      // does not take "/v2/tasks/x/actions/run".
      if (r.method != req.method || !std::regex_match(path, m, r.pattern)) continue;
      for (size_t i = 1; i < m.size(); ++i) request.captures.push_back(m[i].str());
      handler = r.handler;
      break;
    }
  }
  // Called on a copy after the lock is released, as handlers call back into the fake for its
  // records.
  if (handler) return handler(request);

  // Reached only when no route matched, so a GET route takes precedence over the plain collection
  // at the same path.
  if (req.method == "GET") {
    if (auto answer = serveCollection(path, req)) return *answer;
  }
  return detail::notFound();
}

bool FakePlatform::Impl::authorized(const httplib::Request& req) const {
  std::lock_guard lock(mu);
  if (req.has_header("X-TVL-Auth-Token") && req.get_header_value("X-TVL-Auth-Token") == token) return true;
  // The session header counts only while a session id is set; otherwise an empty header would
  // match the empty id.
  return !sessionId.empty() && req.has_header("X-TVL-Session-Id") && req.get_header_value("X-TVL-Session-Id") == sessionId;
}

// Returns a copy made under the lock, so a test can go through it while requests still arrive.
std::vector<JournalEntry> FakePlatform::journal() const {
  std::lock_guard lock(impl_->mu);
  return impl_->journal;
}

std::vector<JournalEntry> FakePlatform::secondJournal() const {
  std::lock_guard lock(impl_->mu);
  return impl_->secondJournal;
}

// The request count is not reset, so ids do not repeat, and serve can tell a newer entry at the
// same index from its own.
void FakePlatform::clearJournal() {
  std::lock_guard lock(impl_->mu);
  impl_->journal.clear();
  impl_->secondJournal.clear();
}

}  // namespace zv::fakes
