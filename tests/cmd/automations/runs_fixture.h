// The run commands' platform: the automations' seed and the runs' seed, three
// items to a page, the content of the seeded log files, and a runner that
// also keeps the sandbox's log and temporary folder for checks after the run.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "cmd/automations/automations_fixture.h"

namespace zv::cmd::blackbox {

// Seeded runs, newest first.
inline constexpr const char* kLiveRun = "3c1e6f0a-9b2d-4c8e-a1f3-5d7b9e0c2a41";
inline constexpr const char* kDoneRun = "4d2f7a1b-0c3e-4d9f-b2a4-6e8c0f1d3b52";
inline constexpr const char* kFailedRun = "5e3a8b2c-1d4f-4eaa-83b5-7f9d1a2e4c63";
inline constexpr const char* kStoppedRun = "6f4b9c3d-2e5a-4fbb-94c6-8a0e2b3f5d74";
inline constexpr const char* kLocalRunning = "7a5cad4e-3f6b-4acc-a5d7-9b1f3c4a6e85";
inline constexpr const char* kOtherMode = "8b6dbe5f-4a7c-4bdd-b6e8-ac2a4d5b7f96";
// The log files of the finished run, oldest first; the last two share a name.
inline const std::vector<std::pair<std::string, std::string>> kLogFiles = {
    {"66a0c0de2b9e4a0011bb0001", "line1\nline2\n"},
    {"66a0c0de2b9e4a0011bb0002", "line3\nline4\n"},
    {"66a0c0de2b9e4a0011bb0003", "line5\nline6\n"},
    {"66a0c0de2b9e4a0011bb0004", "line7\nline8\n"},
};

inline void seedRuns(FakePlatform& fake) {
  const json seed = readSeed("automation_runs.json");
  for (const auto& [path, records] : seed["collections"].items()) {
    fake.addCollection(path, records.get<std::vector<json>>());
  }
  for (const auto& [id, content] : kLogFiles) fake.addFileContent(id, content);
}

struct RunOutcome {
  std::string log;                 // the program's log file
  std::vector<std::string> temps;  // what the temporary folder holds afterwards
};

class RunCommandTest : public ::testing::Test {
 protected:
  RunOutcome runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    AutomationPlatform platform([&c](FakePlatform& fake) {
      seedRuns(fake);
      if (c.arrange) c.arrange(fake);
    });
    Sandbox box(ZV_BINARY);
    box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
    box.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    box.writeFile("tmp/.keep", "");
    box.setEnv("TMPDIR", box.path("tmp"));
    for (const auto& [name, value] : c.env) box.setEnv(name, value);
    for (const auto& [path, content] : c.files) box.writeFile(path, content);
    RunResult r = runZv(box, c.args);

    EXPECT_TRUE(r.exited(c.status)) << r.describe();
    EXPECT_EQ(withTableCells(r.out), c.out);
    if (c.usage.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      // A failure reported by the command comes before the tree's empty
      // "Error: " line; an error returned to the tree is that line itself.
      const std::string head = c.status == 255 ? c.err + "\n" : c.err + "\nError: \n";
      EXPECT_EQ(r.err.substr(0, head.size()), head);
      EXPECT_TRUE(contains(r.err, "\nUsage:\n  " + c.usage + " [flags]\n")) << r.err;
    }
    std::vector<std::string> requests;
    for (const auto& e : platform.fake.journal()) requests.push_back(described(e));
    EXPECT_EQ(requests, c.requests);

    RunOutcome outcome;
    outcome.log = box.exists(kLogFile) ? box.readFile(kLogFile) : std::string();
    if (DIR* dir = ::opendir(box.path("tmp").c_str())) {
      while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != ".keep") outcome.temps.push_back(name);
      }
      ::closedir(dir);
    }
    return outcome;
  }
};

}  // namespace zv::cmd::blackbox
