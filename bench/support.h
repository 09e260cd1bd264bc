// Pieces the client benchmarks share: a launcher that times child processes
// with their CPU time and peak memory, the median-of-ratios figures, curl's
// command for the requests zv sent, and nginx replaying the fake platform's
// answers from files so that the server costs next to nothing.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/upload_service.h"

namespace zv::bench {

struct RunResult {
  int status = -1;  // the exit status; -1 when the child did not exit
  double ms = 0;
  double cpuMs = 0;  // user and system time of the child
  double userMs = 0;
  long maxRssKiB = 0;
};

// Starts the children and times them, from fork to the end of wait4. It is
// forked before the fake holds any records, because a child's peak memory
// starts from that of the process it was forked from, and this one stays small.
class Launcher {
 public:
  void start();
  // env: NAME=VALUE settings added to this process's environment.
  RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  // Runs every command at once and waits for all: the wall time is from the
  // first fork to the last exit, the CPU time and peak memory are summed and
  // the largest; the status is the first non-zero one.
  RunResult runTogether(const std::vector<std::vector<std::string>>& argvs, const std::vector<std::string>& env);
  void stop();

 private:
  RunResult send(char kind, const std::vector<std::vector<std::string>>& argvs, const std::vector<std::string>& env);
  [[noreturn]] static void serve(int fd);

  int fd_ = -1;
  int pid_ = -1;
};

[[noreturn]] void fail(const std::string& what);

RunResult runChecked(Launcher& launcher, const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Two programs run by turns, each checked, rounds times: the times of both
// and the peak memory of the first.
struct Turns {
  std::vector<double> firstMs, firstCpuMs, secondMs, secondCpuMs;
  long firstPeakKiB = 0;
};
Turns runByTurns(Launcher& launcher, const std::vector<std::string>& first, const std::vector<std::string>& second,
                 const std::vector<std::string>& env, int rounds);

// The q-quantile (0..1) by the nearest rank.
double quantile(std::vector<double> values, double q);
double median(std::vector<double> values);
// "1.23 [1.10-1.31]": the median of per-round ratios and their middle half.
std::string spread(const std::vector<double>& ratios);
const char* verdict(bool ok);
// The machine's load averages over 1, 5 and 15 minutes, as uptime shows them.
std::string loadAverage();

// A program run on a pseudo-terminal of its own, as its controlling
// terminal, with only the environment given and dir as its working folder:
// the whole process timed from the fork to its end, its CPU time its own.
// The screen is read as it is drawn; the tail of it is printed to standard
// error when the program fails.
struct TerminalRun {
  double seconds = -1;  // -1 when the program failed
  double cpu = 0;
};
TerminalRun runOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& dir);

// The fake platform with its upload service started, keeping no bytes, and
// the upload benches' destination, rfranklin/genomics/runs.
struct UploadFake {
  UploadFake();
  fakes::FakePlatform platform;
  fakes::FakeUploadService service{&platform};
};
// A program folder in home (0700) whose default profile (0600) names the
// fake at endpoint with its token.
void writeProfile(const std::filesystem::path& home, const std::string& endpoint);

// A port on 127.0.0.1 that was free a moment ago.
int freePort();

// nginx answering recorded requests from files: each target the fake served
// becomes a file with its body and its Link header rewritten to nginx.
class ReplayServer {
 public:
  ReplayServer();
  ~ReplayServer();
  ReplayServer(const ReplayServer&) = delete;
  ReplayServer& operator=(const ReplayServer&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string endpoint() const { return baseUrl() + "/v2/"; }
  // The folder nginx serves from.
  const std::string& dir() const { return dir_; }

  // Fetches each target from the fake with the headers zv sent and keeps the
  // answer. With rewriteBodies the fake's address in the bodies becomes nginx's
  // too, for answers whose next page is named in the body.
  void record(const fakes::FakePlatform& fake, const fakes::JournalEntry& sent, const std::vector<std::string>& targets,
              bool rewriteBodies = false);
  // Serves the file at dir()/<name> as /<name>, Range requests included.
  void serveStatic(const std::string& name);
  // nginx's worker processes (1 by default), for content served to many clients at once.
  void setWorkerProcesses(int workers) { workers_ = workers; }

  void start();
  void stop();

 private:
  struct Page {
    std::string file;
    std::string link;
  };

  std::string dir_;
  int port_ = 0;
  int workers_ = 1;
  bool started_ = false;
  std::map<std::string, Page> files_;
  std::vector<std::string> statics_;
  std::string contentType_;  // the fake's, which the client compares with what it sent
};

// curl sending what the fake received in `sent`, to each of the targets,
// one after another over the connection it keeps.
std::vector<std::string> curlCommand(const std::string& curl, const std::string& baseUrl,
                                     const fakes::JournalEntry& sent, const std::vector<std::string>& targets);

// The requests of the fake's journal to this path; fails on any that was not a 200.
std::vector<fakes::JournalEntry> requestsTo(const fakes::FakePlatform& fake, const std::string& path);

}  // namespace zv::bench
