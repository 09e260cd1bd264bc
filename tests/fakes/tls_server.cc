#include "fakes/tls_server.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>

namespace zv::fakes {

namespace {

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A key and a self-signed certificate for 127.0.0.1 as <dir>/<name>.key and .pem.
void makeCertificate(const std::string& dir, const std::string& name) {
  shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" + dir + "/" + name + ".key' -out '" + dir + "/" + name +
        ".pem' 2>/dev/null");
}

bool equalFold(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// Fields that belong to one connection, or that httplib adds or sets itself.
bool passesOn(const std::string& name) {
  for (const char* own : {"Host", "Content-Length", "Content-Encoding", "Accept-Encoding", "Transfer-Encoding", "Connection", "Keep-Alive", "REMOTE_ADDR",
                          "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (equalFold(name, own)) return false;
  }
  return true;
}

}  // namespace

TLSServer::TLSServer(Handler handler) {
  makeCertificate(dir_.path(), "server");
  makeCertificate(dir_.path(), "other");
  shell("mkdir '" + certificateDir() + "' && cp '" + certificateFile() + "' '" + certificateDir() +
        "/' && openssl rehash '" + certificateDir() + "'");
  server_ = std::make_unique<httplib::SSLServer>(certificateFile().c_str(), (dir_ / "server.key").c_str());
  if (!server_->is_valid()) throw std::runtime_error("the TLS server could not load its certificate");
  // One request per connection: httplib leaves the body of a GET unread (zv
  // sends "{}" with its GETs), and on a kept connection those bytes would
  // come before the next request line, which then gets a 400.
  server_->set_keep_alive_max_count(1);
  const auto serve = [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    handler(req, res);
  };
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  server_->Put(".*", serve);
  server_->Patch(".*", serve);
  server_->Delete(".*", serve);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the TLS server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TLSServer::~TLSServer() {
  server_->stop();
  thread_.join();
}

TLSServer::Handler TLSServer::forwardTo(std::string base) {
  return [base = std::move(base)](const httplib::Request& req, httplib::Response& res) {
    httplib::Client client(base);
    httplib::Request out;
    out.method = req.method;
    out.path = req.target;
    out.body = req.body;
    for (const auto& [name, value] : req.headers) {
      if (passesOn(name)) out.headers.emplace(name, value);
    }
    // The answer comes back as it was written: httplib would ask for it compressed.
    out.headers.emplace("Accept-Encoding", "identity");
    auto answer = client.send(out);
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    for (const auto& [name, value] : answer->headers) {
      if (passesOn(name) && !equalFold(name, "Content-Type")) res.headers.emplace(name, value);
    }
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
  };
}

std::string TLSServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
std::string TLSServer::certificateFile() const { return dir_ / "server.pem"; }
std::string TLSServer::certificateDir() const { return dir_ / "hashed"; }
std::string TLSServer::otherCertificateFile() const { return dir_ / "other.pem"; }

}  // namespace zv::fakes
