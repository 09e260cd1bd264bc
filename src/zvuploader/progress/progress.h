// The byte progress of one running upload job: processed bytes per file and
// for the whole job, each change forwarded to the job's stored counters. The
// file upload reports each finished part, the runner ends each file, and the
// progress view reads the job-wide count from its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::zvuploader::progress {

// Where the counts go: the stored job.
class Job {
 public:
  virtual ~Job() = default;
  virtual errors::Error BytesProcessed(std::int64_t n) = 0;
  virtual errors::Error BytesUploaded(std::int64_t n) = 0;
};

// Called once per reported part: its number and its length in bytes.
using PartDone = std::function<errors::Error(std::int64_t part, std::int64_t bytes)>;

class Tracker {
 public:
  // current: the job's stored processed bytes; total: the job's size.
  static std::shared_ptr<Tracker> New(std::shared_ptr<Job> job, std::int64_t current, std::int64_t total);
  Tracker(std::shared_ptr<Job> job, std::int64_t current, std::int64_t total);

  // (processed bytes, job size).
  std::pair<std::int64_t, std::int64_t> Get();
  // Registers a file of size bytes with nothing processed yet.
  void Init(const std::string& id, std::int64_t size);
  // Registers a file whose upload the service has opened: uploaded bytes are
  // done already, the listed parts are still to count.
  PartDone Start(const std::string& id, std::int64_t size, std::int64_t uploaded,
                 const std::vector<std::int64_t>& parts);
  // Counts what the file has not processed and forgets it.
  errors::Error Done(const std::string& id);

 private:
  struct FileProgress {
    std::int64_t total = 0;
    std::int64_t current = 0;
    std::map<std::int64_t, bool> expectedParts;
    void increment(std::int64_t n) {
      if (current + n <= total) current += n;
    }
  };

  errors::Error partDone(const std::string& id, std::int64_t part, std::int64_t bytes);
  void increment(std::int64_t n) {
    if (current_ + n <= total_) current_ += n;
  }

  std::mutex mu_;
  std::shared_ptr<Job> job_;
  std::int64_t current_;
  std::int64_t total_;
  std::map<std::string, FileProgress> files_;
};

}  // namespace zv::zvuploader::progress
