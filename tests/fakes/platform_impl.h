// The inside of the fake platform, shared by the files of each concern:
// fake_platform.cc (state, built-in endpoints), server.cc (listeners,
// journal, dispatch), platform_faults.cc (fault rules and redirects),
// collections.cc (records, paging) and content.cc (the second listener's
// file content).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"

namespace zv::fakes::detail {

inline constexpr char kHost[] = "127.0.0.1";

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string pathOfTarget(std::string_view target);
std::string queryOfTarget(std::string_view target);
// A whole non-negative decimal number, or nothing.
std::optional<long> parseCount(std::string_view text);
std::string urlFor(int port);
Answer redirectTo(std::string location);
Answer notFound();

// One HTTP server on 127.0.0.1 with the thread that runs it.
class Listener {
 public:
  using Serve = std::function<void(const httplib::Request&, httplib::Response&)>;

  ~Listener() { stop(); }

  int port() const { return port_; }
  void start(const Serve& serve);
  void stop();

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

struct ContentRule {
  std::string name;
  int n;
  ContentFault fault;
  int seen = 0;
};

// A file's content on the second listener: bytes kept, or the pattern of
// FakePlatform::patternBytes made range by range; and the validators its
// answers carry (an empty one is not sent).
struct FileContent {
  std::string bytes;
  std::optional<std::int64_t> patternSize;
  std::string etag;
  std::string lastModified;

  std::int64_t size() const;
  std::string slice(std::int64_t first, std::int64_t n) const;
};

struct Route {
  std::string method;
  std::regex pattern;
  Handler handler;
};

// The offset and limit a listing was asked for, absent when not sent.
struct PageQuery {
  std::optional<std::string> offset;
  std::optional<std::string> limit;
};

}  // namespace zv::fakes::detail

namespace zv::fakes {

struct FakePlatform::Impl {
  using json = nlohmann::json;

  mutable std::mutex mu;
  json user;
  json drovan;
  std::map<std::string, std::vector<json>> collections;
  std::vector<detail::Route> routes;
  std::string token{kDefaultToken};
  std::string sessionId;
  long pageSize = 100;

  std::vector<JournalEntry> journal;
  std::vector<JournalEntry> secondJournal;
  long requestCount = 0;

  std::vector<detail::RequestRule> requestRules;
  std::vector<detail::PageRule> pageRules;
  std::map<std::string, int> redirects;
  std::set<std::string> secondRedirects;
  std::vector<detail::NoticeRule> notices;

  std::map<std::string, detail::FileContent> files;
  long contentVersions = 0;
  std::map<std::string, int> fileRequests;
  std::vector<detail::ContentRule> contentRules;
  std::map<std::string, std::vector<std::string>> fileRanges;

  detail::Listener main;
  detail::Listener second;

  std::string baseUrl() const { return detail::urlFor(main.port()); }

  // fake_platform.cc
  json userRecord() const;  // expects the lock to be held

  // server.cc
  void serve(const httplib::Request& req, httplib::Response& res, bool onSecond);
  Answer route(const httplib::Request& req, const JournalEntry& entry, bool onSecond);
  bool authorized(const httplib::Request& req) const;

  // faults.cc: the redirect a request of the main listener gets, if any;
  // `path` becomes the target's own path after the last hop.
  std::optional<Answer> redirectOf(std::string& path, const JournalEntry& entry);

  // collections.cc
  std::optional<Answer> serveCollection(const std::string& path, const httplib::Request& req);

  // content.cc
  Answer serveFile(const std::string& name, const httplib::Request& req);
  std::optional<ContentFault> takeContentFault(const std::string& name);  // expects the lock to be held

  // These expect the lock to be held.
  json withHref(json record, const std::string& collection) const;
  json* findRecord(const std::string& collection, const std::string& id);
  const json* findRecord(const std::string& collection, const std::string& id) const;
  Answer page(const std::string& collection, const std::vector<json>& records, const std::string& target,
              const detail::PageQuery& query) const;
  std::optional<Answer> pageFault(const std::string& collection, long pageNumber) const;
  std::optional<Answer> takeRequestFault(const std::string& target);
  std::optional<std::string> takeNotice();
};

}  // namespace zv::fakes
