// A small HTTP/1.1 server on 127.0.0.1 for the fakes that must misbehave below
// the level of answers: reset a connection, stall in the middle of a body,
// refuse a request without Content-Length. One thread per connection; bodies
// are streamed to the handler, so large uploads are not copied.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/fake_platform.h"

namespace zv::fakes {

struct RawRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // decoded, without the query
  std::vector<Header> params;  // decoded query parameters in the order sent
  std::vector<Header> headers;
  std::optional<std::int64_t> contentLength;
  bool chunked = false;

  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  std::string param(std::string_view name) const;
};

// One request on a connection, and what the handler answers.
class Exchange {
 public:
  // pending: bytes already read from the connection after the request's head.
  Exchange(int fd, RawRequest request, std::string& pending, std::atomic<bool>& stopping);

  const RawRequest& request() const { return request_; }
  // Streams the body (Content-Length bytes) to sink; false when the peer
  // went away before all of it came. A body already read is not read again.
  bool readBody(const std::function<void(std::string_view)>& sink);
  // The whole body, at most limit bytes; nothing when it is longer or broken.
  std::optional<std::string> readSmallBody(std::size_t limit);

  void reply(const Answer& answer);
  // Closes the connection with a TCP reset, nothing answered.
  void reset();
  // Closes the connection without an answer.
  void hangUp();
  // Sends the head of the answer with its full Content-Length and only the
  // first half of the body, then holds the connection until the peer gives
  // up or the server stops.
  void stall(const Answer& answer);
  // Sends the head of the answer, then its body one byte at a time, one each
  // `every` (64 blanks for an answer without a body), until the body is out,
  // the peer gives up or the server stops: a server too slow to wait for
  // that is never silent for long.
  void trickle(const Answer& answer, std::chrono::milliseconds every);
  // Bytes sent as they are, for answers no well-behaved server gives (a
  // declared length past any cap, an endless chunked body); false once the
  // peer is gone. The connection ends after the handler.
  bool sendRaw(std::string_view bytes);
  // Holds the connection, silent, until the peer gives up or the server stops.
  void hold();

  bool keepOpen() const { return keepOpen_; }
  bool bodyRead() const { return bodyRead_; }

 private:
  bool sendAll(std::string_view bytes);
  std::string head(const Answer& answer, std::size_t length) const;

  int fd_;
  RawRequest request_;
  std::string& pending_;
  std::atomic<bool>& stopping_;
  bool bodyRead_ = false;
  bool keepOpen_ = true;
  bool continueSent_ = false;
};

class RawServer {
 public:
  using Handler = std::function<void(Exchange&)>;

  RawServer() = default;
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // Throws std::runtime_error when no port can be bound.
  void start(Handler handler);
  void stop();
  int port() const { return port_; }
  std::string baseUrl() const;
  // The next n connections are reset as soon as they are accepted.
  void refuseConnections(int n) { refuse_ += n; }
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  void acceptLoop();
  void serveConnection(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> refuse_{0};
  std::thread acceptor_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::list<Connection> connections_;
  std::vector<int> openFds_;
};

// Percent-decoding of a path or query component ("+" as blank in queries).
std::string percentDecode(std::string_view text, bool plusAsBlank);

}  // namespace zv::fakes
