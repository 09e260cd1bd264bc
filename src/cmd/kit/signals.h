// Interrupt and terminate signals. A handler receives them: a signal that a
// transfer command trapped is posted to its notification; any other ends the
// process after the log has been drained.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace zv::cmd {

// A notification with room for one value.
class SignalNotification {
 public:
  // Waits until a trapped signal arrived.
  void wait();
  // The same, ending early when stop is requested; true when the signal came.
  bool wait(std::stop_token stop);
  bool posted() const { return posted_.load(); }
  void post();

 private:
  std::mutex lock_;
  std::condition_variable_any cv_;
  std::atomic<bool> posted_{false};
};

// Installs the handler of the interrupt, terminate, hang-up and quit signals.
// No thread is started: a signal that nobody trapped has the log writer end
// the process once its queue is written, or ends it at once when nothing is
// queued. A signal the process was started with ignored stays ignored.
void watchSignals();

// Subscribes to the given signals while the notification lives, or for the
// rest of the process when kept: the first of them is posted to it, and so is
// every later one, so that a command that began its clean-up on the first is
// not cut short by the next. The first call starts the thread that posts to
// the notifications.
std::shared_ptr<SignalNotification> signalTrap(const std::vector<int>& signals, bool kept = false);

// A step that gives the terminal back (async-signal-safe), run before the
// process ends by a signal or through exitProcess and the fatal reporters.
void setTerminalRestore(void (*restore)());
void restoreTerminal();

// A context that the first interrupt or terminate signal from now on cancels;
// later ones are absorbed for the rest of the process, which ends once the
// command has cleaned up.
std::stop_token trapKillToContext();

// Ends the process by sig as its default action does (safe in a signal handler).
[[noreturn]] void endBySignal(int sig);

}  // namespace zv::cmd
