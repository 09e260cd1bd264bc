// Start-up benchmark: runs each command many times (fork + exec, output to
// /dev/null) against the static baseline. The programs run interleaved, one
// run of each per round, so that a change of load on a shared machine falls
// on the baseline and the commands alike; each command's figure is the median
// of its per-round ratios to the baseline, with their 25th to 75th percentile.
// Beside the times, which a loaded machine blurs, each program's minor page
// faults and CPU time, which depend far less on the load. Given a second
// build of zv, it runs each command of both in the same rounds and also
// gives the first build's per-round ratios to the second's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Run {
  double ms = 0;
  double cpuMs = 0;  // user and system time
  long minorFaults = 0;
};

Run runOnce(const std::vector<std::string>& argv) {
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
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  const auto toMs = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {std::chrono::duration<double, std::milli>(end - start).count(), toMs(usage.ru_utime) + toMs(usage.ru_stime),
          usage.ru_minflt};
}

// The q-quantile (0..1) by the nearest rank.
double quantile(std::vector<double> t, double q) {
  std::sort(t.begin(), t.end());
  return t[static_cast<std::size_t>(q * static_cast<double>(t.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BASELINE ZV [RUNS [OTHER_ZV]]\n", argv[0]);
    return 2;
  }
  std::string baseline = argv[1], zv = argv[2];
  int runs = argc > 3 ? std::atoi(argv[3]) : 300;
  // Another build of zv (before a change, say) runs in the same rounds, so
  // that the two are compared under the same load.
  const std::string other = argc > 4 ? argv[4] : "";
  // The runs must not write into the user's own log or configuration.
  char home[] = "/tmp/zv-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);

  const std::vector<std::vector<std::string>> forms = {
      {"version"}, {"--help"}, {"help"}, {"help", "version"}, {"help", "projects"}, {"projects", "--help"}};
  std::vector<std::vector<std::string>> programs = {{baseline}};
  for (const std::string& program : other.empty() ? std::vector<std::string>{zv} : std::vector<std::string>{zv, other}) {
    for (const auto& form : forms) {
      programs.push_back({program});
      programs.back().insert(programs.back().end(), form.begin(), form.end());
    }
  }
  const std::size_t n = programs.size();
  std::vector<std::vector<double>> times(n), ratios(n), cpu(n), faults(n);
  for (int round = 0; round < runs; ++round) {
    for (std::size_t p = 0; p < n; ++p) {
      const Run r = runOnce(programs[p]);
      times[p].push_back(r.ms);
      cpu[p].push_back(r.cpuMs);
      faults[p].push_back(static_cast<double>(r.minorFaults));
    }
    for (std::size_t p = 1; p < n; ++p) ratios[p].push_back(times[p].back() / times[0].back());
  }
  std::printf("%-22s %8.3f ms  cpu %.3f ms, %.0f page faults\n", "baseline (static C++)", quantile(times[0], 0.5),
              quantile(cpu[0], 0.5), quantile(faults[0], 0.5));
  for (std::size_t p = 1; p < n; ++p) {
    const auto& cmd = programs[p];
    std::string name = cmd[1] + (cmd.size() > 2 ? " " + cmd[2] : "");
    if (!other.empty() && (p == 1 || p == 1 + forms.size())) std::printf("%s:\n", cmd[0].c_str());
    const double ratio = quantile(ratios[p], 0.5);
    // version also flushes its log line to disk.
    const double bar = cmd[1] == "version" ? 6.0 : 4.0;
    char verdict[32] = "ok";
    if (ratio > bar) std::snprintf(verdict, sizeof verdict, "SLOW (bar: %.0fx)", bar);
    std::printf("zv %-19s %8.3f ms  %.2fx [%.2f-%.2f] %s  cpu %.3f ms, %.0f page faults\n", name.c_str(),
                quantile(times[p], 0.5), ratio, quantile(ratios[p], 0.25), quantile(ratios[p], 0.75),
                verdict, quantile(cpu[p], 0.5), quantile(faults[p], 0.5));
  }
  if (!other.empty()) {
    // The two builds ran in the same rounds: the first against the second, round by round.
    std::printf("%s against %s:\n", zv.c_str(), other.c_str());
    for (std::size_t f = 0; f < forms.size(); ++f) {
      const std::size_t a = 1 + f, b = 1 + forms.size() + f;
      std::vector<double> r;
      for (std::size_t i = 0; i < times[a].size(); ++i) r.push_back(times[a][i] / times[b][i]);
      const auto& cmd = programs[a];
      std::string name = cmd[1] + (cmd.size() > 2 ? " " + cmd[2] : "");
      std::printf("zv %-19s %.3fx [%.3f-%.3f]  cpu %+.3f ms, %+.0f page faults\n", name.c_str(), quantile(r, 0.5),
                  quantile(r, 0.25), quantile(r, 0.75), quantile(cpu[a], 0.5) - quantile(cpu[b], 0.5),
                  quantile(faults[a], 0.5) - quantile(faults[b], 0.5));
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  // Figures are reported, not enforced; a command that failed has exited 1.
  return 0;
}
