// One way a resource command ends against the fake platform: the streams,
// the status and every request the fake received, checked exactly.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"
#include "fakes/fake_platform.h"

namespace zv::cmd::blackbox {

struct PlatformCase {
  std::string name;
  std::vector<std::string> args;
  std::string out = {};  // standard output, exactly
  // Every request in order: "METHOD target", and for any request but a GET a
  // blank and the body exactly as received.
  std::vector<std::string> requests = {};
  int status = 0;
  // Standard error: exactly, or with usage set, the line before the tree's
  // "Error: " and the usage.
  std::string err = {};
  // The use line the usage shows after a reported failure; empty otherwise.
  std::string usage = {};
  std::function<void(fakes::FakePlatform&)> arrange = {};
  // Files written below HOME, the folder zv runs in.
  std::map<std::string, std::string> files = {};
  std::map<std::string, std::string> env = {};
};

inline std::string describedRequest(const fakes::JournalEntry& e) {
  return e.method + " " + e.target + (e.method == "GET" ? "" : " " + e.body);
}

// What fatalIf prints for a refused argument.
inline std::string refusedArgument(const std::string& message) { return "zv: <ERROR> " + message + " \n"; }
// A missing argument or flag, with the use line.
inline std::string missingArgument(const std::string& message, const std::string& useLine) {
  return "zv: <ERROR> " + message + "\nUsage:\n    " + useLine + " [flags] \n";
}

// Runs the case against a fresh platform made by setUp.
inline void runPlatformCase(const PlatformCase& c, const std::function<void(fakes::FakePlatform&)>& setUp) {
  SCOPED_TRACE(c.name);
  fakes::FakePlatform fake;
  fake.start();
  setUp(fake);
  if (c.arrange) c.arrange(fake);
  Sandbox box(ZV_BINARY);
  box.setEnv("ZV_API_ENDPOINT", fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(fakes::kDefaultToken));
  for (const auto& [name, value] : c.env) box.setEnv(name, value);
  for (const auto& [name, content] : c.files) box.writeFile(name, content);
  RunResult r = runZv(box, c.args);

  ASSERT_TRUE(r.exited(c.status)) << r.describe();
  EXPECT_EQ(r.out, c.out);
  if (c.usage.empty()) {
    EXPECT_EQ(r.err, c.err);
  } else {
    const std::string head = c.err + "\nError: \n";
    EXPECT_EQ(r.err.substr(0, head.size()), head);
    EXPECT_TRUE(contains(r.err, "\nUsage:\n  " + c.usage + " [flags]\n")) << r.err;
  }
  std::vector<std::string> requests = {};
  for (const auto& e : fake.journal()) requests.push_back(describedRequest(e));
  EXPECT_EQ(requests, c.requests);
}

}  // namespace zv::cmd::blackbox
