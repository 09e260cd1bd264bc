/*
 * Serves raw, possibly malformed or unfinished HTTP answers over plain sockets on the loopback
 * address. An acceptor thread gives each connection its own thread, which reads one request head,
 * records its target, asks the handler for an answer and writes the bytes as they are. Stopping
 * rests on a pipe: one byte written to it wakes the threads that poll, and shutting the sockets
 * down frees those blocked in a send or receive.
 */
#include "fakes/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zv::fakes {

// extraHeaders goes in right before the blank line, so each header in it must end with its own
// CRLF.
HostileAnswer HostileAnswer::http(int status, const std::string& body, const std::string& extraHeaders) {
  HostileAnswer a;
  a.bytes = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
  return a;
}

// Only the head is stored; serve() makes the chunks as it sends, so a huge body costs no more
// memory than one 64 KiB piece.
HostileAnswer HostileAnswer::endlessChunks(std::size_t bodyBytes) {
  HostileAnswer a;
  a.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  a.repeatedBodyBytes = bodyBytes;
  return a;
}

HostileAnswer HostileAnswer::silent() {
  HostileAnswer a;
  a.stall = true;
  return a;
}

// mu guards targets, threads and connections while the server runs. The handler, listener and port
// are set before the acceptor starts and stay unchanged.
struct HostileServer::Impl {
  HostileHandler handler;
  int listener = -1;
  int port = 0;
  int wake[2] = {-1, -1};  // written to on stop
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::vector<std::string> targets;
  std::vector<std::thread> threads;
  std::vector<int> connections;
  std::thread acceptor;

  // True when the server is stopping.
  bool waitForStop(int timeoutMs) const {
    // The wake byte is never read, so the pipe stays readable and each later poll returns at once.
    // A timeout of -1 waits until the stop.
    pollfd p{wake[0], POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 || stopping.load();
  }

  bool sendAll(int fd, const char* data, std::size_t n) {
    while (n > 0 && !stopping.load()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // could end the whole test process. A send may take only part of the data, hence the loop.
      ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      n -= static_cast<std::size_t>(sent);
    }
    return n == 0;
  }

  void serve(int fd) {
    std::string request;
    char buf[8192];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) return;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    const auto blank = line.find(' ');
    const std::string method = line.substr(0, blank);
    // For "GET /v2/user HTTP/1.1" the blanks are at 3 and 12, so 12 - 3 - 1 = 8 characters from
    // position 4 give "/v2/user".
    const std::string target = line.substr(blank + 1, line.rfind(' ') - blank - 1);
    {
      // The lock ends before the handler runs, so a handler may call targets(). Handlers of
      // different connections can run at the same time.
      std::lock_guard lock(mu);
      targets.push_back(target);
    }
    const HostileAnswer answer = handler(method, target);
    const std::size_t count = std::min(answer.sendOnly, answer.bytes.size());
    if (!sendAll(fd, answer.bytes.data(), count)) return;
    if (answer.repeatedBodyBytes > 0) {
      const std::string piece(64 * 1024, 'a');
      char head[32];
      for (std::size_t left = answer.repeatedBodyBytes; left > 0;) {
        // A body of 150000 bytes goes out as chunks of 65536, 65536 and 18928 bytes, with the
        // sizes in hex: 10000, 10000 and 49f0.
        const std::size_t n = std::min(left, piece.size());
        const int len = std::snprintf(head, sizeof head, "%zx\r\n", n);
        if (!sendAll(fd, head, static_cast<std::size_t>(len)) || !sendAll(fd, piece.data(), n) || !sendAll(fd, "\r\n", 2)) {
          return;
        }
        left -= n;
      }
      if (!sendAll(fd, "0\r\n\r\n", 5)) return;
    }
    // An answer cut short by sendOnly holds the connection open too, so the client waits for the
    // rest instead of seeing an end.
    if (answer.stall || count < answer.bytes.size()) waitForStop(-1);
  }
};

HostileServer::HostileServer(HostileHandler handler) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.handler = std::move(handler);
  if (::pipe(s.wake) != 0) throw std::runtime_error("pipe");
  s.listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname() below reads it back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listener, 16) != 0 || ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("hostile server: cannot listen on 127.0.0.1");
  }
  s.port = ntohs(addr.sin_port);
  s.acceptor = std::thread([&s] {
    while (!s.stopping.load()) {
      pollfd p[2] = {{s.listener, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) return;
      int fd = ::accept(s.listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(s.mu);
      s.connections.push_back(fd);
      s.threads.emplace_back([&s, fd] { s.serve(fd); });
    }
  });
}

HostileServer::~HostileServer() { stop(); }

void HostileServer::stop() {
  Impl& s = *impl_;
  // Only the first call does the work, so the destructor may follow an explicit stop().
  if (s.stopping.exchange(true)) return;
  const char byte = 1;
  (void)!::write(s.wake[1], &byte, 1);
  // Once the acceptor has ended, no connection or thread can be added behind the cleanup below.
  s.acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(s.mu);
    threads.swap(s.threads);
    for (int fd : s.connections) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, since a serving thread may still need mu to record its target.
  for (auto& t : threads) t.join();
  // Closed only after the joins, so no thread can use a descriptor number that the system has
  // given out again.
  for (int fd : s.connections) ::close(fd);
  ::close(s.listener);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
}

int HostileServer::port() const { return impl_->port; }
std::string HostileServer::hostPort() const { return "127.0.0.1:" + std::to_string(port()); }
std::string HostileServer::baseUrl() const { return "http://" + hostPort(); }
std::string HostileServer::endpoint() const { return baseUrl() + "/v2/"; }

std::vector<std::string> HostileServer::targets() const {
  std::lock_guard lock(impl_->mu);
  return impl_->targets;
}

}  // namespace zv::fakes
