#include "zvuploader/jobrepo/job.h"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"

namespace zv::zvuploader::jobrepo {

using logging::Level;

namespace {

// The records of writes_, by index.
constexpr std::size_t kState = 0;
constexpr std::size_t kStatistics = 1;

}  // namespace

Job::Job(Context ctx, std::string id, jobrepo::Statistics stats)
    : ctx_(std::move(ctx)),
      id_(std::move(id)),
      stats_(stats),
      clock_(*ctx_.clock),
      writes_({
          {[this] {
             inWrite_ = *state_;
             return encodeState(inWrite_);
           },
           [this](const std::string& bytes, bool flush) { return write("state", bytes, flush); },
           [this](const errors::Error& err) {
             if (!state_) return;
             if (err) {
               *state_ = stored_;
             } else {
               stored_ = std::move(inWrite_);
             }
           }},
          {[this] { return encodeStatistics(stats_); },
           [this](const std::string& bytes, bool flush) { return write("statistics", bytes, flush); }, nullptr},
      }) {}

Job::~Job() { clock_.stop(); }

errors::Error Job::lock() {
  errors::Error err = ctx_.adapter->Protect(id_, "lock");
  if (err && fsutil::isExist(err)) return ErrJobAlreadyStarted;
  return err;
}

errors::Error Job::unlock() { return ctx_.adapter->Unprotect(id_, "lock"); }

errors::Result<std::string> Job::storedStatus() { return ctx_.adapter->Get(id_, "status"); }

errors::Result<std::string> Job::Status() {
  auto stored = storedStatus();
  if (!stored) return stored.error();
  const std::string& s = *stored;
  if (s == "init" || s == "pending" || s == "done") return s;
  if (s != "active") return errors::New("unrecognized status");
  errors::Error err = lock();
  if (err == ErrJobAlreadyStarted) return std::string("active");
  if (err) return err;
  if (auto unlockErr = unlock()) return unlockErr;
  return std::string("paused");
}

errors::Result<jobrepo::Info> Job::Info() {
  auto raw = ctx_.adapter->Get(id_, "info");
  if (!raw) return raw.error();
  return decodeInfo(*raw);
}

jobrepo::Statistics Job::Statistics() {
  std::lock_guard guard(mx_);
  return stats_;
}

errors::Result<clock::TimePoint> Job::Age() {
  auto age = ctx_.adapter->Age(id_, "statistics");
  if (!age && fsutil::isNotExist(age.error())) return ctx_.adapter->Age(id_, "status");
  return age;
}

errors::Result<std::int64_t> Job::CountTasks() { return ctx_.adapter->LLen(id_, "tasks"); }

errors::Result<State> Job::readState(bool missingIsEmpty) {
  auto raw = ctx_.adapter->Get(id_, "state");
  if (!raw) {
    if (missingIsEmpty && fsutil::isNotExist(raw.error())) return State{};
    return raw.error();
  }
  return decodeState(*raw);
}

errors::Error Job::write(const char* key, const std::string& bytes, bool flush) {
  return flush ? ctx_.adapter->Set(id_, key, bytes) : ctx_.adapter->SetUnsynced(id_, key, bytes);
}

void Job::disown() {
  owns_ = false;
  state_.reset();
}

errors::Result<State*> Job::keptState(bool missingIsEmpty) {
  if (!owns_) return ErrNotAllowed;
  if (!state_) {
    auto read = readState(missingIsEmpty);
    if (!read) return read.error();
    stored_ = *read;
    state_ = std::move(*read);
  }
  return &*state_;
}

errors::Error Job::storeState(std::unique_lock<std::mutex>& lock) { return writes_.durable(kState, lock); }

errors::Error Job::storeStatistics(std::unique_lock<std::mutex>& lock, bool durable) {
  return durable ? writes_.durable(kStatistics, lock) : writes_.rideAlong(kStatistics, lock);
}

errors::Error Job::Start() {
  std::unique_lock guard(mx_);
  if (owns_) return ErrJobAlreadyStarted;
  // The lock comes first and the status is read under it, so that two
  // processes never both take the job for a first run or a resume.
  if (errors::Error err = lock()) {
    if (err != ErrJobAlreadyStarted) return err;
    auto stored = storedStatus();
    if (stored && *stored == "done") return ErrJobAlreadyDone;
    if (stored && *stored == "init") return ErrNotAllowed;
    return err;
  }
  auto fail = [&](errors::Error err) {
    unlock();
    return err;
  };
  auto stored = storedStatus();
  if (!stored) return fail(stored.error());
  if (*stored == "done") return fail(ErrJobAlreadyDone);
  if (*stored == "init") return fail(ErrNotAllowed);
  if (*stored == "active") {
    auto state = readState(true);
    if (!state) return fail(state.error());
    auto repaired = repairCounts(*state);
    if (!repaired) return fail(repaired.error());
    // The failed count is that of the last run: its files are tried again.
    if (*repaired || stats_.FailedUploads != 0) {
      stats_.FailedUploads = 0;
      if (auto err = storeStatistics(guard, true)) return fail(err);
    }
    pbuf_ = state->Tasks;
    stored_ = *state;
    state_ = std::move(*state);
    log(Level::Info, fmt::format("Job {} resumed", id_));
  } else if (*stored == "pending") {
    if (auto err = ctx_.adapter->Set(id_, "status", "active")) return fail(err);
    state_.reset();
    log(Level::Info, fmt::format("Job {} started", id_));
  } else {
    return fail(errors::New("unrecognized status"));
  }
  owns_ = true;
  clock_.start();
  return nullptr;
}

errors::Result<Task> Job::NextTask() {
  std::unique_lock guard(mx_);
  if (!owns_) return ErrNotAllowed;
  if (!pbuf_.empty()) {
    auto it = pbuf_.begin();
    auto raw = ctx_.adapter->LIndex(id_, "tasks", it->first);
    if (!raw) return raw.error();
    auto task = decodeTask(*raw);
    if (!task) return task.error();
    task->upload = it->second;
    task->job = this;
    pbuf_.erase(it);
    log(Level::Info, fmt::format("{} {}", task->IsDir ? "Creating directory started:" : "File upload resumed:",
                                 task->localPath()));
    return task;
  }
  auto state = keptState(true);
  if (!state) return state.error();
  const std::int64_t index = (*state)->Pointer + 1;
  // The list does not change once built: the cursor saves reading it from
  // the top for every task.
  auto raw = ctx_.adapter->LIndexAt(id_, "tasks", index, cursor_);
  if (!raw) {
    if (fsutil::isNotExist(raw.error()) || fsutil::isEndOfInput(raw.error())) return ErrJobAlreadyDone;
    return raw.error();
  }
  auto task = decodeTask(*raw);
  if (!task) return task.error();
  (*state)->Pointer = index;
  (*state)->Tasks[task->Index] = Upload{};
  if (auto err = storeState(guard)) return err;
  task->job = this;
  log(Level::Info, fmt::format("{} {}", task->IsDir ? "Creating directory started:" : "File upload started:",
                               task->localPath()));
  return task;
}

errors::Error Job::Done() {
  std::unique_lock guard(mx_);
  if (!owns_) return ErrNotAllowed;
  if (auto err = storeStatistics(guard, true)) return err;
  writes_.idle(guard);
  if (auto err = ctx_.adapter->Set(id_, "status", "done")) return err;
  if (auto err = unlock()) return err;
  disown();
  clock_.stop();
  log(Level::Info, fmt::format("Job {} done", id_));
  return nullptr;
}

errors::Error Job::Stop() {
  std::unique_lock guard(mx_);
  clock_.stop();
  // The counters changed since the last flushed write reach the disk; a
  // failure here loses at most those, never the job.
  if (owns_) storeStatistics(guard, true);
  writes_.idle(guard);
  if (auto err = unlock()) return err;
  disown();
  log(Level::Info, fmt::format("Job {} stopped", id_));
  return nullptr;
}

errors::Error Job::removeSpace() {
  if (auto err = ctx_.adapter->DelSpace(id_)) return err;
  log(Level::Info, fmt::format("Job {} removed", id_));
  return nullptr;
}

errors::Result<std::map<std::int64_t, Upload>> Job::Abort() {
  std::lock_guard guard(mx_);
  // Only a paused job: active with nobody holding its lock. The lock is held
  // across the check and the delete, so nobody resumes the job meanwhile.
  if (owns_) return ErrNotAllowed;
  if (errors::Error err = lock()) return err == ErrJobAlreadyStarted ? ErrNotAllowed : err;
  auto fail = [&](errors::Error err) {
    unlock();
    return err;
  };
  auto stored = storedStatus();
  if (!stored) return fail(stored.error());
  if (*stored != "active") return fail(ErrNotAllowed);
  // A damaged state does not keep the job: only its uploads in flight are
  // lost to the caller.
  std::map<std::int64_t, Upload> inFlight;
  if (auto state = readState(true)) {
    inFlight = std::move(state->Tasks);
  } else {
    log(Level::Warn, fmt::format("Job {}: uploads in flight unknown: {}", id_, errors::message(state.error())));
  }
  if (auto err = removeSpace()) return fail(err);
  unlock();
  return inFlight;
}

errors::Error Job::Remove() {
  std::unique_lock guard(mx_);
  if (owns_) {
    // A write still under way would bring the space back.
    writes_.idle(guard);
    if (auto err = removeSpace()) return err;
    disown();
    clock_.stop();
    unlock();
    return nullptr;
  }
  if (errors::Error err = lock()) {
    if (err != ErrJobAlreadyStarted) return err;
    auto stored = storedStatus();
    if (stored && (*stored == "init" || *stored == "pending")) return ErrNotAllowed;
    return err;
  }
  auto stored = storedStatus();
  errors::Error err;
  if (!stored) {
    err = stored.error();
  } else if (*stored == "done" || *stored == "active") {
    err = removeSpace();
  } else if (*stored == "init" || *stored == "pending") {
    err = ErrNotAllowed;
  } else {
    err = errors::New("unrecognized status");
  }
  unlock();
  return err;
}

errors::Error Job::count(std::int64_t jobrepo::Statistics::*field) {
  std::unique_lock guard(mx_);
  stats_.*field += 1;
  return storeStatistics(guard, false);
}

errors::Error Job::BytesUploaded(std::int64_t bytes) {
  std::unique_lock guard(mx_);
  stats_.UploadedSize += bytes;
  stats_.RunningTime += clock_.flush().count();
  const std::int64_t seconds = stats_.RunningTime / 1000000000;
  if (seconds > 0) stats_.UploadSpeed = (stats_.UploadedSize + seconds - 1) / seconds;
  return storeStatistics(guard, false);
}

errors::Error Job::BytesProcessed(std::int64_t bytes) {
  std::unique_lock guard(mx_);
  // The size is fixed once the job is built: read it at the first part
  // rather than at every part, under the lock that every worker waits on.
  if (!size_) {
    auto info = Info();
    if (!info) return errors::Wrap(info.error(), "cannot read job info");
    size_ = info->Size;
  }
  stats_.ProcessedSize = std::min(stats_.ProcessedSize + bytes, *size_);
  return storeStatistics(guard, false);
}

errors::Error Job::PartRetry() { return count(&jobrepo::Statistics::PartRetries); }
errors::Error Job::PartProcessed() { return count(&jobrepo::Statistics::NumParts); }
errors::Error Job::PartSuccess() { return count(&jobrepo::Statistics::NumPartsSuccess); }
errors::Error Job::PartSuccessRetry() { return count(&jobrepo::Statistics::NumPartsSuccessRetry); }
errors::Error Job::PartFailed() { return count(&jobrepo::Statistics::NumPartsFailed); }
errors::Error Job::PartFailedRetry() { return count(&jobrepo::Statistics::NumPartsFailedRetry); }

errors::Error Job::updateTask(const Task& task) {
  std::unique_lock guard(mx_);
  auto state = keptState(false);
  if (!state) return state.error();
  auto it = (*state)->Tasks.find(task.Index);
  if (it == (*state)->Tasks.end()) return ErrJobNotFound;
  it->second = task.upload;
  return storeState(guard);
}

errors::Result<bool> Job::repairCounts(const State& state) {
  if (state.Pointer <= 0) return false;
  auto info = Info();
  if (!info) return info.error();
  auto total = CountTasks();
  if (!total) {
    if (!fsutil::isNotExist(total.error())) return total.error();
    total = 0;
  }
  std::int64_t finished = 0;
  if (info->Files == *total) {
    // Every task is a file: no need to read them.
    std::int64_t inFlight = 0;
    for (const auto& [index, upload] : state.Tasks) inFlight += index <= state.Pointer;
    finished = state.Pointer - inFlight;
  } else {
    std::vector<std::string> raw;
    if (auto err = ctx_.adapter->LRange(id_, "tasks", 1, state.Pointer, raw)) return err;
    for (const auto& element : raw) {
      auto task = decodeTask(element);
      if (!task) return task.error();
      finished += !task->IsDir && !state.Tasks.count(task->Index);
    }
  }
  // A success is counted after its task leaves the in-flight set and a skip
  // before: so a count short of the finished files is a lost success, and
  // one above them a skip of a task still in flight, which its next run
  // counts again.
  const std::int64_t counted = stats_.SuccessfulUploads + stats_.Skipped;
  if (counted == finished) return false;
  if (counted < finished) {
    stats_.SuccessfulUploads += finished - counted;
  } else {
    stats_.Skipped -= std::min(stats_.Skipped, counted - finished);
  }
  log(Level::Info, fmt::format("Job {}: file counts repaired from the tasks' states", id_));
  return true;
}

errors::Error Job::RepairCounts() {
  std::unique_lock guard(mx_);
  auto state = readState(true);
  if (!state) return state.error();
  auto repaired = repairCounts(*state);
  if (!repaired) return repaired.error();
  if (*repaired && owns_) return storeStatistics(guard, true);
  return nullptr;
}

errors::Error Job::finishTask(const Task& task, Outcome outcome) {
  std::unique_lock guard(mx_);
  auto state = keptState(false);
  if (!state) return state.error();
  if (!(*state)->Tasks.count(task.Index)) return ErrJobNotFound;
  static constexpr const char* kDirLines[] = {"Directory skipped:", "Creating directory failed:",
                                              "Creating directory success:"};
  static constexpr const char* kFileLines[] = {"File upload skipped:", "File upload failed:", "File upload success:"};
  const auto which = static_cast<std::size_t>(outcome);
  if (task.IsDir) {
    // A failed task stays in flight, so that the next run tries it again.
    if (outcome != Outcome::Fail) {
      (*state)->Tasks.erase(task.Index);
      if (auto err = storeState(guard)) return err;
    }
    log(Level::Info, fmt::format("{} {}", kDirLines[which], task.localPath()));
    return nullptr;
  }
  // The order of the two writes tells, after a kill between them, which
  // count to mend (repairCounts): a success is counted once its task has
  // left the in-flight set, a skip before. So the success count needs no
  // flush of its own: the state it is mended from has had one. The failed
  // count is this run's, and the task stays in flight for the next.
  errors::Error err;
  switch (outcome) {
    case Outcome::Success:
      (*state)->Tasks.erase(task.Index);
      if ((err = storeState(guard))) return err;
      ++stats_.SuccessfulUploads;
      err = storeStatistics(guard, false);
      break;
    case Outcome::Skip:
      ++stats_.Skipped;
      if ((err = storeStatistics(guard, true))) return err;
      // The job may have been given up during the write.
      if (auto again = keptState(false)) {
        (*again)->Tasks.erase(task.Index);
      } else {
        return again.error();
      }
      if ((err = storeState(guard))) return err;
      break;
    case Outcome::Fail:
      ++stats_.FailedUploads;
      err = storeStatistics(guard, true);
      break;
  }
  log(Level::Info, fmt::format("{} {}", kFileLines[which], task.localPath()));
  return err;
}

errors::Error Task::Update() { return job ? job->updateTask(*this) : ErrNotAllowed; }
errors::Error Task::Skip() { return job ? job->finishTask(*this, Job::Outcome::Skip) : ErrNotAllowed; }
errors::Error Task::Fail() { return job ? job->finishTask(*this, Job::Outcome::Fail) : ErrNotAllowed; }
errors::Error Task::Success() { return job ? job->finishTask(*this, Job::Outcome::Success) : ErrNotAllowed; }

}  // namespace zv::zvuploader::jobrepo
