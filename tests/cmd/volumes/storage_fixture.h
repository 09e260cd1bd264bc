// A fresh fake platform for every case of the volumes, volumes contents,
// imports and exports commands: seeded from the fake's own seed files
// (tests/fakes/seed), three items to a page, with the routes of every
// resource; and one runner that checks a case's streams, status and
// requests exactly.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"
#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"

namespace zv::cmd::blackbox {

using fakes::Answer;
using fakes::FakePlatform;
using fakes::JournalEntry;
using fakes::kDefaultToken;
using json = nlohmann::json;

inline json readSeed(const std::string& name) {
  std::ifstream in(std::string(ZV_TEST_SOURCE_DIR) + "/../../fakes/seed/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The default fixtures with the collections of the seed files.
inline json seededFixtures() {
  json fixtures = FakePlatform::defaultFixtures();
  for (const char* name : {"volumes.json", "jobs.json"}) {
    const json seed = readSeed(name);
    for (const auto& [path, records] : seed["collections"].items()) fixtures["collections"][path] = records;
  }
  return fixtures;
}

class StoragePlatform {
 public:
  StoragePlatform() : fake(seededFixtures()) {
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

inline std::string described(const JournalEntry& e) {
  return e.method + " " + e.target + (e.method == "GET" ? "" : " " + e.body);
}

// What fatalIf prints for a refused argument.
inline std::string refused(const std::string& message) { return "zv: <ERROR> " + message + " \n"; }
inline std::string missing(const std::string& message, const std::string& useLine) {
  return "zv: <ERROR> " + message + "\nUsage:\n    " + useLine + " [flags] \n";
}
// A failure of a platform call: the report, then the tree's lines.
inline std::string failed(const std::string& message) { return "zv: <ERROR> " + message; }

class StorageCommandTest : public ::testing::Test {
 protected:
  // The run's output for checks beyond the exact ones.
  RunResult runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    StoragePlatform platform;
    if (c.arrange) c.arrange(platform.fake);
    Sandbox box(ZV_BINARY);
    box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
    box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    for (const auto& [name, value] : c.env) box.setEnv(name, value);
    RunResult r = c.terminal ? runZvInTerminal(box, c.args) : runZv(box, c.args, c.stdinData);

    EXPECT_TRUE(r.exited(c.status)) << r.describe();
    EXPECT_EQ(r.out, c.out);
    if (c.usage.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      const std::string head = c.err + "\nError: \n";
      EXPECT_EQ(r.err.substr(0, head.size()), head);
      EXPECT_TRUE(contains(r.err, "\nUsage:\n  " + c.usage + " [flags]\n")) << r.err;
    }
    std::vector<std::string> requests;
    for (const auto& e : platform.fake.journal()) requests.push_back(described(e));
    EXPECT_EQ(requests, c.requests);
    return r;
  }
};

}  // namespace zv::cmd::blackbox
