// The zv process that a test is running right now, for the tests that signal
// it in the middle of its work: the child of the test process named zv.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zv::cmd::blackbox {

// 0 when there is none.
inline pid_t runningZvChild() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // "pid (comm) state ppid ...": the name may hold blanks, so the fields after it count from its ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(zv)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) found = pid;
  }
  ::closedir(proc);
  return found;
}

// Whether sig was sent to the process and no thread of it has taken it yet:
// two signals of one kind sent before the first is taken make one.
inline bool signalPending(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  }
  return false;
}

}  // namespace zv::cmd::blackbox
