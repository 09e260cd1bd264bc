// A client against the fake upload service, with its log lines kept.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/drovan/drovan.h"
#include "fakes/upload_service.h"

namespace zv::client::drovan {

class DrovanFixture : public ::testing::Test {
 protected:
  // The service starts first because makeClient asks it for its base URL.
  void SetUp() override {
    service.start();
    client = makeClient(std::chrono::seconds(20));
  }

  std::shared_ptr<Client> makeClient(std::chrono::milliseconds timeout, std::vector<Option> extra = {}) {
    std::vector<Option> options{WithAuthToken(std::string(fakes::kDefaultToken)), WithUserAgent("zv", "0.25.2")};
    for (auto& o : extra) options.push_back(std::move(o));
    auto made = Client::NewWithTimeout(service.baseUrl() + "/v1", timeout, std::move(options));
    // The logger keeps a pointer to this fixture, so a client made here must not log once the
    // fixture is gone. The lock lets lines arrive from other threads while the test reads them.
    made->SetLogger([this](logging::Level, std::string_view line) {
      std::lock_guard lock(logMu);
      logLines.emplace_back(line);
    });
    return made;
  }

  // Returns a copy, so the caller can inspect it without holding logMu.
  std::vector<std::string> lines() {
    std::lock_guard lock(logMu);
    return logLines;
  }

  UploadService& uploads() { return *client->UploadService; }

  fakes::FakeUploadService service;
  std::shared_ptr<Client> client;
  std::mutex logMu;
  std::vector<std::string> logLines;
};

}  // namespace zv::client::drovan
