// Temporary folders, file fixtures and child processes for the upload
// engine's tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/temp_dir.h"

namespace zv::zvuploader::testutil {

using zv::testing::TempDir;

// A memory-backed folder when the system has one.
inline std::filesystem::path fastTempBase() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
}

inline std::string readFile(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (::write(fd, content.data(), content.size()) < 0) {
  }
  ::close(fd);
}

inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A child process that runs fn and ends with its status, never returning
// into the test framework.
class Child {
 public:
  explicit Child(const std::function<int()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      out_ = fds[1];
      self() = this;
      std::_Exit(fn());
    }
    ::close(fds[1]);
    in_ = fds[0];
  }
  // A fresh process of program with argv and extra environment entries: a
  // parent with threads cannot safely run code in a fork of itself (the
  // child may inherit a lock held by a thread that is not there).
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** e = environ; *e; ++e) vars.push_back(*e);
    for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
    vars.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), vars.data()) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (in_ >= 0) ::close(in_);
  }

  // In the child: tells the parent one byte.
  static void signal(char c = '.') {
    if (::write(self()->out_, &c, 1) < 0) {
    }
  }
  // In the parent: waits for one byte of the child; 0 when it ended instead.
  char await() {
    char c = 0;
    return ::read(in_, &c, 1) == 1 ? c : 0;
  }
  void kill() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
  }
  // True once the child has ended (and is reaped); wait() then gives its status.
  bool ended() {
    if (reaped_ || pid_ <= 0) return true;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    reaped_ = true;
    return true;
  }
  // The child's exit status, -1 when a signal ended it.
  int wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) ::waitpid(pid_, &status_, 0);
    reaped_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  static Child*& self() {
    static Child* current = nullptr;
    return current;
  }
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace zv::zvuploader::testutil
