// A client over the fake platform seeded with the automations' and runs' seed files, two
// items to a page, with the routes of every resource.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"
#include "tarnvale/client.h"
#include "tarnvale/credentials/credentials.h"

namespace zv::tarnvale {

// Seeded runs, newest first.
inline constexpr const char* kLive = "3c1e6f0a-9b2d-4c8e-a1f3-5d7b9e0c2a41";
inline constexpr const char* kDone = "4d2f7a1b-0c3e-4d9f-b2a4-6e8c0f1d3b52";
inline constexpr const char* kFailed = "5e3a8b2c-1d4f-4eaa-83b5-7f9d1a2e4c63";

class RunsAPIFixture : public ::testing::Test {
 protected:
  fakes::FakePlatform fake;
  std::shared_ptr<Client> client;

  void SetUp() override {
    fake.start();
    fake.setPageSize(2);
    for (const char* name : {"automations.json", "automation_runs.json"}) {
      std::ifstream in(std::string(ZV_TEST_SOURCE_DIR) + "/../../fakes/seed/" + name);
      std::stringstream text;
      text << in.rdbuf();
      const auto seed = nlohmann::json::parse(text.str());
      for (const auto& [path, records] : seed["collections"].items()) {
        fake.addCollection(path, records.get<std::vector<nlohmann::json>>());
      }
    }
    fakes::addResourceRoutes(fake);
    auto config = NewConfigBuilder()
                      .WithEndpoint(fake.endpoint())
                      .WithCredentials(credentials::NewStaticCredentials(std::string(fakes::kDefaultToken)))
                      .Build();
    ASSERT_TRUE(config.ok()) << errors::message(config.error());
    auto made = NewClient(*config);
    ASSERT_TRUE(made.ok()) << errors::message(made.error());
    client = *made;
    fake.clearJournal();
  }

  std::shared_ptr<User> user() { return client->GetCurrentUser(); }

  // "METHOD target", and the body for a request that is not a GET.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& e : fake.journal()) out.push_back(e.method + " " + e.target + (e.method == "GET" ? "" : " " + e.body));
    return out;
  }
};

}  // namespace zv::tarnvale
