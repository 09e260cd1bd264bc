// In-memory stand-ins for the edges of the API client: a transport that
// answers from a handler and records every request, an environment made of a
// map, a temporary home folder, and a catch for the standard-error logger.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.h"
#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "tarnvale/credentials/environment.h"
#include "tarnvale/stderr_log.h"

namespace zv::tarnvale::testing {

class FakeTransport final : public http::RoundTripper {
 public:
  using Handler = std::function<errors::Result<http::Response>(const http::Request&)>;

  explicit FakeTransport(Handler handler) : handler_(std::move(handler)) {}
  errors::Result<http::Response> roundTrip(const http::Request& request) override {
    requests.push_back(request);
    return handler_(request);
  }

  std::vector<http::Request> requests;

 private:
  Handler handler_;
};

// An answer labelled as JSON unless contentType says otherwise (nullopt: no Content-Type).
inline http::Response answer(int status, std::string body = "{}", std::vector<http::Header> headers = {},
                             std::optional<std::string> contentType = std::string("application/json")) {
  http::Response response;
  response.status = status;
  response.body = std::move(body);
  if (contentType) response.headers.set("Content-Type", *contentType);
  for (const auto& h : headers) response.headers.add(h.name, h.value);
  return response;
}

inline std::string pathOf(const std::string& url) {
  auto parsed = http::URL::parse(url);
  return parsed ? parsed->path : url;
}

inline std::string header(const http::Request& request, std::string_view name) {
  return request.headers.get(name).value_or("<absent>");
}

using ::zv::testing::TempDir;

// Variables from a map; the home folder is HOME of the map, none without it.
inline std::shared_ptr<const credentials::Environment> fakeEnvironment(std::map<std::string, std::string> vars) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
  return std::make_shared<const credentials::Environment>(credentials::Environment{
      [shared](const std::string& name) -> std::optional<std::string> {
        auto it = shared->find(name);
        if (it == shared->end()) return std::nullopt;
        return it->second;
      },
      [shared]() -> errors::Result<std::string> {
        auto it = shared->find("HOME");
        if (it == shared->end() || it->second.empty()) return errors::New("$HOME is not defined");
        return it->second;
      },
  });
}

// Catches what the library writes through its standard-error logger.
class StderrCatcher {
 public:
  StderrCatcher() {
    previous_ = setStderrLogSink([this](std::string_view entry) { entries.emplace_back(entry); });
  }
  ~StderrCatcher() { setStderrLogSink(previous_); }
  std::string all() const {
    std::string out;
    for (const auto& e : entries) out += e;
    return out;
  }

  std::vector<std::string> entries;

 private:
  StderrLogSink previous_;
};

}  // namespace zv::tarnvale::testing
