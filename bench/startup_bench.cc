// Start-up benchmark: runs each command many times (fork + exec, output to
// /dev/null) and compares the median wall time with the static baseline. The
// runs go in rounds of short blocks, one block per program, so that a change
// of load on a shared machine falls on the baseline and the commands alike,
// while each block still runs one program back to back as a user would.
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double runOnceMs(const std::vector<std::string>& argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

constexpr int kBlock = 20;

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BASELINE ZV [RUNS]\n", argv[0]);
    return 2;
  }
  std::string baseline = argv[1], zv = argv[2];
  int runs = argc > 3 ? std::atoi(argv[3]) : 300;
  // The runs must not write into the user's own log or configuration.
  char home[] = "/tmp/zv-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);

  const std::vector<std::vector<std::string>> programs = {
      {baseline}, {zv, "version"}, {zv, "--help"}, {zv, "help", "version"}};
  std::vector<std::vector<double>> times(programs.size());
  for (int done = 0; done < runs; done += kBlock) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      for (int i = done; i < std::min(runs, done + kBlock); ++i) times[p].push_back(runOnceMs(programs[p]));
    }
  }
  double base = median(times[0]);
  std::printf("%-22s %8.3f ms\n", "baseline (static C++)", base);
  for (std::size_t p = 1; p < programs.size(); ++p) {
    const auto& cmd = programs[p];
    double m = median(times[p]);
    std::string name = cmd[1] + (cmd.size() > 2 ? " " + cmd[2] : "");
    double ratio = m / base;
    std::printf("zv %-19s %8.3f ms  %.2fx %s\n", name.c_str(), m, ratio, ratio <= 2.0 ? "ok" : "SLOW (bar: 2x)");
  }
  std::string cleanup = std::string("rm -rf ") + home;
  (void)std::system(cleanup.c_str());
  // Figures are reported, not enforced; a command that failed has exited 1.
  return 0;
}
