// Interrupt and terminate signals. A watcher thread receives them: a signal
// that a transfer command trapped is posted to its notification; any other
// ends the process after the log has been drained.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace zv::cmd {

// A notification with room for one value.
class SignalNotification {
 public:
  // Waits until a trapped signal arrived.
  void wait();
  bool posted() const { return posted_.load(); }
  void post();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::atomic<bool> posted_{false};
};

// Blocks the watched signals in the calling thread (before any other thread
// exists, so that every thread inherits the mask) and starts the watcher.
void startSignalWatcher();

// Subscribes to the given signals until the first of them arrives.
std::shared_ptr<SignalNotification> signalTrap(const std::vector<int>& signals);

}  // namespace zv::cmd
