// The runner's views of the stored job, of one task, of the local files and
// of the part counters: thin layers over the job store and the file system.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zvuploader/runner/uploader.h"

namespace zv::zvuploader::runner {

void log(logging::Level level, std::string_view line);

class task {
 public:
  virtual ~task() = default;
  virtual std::string Root() const = 0;
  virtual std::string Path() const = 0;
  virtual std::map<std::string, std::string> Metadata() const = 0;
  virtual std::string GetUploadID() const = 0;
  virtual errors::Error SetUploadID(const std::string& id) = 0;
  virtual errors::Error Success() = 0;
  virtual errors::Error Skip() = 0;
  virtual errors::Error Fail() = 0;
  // Root and Path joined and cleaned.
  std::string localPath() const;
};

class job : public progress::Job {
 public:
  virtual errors::Error Start() = 0;
  // jobrepo::ErrJobAlreadyDone once no task is left.
  virtual errors::Result<std::shared_ptr<task>> NextTask() = 0;
  virtual errors::Error Done() = 0;
  virtual errors::Error Stop() = 0;
  virtual const jobrepo::Info& Info() const = 0;
  virtual jobrepo::Statistics Statistics() = 0;
  virtual std::string ID() const = 0;
  virtual errors::Error PartRetry() = 0;
  virtual errors::Error PartProcessed() = 0;
  virtual errors::Error PartSuccess() = 0;
  virtual errors::Error PartSuccessRetry() = 0;
  virtual errors::Error PartFailed() = 0;
  virtual errors::Error PartFailedRetry() = 0;
};

errors::Result<std::shared_ptr<job>> newDefaultJob(std::shared_ptr<jobrepo::Job> repoJob);

// An open local file or folder and its status as read at opening.
class storageEntry : public file::Content {
 public:
  virtual void Close() = 0;
  virtual bool IsDir() const = 0;
  virtual bool IsEmpty() = 0;
  virtual clock::TimePoint ModTime() const = 0;
  // The status change time: unlike the modification time, no tool can set
  // it back, so a rewrite shows in it whatever the file's times say.
  virtual clock::TimePoint ChangeTime() const = 0;
  virtual std::string Name() const = 0;
  virtual std::string Path() const = 0;
};

class storage {
 public:
  virtual ~storage() = default;
  virtual errors::Result<std::shared_ptr<storageEntry>> Open(const std::string& path) = 0;
};

std::shared_ptr<storage> defaultStorage();

// Turns each part's outcome into the job's part counters.
class metrics final : public file::Metrics {
 public:
  explicit metrics(std::shared_ptr<job> j) : job_(std::move(j)) {}
  void PartRetried(const std::string& uploadID, std::int64_t part) override;
  void PartSuccess(const std::string& uploadID, std::int64_t part) override;
  void PartFailed(const std::string& uploadID, std::int64_t part) override;

 private:
  static std::string getKey(const std::string& uploadID, std::int64_t part);

  std::mutex mu_;
  std::map<std::string, int> partRetries_;
  std::shared_ptr<job> job_;
};

uploadUnitCreator defaultUploadUnitCreator();

}  // namespace zv::zvuploader::runner
