// The upload commands against the fake platform and its upload service: a
// sandbox whose credentials name the fake, jobs written straight into its
// job store in any state, and helpers that make escapes visible.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"
#include "fakes/fake_platform.h"
#include "fakes/upload_service.h"
#include "lib/clock/clock.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"
#include "zvuploader/jobrepo/job.h"
#include "zvuploader/jobrepo/repo.h"

namespace zv::cmd::blackbox {

namespace jobrepo = zvuploader::jobrepo;
namespace fsadapter = zvuploader::fsadapter;
using fakes::FakePlatform;
using fakes::FakeUploadService;
using fakes::JournalEntry;
using fakes::kDefaultToken;

inline constexpr const char* kProject = "rfranklin/genomics";
inline constexpr const char* kUploads = ".tarnvale/zv/uploads";
// The token of the profile "second".
inline constexpr const char* kSecondToken = "5ec0d5ec0d5ec0d5ec0d5ec0d5ec0d00";

// ESC shown as "\e", so that a golden text shows where each style goes.
inline std::string visible(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return out;
}

// What fatalIf prints for a refusal, and for a main step's failure.
inline std::string refusal(const std::string& message) { return "zv: <ERROR> " + message + " \n"; }
inline std::string failure(const std::string& message) { return "zv: <ERROR>  " + message + "\n"; }

// A failure as a terminal shows it: the prefix and the text each in the error theme.
inline std::string shownError(const std::string& text) {
  return "\x1b[31;3;1mzv: <ERROR> \x1b[0m\x1b[31;3;1m" + text + "\x1b[0m\r\n";
}

// One job as a test wants it stored.
struct StoredJob {
  std::string name;
  // "pending", "done", "paused" or "running" (held by this test process).
  std::string status = "paused";
  jobrepo::Statistics stats{};
  std::vector<std::string> files = {"a.txt"};
  std::string content = "data";
  clock::TimePoint createdAt = clock::TimePoint(std::chrono::seconds(1626773412));
  std::string profile = "default";
  std::map<std::int64_t, std::string> inFlight = {};  // task index to upload id
  std::chrono::hours age{0};                           // how long ago it last changed
};

class UploadTest : public ::testing::Test {
 protected:
  UploadTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    platform.start();
    service.start();
    service.addProject(kProject);
    service.addFolder(kProject, "runs", "folder-runs");
    sandbox.setEnv("TZ", "UTC");
    writeCredentials();
  }

  // Profiles "default" and "second", both naming the fake.
  void writeCredentials(const std::string& defaultToken = std::string(kDefaultToken)) {
    sandbox.writeFile(kCredentials, "[default]\napi_endpoint = " + platform.endpoint() +
                                        "\nauth_token = " + defaultToken + "\n\n[second]\napi_endpoint = " +
                                        platform.endpoint() + "\nauth_token = " + kSecondToken + "\n");
  }

  RunResult run(const std::vector<std::string>& args) { return runZv(sandbox, args); }
  std::string logText() const { return sandbox.exists(kLogFile) ? sandbox.readFile(kLogFile) : std::string(); }

  std::shared_ptr<fsadapter::FsAdapter> store() {
    const std::string dir = sandbox.path(kUploads);
    ::mkdir(sandbox.path(".tarnvale").c_str(), 0700);
    ::mkdir(sandbox.path(".tarnvale/zv").c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    auto made = fsadapter::FsAdapter::New(dir);
    EXPECT_TRUE(made) << errors::message(made.error());
    return *made;
  }

  // Builds the job from real files, then sets its stored state; returns its id.
  std::string addJob(const StoredJob& j) {
    auto adapter = store();
    clock::ManualClock at(j.createdAt);
    auto repo = jobrepo::Repo::Open(adapter, {}, at);
    EXPECT_TRUE(repo);
    std::vector<std::string> paths;
    // The files predate the job, or a run finds them modified after being queued.
    const long before = static_cast<long>(std::chrono::system_clock::to_time_t(j.createdAt)) - 60;
    const struct timeval older[2] = {{before, 0}, {before, 0}};
    for (const auto& f : j.files) {
      sandbox.writeFile("data/" + j.name + "/" + f, j.content);
      paths.push_back(sandbox.path("data/" + j.name + "/" + f));
      EXPECT_EQ(::utimes(paths.back().c_str(), older), 0) << paths.back();
    }
    std::string id;
    {
      auto builder = repo->NewJobBuilder(j.name, kProject, "runs", "skip", "zv upload start --destination " +
                                             std::string(kProject) + "/runs data/" + j.name,
                                         std::nullopt, j.profile, 0, 0);
      EXPECT_TRUE(builder) << errors::message(builder.error());
      EXPECT_EQ((*builder)->ImportFilepaths(paths, {}), nullptr);
      (*builder)->SetUploadWorkers(1);
      auto job = (*builder)->Build();
      EXPECT_TRUE(job) << errors::message(job.error());
      id = (*job)->ID();
    }
    const std::string stored = j.status == "pending" ? "pending" : j.status == "done" ? "done" : "active";
    EXPECT_EQ(adapter->Set(id, "status", stored), nullptr);
    EXPECT_EQ(adapter->Set(id, "statistics", jobrepo::encodeStatistics(j.stats)), nullptr);
    if (!j.inFlight.empty()) {
      jobrepo::State state;
      for (const auto& [index, uploadId] : j.inFlight) state.Tasks[index] = jobrepo::Upload{uploadId};
      EXPECT_EQ(adapter->Set(id, "state", jobrepo::encodeState(state)), nullptr);
    }
    if (j.status == "running") {
      holders.push_back(store());
      EXPECT_EQ(holders.back()->Protect(id, "lock"), nullptr);
    }
    if (j.age.count() > 0) {
      const auto then = std::chrono::system_clock::now() - j.age;
      const long secs = static_cast<long>(std::chrono::system_clock::to_time_t(then));
      struct timeval times[2] = {{secs, 0}, {secs, 0}};
      for (const char* key : {"statistics", "status"}) {
        ::utimes((sandbox.path(kUploads) + "/" + id + "/" + key).c_str(), times);
      }
    }
    return id;
  }

  bool jobExists(const std::string& id) { return sandbox.exists(std::string(kUploads) + "/" + id); }

  // The requests that reached the upload service, "METHOD target token".
  std::vector<std::string> serviceRequests(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& e : service.journal()) {
      if (e.method == method) out.push_back(e.method + " " + e.target + " " + e.header("X-TVL-Auth-Token"));
    }
    return out;
  }

  // True once count requests of the upload service match (or false after a
  // time-out): a test acts at a point of the run, not after a guessed pause.
  bool serviceSaw(std::size_t count, const std::function<bool(const fakes::JournalEntry&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto journal = service.journal();
      if (static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), match)) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Destroyed bottom up: the locks go first, the service stops before the platform.
  Sandbox sandbox{ZV_BINARY};
  FakePlatform platform;
  FakeUploadService service{&platform};
  std::vector<std::shared_ptr<fsadapter::FsAdapter>> holders;
};

}  // namespace zv::cmd::blackbox
