// Signals that reach a running zv: each one ends it as the signal does by
// default (never by SIGABRT), after the lines already logged reached the log
// file; a signal the process was started with ignored stays ignored.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace zv::cmd {
namespace {

constexpr const char* kLogFile = ".tarnvale/zv/logs/zv.log";
// configure prints this once the settings are logged, then waits for an answer.
constexpr const char* kPrompt = "Tarnvale API endpoint [";
constexpr int kGuardMs = 20000;

struct Child {
  pid_t pid = -1;
  int input = -1;   // kept open, so that the prompt waits
  int output = -1;
};

// Starts `zv configure` in the sandbox's HOME with the four signals at their
// default action, but ignored, when given.
Child startConfigure(const testing::Sandbox& sandbox, bool logFile, int ignored) {
  std::vector<std::string> envStrings = {"HOME=" + sandbox.home(), "PATH=/usr/local/bin:/usr/bin:/bin"};
  if (!logFile) envStrings.push_back("ZV_LOG_FILE_DISABLE=1");
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = ZV_BINARY, command = "configure";
  char* argv[] = {binary.data(), command.data(), nullptr};

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    struct sigaction action {};
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      action.sa_handler = sig == ignored ? SIG_IGN : SIG_DFL;
      ::sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (::chdir(sandbox.home().c_str()) == 0) ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  return Child{pid, in[1], out[0]};
}

// Reads standard output until text shows; false at its end or after the guard.
bool waitForOutput(int fd, const std::string& text) {
  std::string seen;
  char buf[512];
  while (seen.find(text) == std::string::npos) {
    struct pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The wait status, or -1 when the child is still there after the guard (it is killed then).
int waitForEnd(pid_t pid) {
  for (int waited = 0; waited < kGuardMs; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(10 * 1000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST(SignalTest, EndsByTheSignalAfterTheLogIsWritten) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer holds the signal back while zv waits on the prompt, so it never ends";
#endif
  struct Case {
    const char* what;
    bool logFile;
    int ignored;               // 0: none
    std::vector<int> sent;     // in this order
    int endedBy;
  };
  const std::vector<Case> cases = {
      {"interrupt", true, 0, {SIGINT}, SIGINT},
      {"terminate", true, 0, {SIGTERM}, SIGTERM},
      {"hang-up", true, 0, {SIGHUP}, SIGHUP},
      {"quit", true, 0, {SIGQUIT}, SIGQUIT},
      {"no log file", false, 0, {SIGTERM}, SIGTERM},
      // Without a log to drain an unignored hang-up would end it at once.
      {"hang-up ignored from the start", false, SIGHUP, {SIGHUP, SIGTERM}, SIGTERM},
      {"interrupt ignored from the start", false, SIGINT, {SIGINT, SIGTERM}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Sandbox sandbox(ZV_BINARY);
    Child child = startConfigure(sandbox, c.logFile, c.ignored);
    ASSERT_GT(child.pid, 0);
    const bool prompted = waitForOutput(child.output, kPrompt);
    for (int sig : c.sent) ::kill(child.pid, sig);
    const int status = waitForEnd(child.pid);
    ::close(child.input);
    ::close(child.output);
    ASSERT_TRUE(prompted);
    ASSERT_NE(status, -1) << "still running";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.endedBy) << strsignal(WTERMSIG(status));
    if (c.logFile) {
      ASSERT_TRUE(sandbox.exists(kLogFile));
      EXPECT_NE(sandbox.readFile(kLogFile).find("Settings: map["), std::string::npos) << sandbox.readFile(kLogFile);
    } else {
      EXPECT_FALSE(sandbox.exists(".tarnvale/zv/logs"));
    }
  }
}

}  // namespace
}  // namespace zv::cmd
