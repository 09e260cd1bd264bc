// Shared pieces of the job repository's tests: a repository in a fresh
// folder, a captured log, a local time zone fixed to UTC.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "lib/clock/clock.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/job.h"
#include "zvuploader/jobrepo/repo.h"
#include "zvuploader/testutil/testutil.h"

namespace zv::zvuploader::jobrepo::jobtest {

// Each call is kept as the level's name, one space and the text, so a test asks for a whole line
// such as "INFO Job x removed". The mutex guards the list in case the logger is called from
// several threads.
class LogLines {
 public:
  // The returned logger points back at this object, so the LogLines must outlive whatever holds
  // the logger.
  Logger logger() {
    return [this](logging::Level level, std::string_view line) {
      std::lock_guard lock(mx_);
      lines_.push_back(std::string(logging::levelName(level)) + " " + std::string(line));
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mx_);
    return lines_;
  }
  bool has(const std::string& line) {
    // Works on the copy made by lines(), which takes the lock itself; holding mx_ here as well
    // would deadlock.
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  std::mutex mx_;
  std::vector<std::string> lines_;
};

// Tuesday 20 July 2021, 09:30:12.5 UTC.
inline clock::TimePoint july20() {
  return clock::TimePoint(std::chrono::duration_cast<clock::TimePoint::duration>(
      std::chrono::seconds(1626773412) + std::chrono::milliseconds(500)));
}

class RepoTest : public ::testing::Test {
 protected:
  // Set before the test body runs, because default job names are made from the local time. tzset
  // makes the C library take up the new TZ.
  RepoTest() : clock(july20()) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void SetUp() override {
    auto made = fsadapter::FsAdapter::New(dir.path());
    ASSERT_TRUE(made);
    store = *made;
  }
  // A repository opened now, logging into log.
  Repo open() {
    auto repo = Repo::Open(store, log.logger(), clock);
    EXPECT_TRUE(repo) << errors::message(repo.error());
    return *repo;
  }
  std::unique_ptr<JobBuilder> builder(Repo& repo, const std::string& name) {
    // The part size of 5242880 is 5 MiB. A refused job gives a failed check and a null pointer, so
    // callers test the result before using it.
    auto b = repo.NewJobBuilder(name, "me/project", "folder", "SKIP", "zv upload start", std::nullopt, "default",
                                5242880, 0);
    EXPECT_TRUE(b) << errors::message(b.error());
    return b ? std::move(*b) : nullptr;
  }
  // A built job of the given files, made under local/<name>.
  std::shared_ptr<Job> built(Repo& repo, const std::string& name, const std::vector<std::string>& files,
                             const std::string& content = "data") {
    std::vector<std::string> paths;
    for (const auto& f : files) {
      testutil::writeFile(local / (name + "/" + f), content);
      paths.push_back(local / (name + "/" + f));
    }
    auto b = builder(repo, name);
    if (!b) return nullptr;
    EXPECT_EQ(b->ImportFilepaths(paths, {}), nullptr);
    b->SetUploadWorkers(2);
    auto job = b->Build();
    EXPECT_TRUE(job) << errors::message(job.error());
    return job ? *job : nullptr;
  }
  // The store keeps one folder per job and in it one file per key.
  std::string file(const std::string& id, const std::string& key) { return dir / (id + "/" + key); }

  // Members are destroyed in reverse order, so the folder's owner, declared first, outlives the
  // store that works in it.
  testutil::TempDir dir;    // the repository
  testutil::TempDir local;  // files to upload
  clock::ManualClock clock;
  std::shared_ptr<fsadapter::FsAdapter> store;
  LogLines log;
};

}  // namespace zv::zvuploader::jobrepo::jobtest
