// A fresh fake platform for every case of the volumes, volumes contents,
// imports and exports commands: seeded from the fake's own seed files
// (tests/fakes/seed), three items to a page, with the routes of every
// resource; and one runner that checks a case's streams, status and
// requests exactly.
#pragma once

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/platform_case.h"

namespace zv::cmd::blackbox {

class StoragePlatform : public ResourcePlatform {
 public:
  StoragePlatform() : ResourcePlatform(fixturesWithSeeds({"volumes.json", "jobs.json"})) {}
};

using Case = PlatformCase;

class StorageCommandTest : public ::testing::Test {
 protected:
  // The run's output for checks beyond the exact ones.
  RunResult runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    StoragePlatform platform;
    if (c.arrange) c.arrange(platform.fake);
    return runChecked(platform.fake, c);
  }
};

}  // namespace zv::cmd::blackbox
