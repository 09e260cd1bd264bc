#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace zv::http::testing {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Buffered reading from one connection.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  bool line(std::string& out) {
    for (;;) {
      if (auto end = buffer_.find("\r\n"); end != std::string::npos) {
        out = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }

  bool bytes(std::size_t n, std::string& out) {
    while (buffer_.size() < n) {
      if (!fill()) return false;
    }
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }

 private:
  bool fill() {
    char chunk[16384];
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  std::string buffer_;
};

bool readRequest(Reader& in, Received& req) {
  std::string line;
  if (!in.line(line)) return false;
  auto first = line.find(' ');
  auto second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  req.method = line.substr(0, first);
  req.target = line.substr(first + 1, second - first - 1);
  for (;;) {
    if (!in.line(line)) return false;
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    req.headers.emplace_back(line.substr(0, colon), value);
  }
  if (auto length = req.header("Content-Length")) return in.bytes(std::stoul(*length), req.body);
  if (auto coding = req.header("Transfer-Encoding"); coding && *coding == "chunked") {
    req.chunked = true;
    for (;;) {
      if (!in.line(line)) return false;
      std::size_t size = std::stoul(line, nullptr, 16);
      if (size == 0) break;
      std::string crlf;
      if (!in.bytes(size, req.body) || !in.bytes(2, crlf)) return false;
    }
    while (in.line(line) && !line.empty()) {
    }
  }
  return true;
}

void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::optional<std::string> Received::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (sameName(n, name)) return v;
  }
  return std::nullopt;
}

TestServer::TestServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer() {
  stopping_ = true;
  release();
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  {
    std::lock_guard lock(mu_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& w : workers_) w.join();
}

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<Received> TestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool TestServer::hold() {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
}

void TestServer::release() {
  std::lock_guard lock(mu_);
  released_ = true;
  changed_.notify_all();
}

bool TestServer::waitForRequests(std::size_t count) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_.size() >= count; });
}

std::string TestServer::reply(int status, std::string_view reason,
                              const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

void TestServer::acceptLoop() {
  for (;;) {
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    if (stopping_) {
      ::close(fd);
      return;
    }
    int connection = ++connections_;
    std::lock_guard lock(mu_);
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

void TestServer::serve(int fd, int connection) {
  Reader in(fd);
  for (;;) {
    Received req;
    req.connection = connection;
    if (!readRequest(in, req)) break;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
      changed_.notify_all();
    }
    std::string response = handler_(req);
    if (response.empty()) break;
    sendAll(fd, response);
    auto close = req.header("Connection");
    if (close && sameName(*close, "close")) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mu_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::close(fd);
}

}  // namespace zv::http::testing
