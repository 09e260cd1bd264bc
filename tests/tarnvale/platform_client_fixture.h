// An API client of the fake platform (tests/fakes) with its default token:
// each test's SetUp starts the fake, seeds it and adds its routes, then
// connects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "tarnvale/client.h"
#include "tarnvale/credentials/credentials.h"

namespace zv::tarnvale::testing {

class PlatformClientTest : public ::testing::Test {
 protected:
  // The client of the started fake; the journal starts empty after it.
  void connect() {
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

  // "METHOD target" of every request since the journal was last cleared.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& e : fake.journal()) out.push_back(e.method + " " + e.target);
    return out;
  }

  fakes::FakePlatform fake;
  std::shared_ptr<Client> client;
};

}  // namespace zv::tarnvale::testing
