// The handle of one stored job: reading its status, parameters and counters,
// and running it, with every change written to the job's space before the
// call that made it returns, so that another process can resume the job from
// what is stored. The runner's threads share one handle; their changes of a
// record that meet while it is being written share the next write.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "zvuploader/jobrepo/groupcommit.h"
#include "zvuploader/jobrepo/jobclock.h"
#include "zvuploader/jobrepo/repo.h"

namespace zv::zvuploader::jobrepo {

class Job {
 public:
  Job(Context ctx, std::string id, jobrepo::Statistics stats);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  const std::string& ID() const { return id_; }
  // "init", "pending", "active", "paused" or "done".
  errors::Result<std::string> Status();
  errors::Result<jobrepo::Info> Info();
  // The counters held by this object: those read at opening plus its own changes.
  jobrepo::Statistics Statistics();
  errors::Result<clock::TimePoint> Age();
  errors::Result<std::int64_t> CountTasks();
  // Brings the file counters of a paused job in line with its stored tasks
  // (a kill between a task's outcome and its count leaves them one apart);
  // in memory only, as the job is not ours. Start does the same and stores it.
  errors::Error RepairCounts();

  errors::Error Start();
  // ErrJobAlreadyDone once no task is left.
  errors::Result<Task> NextTask();
  errors::Error Done();
  errors::Error Stop();
  // Deletes a paused job; its uploads in flight, by task index.
  errors::Result<std::map<std::int64_t, Upload>> Abort();
  errors::Error Remove();

  errors::Error BytesUploaded(std::int64_t bytes);
  errors::Error BytesProcessed(std::int64_t bytes);
  errors::Error PartRetry();
  errors::Error PartProcessed();
  errors::Error PartSuccess();
  errors::Error PartSuccessRetry();
  errors::Error PartFailed();
  errors::Error PartFailedRetry();

 private:
  friend struct Task;
  enum class Outcome { Skip, Fail, Success };

  errors::Error lock();
  errors::Error unlock();
  errors::Result<std::string> storedStatus();
  errors::Result<State> readState(bool missingIsEmpty);
  // The owner's state, read once per run and kept, as nobody else writes it
  // while the job's lock is held; changed in place under mx_.
  errors::Result<State*> keptState(bool missingIsEmpty);
  // After a change of the kept state (lock held on mx_): returns once it is
  // on disk. A failed write puts back the state that the disk holds.
  errors::Error storeState(std::unique_lock<std::mutex>& lock);
  // After a counter change: on disk once this returns (durable), or with the
  // next write of the counters, which may come without a flush.
  errors::Error storeStatistics(std::unique_lock<std::mutex>& lock, bool durable);
  errors::Error write(const char* key, const std::string& bytes, bool flush);
  // Gives the job up: what was kept of it goes with it.
  void disown();
  errors::Error count(std::int64_t jobrepo::Statistics::*field);
  // Sets the skipped and uploaded counts from the tasks that state shows as
  // finished; true when they changed.
  errors::Result<bool> repairCounts(const State& state);
  // Deletes the space; the caller holds the job lock.
  errors::Error removeSpace();
  errors::Error updateTask(const Task& task);
  errors::Error finishTask(const Task& task, Outcome outcome);
  void log(logging::Level level, std::string_view line) { ctx_.log(level, line); }

  Context ctx_;
  std::string id_;
  std::mutex mx_;  // counters, task hand-outs and outcomes
  jobrepo::Statistics stats_;
  std::optional<std::int64_t> size_;  // the job's size, read with the first processed bytes
  bool owns_ = false;
  std::map<std::int64_t, Upload> pbuf_;
  std::optional<State> state_;  // while owns_: the kept state, once read
  State stored_;                // while owns_: the state last written, or read
  State inWrite_;               // the state being written
  fsadapter::ListCursor cursor_;
  JobClock clock_;
  GroupCommit writes_;  // of "state" and "statistics", under mx_
};

}  // namespace zv::zvuploader::jobrepo
