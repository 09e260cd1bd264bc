// The real screen on a pseudo-terminal that is the controlling terminal of a
// child process: the view's Fini and the way out of the process both give the
// terminal back, and only one of them owns the descriptor.
#include "lib/tui/screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/temp_dir.h"

namespace zv::tui {
namespace {

constexpr std::string_view kLeave = "\x1b[?1049l";

int count(const std::string& text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs step in a child whose controlling terminal is a new pty; its exit
// status and all the terminal received.
std::pair<int, std::string> onTerminal(const std::function<int()>& step) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, "openpty"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::setsid();
    // The slave stays open: with no holder left the terminal would hang up.
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(100);
    ::_exit(step());
  }
  ::close(slave);
  std::string received;
  char buf[4096];
  // EIO once the child, the last holder of the terminal, is gone.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), received};
}

TEST(TtyScreenTest, OneOwnerClosesTheTerminal) {
  struct Case {
    const char* what;
    bool restoredFirst;  // the way out of the process came before the view's Fini
  };
  const std::vector<Case> cases = {
      {"the view gives it back first", false},
      {"the way out gives it back first", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zv::testing::TempDir dir;
    const std::string job = dir / "job";
    auto [status, received] = onTerminal([&] {
      auto screen = newTtyScreen();
      if (screen->Init()) return 10;
      const int fd = screen->InputFD();
      if (c.restoredFirst) restoreTerminal();
      screen->Fini();
      // A file opened now takes the lowest free descriptor: the terminal's, were it closed.
      const int file = ::open(job.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (file < 0) return 11;
      restoreTerminal();
      // Taken by the way out, the terminal stays open to the end of the process.
      if (c.restoredFirst && (file == fd || !::isatty(fd))) return 12;
      struct stat st {};
      if (::fstat(file, &st) != 0 || st.st_size != 0) return 13;
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count(received, kLeave), 1) << received;
  }
}

}  // namespace
}  // namespace zv::tui
