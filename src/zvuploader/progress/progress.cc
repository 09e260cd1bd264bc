/*
 * Keeps the processed-byte counts of a job and its files in memory and passes changes on to the
 * Job. Start registers a file and returns a callback that runs partDone for each reported part;
 * Done adds whatever is left and drops the file. One mutex guards the counts and stays held during
 * the Job calls, so a Job must not call back into the tracker.
 */
#include "zvuploader/progress/progress.h"

#include <fmt/core.h>

namespace zv::zvuploader::progress {

std::shared_ptr<Tracker> Tracker::New(std::shared_ptr<Job> job, std::int64_t current, std::int64_t total) {
  return std::make_shared<Tracker>(std::move(job), current, total);
}

Tracker::Tracker(std::shared_ptr<Job> job, std::int64_t current, std::int64_t total)
    : job_(std::move(job)), current_(current), total_(total) {}

std::pair<std::int64_t, std::int64_t> Tracker::Get() {
  std::lock_guard lock(mu_);
  return {current_, total_};
}

void Tracker::Init(const std::string& id, std::int64_t size) {
  std::lock_guard lock(mu_);
  files_[id] = FileProgress{size, 0, {}};
}

PartDone Tracker::Start(const std::string& id, std::int64_t size, std::int64_t uploaded,
                        const std::vector<std::int64_t>& parts) {
  {
    std::lock_guard lock(mu_);
    FileProgress file{size, uploaded, {}};
    for (std::int64_t p : parts) file.expectedParts[p] = true;
    // Replaces an entry left by Init. The uploaded bytes enter only the file's own count; the
    // job's count does not move here.
    files_[id] = std::move(file);
  }
  // The tracker outlives every file upload of its run.
  return [this, id](std::int64_t part, std::int64_t bytes) { return partDone(id, part, bytes); };
}

errors::Error Tracker::partDone(const std::string& id, std::int64_t part, std::int64_t bytes) {
  std::lock_guard lock(mu_);
  auto file = files_.find(id);
  if (file != files_.end()) {
    // If part 3 is reported twice, both reports reach BytesUploaded but only the first reaches
    // BytesProcessed.
    auto expected = file->second.expectedParts.find(part);
    if (expected != file->second.expectedParts.end() && expected->second) {
      expected->second = false;
      increment(bytes);
      file->second.increment(bytes);
      if (errors::Error err = job_->BytesProcessed(bytes)) return errors::Wrap(err, "writing processed bytes failed");
    }
  }
  if (errors::Error err = job_->BytesUploaded(bytes)) return errors::Wrap(err, "writing uploaded bytes failed");
  return nullptr;
}

errors::Error Tracker::Done(const std::string& id) {
  std::lock_guard lock(mu_);
  auto file = files_.find(id);
  if (file == files_.end()) return errors::New(fmt::format("progress tracking for file '{}' not started", id));
  // A 100-byte file with 60 bytes counted adds the remaining 40 here.
  const std::int64_t rest = file->second.total - file->second.current;
  if (rest > 0) {
    increment(rest);
    if (errors::Error err = job_->BytesProcessed(rest)) return errors::Wrap(err, "writing processed bytes failed");
  }
  files_.erase(file);
  return nullptr;
}

}  // namespace zv::zvuploader::progress
