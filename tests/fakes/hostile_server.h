// A misbehaving stand-in for the platform on 127.0.0.1: a plain socket
// listener whose answers a test writes byte for byte, so that it can do what
// no well-behaved HTTP server does: accept and never answer, stop sending
// half-way through an answer, send more than any client should keep.
//
// Every connection is served on its own thread; each answer closes its
// connection unless it stalls, in which case the connection stays open and
// silent until the server stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zv::fakes {

struct HostileAnswer {
  // Sent as they are: status line, header fields, blank line and body.
  std::string bytes;
  // After this many bytes of `bytes` (all when it is npos) the server stops
  // sending but keeps the connection open. An empty `bytes` with stall set
  // is a server that accepts and never says anything.
  std::size_t sendOnly = std::string::npos;
  bool stall = false;
  // Sent after `bytes`, repeated, as the body of a chunked answer: this many
  // bytes in all. For answers too large to hold in the test.
  std::size_t repeatedBodyBytes = 0;

  // A complete answer with Content-Length and Connection: close.
  static HostileAnswer http(int status, const std::string& body, const std::string& extraHeaders = {});
  // The head of a chunked JSON answer whose body is `bodyBytes` bytes of "a".
  static HostileAnswer endlessChunks(std::size_t bodyBytes);
  static HostileAnswer silent();
};

// Given the request's method and target (path and query as sent).
using HostileHandler = std::function<HostileAnswer(const std::string& method, const std::string& target)>;

class HostileServer {
 public:
  explicit HostileServer(HostileHandler handler);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  int port() const;
  std::string baseUrl() const;   // "http://127.0.0.1:PORT"
  std::string endpoint() const;  // "http://127.0.0.1:PORT/v2/"
  std::string hostPort() const;  // "127.0.0.1:PORT"
  // The targets requested so far, in order of arrival.
  std::vector<std::string> targets() const;
  // Closes every connection and joins every thread; idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::fakes
