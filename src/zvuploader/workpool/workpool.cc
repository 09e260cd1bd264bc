/*
 * Runs tasks on a fixed set of threads that share one bounded queue. QueueTask blocks while the
 * queue is full; a worker takes the oldest task, performs it outside the lock and hands a failure
 * back to the same task, wrapped in a WorkerError with the worker's number. Shutdown closes the
 * queue, lets it drain and joins the threads.
 */
#include "zvuploader/workpool/workpool.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#include <fmt/core.h>

namespace zv::zvuploader::workpool {

namespace {

logging::SwappableLogger logger;

void log(logging::Level level, std::string_view line) { logger(level, line); }

// A fault is a programming error: it is logged and ends the process once the
// log has reached the file. The process ends without unwinding the other
// threads, never by abort.
[[noreturn]] void fault(std::string_view what) {
  log(logging::Level::Error, fmt::format("workpool panic caught: {}", what));
  logging::closeFileOutput();
  std::_Exit(2);
}

}  // namespace

void SetLogger(Logger l) { logger.set(std::move(l)); }

WorkerError::WorkerError(int id, errors::Error err)
    : errors::ErrorValue(fmt::format("worker {}: task failed", id), err, {}), ID(id), Err(std::move(err)) {}

const WorkerError* asWorkerError(const errors::Error& err) {
  for (const errors::ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    if (const auto* found = dynamic_cast<const WorkerError*>(cur)) return found;
  }
  return nullptr;
}

std::shared_ptr<WorkPool> WorkPool::New(int n) { return std::make_shared<WorkPool>(n); }

// One number bounds both threads and queue: with n = 4, four tasks run and four more wait before
// QueueTask blocks. workers_ is declared last, so the mutex and the queue exist before the first
// thread starts.
WorkPool::WorkPool(int n) : capacity_(static_cast<std::size_t>(n < 1 ? 1 : n)) {
  for (std::size_t i = 0; i < capacity_; ++i) workers_.emplace_back([this, i] { work(static_cast<int>(i)); });
}

WorkPool::~WorkPool() { Shutdown(); }

bool WorkPool::QueueTask(std::shared_ptr<Task> task) {
  std::unique_lock lock(mx_);
  notFull_.wait(lock, [&] { return queue_.size() < capacity_ || closed_; });
  if (closed_) return false;
  queue_.push_back(std::move(task));
  notEmpty_.notify_one();
  return true;
}

void WorkPool::Shutdown() {
  {
    std::lock_guard lock(mx_);
    if (closed_ && workers_.empty()) return;
    closed_ = true;
  }
  notEmpty_.notify_all();
  notFull_.notify_all();
  // Joined without holding mx_, which the workers need to drain the queue.
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  std::lock_guard lock(mx_);
  workers_.clear();
}

void WorkPool::work(int id) {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock lock(mx_);
      notEmpty_.wait(lock, [&] { return !queue_.empty() || closed_; });
      // An empty queue here means closed_ is set; tasks queued before the close still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      notFull_.notify_one();
    }
    try {
      if (errors::Error err = task->Perform()) task->HandleFailure(std::make_shared<WorkerError>(id, err));
    } catch (const std::exception& e) {
      fault(e.what());
    } catch (...) {
      fault("unknown fault");
    }
  }
}

}  // namespace zv::zvuploader::workpool
