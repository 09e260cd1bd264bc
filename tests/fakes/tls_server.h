// An HTTPS listener on 127.0.0.1 for the tests of TLS: its certificate is
// made for it at start (self-signed, for the address 127.0.0.1), so a test
// points SSL_CERT_FILE or SSL_CERT_DIR at it or leaves it untrusted. By
// default it passes every request on to an HTTP server and hands back the
// answer, which puts the fake platform behind https.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "harness/temp_dir.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace zv::fakes {

class TLSServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Serves every request through the handler; throws when it cannot start.
  explicit TLSServer(Handler handler);
  ~TLSServer();
  TLSServer(const TLSServer&) = delete;
  TLSServer& operator=(const TLSServer&) = delete;

  // A handler that sends each request on to base ("http://127.0.0.1:PORT")
  // and answers with what came back.
  static Handler forwardTo(std::string base);

  std::string baseUrl() const;  // "https://127.0.0.1:PORT"
  std::string endpoint() const { return baseUrl() + "/v2/"; }
  // The server's certificate; a folder holding it as OpenSSL looks certificates up by hash.
  std::string certificateFile() const;
  std::string certificateDir() const;
  // A certificate of the same kind that the server does not use.
  std::string otherCertificateFile() const;

 private:
  testing::TempDir dir_{"zv-tls"};
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zv::fakes
