/*
 * Receives the watched signals on one detached thread instead of in asynchronous handlers, so
 * ordinary locks and allocation can be used in response. signalTrap adds a trap to a shared,
 * mutex-guarded list; the thread takes matching traps off it and posts their notifications, which
 * wakes the waiting callers. A signal with no trap ends the process. startSignalWatcher must run
 * before other threads exist, since they inherit its signal mask.
 */
#include "cmd/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "cmd/log.h"

namespace zv::cmd {

namespace {

const int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Trap {
  std::vector<int> signals;
  std::shared_ptr<SignalNotification> notification;
};

struct Watcher {
  std::mutex lock;
  std::vector<Trap> traps;
};

Watcher& watcher() {
  static Watcher* w = new Watcher();  // used by the watcher thread until the process ends
  return *w;
}

sigset_t watchedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kWatched) sigaddset(&set, s);
  return set;
}

void* watch(void*) {
  sigset_t set = watchedSet();
  while (true) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    std::vector<std::shared_ptr<SignalNotification>> notify;
    {
      Watcher& w = watcher();
      std::lock_guard guard(w.lock);
      for (auto it = w.traps.begin(); it != w.traps.end();) {
        if (std::find(it->signals.begin(), it->signals.end(), sig) != it->signals.end()) {
          notify.push_back(it->notification);
          // A trap fires once. After a trapped SIGINT, a second one finds no trap, unless a new
          // one was set, and ends the process.
          it = w.traps.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (!notify.empty()) {
      // Posting happens after the list's lock is released, on the shared pointers copied out
      // above.
      for (auto& n : notify) n->post();
      continue;
    }
    // Nobody trapped it: drain the log, then die of the signal as usual.
    closeLog();
    // The order matters: the default action is restored, then the signal is unblocked, as raise
    // would otherwise leave it pending in this thread.
    signal(sig, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if raise did not end the process; SIGINT, number 2, then gives status 130.
    _exit(128 + sig);
  }
  return nullptr;
}

}  // namespace

void SignalNotification::post() {
  // Setting the flag under the lock keeps a waiter from missing the wake-up between its test and
  // its sleep.
  std::lock_guard guard(lock_);
  posted_ = true;
  cv_.notify_all();
}

void SignalNotification::wait() {
  std::unique_lock guard(lock_);
  // The flag is tested before sleeping, so a signal posted before wait() returns at once.
  cv_.wait(guard, [this] { return posted_.load(); });
}

void startSignalWatcher() {
  sigset_t set = watchedSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  pthread_create(&thread, &attr, watch, nullptr);
  pthread_attr_destroy(&attr);
}

std::shared_ptr<SignalNotification> signalTrap(const std::vector<int>& signals) {
  auto notification = std::make_shared<SignalNotification>();
  Watcher& w = watcher();
  std::lock_guard guard(w.lock);
  w.traps.push_back(Trap{signals, notification});
  return notification;
}

}  // namespace zv::cmd
