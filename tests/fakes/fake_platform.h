// A stand-in for the platform's REST API on 127.0.0.1, for end-to-end tests
// of zv and for trying zv by hand. It keeps its state in memory, seeded from
// a JSON fixtures document, checks the credential header like the platform,
// pages every listing through the `Link` header, records every request it
// receives and can be told to misbehave (error answers, broken bodies, wrong
// content types, redirect chains, version notices).
//
// A second listener on another port plays the object storage that download
// links point at, and the foreign host that a redirect may lead to.
//
// Every method is thread-safe: tests change rules while zv talks to the fake.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The declarations only: a test that builds records includes the whole library itself.
#include <nlohmann/json_fwd.hpp>

namespace zv::fakes {

// The token the fake accepts unless a test sets another one.
inline constexpr std::string_view kDefaultToken = "5c0ffee5a11ce0b0b00000fa4e7e57ed";
static_assert(kDefaultToken.size() == 32);

struct Header {
  std::string name;
  std::string value;
};

// One request as the fake received it.
struct JournalEntry {
  std::string method;
  std::string target;  // path and query exactly as sent, not decoded
  std::vector<Header> headers;
  std::string body;
  int status = 0;         // the status answered (0 while the answer is being made)
  std::string requestId;  // the X-Request-Id answered

  // The target up to the "?".
  std::string path() const;
  // Header names are compared without regard to case.
  bool hasHeader(std::string_view name) const;
  // The first value of the header, empty when absent.
  std::string header(std::string_view name) const;
  // True when X-TVL-Auth-Token or X-TVL-Session-Id came along.
  bool hasCredentials() const;
};

// An answer of the fake: what its endpoints make and what fault rules give
// in place of the normal answer.
struct Answer {
  int status = 200;
  std::string body;
  // Without a value no Content-Type is sent; that only holds for an empty
  // body, since the HTTP server labels any other body as text/plain.
  std::optional<std::string> contentType = std::string("application/json");
  std::vector<Header> headers;
  // Content faults: the body is sent with this Content-Length and the
  // connection closed once the body ends (a short read when it is longer);
  // and the head goes out this long before the body.
  std::optional<std::size_t> declaredLength;
  std::chrono::milliseconds stallBeforeBody{0};

  static Answer json(int status, const nlohmann::json& body);
  // The platform's error record: {"status", "code", "message", "moreInfo"}.
  // An empty moreInfo becomes a documentation link for the code.
  static Answer error(int status, int code, std::string message, std::string moreInfo = {});
  // An HTML page labelled as JSON, as a proxy in the way might send.
  static Answer notJson(int status = 200);
  // No body at all, labelled as JSON.
  static Answer empty(int status);
  // The body exactly as given, labelled as JSON: numbers such as 12.50 that
  // a JSON library would rewrite.
  static Answer verbatim(int status, std::string body);
  // A valid JSON body ("{}") under another Content-Type.
  static Answer withContentType(std::string contentType, int status = 200);
};

// How one content request of the second listener misbehaves.
enum class ContentFault {
  ServerError,  // 500 with an error record
  ShortBody,    // the range's Content-Length, half its bytes, then the connection closes
  FewerBytes,   // 206 with the right Content-Range but half the bytes (an honest length)
  WrongRange,   // 206 with the bytes and Content-Range of the range one byte later
  WholeFile,    // 200 with the whole file, the Range ignored
  Stall,        // the head, then nothing for two seconds, then the body
  OtherVersion,  // the range as asked, with the validators of another version of the file
  OtherSize,     // the range as asked, with a Content-Range total one byte larger
};

// What a route handler gets.
struct Request {
  std::string method;
  std::string path;                   // decoded, as "/v2/users/rfranklin"
  std::vector<std::string> captures;  // the groups of the route's pattern
  std::vector<Header> params;         // decoded query parameters, sorted by name
  const JournalEntry* entry = nullptr;  // target, headers and body as received

  // The first value of a query parameter; empty when absent.
  std::string param(std::string_view name) const;
};

using Handler = std::function<Answer(const Request&)>;

class FakePlatform {
 public:
  // fixtures: {"user": {...}, "drovan": {...}, "collections": {"<path>": [records]}};
  // every part may be left out. Without them, defaultFixtures().
  FakePlatform();
  explicit FakePlatform(const nlohmann::json& fixtures);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // A user record and the upload-service discovery record.
  static nlohmann::json defaultFixtures();
  // A port on 127.0.0.1 where nothing listens.
  static int closedPort();

  // Binds 127.0.0.1 on a port the system chooses and serves on a background
  // thread; throws std::runtime_error when it cannot bind.
  void start();
  // Stops serving and joins the threads of both listeners; idempotent. A
  // connection kept alive by a client delays it by up to a second.
  void stop();
  int port() const;
  std::string baseUrl() const;   // "http://127.0.0.1:PORT"
  std::string endpoint() const;  // "http://127.0.0.1:PORT/v2/"

  // Credentials: the auth token accepted in X-TVL-Auth-Token, and a session id
  // accepted in X-TVL-Session-Id (none by default).
  void setToken(std::string token);
  std::string token() const;
  void setSessionId(std::string sessionId);

  // State.
  void setCurrentUser(nlohmann::json user);
  // The record GET /v2/user answers, "href" filled in when the fixture has none.
  nlohmann::json currentUser() const;
  // The discovery record of the upload service. Without a "url" key the
  // answer carries baseUrl() + "/drovan", where later fakes serve it.
  void setDrovanInfo(nlohmann::json info);
  // Serves GET /v2/<path> as a paged listing of the records and
  // GET /v2/<path>/<id> as the record named <id> (an id may hold "/"; see
  // records() for names). Records without "href" get one. Replaces an
  // earlier collection.
  void addCollection(std::string path, std::vector<nlohmann::json> records);
  // The most items on one page, whatever limit a request asks for (default 100).
  void setPageSize(int pageSize);
  // Serves requests of this method whose decoded path matches the pattern
  // (std::regex, whole path). Routes are tried in the order added, after the
  // built-in endpoints and before the collections; credentials are checked
  // before any route is reached.
  // The handler runs without the fake's lock and may call its methods.
  void addRoute(std::string method, std::string pathPattern, Handler handler);

  // Every request to the main listener, in order of arrival.
  std::vector<JournalEntry> journal() const;
  // Every request to the second listener.
  std::vector<JournalEntry> secondJournal() const;
  // Empties both journals.
  void clearJournal();

  // Fault rules; each is counted from the moment it is set.
  // The n-th request (1-based) from now, or the n-th whose target starts with
  // targetPrefix (as "/v2/user"), gets this answer instead of its own. Once.
  void failRequest(int n, Answer answer, std::string targetPrefix = {});
  // Page `page` (1-based, from the request's offset and limit) of the
  // collection gets this answer, every time it is asked for.
  void failPage(std::string collection, int page, Answer answer);
  // Every request of this path (as "/v2/user") goes through `hops` answers of
  // 302 on this listener before it is served.
  void redirect(std::string path, int hops);
  // Every request of this path answers 302 to the same target on the second
  // listener, which serves the platform's records without asking for
  // credentials and records the headers that arrived.
  void redirectToSecondListener(std::string path);
  // The answer number `answerNumber` (1-based) from now carries the header
  // x-tvl-zv-info with this value. Once.
  void setVersionNotice(std::string value, int answerNumber = 1);
  // Drops every fault rule, redirect and pending notice.
  void clearFaults();

  // The second listener; started on first use, stopped with the fake.
  int startSecondListener();
  std::string secondBaseUrl() const;  // "http://127.0.0.1:PORT2"
  // GET /files/<name> on the second listener answers these bytes, honouring
  // one Range of the form "bytes=a-b" or "bytes=a-"; other forms get 416.
  // A Range the HTTP server itself cannot parse (as "bytes=5-2") gets its
  // 416 before the fake sees the request: it is neither journaled nor counted.
  // Each call is a new version of the content, with an ETag of its own and
  // a Last-Modified date.
  void addFileContent(std::string name, std::string bytes);
  // As addFileContent with the bytes of patternBytes(0, size), made for each
  // range as it is asked for: content of any size that the fake never holds.
  void addPatternFileContent(std::string name, std::int64_t size);
  // The pattern: lines of the line's number in 31 digits and a newline.
  static std::string patternBytes(std::int64_t offset, std::int64_t n);
  // The validators the file's answers carry; an empty one is not sent.
  void setFileValidators(const std::string& name, std::string etag, std::string lastModified);
  std::string fileUrl(const std::string& name) const;
  // GET requests of /files/<name> so far, ranged or not.
  int fileRequestCount(const std::string& name) const;

  // The n-th GET (1-based, counted from now) of /files/<name> gets the fault. Once.
  void failFileRequest(std::string name, int n, ContentFault fault);
  // The Range headers that reached /files/<name>, in order ("" for none).
  std::vector<std::string> fileRanges(const std::string& name) const;

  // The records of a collection, for the routes that change or filter them
  // (see routes/routes.h), as stored: empty when there is none. A record is
  // named by its "id", or by its "username" when it has no id, as a
  // membership.
  std::vector<nlohmann::json> records(const std::string& path) const;
  // The record of that name as GET /v2/<path>/<id> answers it, "href" filled
  // in; nothing when there is none.
  std::optional<nlohmann::json> record(const std::string& path, const std::string& id) const;
  // Replaces the record of that name; false when there is none.
  bool replaceRecord(const std::string& path, const std::string& id, nlohmann::json record);
  void appendRecord(const std::string& path, nlohmann::json record);
  // Replaces the record of the same name, or appends it.
  void putRecord(const std::string& collection, nlohmann::json record);
  // Removes the record of that name; false when there is none.
  bool removeRecord(const std::string& path, const std::string& id);
  // These records paged as a collection's listing pages them (offset, limit,
  // page size, Link, page faults of the collection), for a route that
  // filters first.
  Answer pagedAnswer(const Request& request, const std::string& collection,
                     const std::vector<nlohmann::json>& records) const;
  // The most items on one page.
  int pageSize() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::fakes
