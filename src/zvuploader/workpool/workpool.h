// A fixed number of worker threads taking tasks from one bounded queue. The
// upload engine runs every part of a job through one pool, so that the
// number of parts in flight never exceeds the number of workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/logging/logging.h"

namespace zv::zvuploader::workpool {

using Logger = logging::LineLogger;
// The package's lines go nowhere until the runner installs the log; an
// empty logger changes nothing.
void SetLogger(Logger logger);

// One unit of work. HandleFailure is told of a failure of Perform, on the
// same worker.
class Task {
 public:
  virtual ~Task() = default;
  virtual void HandleFailure(errors::Error err) = 0;
  virtual errors::Error Perform() = 0;
};

// "worker %d: task failed: %s"; its cause is the task's error.
class WorkerError final : public errors::ErrorValue {
 public:
  WorkerError(int id, errors::Error err);
  const int ID;
  const errors::Error Err;
};

// The WorkerError in err's chain, or nullptr.
const WorkerError* asWorkerError(const errors::Error& err);

class WorkPool {
 public:
  // n workers (at least one), already running.
  static std::shared_ptr<WorkPool> New(int n);
  explicit WorkPool(int n);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Waits while the queue holds n tasks; false when the pool is shut down
  // and the task was not taken.
  bool QueueTask(std::shared_ptr<Task> task);
  // Closes the queue, lets the workers run what is queued and waits for them.
  void Shutdown();

  int size() const { return static_cast<int>(workers_.size()); }

 private:
  void work(int id);

  std::size_t capacity_;
  std::mutex mx_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<std::shared_ptr<Task>> queue_;
  bool closed_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace zv::zvuploader::workpool
