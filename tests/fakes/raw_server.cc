#include "fakes/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace zv::fakes {

namespace {

// Once more than this has been read without a blank line, the connection is closed without an
// answer.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kReadSize = 1 << 20;

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The request line and header fields; nothing for a malformed head.
std::optional<RawRequest> parseHead(std::string_view head) {
  RawRequest r;
  auto lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  // The target is what lies between the first and the last blank, so a line with fewer than two is
  // malformed.
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  auto q = r.target.find('?');
  // Decoded with '+' left alone, as it stands for a blank only in the query; target keeps the form
  // sent.
  r.path = percentDecode(std::string_view(r.target).substr(0, q), false);
  if (q != std::string::npos) {
    std::string_view query = std::string_view(r.target).substr(q + 1);
    while (!query.empty()) {
      auto amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      auto eq = pair.find('=');
      if (!pair.empty()) {
        r.params.push_back({percentDecode(pair.substr(0, eq), true),
                            eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true)});
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (field.empty()) continue;
    auto colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    r.headers.push_back({std::string(trim(field.substr(0, colon))), std::string(trim(field.substr(colon + 1)))});
  }
  if (r.hasHeader("Content-Length")) {
    std::string value = r.header("Content-Length");
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The number must fill the whole field: "12x", an empty value and one too large for 64 bits
    // all make the head malformed.
    if (ec != std::errc() || end != value.data() + value.size() || n < 0) return std::nullopt;
    r.contentLength = n;
  }
  r.chunked = r.hasHeader("Transfer-Encoding");
  return r;
}

}  // namespace

// Turns "%2F" into "/"; a percent sign without two hexadecimal digits behind it, as in "%4" or
// "%zz", is copied as it is.
std::string percentDecode(std::string_view text, bool plusAsBlank) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusAsBlank) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string RawRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (sameName(h.name, name)) return h.value;
  }
  return {};
}

bool RawRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return sameName(h.name, name); });
}

std::string RawRequest::param(std::string_view name) const {
  for (const auto& p : params) {
    if (p.name == name) return p.value;
  }
  return {};
}

Exchange::Exchange(int fd, RawRequest request, std::string& pending, std::atomic<bool>& stopping)
    : fd_(fd), request_(std::move(request)), pending_(pending), stopping_(stopping) {}

bool Exchange::sendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error instead of a SIGPIPE, which by default ends the process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Hands the body to the sink as it arrives. It can be read once only: a later call returns true
// without calling the sink. Without a Content-Length the body counts as empty.
bool Exchange::readBody(const std::function<void(std::string_view)>& sink) {
  if (bodyRead_) return true;
  bodyRead_ = true;
  std::int64_t left = request_.contentLength.value_or(0);
  // A client that sent this Expect may hold its body back until it sees the interim answer, so
  // that must go out before the first recv().
  if (left > 0 && !continueSent_ && sameName(request_.header("Expect"), "100-continue")) {
    continueSent_ = true;
    if (!sendAll("HTTP/1.1 100 Continue\r\n\r\n")) return false;
  }
  if (!pending_.empty()) {
    // The body may have arrived with the head, and the next request behind it. With 10 bytes
    // declared and 14 waiting, 10 are taken and 4 stay for serveConnection().
    std::size_t take = std::min<std::size_t>(pending_.size(), static_cast<std::size_t>(left));
    sink(std::string_view(pending_).substr(0, take));
    pending_.erase(0, take);
    left -= static_cast<std::int64_t>(take);
  }
  std::string buffer(kReadSize, '\0');
  while (left > 0) {
    // Asks for no more than is left, or the start of the next request would be swallowed.
    ssize_t n = ::recv(fd_, buffer.data(), std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(left)), 0);
    if (n <= 0) {
      keepOpen_ = false;
      return false;
    }
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    left -= n;
  }
  return true;
}

std::optional<std::string> Exchange::readSmallBody(std::size_t limit) {
  if (request_.contentLength.value_or(0) > static_cast<std::int64_t>(limit)) {
    keepOpen_ = false;
    return std::nullopt;
  }
  std::string body;
  if (!readBody([&](std::string_view piece) { body.append(piece); })) return std::nullopt;
  return body;
}

std::string Exchange::head(const Answer& answer, std::size_t length) const {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  if (answer.contentType) out += "Content-Type: " + *answer.contentType + "\r\n";
  for (const auto& h : answer.headers) out += h.name + ": " + h.value + "\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  if (!keepOpen_) out += "Connection: close\r\n";
  return out + "\r\n";
}

void Exchange::reply(const Answer& answer) {
  // A body the handler left unread is drained so that the connection stays usable;
  // a chunked one cannot be, so the connection ends after the answer.
  if (request_.chunked) keepOpen_ = false;
  if (!bodyRead_ && !request_.chunked && request_.contentLength.value_or(0) > 0) {
    if (!readBody([](std::string_view) {})) return;
  }
  if (sameName(request_.header("Connection"), "close")) keepOpen_ = false;
  if (!sendAll(head(answer, answer.body.size()) + answer.body)) keepOpen_ = false;
}

void Exchange::reset() {
  // A linger time of zero makes close() send a reset instead of an orderly end; the close itself
  // follows in serveConnection() once the handler returns.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  keepOpen_ = false;
}

void Exchange::hangUp() { keepOpen_ = false; }

void Exchange::stall(const Answer& answer) {
  keepOpen_ = false;
  if (!bodyRead_ && !request_.chunked) readBody([](std::string_view) {});
  std::string half = answer.body.substr(0, answer.body.size() / 2);
  // Promises more than it sends: 10 bytes declared and 5 sent, or 1 and none for an empty body, so
  // the client keeps waiting.
  if (!sendAll(head(answer, answer.body.size() + (answer.body.empty() ? 1 : 0)) + half)) return;
  hold();
}

void Exchange::trickle(const Answer& answer, std::chrono::milliseconds every) {
  keepOpen_ = false;
  if (!bodyRead_ && !request_.chunked) readBody([](std::string_view) {});
  // An empty body would be over at once, so 64 blanks are sent in its place.
  const std::string body = answer.body.empty() ? std::string(64, ' ') : answer.body;
  if (!sendAll(head(answer, body.size()))) return;
  for (char byte : body) {
    const auto until = std::chrono::steady_clock::now() + every;
    while (std::chrono::steady_clock::now() < until) {
      if (stopping_) return;
      pollfd p{fd_, POLLIN, 0};
      char seen;
      // Waits in steps of at most 10 ms to notice a stop or a client that has gone. A recv()
      // result of 0 or less is taken as the latter; bytes that do arrive are dropped.
      if (::poll(&p, 1, 10) > 0 && ::recv(fd_, &seen, 1, MSG_DONTWAIT) <= 0) return;
    }
    if (!sendAll(std::string_view(&byte, 1))) return;
  }
}

// The bytes may have any framing, so the connection is not used for another request after them.
bool Exchange::sendRaw(std::string_view bytes) {
  keepOpen_ = false;
  return sendAll(bytes);
}

void Exchange::hold() {
  keepOpen_ = false;
  char byte;
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 50);
    if (ready > 0 && ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0) return;
  }
}

RawServer::~RawServer() { stop(); }

std::string RawServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawServer::start(Handler handler) {
  if (listenFd_ >= 0) return;
  handler_ = std::move(handler);
  stopping_ = false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("raw server: no socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays 0, which lets the system pick a free one; getsockname() then reports it.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("raw server: cannot bind a port on 127.0.0.1");
  }
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

void RawServer::stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // Joined first, so that no connection can be added while the open ones are being shut down.
  acceptor_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  std::list<Connection> connections;
  {
    std::lock_guard lock(mu_);
    // Wakes connection threads blocked in recv() or send(), which would otherwise keep the joins
    // below waiting.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  // Joined without the lock, because each thread takes mu_ to remove its descriptor before it
  // ends, and holding it here would deadlock.
  for (auto& c : connections) c.thread.join();
}

void RawServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The connection has already been accepted, so the client meets a reset rather than a failed
    // connect.
    if (refuse_ > 0) {
      --refuse_;
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      ::close(fd);
      continue;
    }
    // With Nagle's algorithm off, the single bytes of trickle() are not held back to be sent
    // together.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    // Finished threads are reaped here, when the next connection comes; done is set last, so the
    // join is short.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (*it->done) {
        it->thread.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    openFds_.push_back(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, done] {
                              serveConnection(fd);
                              *done = true;
                            }),
                            done});
  }
}

void RawServer::serveConnection(int fd) {
  std::string pending;
  std::string buffer(16 * 1024, '\0');
  while (!stopping_) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > kMaxHead) break;
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      pending.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (end == std::string::npos) break;
    auto request = parseHead(std::string_view(pending).substr(0, end));
    // Removes the head and the 4 bytes that end it; what stays is the start of the body, which the
    // Exchange reads through pending.
    pending.erase(0, end + 4);
    if (!request) break;
    Exchange exchange(fd, std::move(*request), pending, stopping_);
    handler_(exchange);
    if (!exchange.keepOpen()) break;
  }
  {
    // Taken off the list before close(), since the system may reuse the number and stop() would
    // then shut down an unrelated socket.
    std::lock_guard lock(mu_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  }
  ::close(fd);
}

}  // namespace zv::fakes
