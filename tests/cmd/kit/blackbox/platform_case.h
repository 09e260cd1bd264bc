// One way a resource command ends against the fake platform: the streams,
// the status and every request the fake received, checked exactly. The
// pieces below serve every group's command fixture: the case, the fake with
// the routes of every resource, the run of zv pointed at a fake, the checks
// of its streams and of the journal, the texts of the fatal reports and the
// fake's seed files.
#pragma once

#include <fstream>
#include <functional>
#include <initializer_list>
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

// A case of a group's table.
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
  std::function<void(fakes::FakePlatform&)> arrange = {};  // before the run
  std::map<std::string, std::string> env = {};  // variables set for the run
  // Files written below HOME, the folder zv runs in.
  std::map<std::string, std::string> files = {};
  const std::string* stdinData = nullptr;  // standard input; none when null
  bool terminal = false;                   // run in a terminal of its own
};

// A started fake, three items to a page, with the routes of every resource;
// before runs ahead of those routes, so that its own routes come first.
class ResourcePlatform {
 public:
  explicit ResourcePlatform(const nlohmann::json& fixtures = fakes::FakePlatform::defaultFixtures(),
                            const std::function<void(fakes::FakePlatform&)>& before = {})
      : fake(fixtures) {
    fake.start();
    fake.setPageSize(3);
    if (before) before(fake);
    fakes::addResourceRoutes(fake);
  }
  fakes::FakePlatform fake;
};

inline std::string described(const fakes::JournalEntry& e) {
  return e.method + " " + e.target + (e.method == "GET" ? "" : " " + e.body);
}

// What fatalIf prints for a refused argument.
inline std::string refused(const std::string& message) { return "zv: <ERROR> " + message + " \n"; }
// A missing argument or flag, with the use line.
inline std::string missing(const std::string& message, const std::string& useLine) {
  return "zv: <ERROR> " + message + "\nUsage:\n    " + useLine + " [flags] \n";
}
// A failure of a platform call: the report, then the tree's lines.
inline std::string failed(const std::string& message) { return "zv: <ERROR> " + message; }

// Runs zv with the case's arguments, variables, files and input in a fresh
// HOME, pointed at the fake with its default token.
inline RunResult runAgainst(const fakes::FakePlatform& fake, const PlatformCase& c) {
  Sandbox box(ZV_BINARY);
  box.setEnv("ZV_API_ENDPOINT", fake.endpoint());
  box.setEnv("ZV_AUTH_TOKEN", std::string(fakes::kDefaultToken));
  for (const auto& [name, value] : c.env) box.setEnv(name, value);
  for (const auto& [path, content] : c.files) box.writeFile(path, content);
  if (c.terminal) return runZvInTerminal(box, c.args);
  return runZv(box, c.args, c.stdinData);
}

// Standard error: exactly when usage is empty; otherwise err's line, then
// after (the tree's "Error: " line by default), and the usage with the use line.
inline void expectError(const std::string& actual, const std::string& err, const std::string& usage,
                        const std::string& after = "\nError: \n") {
  if (usage.empty()) {
    EXPECT_EQ(actual, err);
    return;
  }
  const std::string head = err + after;
  EXPECT_EQ(actual.substr(0, head.size()), head);
  EXPECT_TRUE(contains(actual, "\nUsage:\n  " + usage + " [flags]\n")) << actual;
}

// Every request the fake received, in order, described.
inline void expectRequests(const fakes::FakePlatform& fake, const std::vector<std::string>& requests) {
  std::vector<std::string> received;
  for (const auto& e : fake.journal()) received.push_back(described(e));
  EXPECT_EQ(received, requests);
}

// Standard output exactly, its tables by their cells (withTableCells), then
// standard error and the requests as above.
inline void expectOutcome(const RunResult& r, const PlatformCase& c, const fakes::FakePlatform& fake) {
  EXPECT_EQ(withTableCells(r.out), c.out);
  expectError(r.err, c.err, c.usage);
  expectRequests(fake, c.requests);
}

// Runs the case against the fake, arranged already: its status, then its
// outcome as expectOutcome checks it.
inline RunResult runChecked(const fakes::FakePlatform& fake, const PlatformCase& c) {
  RunResult r = runAgainst(fake, c);
  EXPECT_TRUE(r.exited(c.status)) << r.describe();
  expectOutcome(r, c, fake);
  return r;
}

// Runs the case against a fresh platform made by setUp.
inline void runPlatformCase(const PlatformCase& c, const std::function<void(fakes::FakePlatform&)>& setUp) {
  SCOPED_TRACE(c.name);
  fakes::FakePlatform fake;
  fake.start();
  setUp(fake);
  if (c.arrange) c.arrange(fake);
  RunResult r = runAgainst(fake, c);
  ASSERT_TRUE(r.exited(c.status)) << r.describe();
  expectOutcome(r, c, fake);
}

// A seed file of the fake (tests/fakes/seed), from a test two folders below tests/.
inline nlohmann::json readSeed(const std::string& name) {
  std::ifstream in(std::string(ZV_TEST_SOURCE_DIR) + "/../../fakes/seed/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// The fake's default fixtures with the collections of the named seed files.
inline nlohmann::json fixturesWithSeeds(std::initializer_list<const char*> names) {
  nlohmann::json fixtures = fakes::FakePlatform::defaultFixtures();
  for (const char* name : names) {
    const nlohmann::json seed = readSeed(name);
    for (const auto& [path, records] : seed["collections"].items()) fixtures["collections"][path] = records;
  }
  return fixtures;
}

}  // namespace zv::cmd::blackbox
