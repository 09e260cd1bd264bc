// HTTP requests and responses, the transport that sends one request and
// reads its answer (no redirects followed), and a client that follows
// redirects under a caller's policy. The libcurl transport is loaded at its
// first use, so commands that send no request never pay for the HTTP stack.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::http {

struct Header {
  std::string name;
  std::string value;
};

// Header fields in order; names compare without regard to case and are kept
// in canonical capitalisation (x-tvl-auth-token becomes X-Tvl-Auth-Token).
class Headers {
 public:
  // Replaces every field of that name by one.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  const std::vector<Header>& all() const { return fields_; }

 private:
  std::vector<Header> fields_;
};

// Set to true from any thread to abort requests that carry it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct Request {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  std::string body{};
  // When set, the body is read from here instead of `body` (streamed uploads):
  // fills up to n bytes and gives the count, 0 at the end; bodyLength is sent as Content-Length.
  std::function<std::size_t(char* buffer, std::size_t n)> bodySource{};
  std::int64_t bodyLength = -1;
  // When set, the response body is handed here piece by piece instead of kept;
  // returning false aborts the transfer.
  std::function<bool(std::string_view piece)> bodySink{};
  // The whole exchange; zero means no limit.
  std::chrono::milliseconds timeout{0};
  // The stall window: the exchange ends when fewer bytes than the
  // transport's stall rate moved either way over this long (a byte now and
  // then is still a stall); zero: the transport's.
  std::chrono::milliseconds stallTimeout{0};
  CancelFlag cancel{};
  // With bodySink: asked with the response's status and headers before its
  // first body piece; false keeps that body in Response::body instead. The
  // client uses it so that the bodies of redirects it follows never reach
  // the sink.
  std::function<bool(int status, const Headers& headers)> bodySinkFilter{};
  // The most body bytes kept in Response::body (answers handed to a bodySink
  // are not limited); a longer answer fails the exchange with
  // ErrBodyTooLarge. Zero: the transport's.
  std::size_t maxBodyBytes = 0;
  // False: the Client hands a redirect back as the answer instead of
  // following it (for requests whose headers are meant for one host only).
  bool followRedirects = true;
};

// The answer's body outgrew Request::maxBodyBytes.
extern const errors::Error ErrBodyTooLarge;
// A chain of requests that began over https does not go on over plain http.
extern const errors::Error ErrInsecureHop;
// The most bytes of an answer's head; libcurl refuses a longer line itself.
inline constexpr std::size_t kMaxHeadBytes = 100 << 10;

struct Response {
  int status = 0;
  std::string statusLine{};  // as received, e.g. "HTTP/1.1 200 OK"
  Headers headers{};
  std::string body{};        // empty when the request had a bodySink
};

// One exchange: sends the request, reads the answer; never follows redirects.
class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual errors::Result<Response> roundTrip(const Request& request) = 0;
};

// A stage of a transport chain built from a function.
class RoundTripFunc : public RoundTripper {
 public:
  explicit RoundTripFunc(std::function<errors::Result<Response>(const Request&)> fn) : fn_(std::move(fn)) {}
  errors::Result<Response> roundTrip(const Request& request) override { return fn_(request); }

 private:
  std::function<errors::Result<Response>(const Request&)> fn_;
};

struct TransportOptions {
  // Proxies from HTTP_PROXY, HTTPS_PROXY and NO_PROXY (either case).
  bool proxyFromEnvironment = true;
  // Limit for establishing a connection; zero: the library's default.
  std::chrono::milliseconds connectTimeout{0};
  // Per-request limit used when a request sets none; zero: no limit.
  std::chrono::milliseconds requestTimeout{0};
  // Stall window of a request that sets none: under stallBytesPerSecond
  // moved either way, averaged over the window, ends the request with
  // "stalled: under <rate> a second from <host> for <window>", also when a
  // byte trickles in now and then; zero: no guard. The variable
  // ZV_HTTP_STALL_TIMEOUT_MS, when a positive number, takes its place.
  std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
  std::size_t stallBytesPerSecond = 1;
  // Body cap of a request that sets none; past it the exchange ends with
  // "answer from <host> is larger than <n> MiB" (ErrBodyTooLarge). Zero: none.
  std::size_t maxBodyBytes = std::size_t(64) << 20;
};

// The libcurl transport. Keeps idle connections per transport so that
// consecutive requests to one host reuse one connection; safe to use from
// several threads at once.
std::shared_ptr<RoundTripper> newCurlTransport(TransportOptions options = {});

// The error of a request that got no response, worded as Go's net/http:
// `Get "<url>": <cause>` (method capitalised as Get, Post, Delete...; a
// URL's user information masked by maskUserInfo). The cause stays the root cause.
errors::Error requestError(std::string_view method, std::string_view url, errors::Error cause);
// The cause of a requestError, without the request's words: for a text that
// must not show the URL (a signed URL's query holds its signature).
errors::Error requestCause(const errors::Error& err);

// Follows redirects (301, 302, 303, 307, 308 with a Location) unless the
// request says not to, and never from https to plain http (ErrInsecureHop,
// refused before any request to the http address): checkRedirect sees the next request (already carrying the
// previous request's headers, which it may change) and every request made so
// far in the chain; an error from it ends the chain with that error. Without a
// policy at most 10 requests are made. Every failure comes back through
// requestError: transport errors with the failing request's URL, a refusal
// of the policy with the Location that was refused.
class Client {
 public:
  using RedirectPolicy = std::function<errors::Error(Request& next, const std::vector<Request>& via)>;

  Client(std::shared_ptr<RoundTripper> transport, RedirectPolicy checkRedirect = nullptr)
      : transport_(std::move(transport)), checkRedirect_(std::move(checkRedirect)) {}

  errors::Result<Response> send(Request request) const;
  const std::shared_ptr<RoundTripper>& transport() const { return transport_; }
  void setTransport(std::shared_ptr<RoundTripper> transport) { transport_ = std::move(transport); }
  void setRedirectPolicy(RedirectPolicy policy) { checkRedirect_ = std::move(policy); }

 private:
  std::shared_ptr<RoundTripper> transport_;
  RedirectPolicy checkRedirect_;
};

// A parsed absolute URL.
struct URL {
  std::string scheme;    // lower case
  std::string userInfo;
  std::string host;      // without port; IPv6 without brackets
  std::string port;      // empty when not given
  std::string path;      // as written (percent-encoding kept)
  std::string rawQuery;  // without "?"
  std::string fragment;  // without "#"

  static errors::Result<URL> parse(std::string_view text);
  // host[:port], IPv6 in brackets.
  std::string hostPort() const;
  // The port given, or the scheme's default.
  std::string effectivePort() const;
  std::string string() const;
  // Resolves a reference (such as a Location header) against this URL.
  errors::Result<URL> resolve(std::string_view reference) const;
  // The same scheme, host (without regard to case) and effective port.
  bool sameOrigin(const URL& other) const;
};

// The URL with its user information masked wherever it is logged, printed or
// archived: "*****" for a user, "*****:*****" for a user and a password. A
// text without "://" is read from its authority on, as proxy variables are
// often written ("user:pw@proxy:3128").
std::string maskUserInfo(std::string_view url);

// Percent-encodes all but the unreserved characters of RFC 3986.
std::string pathSegmentEscape(std::string_view text);
// Form encoding of one query value: blanks as "+", all but unreserved escaped.
std::string queryEscape(std::string_view text);
std::string queryUnescape(std::string_view text);

}  // namespace zv::http
