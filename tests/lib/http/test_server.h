// A small HTTP/1.1 server on 127.0.0.1 for the transport tests. It records
// every request with its header fields in the order and spelling received,
// counts the connections it accepted, and answers with the raw text the
// test's handler returns, so a test can send 1xx blocks or odd status lines.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::http::testing {

struct Received {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;
  int connection = 0;  // 1 for the first connection accepted

  std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
 public:
  // Returns the raw response; an empty text closes the connection unanswered.
  using Handler = std::function<std::string(const Received&)>;

  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<Received> requests() const;
  int connections() const { return connections_.load(); }

  // For handlers that must not answer yet: waits until release() (or the
  // server stops); gives false when it gave up after a few seconds.
  bool hold();
  void release();
  // Waits until a request has reached the handler.
  bool waitForRequests(std::size_t count);

  static std::string reply(int status, std::string_view reason,
                           const std::vector<std::pair<std::string, std::string>>& headers = {},
                           std::string_view body = "");

 private:
  void acceptLoop();
  void serve(int fd, int connection);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool released_ = false;
  std::vector<Received> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace zv::http::testing
