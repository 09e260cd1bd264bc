// A client set up by NewClient over an in-memory platform: a GET of .../user
// on api.example.com answers userAnswer, every other request goes to route.
#pragma once

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "tarnvale/client.h"

namespace zv::tarnvale::testing {

inline constexpr const char* kEndpoint = "https://api.example.com/v2/";
inline constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

inline const char* kUserRecord = R"({"href":"https://api.example.com/v2/users/rfranklin","username":"rfranklin",
  "email":"rf@example.com","first_name":"Rosalind","last_name":"Franklin","affiliation":"King's College",
  "phone":"1","address":"Strand","city":"London","state":"","country":"UK","zip_code":"WC2R"})";

class ClientFixture : public ::testing::Test {
 protected:
  ConfigBuilder builder() const {
    return NewConfigBuilder(fakeEnvironment({}))
        .WithEndpoint(kEndpoint)
        .WithCredentials(credentials::NewStaticCredentials(kToken))
        .WithUserAgent("zv", "0.25.2");
  }

  // NewClient over the fake as the transport of the HTTP client it makes.
  errors::Result<std::shared_ptr<Client>> newClient(const ConfigBuilder& b) {
    auto config = b.Build();
    if (!config) return config.error();
    config_ = *config;
    return NewClient(config_, [this] { return fake; });
  }

  std::shared_ptr<restClient> connect(const ConfigBuilder& b) {
    auto c = newClient(b);
    EXPECT_TRUE(c.ok()) << errors::message(c.error());
    if (!c) return nullptr;
    return std::dynamic_pointer_cast<restClient>(*c);
  }
  std::shared_ptr<restClient> connect() { return connect(builder()); }

  // Requests after the set-up's GET of user.
  std::vector<http::Request> later() const {
    return {fake->requests.begin() + std::min<std::size_t>(1, fake->requests.size()), fake->requests.end()};
  }

  http::Response userAnswer = answer(200, kUserRecord);
  FakeTransport::Handler route = [](const http::Request&) -> errors::Result<http::Response> {
    return answer(404, R"({"status":404,"code":9001,"message":"no route"})");
  };
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>(
      [this](const http::Request& r) -> errors::Result<http::Response> {
        auto url = http::URL::parse(r.url);
        if (r.method == "GET" && url && url->host == "api.example.com" && url->path.ends_with("/user")) return userAnswer;
        return route(r);
      });
  std::shared_ptr<Config> config_;
  StderrCatcher stderrLog;
};

}  // namespace zv::tarnvale::testing
