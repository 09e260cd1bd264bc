// Runs zv on a pseudo-terminal that is its controlling terminal, so that the
// progress view takes it over: the test reads the screen as it is drawn,
// types keys or sends signals at a chosen moment, and reads the terminal's
// mode once zv has ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zv::cmd::blackbox {

class PtyRun {
 public:
  PtyRun(const std::string& binary, const std::vector<std::string>& args, const std::vector<std::string>& env,
         const std::string& workDir, int columns = 100, int rows = 24) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    ::tcgetattr(slave_, &before_);
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      if (::chdir(workDir.c_str()) != 0) ::_exit(127);
      std::vector<char*> cargv, cenv;
      for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      cargv.push_back(nullptr);
      for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
      cenv.push_back(nullptr);
      ::execve(binary.c_str(), cargv.data(), cenv.data());
      const char* why = std::strerror(errno);
      [[maybe_unused]] auto n = ::write(2, why, std::strlen(why));
      ::_exit(127);
    }
    reader_ = std::thread([this] { readAll(); });
  }

  ~PtyRun() {
    stop_ = true;
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  // True once the screen has shown text; false after the time-out.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mx_);
    return cv_.wait_for(lock, timeout, [&] { return out_.find(text) != std::string::npos || eof_; }) &&
           out_.find(text) != std::string::npos;
  }

  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
  void signal(int sig) { ::kill(pid_, sig); }

  // Waits for the end (killing the process after the time-out); the exit status, or 128 + signal.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (waited_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int raw = 0;
    while (::waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        timedOut_ = true;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waited_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    ::tcgetattr(slave_, &after_);
    // What the process wrote before it ended is still in the terminal: with
    // our end of it closed too, the reader sees all of it, then the end.
    ::close(slave_);
    slave_ = -1;
    std::unique_lock lock(mx_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return eof_; });
    return status_;
  }

  std::string output() {
    std::lock_guard lock(mx_);
    return out_;
  }
  bool timedOut() const { return timedOut_; }
  // The local modes that matter to a shell: line editing, echo, signals from keys.
  bool modeRestored() const {
    const tcflag_t keys = ICANON | ECHO | ISIG | IEXTEN;
    return (after_.c_lflag & keys) == (before_.c_lflag & keys) && after_.c_iflag == before_.c_iflag &&
           after_.c_oflag == before_.c_oflag;
  }

 private:
  void readAll() {
    char buf[4096];
    while (true) {
      struct pollfd p = {master_, POLLIN, 0};
      int n = ::poll(&p, 1, 100);
      if (n < 0) break;
      if (n == 0) {
        if (stop_) break;
        continue;
      }
      ssize_t got = ::read(master_, buf, sizeof buf);
      if (got <= 0) break;  // EIO once the last slave user is gone
      std::lock_guard lock(mx_);
      out_.append(buf, static_cast<std::size_t>(got));
      cv_.notify_all();
    }
    std::lock_guard lock(mx_);
    eof_ = true;
    cv_.notify_all();
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  struct termios before_ {}, after_ {};
  std::thread reader_;
  std::mutex mx_;
  std::condition_variable cv_;
  std::string out_;
  bool eof_ = false;
  std::atomic<bool> waited_{false}, stop_{false};
  int status_ = -1;
  bool timedOut_ = false;
};

}  // namespace zv::cmd::blackbox
