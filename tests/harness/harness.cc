/*
 * Starts a program with fork and execve, feeds its standard input while draining its output, and
 * turns the way it ended into a RunResult. Both ways of running, on pipes or on a pseudo-terminal,
 * meet in launch, which reads the environment map and folders held by the Sandbox, so changes to
 * them count only for later runs. System calls that fail during set-up throw through fail; a bad
 * exit status, a signal or a time-out of the program is a result and does not throw.
 */
#include "harness/harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when called, so nothing that may change errno can come between the failing call and
// this one.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Takes ownership of the new descriptor after closing the old one. Without an argument it leaves
  // -1, so the destructor does not close the same number twice.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Close-on-exec keeps these ends out of the executed program; the copies dup2 makes on 0, 1 and 2
// do not inherit the flag and stay open.
void makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
}

// Makes every folder of relPath below root, as mkdir -p would.
void makeFolders(const std::string& root, const std::string& relPath) {
  // For "a/b/c.txt" this makes root/a, then root/a/b. The part after the last slash is the file's
  // own name and is not made.
  for (std::size_t slash = relPath.find('/'); slash != std::string::npos; slash = relPath.find('/', slash + 1)) {
    const std::string folder = root + "/" + relPath.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("mkdir " + folder);
  }
}

// Removes a tree, first giving the owner access to folders a test locked.
void removeTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to a folder is unlinked itself and the folder it points
  // to keeps its content. Errors are passed over because the Sandbox destructor calls this and
  // must not throw.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), st.st_mode | S_IRWXU);
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") removeTree(path + "/" + name);
      }
      ::closedir(dir);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Writes to the child's standard input must not kill the test with SIGPIPE
// when the child stops reading; the child gets the default action back.
void ignoreSigpipeOnce() {
  // The static's initialiser runs once per process, even with several threads. A write to a closed
  // pipe then fails with EPIPE, which the loop in launch handles.
  static const bool done = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

}  // namespace

std::string RunResult::describe() const {
  std::string text;
  // Checked first because a run killed at its time limit normally carries SIGKILL as its signal
  // too.
  if (timedOut) {
    text = "timed out and was killed";
  } else if (signal != 0) {
    text = "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    text = "exited with status " + std::to_string(exitCode);
  }
  return text + "\n--- stdout ---\n" + out + "\n--- stderr ---\n" + err;
}

Sandbox::Sandbox(std::string binaryPath) : binary(std::move(binaryPath)) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-home-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so home_ is taken from it only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  home_ = pattern;
  env_["HOME"] = home_;
  env_["PATH"] = "/usr/local/bin:/usr/bin:/bin";
}

Sandbox::~Sandbox() {
  const char* keep = std::getenv("ZV_KEEP_HOME");
  if (keep && *keep) {
    std::fprintf(stderr, "test HOME kept: %s\n", home_.c_str());
    return;
  }
  removeTree(home_);
}

std::string Sandbox::path(const std::string& relPath) const { return home_ + "/" + relPath; }

void Sandbox::setEnv(std::string name, std::string value) { env_[std::move(name)] = std::move(value); }

void Sandbox::unsetEnv(const std::string& name) { env_.erase(name); }

void Sandbox::disableLogFile() { setEnv("ZV_LOG_FILE_DISABLE", "1"); }

void Sandbox::writeFile(const std::string& relPath, const std::string& content, mode_t mode) const {
  makeFolders(home_, relPath);
  const std::string target = path(relPath);
  Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) fail("open " + target);
  // The umask must not change the mode a test asked for.
  if (::fchmod(fd.get(), mode) != 0) fail("fchmod " + target);
  // write may take fewer bytes than offered: if 4 of 10 go first, the next call offers the
  // remaining 6 from offset 4.
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write " + target);
    done += static_cast<std::size_t>(n);
  }
}

std::string Sandbox::readFile(const std::string& relPath) const {
  const std::string source = path(relPath);
  Fd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("open " + source);
  std::string content;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read " + source);
    if (n == 0) return content;
    content.append(buf, static_cast<std::size_t>(n));
  }
}

bool Sandbox::exists(const std::string& relPath) const {
  struct stat st;
  // A link whose target is gone still counts as existing, since lstat looks at the link itself.
  return ::lstat(path(relPath).c_str(), &st) == 0;
}

mode_t Sandbox::fileMode(const std::string& relPath) const {
  struct stat st;
  if (::lstat(path(relPath).c_str(), &st) != 0) fail("stat " + path(relPath));
  // Drops the file type bits: a regular file's 0100600 becomes 0600.
  return st.st_mode & 07777;
}

RunResult Sandbox::run(const std::vector<std::string>& args, const std::string* stdinData) const {
  return launch(args, stdinData, nullptr);
}

RunResult Sandbox::runInTerminal(const std::vector<std::string>& args, int columns) const {
  TerminalOptions options;
  options.columns = columns;
  return launch(args, nullptr, &options);
}

RunResult Sandbox::runInTerminal(const std::vector<std::string>& args, const TerminalOptions& options) const {
  return launch(args, options.stdinData, &options);
}

RunResult Sandbox::launch(const std::vector<std::string>& args, const std::string* stdinData,
                          const TerminalOptions* terminal) const {
  ignoreSigpipeOnce();

  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argStrings;
  // argv0 changes only the name the program sees; execve below still runs binary.
  argStrings.push_back(argv0.empty() ? binary : argv0);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argStrings, which must not grow or change until execve
  // has used them. The same holds for envStrings and envp.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env_) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = workDir.empty() ? home_ : workDir;

  const bool stdinOnTerminal = terminal && terminal->stdinIsTerminal;
  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite, execRead, execWrite, master, slave;
  if (!stdinOnTerminal) makePipe(inRead, inWrite);
  makePipe(errRead, errWrite);
  makePipe(execRead, execWrite);
  if (terminal) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(terminal->columns);
    size.ws_row = static_cast<unsigned short>(terminal->rows);
    int m = -1, s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, &size) != 0) fail("openpty");
    master.reset(m);
    slave.reset(s);
    ::fcntl(m, F_SETFD, FD_CLOEXEC);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
    // Set before the fork, so the child never sees other modes. ONLCR off keeps "\n" as written,
    // ECHO off keeps typed input out of the captured output, and ICANON makes the VEOF character
    // end the input.
    struct termios mode;
    if (::tcgetattr(s, &mode) != 0) fail("tcgetattr");
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_lflag |= ICANON;
    mode.c_cc[VEOF] = '\x04';
    if (::tcsetattr(s, TCSANOW, &mode) != 0) fail("tcsetattr");
    // Typing goes through its own descriptor so that it can be closed apart.
    if (stdinOnTerminal) inWrite.reset(::fcntl(m, F_DUPFD_CLOEXEC, 0));
  } else {
    makePipe(outRead, outWrite);
  }
  const int childOut = terminal ? slave.get() : outWrite.get();
  const int childErr = terminal && terminal->stderrIsTerminal ? slave.get() : errWrite.get();

  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // A session of its own: no controlling terminal unless the pty becomes
    // it, and one process group to kill on a time-out.
    ::setsid();
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Only a session leader without a controlling terminal can take one, so this has to follow
    // setsid.
    if (terminal) ::ioctl(slave.get(), TIOCSCTTY, 0);
    ::dup2(stdinOnTerminal ? slave.get() : inRead.get(), 0);
    ::dup2(childOut, 1);
    ::dup2(childErr, 2);
    // An ignored signal stays ignored across execve, so without this the program would inherit the
    // parent's ignored SIGPIPE.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The folder changes first, so a relative binary path is looked up from cwd. A failed chdir
    // skips execve and is reported through the same pipe.
    if (::chdir(cwd.c_str()) == 0) ::execve(binary.c_str(), argv.data(), envp.data());
    const int err = errno;
    [[maybe_unused]] ssize_t ignored = ::write(execWrite.get(), &err, sizeof err);
    ::_exit(127);
  }

  // The parent keeps only its own ends, so that end of output is seen once
  // the child (and whatever it started) closes them.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  slave.reset();
  // If the parent kept this end, the read below would never see end of file after a successful
  // execve.
  execWrite.reset();

  int execErr = 0;
  // Blocks until the child's execve is settled: success closes the pipe and gives 0 bytes, failure
  // delivers the child's errno as one whole int.
  if (::read(execRead.get(), &execErr, sizeof execErr) == static_cast<ssize_t>(sizeof execErr)) {
    ::waitpid(pid, nullptr, 0);
    errno = execErr;
    fail("cannot run " + binary);
  }

  RunResult result;
  std::string pending = stdinData ? *stdinData : std::string();
  if (stdinOnTerminal) {
    // A first Ctrl-D ends a last line without newline, the next one the input.
    const char eof = '\x04';
    // "abc" is sent as "abc" and two Ctrl-D, "abc\n" with one, and empty input as a single Ctrl-D.
    if (!pending.empty() && pending.back() != '\n') pending += eof;
    pending += eof;
  }
  std::size_t written = 0;
  if (pending.empty()) {
    inWrite.reset();
  } else {
    ::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
  }
  const int outFd = terminal ? master.get() : outRead.get();
  const auto deadline = Clock::now() + timeLimit;
  bool outOpen = true, errOpen = true;
  char buf[65536];

  // Unsent input does not keep the loop going: once both outputs are closed nothing more can be
  // captured.
  while ((outOpen || errOpen) && !result.timedOut) {
    pollfd fds[3];
    nfds_t count = 0;
    if (outOpen) fds[count++] = {outFd, POLLIN, 0};
    if (errOpen) fds[count++] = {errRead.get(), POLLIN, 0};
    if (inWrite.get() >= 0) fds[count++] = {inWrite.get(), POLLOUT, 0};
    // Rounded down to whole milliseconds, so a remainder of 0.4 ms counts as 0 and ends the run as
    // timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    const int ready = ::poll(fds, count, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll");
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      // On a terminal inWrite is a duplicate of the master with its own number, so this comparison
      // still tells typing from reading.
      if (fds[i].fd == inWrite.get()) {
        const ssize_t n = ::write(inWrite.get(), pending.data() + written, pending.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A full pipe or an interruption is tried again later; any other error, such as EPIPE from
        // a child that stopped reading, drops the rest of the input.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == pending.size()) inWrite.reset();
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // The duplicate used for typing shares its file status flags with the master, so O_NONBLOCK
      // applies to these reads too and EAGAIN does not mean the end.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A pty master reads EIO once no process holds the terminal any more.
      const bool isOut = fds[i].fd == outFd;
      if (n <= 0) {
        (isOut ? outOpen : errOpen) = false;
        continue;
      }
      (isOut ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  // A child that closed its outputs may still be waiting for input; on a pipe this gives it end of
  // file before the wait below.
  inWrite.reset();

  // A negative pid addresses the process group, whose id equals pid because the child called
  // setsid.
  const auto killGroup = [pid] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };
  if (result.timedOut) killGroup();
  int status = 0;
  struct rusage usage {};
  for (;;) {
    // WNOHANG lets the loop go on checking the deadline, and wait4 also supplies the resource
    // usage for maxRssKiB.
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) fail("waitpid");
    if (!result.timedOut && Clock::now() >= deadline) {
      result.timedOut = true;
      killGroup();
    }
    // Output is closed but the process has not ended yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Whatever the child left running in its session goes too.
  if (result.timedOut) ::kill(-pid, SIGKILL);
  // At most one of these two applies; the other field keeps its default, -1 for exitCode or 0 for
  // signal.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.maxRssKiB = usage.ru_maxrss;
  return result;
}

}  // namespace zv::testing
