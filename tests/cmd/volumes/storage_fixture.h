// A fresh fake platform for every case of the volumes, volumes contents,
// imports and exports commands: seeded from the fake's own seed files
// (tests/fakes/seed), three items to a page, with the routes of every
// resource; and one runner that checks a case's streams, status and
// requests exactly.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/platform_case.h"
#include "fakes/routes/routes.h"

namespace zv::cmd::blackbox {

class StoragePlatform {
 public:
  StoragePlatform() : fake(fixturesWithSeeds({"volumes.json", "jobs.json"})) {
    fake.start();
    fake.setPageSize(3);
    fakes::addResourceRoutes(fake);
  }
  FakePlatform fake;
};

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string out;  // standard output, exactly
  // Every request in order: "METHOD target", and for a changing request a
  // blank and the body exactly as received.
  std::vector<std::string> requests;
  int status = 0;
  // Standard error: exactly, or for a failure the command reports, the line
  // before the tree's "Error: " and usage.
  std::string err = {};
  // The use line the usage shows after a reported failure; empty otherwise.
  std::string usage = {};
  std::function<void(FakePlatform&)> arrange = {};
  std::map<std::string, std::string> env = {};
  const std::string* stdinData = nullptr;
  bool terminal = false;
};

class StorageCommandTest : public ::testing::Test {
 protected:
  // The run's output for checks beyond the exact ones.
  RunResult runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    StoragePlatform platform;
    if (c.arrange) c.arrange(platform.fake);
    RunResult r = runAgainst(platform.fake, c);

    EXPECT_TRUE(r.exited(c.status)) << r.describe();
    expectOutcome(r, c, platform.fake);
    return r;
  }
};

}  // namespace zv::cmd::blackbox
