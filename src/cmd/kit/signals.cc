#include "cmd/kit/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "cmd/kit/log.h"

namespace zv::cmd {

namespace {

const int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A trap lives as long as its notification, or for the rest of the process
// when kept.
struct Trap {
  std::vector<int> signals;
  std::weak_ptr<SignalNotification> notification;
  std::shared_ptr<SignalNotification> keeper;
};

std::atomic<void (*)()> terminalRestore{nullptr};

struct Watcher {
  std::mutex lock;
  std::vector<Trap> traps;
  bool threadStarted = false;
};

Watcher& watcher() {
  static Watcher* w = new Watcher();  // used by the trap thread until the process ends
  return *w;
}

// The write end of the trap thread's pipe; -1 while no signal is trapped.
std::atomic<int> trapPipe{-1};

// Only async-signal-safe steps: a byte to the trap thread, or the request to
// the log writer, or the end.
void onSignal(int sig) {
  int savedErrno = errno;
  if (int fd = trapPipe.load(); fd >= 0) {
    auto byte = static_cast<unsigned char>(sig);
    // A full pipe already holds signals that the thread has still to read.
    (void)!::write(fd, &byte, 1);
  } else if (!endBySignalAfterLogDrain(sig)) {
    endBySignal(sig);
  }
  errno = savedErrno;
}

void handle(int sig) {
  struct sigaction action{};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kWatched) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void* postTraps(void* arg) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
  while (true) {
    unsigned char byte = 0;
    ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return nullptr;
    const int sig = byte;
    std::vector<std::shared_ptr<SignalNotification>> notify;
    {
      Watcher& w = watcher();
      std::lock_guard guard(w.lock);
      for (auto it = w.traps.begin(); it != w.traps.end();) {
        auto notification = it->notification.lock();
        if (!notification) {
          it = w.traps.erase(it);
          continue;
        }
        if (std::find(it->signals.begin(), it->signals.end(), sig) != it->signals.end()) {
          notify.push_back(std::move(notification));
        }
        ++it;
      }
    }
    if (!notify.empty()) {
      for (auto& n : notify) n->post();
      continue;
    }
    // Nobody trapped it: drain the log, then die of the signal as usual.
    closeLog();
    endBySignal(sig);
  }
  return nullptr;
}

// Called under the watcher's lock, so the thread sees a trap added right after.
void startTrapThread() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // The thread runs no handler: every signal is blocked in it.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, postTraps, reinterpret_cast<void*>(static_cast<std::intptr_t>(fds[0])));
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (rc != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  trapPipe.store(fds[1]);
}

}  // namespace

void SignalNotification::post() {
  std::lock_guard guard(lock_);
  posted_ = true;
  cv_.notify_all();
}

void SignalNotification::wait() {
  std::unique_lock guard(lock_);
  cv_.wait(guard, [this] { return posted_.load(); });
}

bool SignalNotification::wait(std::stop_token stop) {
  std::unique_lock guard(lock_);
  return cv_.wait(guard, stop, [this] { return posted_.load(); });
}

void watchSignals() {
  for (int sig : kWatched) {
    struct sigaction current{};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    handle(sig);
  }
}

std::shared_ptr<SignalNotification> signalTrap(const std::vector<int>& signals, bool kept) {
  auto notification = std::make_shared<SignalNotification>();
  Watcher& w = watcher();
  std::lock_guard guard(w.lock);
  if (!w.threadStarted) {
    w.threadStarted = true;
    startTrapThread();
  }
  std::erase_if(w.traps, [](const Trap& t) { return t.notification.expired(); });
  w.traps.push_back(Trap{signals, notification, kept ? notification : nullptr});
  // A trapped signal is caught even when the process was started with it ignored.
  for (int sig : signals) {
    if (sig != SIGKILL && sig != SIGSTOP) handle(sig);
  }
  return notification;
}

std::stop_token trapKillToContext() {
  std::stop_source source;
  auto trapped = signalTrap({SIGINT, SIGTERM}, true);
  std::thread([source, trapped]() mutable {
    trapped->wait();
    source.request_stop();
  }).detach();
  return source.get_token();
}

void setTerminalRestore(void (*restore)()) { terminalRestore.store(restore); }

void restoreTerminal() {
  if (auto restore = terminalRestore.load()) restore();
}

void endBySignal(int sig) {
  restoreTerminal();
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace zv::cmd
