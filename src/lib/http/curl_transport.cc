// The transport over libcurl. Each in-flight request has its own easy handle,
// driven through its own multi handle; both go back to an idle pool when the
// exchange ends, and the multi handle keeps the open connections, so the next
// request to the same host goes out on the same connection.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include <fmt/core.h>

#include "lib/http/curl_loader.h"
#include "lib/http/http.h"
#include "lib/http/proxy.h"
#include "lib/http/response_head.h"
#include "lib/text/text.h"

namespace zv::http {

namespace {

// How long the transfer loop sleeps at most between two looks at the cancel flag.
constexpr int kPollMillis = 50;

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

errors::Error checkRequestLine(const Request& request) {
  if (!isToken(request.method)) return errors::New(fmt::format("net/http: invalid method \"{}\"", request.method));
  for (const auto& h : request.headers.all()) {
    if (!isToken(h.name)) return errors::New(fmt::format("net/http: invalid header field name \"{}\"", h.name));
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return errors::New(fmt::format("net/http: invalid header field value for \"{}\"", h.name));
    }
  }
  return nullptr;
}

// Whether a Host field names the URL's host and port (a missing port being the
// scheme's default). libcurl sends a Host field as given, so any other is dropped.
bool hostMatches(std::string_view value, const URL& url) {
  std::string_view host = value;
  std::string_view port;
  if (value.starts_with("[")) {
    auto close = value.find(']');
    if (close == std::string_view::npos) return false;
    host = value.substr(1, close - 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else if (auto colon = value.rfind(':'); colon != std::string_view::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  return text::equalFold(host, url.host) && (port.empty() ? url.effectivePort() : std::string(port)) == url.effectivePort();
}

// The stall rule: fewer bytes than `bytesPerSecond` times the window moved
// over the last window (once a whole window has passed) is a stall. Counted
// over the window, not from the last byte, so that a byte every now and then
// does not hold the request for ever.
class StallGuard {
 public:
  using Clock = std::chrono::steady_clock;

  StallGuard(std::chrono::milliseconds window, std::size_t bytesPerSecond, Clock::time_point start)
      : window_(window), bytesPerSecond_(bytesPerSecond) {
    samples_.push_back({start, 0});
  }

  // moved: the bytes moved either way so far.
  bool stalled(Clock::time_point now, curl_off_t moved) {
    if (window_.count() <= 0) return false;
    // A sample at most every 1/64 of the window keeps the account short.
    if (now - samples_.back().at >= window_ / 64) samples_.push_back({now, moved});
    // The newest sample at or before the window's start is the baseline.
    while (samples_.size() > 1 && samples_[1].at <= now - window_) samples_.pop_front();
    if (now - samples_.front().at < window_) return false;
    const auto inWindow = static_cast<long double>(moved - samples_.front().moved);
    return inWindow * 1000 < static_cast<long double>(bytesPerSecond_) * window_.count();
  }

 private:
  struct Sample {
    Clock::time_point at;
    curl_off_t moved;
  };
  std::chrono::milliseconds window_;
  std::size_t bytesPerSecond_;
  std::deque<Sample> samples_;
};

// What the callbacks of one transfer share.
struct Exchange {
  const Request* request = nullptr;
  Response response;
  ResponseHead head;
  bool sinkDecided = false;
  bool toSink = false;
  bool sinkRefused = false;
  bool tooLarge = false;
  bool canceled = false;
  bool stalled = false;
  bool headTooLarge = false;
  // The request's limits, or the transport's where the request sets none.
  std::size_t maxBodyBytes = 0;
  std::chrono::milliseconds stallTimeout{0};
  // Bytes of the head lines received, of the current block and of all.
  std::size_t blockHeadBytes = 0;
  curl_off_t headBytes = 0;
  // Body bytes moved either way as last seen by the progress callback.
  curl_off_t bodyBytes = 0;
  // What libcurl says of a failure beyond its code's text ("SSL certificate
  // problem: unable to get local issuer certificate").
  char failure[CURL_ERROR_SIZE] = {};

  // Adds the fields received since the last call: onHeader empties the
  // response's at each new block, so the call at the end adds nothing more.
  void takeHeaders() {
    for (const auto& f : head.fields) response.headers.add(f.name, f.value);
    head.fields.clear();
  }
};

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The blanks around a header's name and value.
constexpr std::string_view kHeaderBlanks = " \t";

int statusOf(std::string_view statusLine) {
  auto blank = statusLine.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view code = statusLine.substr(blank + 1, 3);
  if (code.size() != 3 || code.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return std::stoi(std::string(code));
}

// libcurl hands every header line of every response block (1xx, then the
// final one, then trailers); only the last block's head is kept.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::size_t n = size * count;
  ex.headBytes += static_cast<curl_off_t>(n);
  if (ex.head.take(std::string_view(data, n))) {
    ex.response.status = ex.head.status;
    ex.response.statusLine = ex.head.statusLine;
    ex.response.headers = Headers();
    ex.blockHeadBytes = 0;
  }
  ex.blockHeadBytes += n;
  if (ex.blockHeadBytes > kMaxHeadBytes) {
    ex.headTooLarge = true;
    return 0;
  }
  return n;
}

// Room for the whole body at once when the answer declares its length, so that
// a large answer is not copied each time the text grows. A declared length
// past the cap fails the answer before its body is read; otherwise it is only
// a hint, and a wrong one costs nothing but the reservation. A little more
// is kept than declared, for a reader that pads the text where it lies (the
// JSON reader adds 16 bytes).
bool reserveDeclaredLength(Exchange& ex) {
  constexpr std::size_t kMaxReserve = 64 << 20;
  constexpr std::size_t kReaderRoom = 64;
  const auto length = ex.response.headers.get("Content-Length");
  if (!length) return true;
  std::size_t declared = 0;
  const char* end = length->data() + length->size();
  if (std::from_chars(length->data(), end, declared).ptr == end) {
    if (ex.maxBodyBytes > 0 && declared > ex.maxBodyBytes) return false;
    ex.response.body.reserve(std::min(declared, kMaxReserve) + kReaderRoom);
  }
  return true;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  std::size_t n = size * count;
  if (!ex.sinkDecided) {
    ex.takeHeaders();
    const Request& r = *ex.request;
    ex.toSink = r.bodySink && (!r.bodySinkFilter || r.bodySinkFilter(ex.response.status, ex.response.headers));
    ex.sinkDecided = true;
  }
  if (!ex.toSink) {
    const std::size_t cap = ex.maxBodyBytes;
    if ((ex.response.body.empty() && !reserveDeclaredLength(ex)) || (cap > 0 && n > cap - ex.response.body.size())) {
      ex.tooLarge = true;
      return 0;
    }
    ex.response.body.append(data, n);
    return n;
  }
  if (!ex.request->bodySink(std::string_view(data, n))) {
    ex.sinkRefused = true;
    return 0;
  }
  return n;
}

std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  return ex.request->bodySource(buffer, size * count);
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ex.request->cancel && ex.request->cancel->load()) {
    ex.canceled = true;
    return 1;
  }
  // A body being sent counts as much as one being received.
  ex.bodyBytes = downloaded + uploaded;
  return 0;
}

// "60 s", or "250 ms" for a limit of no whole seconds.
std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// "1 byte", "20 bytes".
std::string bytesText(std::size_t n) { return n == 1 ? "1 byte" : fmt::format("{} bytes", n); }

// libcurl's codes of a server certificate it refused or of trust it could
// not set up: the same on every try.
bool certificateRefused(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH || code == CURLE_SSL_CRL_BADFILE ||
         code == CURLE_SSL_CERTPROBLEM;
}

// libcurl refuses a head line past its own limit as if memory ran out
// (CURLE_TOO_LARGE, 100, from 8.6 on).
bool headRefused(CURLcode code, const Exchange& ex) {
  return (code == CURLE_OUT_OF_MEMORY || static_cast<int>(code) == 100) && !ex.sinkDecided && !ex.head.ended;
}

// "64 MiB", or the bytes for a limit of no whole MiB.
std::string sizeText(std::size_t bytes) {
  if (bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

std::chrono::milliseconds stallTimeoutFor(const TransportOptions& options) {
  if (const char* text = std::getenv("ZV_HTTP_STALL_TIMEOUT_MS")) {
    long long ms = 0;
    const char* end = text + std::strlen(text);
    if (auto [ptr, ec] = std::from_chars(text, end, ms); ec == std::errc() && ptr == end && ms > 0) {
      return std::chrono::milliseconds(ms);
    }
  }
  return options.stallTimeout;
}

// A variable of the environment, empty when unset.
std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

class CurlTransport final : public RoundTripper {
 public:
  explicit CurlTransport(TransportOptions options)
      : options_(options),
        stallTimeout_(stallTimeoutFor(options)),
        caFile_(environmentText("SSL_CERT_FILE")),
        caDir_(environmentText("SSL_CERT_DIR")) {}
  ~CurlTransport() override;
  errors::Result<Response> roundTrip(const Request& request) override;

 private:
  Handle take(const curl::Api& api);
  void giveBack(const curl::Api& api, Handle handle);
  curl_slist* headerList(const curl::Api& api, const Request& request, const URL& url) const;
  void configure(const curl::Api& api, CURL* easy, const Request& request, Exchange& ex, curl_slist* headers,
                 const ProxyChoice& proxy) const;
  CURLcode perform(const curl::Api& api, Handle handle, Exchange& ex, std::string& multiFailure) const;

  TransportOptions options_;
  std::chrono::milliseconds stallTimeout_;
  // The root certificates the user points at, as OpenSSL's own tools take
  // them; empty: libcurl's.
  std::string caFile_;
  std::string caDir_;
  std::mutex mu_;
  std::vector<Handle> idle_;
};

CurlTransport::~CurlTransport() {
  if (idle_.empty()) return;
  auto api = curl::load();
  if (!api) return;
  for (auto& h : idle_) {
    (*api)->easy_cleanup(h.easy);
    (*api)->multi_cleanup(h.multi);
  }
}

Handle CurlTransport::take(const curl::Api& api) {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      Handle h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  Handle h{api.multi_init(), api.easy_init()};
  if (!h.multi || !h.easy) {
    if (h.easy) api.easy_cleanup(h.easy);
    if (h.multi) api.multi_cleanup(h.multi);
    return {};
  }
  return h;
}

void CurlTransport::giveBack(const curl::Api& api, Handle handle) {
  // A reset keeps the connections, which belong to the multi handle.
  api.easy_reset(handle.easy);
  std::lock_guard lock(mu_);
  idle_.push_back(handle);
}

curl_slist* CurlTransport::headerList(const curl::Api& api, const Request& request, const URL& url) const {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) { list = api.slist_append(list, line.c_str()); };
  for (const auto& h : request.headers.all()) {
    // libcurl writes the length of the body it sends itself.
    if (text::equalFold(h.name, "Content-Length")) continue;
    if (text::equalFold(h.name, "Host") && !hostMatches(h.value, url)) continue;
    // "Name:" would remove the field; "Name;" sends it empty.
    append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Remove what libcurl would add on its own.
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    if (!request.headers.has(name)) append(std::string(name) + ":");
  }
  return list;
}

void CurlTransport::configure(const curl::Api& api, CURL* easy, const Request& request, Exchange& ex,
                              curl_slist* headers, const ProxyChoice& proxy) const {
  auto set = api.easy_setopt;
  set(easy, CURLOPT_URL, request.url.c_str());
  set(easy, CURLOPT_NOSIGNAL, 1L);
  set(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Paths go out as written; identifiers in them are already encoded.
  set(easy, CURLOPT_PATH_AS_IS, 1L);
  set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(easy, CURLOPT_HTTPHEADER, headers);
  set(easy, CURLOPT_HEADERFUNCTION, onHeader);
  set(easy, CURLOPT_HEADERDATA, &ex);
  // Content that goes to a sink is read in larger pieces than libcurl's 16 KiB:
  // fewer system calls and callbacks. An answer read into memory keeps the
  // default, as libcurl allocates its buffer for each transfer: one of 128 KiB
  // is fresh pages every time, and a listing's pages are smaller.
  if (request.bodySink) set(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  set(easy, CURLOPT_WRITEFUNCTION, onBody);
  set(easy, CURLOPT_WRITEDATA, &ex);
  set(easy, CURLOPT_NOPROGRESS, 0L);
  set(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  set(easy, CURLOPT_XFERINFODATA, &ex);
  set(easy, CURLOPT_ERRORBUFFER, ex.failure);
  if (!caFile_.empty()) set(easy, CURLOPT_CAINFO, caFile_.c_str());
  if (!caDir_.empty()) set(easy, CURLOPT_CAPATH, caDir_.c_str());

  const std::string& method = request.method;
  bool sendsBody = request.bodySource || !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    set(easy, CURLOPT_NOBODY, 1L);
  } else if (!sendsBody) {
    set(easy, CURLOPT_HTTPGET, 1L);
    if (method != "GET") set(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    set(easy, CURLOPT_POST, 1L);
    if (request.bodySource) {
      // Larger pieces than libcurl's 64 KiB for a streamed body: fewer reads
      // of the source and fewer sends.
      set(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
      set(easy, CURLOPT_READFUNCTION, onRead);
      set(easy, CURLOPT_READDATA, &ex);
      set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    } else {
      set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (method != "POST") set(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Always given: an empty text makes libcurl connect directly and read no
  // variable of its own (it would take http_proxy, not HTTP_PROXY).
  set(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  set(easy, CURLOPT_NOPROXY, proxy.noProxy.c_str());

  auto timeout = request.timeout.count() > 0 ? request.timeout : options_.requestTimeout;
  if (timeout.count() > 0) set(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (options_.connectTimeout.count() > 0) {
    set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  }
}

// Runs the transfer in short steps so that the progress callback sees a
// cancellation soon after it is asked for.
CURLcode CurlTransport::perform(const curl::Api& api, Handle handle, Exchange& ex, std::string& multiFailure) const {
  StallGuard guard(ex.stallTimeout, options_.stallBytesPerSecond, std::chrono::steady_clock::now());
  CURLMcode mc = api.multi_add_handle(handle.multi, handle.easy);
  if (mc != CURLM_OK) {
    multiFailure = api.multi_strerror(mc);
    return CURLE_FAILED_INIT;
  }
  int running = 1;
  while (running && mc == CURLM_OK) {
    mc = api.multi_perform(handle.multi, &running);
    if (mc == CURLM_OK && running) mc = api.multi_poll(handle.multi, nullptr, 0, kPollMillis, nullptr);
    if (running && guard.stalled(std::chrono::steady_clock::now(), ex.headBytes + ex.bodyBytes)) {
      ex.stalled = true;
      break;
    }
  }
  CURLcode code = CURLE_OK;
  if (mc != CURLM_OK) {
    multiFailure = api.multi_strerror(mc);
    code = CURLE_FAILED_INIT;
  }
  int queued = 0;
  while (CURLMsg* msg = api.multi_info_read(handle.multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle.easy) code = msg->data.result;
  }
  api.multi_remove_handle(handle.multi, handle.easy);
  return code;
}

errors::Result<Response> CurlTransport::roundTrip(const Request& request) {
  auto loaded = curl::load();
  if (!loaded) return loaded.error();
  const curl::Api& api = **loaded;

  auto url = URL::parse(request.url);
  if (!url) return url.error();
  if (url->scheme != "http" && url->scheme != "https") {
    return errors::New(fmt::format("unsupported protocol scheme \"{}\"", url->scheme));
  }
  if (auto err = checkRequestLine(request)) return err;
  if (request.cancel && request.cancel->load()) return errors::New("request canceled");

  Handle handle = take(api);
  if (!handle.easy) return errors::New("unable to create a libcurl handle");
  Exchange ex;
  ex.request = &request;
  ex.maxBodyBytes = request.maxBodyBytes > 0 ? request.maxBodyBytes : options_.maxBodyBytes;
  ex.stallTimeout = request.stallTimeout.count() > 0 ? request.stallTimeout : stallTimeout_;
  curl_slist* headers = headerList(api, request, *url);
  configure(api, handle.easy, request, ex, headers, proxyFor(*url, options_.proxyFromEnvironment));
  std::string multiFailure;
  CURLcode code = perform(api, handle, ex, multiFailure);
  api.slist_free_all(headers);
  giveBack(api, handle);

  if (ex.canceled) return errors::New("request canceled");
  if (ex.stalled) {
    return errors::New(fmt::format("stalled: under {} a second from {} for {}", bytesText(options_.stallBytesPerSecond),
                                   url->hostPort(), durationText(ex.stallTimeout)));
  }
  if (ex.headTooLarge || headRefused(code, ex)) {
    return errors::NewPermanent(fmt::format("the answer's header from {} is too large (over {} KiB)", url->hostPort(),
                                            kMaxHeadBytes >> 10));
  }
  if (ex.sinkRefused) return errors::New("response body sink aborted the transfer");
  if (ex.tooLarge) {
    return errors::Wrap(ErrBodyTooLarge, fmt::format("answer from {} is larger than {}", url->hostPort(), sizeText(ex.maxBodyBytes)));
  }
  if (!multiFailure.empty()) return errors::New(multiFailure);
  if (code != CURLE_OK) {
    std::string text = ex.failure[0] != '\0' ? ex.failure : api.easy_strerror(code);
    return certificateRefused(code) ? errors::NewPermanent(std::move(text)) : errors::New(std::move(text));
  }
  ex.takeHeaders();
  return std::move(ex.response);
}

}  // namespace

bool ResponseHead::take(std::string_view line) {
  line = withoutLineEnd(line);
  if (line.starts_with("HTTP/")) {
    status = statusOf(line);
    statusLine = std::string(line);
    fields.clear();
    if (fields.capacity() == 0) fields.reserve(12);
    ended = false;
    return true;
  }
  if (line.empty()) {
    ended = true;
  } else if (!ended) {
    if (line.front() == ' ' || line.front() == '\t') {
      // A continuation of the previous field, joined to it by one blank.
      const std::string_view more = text::trim(line, kHeaderBlanks);
      if (!fields.empty() && !more.empty()) {
        std::string& value = fields.back().value;
        if (!value.empty()) value += ' ';
        value += more;
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      fields.emplace_back(Header{std::string(text::trim(line.substr(0, colon), kHeaderBlanks)), std::string(text::trim(line.substr(colon + 1), kHeaderBlanks))});
    }
  }
  return false;
}

const errors::Error ErrBodyTooLarge = errors::NewPlain("response body too large");
const errors::Error ErrInsecureHop = errors::NewPlain("refused to go on from https to plain http");

std::shared_ptr<RoundTripper> newCurlTransport(TransportOptions options) {
  return std::make_shared<CurlTransport>(options);
}

}  // namespace zv::http
