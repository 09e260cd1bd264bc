// API client benchmark against the fake platform, served from this process:
// the listing of a large collection by zv's client library (bench/listing.cc)
// and by `zv projects list` and `zv tasks list` in each output form, against curl fetching the
// same pages, and `zv whoami` against one curl request of the same URL. curl gets exactly the headers and body that the
// fake saw from zv. Figures are reported, not enforced: the exit status is 1
// only when something failed to run.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"

namespace {

using zv::fakes::FakePlatform;
using zv::fakes::JournalEntry;

constexpr const char* kCollection = "projects";
constexpr const char* kTasks = "tasks";
constexpr int kRecords = 10000;
constexpr int kPageSize = 100;
constexpr double kThroughputBar = 0.8;  // zv's records/s over curl's
constexpr double kPeakMemoryBarMiB = 32;
constexpr double kWhoamiBar = 1.2;      // zv's median time over curl's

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
  void start() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(fds[0]);
      serve(fds[1]);
    }
    close(fds[1]);
    fd_ = fds[0];
  }

  // env: NAME=VALUE settings added to this process's environment.
  RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::string message;
    for (const auto& a : argv) message += "A" + a + '\0';
    for (const auto& e : env) message += "E" + e + '\0';
    if (send(fd_, message.data(), message.size(), 0) != static_cast<ssize_t>(message.size())) {
      throw std::runtime_error("launcher: request not sent");
    }
    RunResult result;
    if (recv(fd_, &result, sizeof result, 0) != sizeof result) throw std::runtime_error("launcher gone");
    return result;
  }

  void stop() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    waitpid(pid_, nullptr, 0);
  }

 private:
  [[noreturn]] static void serve(int fd) {
    constexpr std::size_t kMaxRequest = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kMaxRequest]);
    for (;;) {
      const ssize_t n = recv(fd, buffer.get(), kMaxRequest, 0);
      if (n <= 0) _exit(0);
      std::vector<char*> args, env;
      for (char* p = buffer.get(); p < buffer.get() + n; p += std::strlen(p) + 1) {
        (*p == 'A' ? args : env).push_back(p + 1);
      }
      args.push_back(nullptr);
      RunResult result;
      const auto start = std::chrono::steady_clock::now();
      const pid_t pid = fork();
      if (pid == 0) {
        for (char* e : env) putenv(e);
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(devnull, 1);
        execv(args[0], args.data());
        std::perror(args[0]);
        _exit(127);
      }
      int status = 0;
      rusage usage{};
      if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.maxRssKiB = usage.ru_maxrss;
        const auto toMs = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        result.cpuMs = toMs(usage.ru_utime) + toMs(usage.ru_stime);
        result.userMs = toMs(usage.ru_utime);
      }
      if (send(fd, &result, sizeof result, 0) != sizeof result) _exit(1);
    }
  }

  int fd_ = -1;
  pid_t pid_ = -1;
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

RunResult runChecked(Launcher& launcher, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  RunResult r = launcher.run(argv, env);
  if (r.status != 0) fail(argv[0] + " ended with status " + std::to_string(r.status));
  return r;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<nlohmann::json> projectRecords(int count) {
  std::vector<nlohmann::json> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", i);
    records.push_back({
        {"id", std::string("rfranklin/project-") + number},
        {"name", std::string("Project ") + number},
        {"description", std::string("Sequencing runs of batch ") + number + " with their quality reports"},
        {"billing_group", "6e3c8a4e-2b1f-4c57-9d0a-5f8e7b6a1c2d"},
        {"category", "PRIVATE"},
        {"created_by", "rfranklin"},
        {"created_on", "2024-03-01T09:30:00Z"},
        {"modified_on", "2024-03-02T17:45:12Z"},
        {"locked", i % 7 == 0},
    });
  }
  return records;
}

// Tasks as a listing gives them, each with a small inputs object.
std::vector<nlohmann::json> taskRecords(int count) {
  std::vector<nlohmann::json> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    char id[40], number[16];
    std::snprintf(id, sizeof id, "5e1f%04x-0000-4000-8000-%012d", i % 0x10000, i);
    std::snprintf(number, sizeof number, "%05d", i);
    records.push_back({
        {"id", id},
        {"name", std::string("Align lane ") + number},
        {"status", i % 3 == 0 ? "COMPLETED" : "RUNNING"},
        {"project", "rfranklin/genomics"},
        {"app", "rfranklin/genomics/bwa-mem/3"},
        {"type", "v2"},
        {"batch", false},
        {"created_by", "rfranklin"},
        {"start_time", "2024-03-04T09:15:02Z"},
        {"inputs", {{"reads", {{"class", "File"}, {"path", std::string("5c0f") + number}}}, {"min_quality", 20}}},
    });
  }
  return records;
}

// curl sending what the fake received in `sent`, to each of the targets,
// one after another over the connection it keeps.
std::vector<std::string> curlCommand(const std::string& curl, const std::string& baseUrl, const JournalEntry& sent,
                                     const std::vector<std::string>& targets) {
  // -q first: no .curlrc.
  std::vector<std::string> argv = {curl, "-q", "-s", "-S", "--fail"};
  for (const auto& h : sent.headers) {
    // curl writes these itself.
    if (strcasecmp(h.name.c_str(), "Host") == 0 || strcasecmp(h.name.c_str(), "Content-Length") == 0) continue;
    argv.insert(argv.end(), {"-H", h.name + ": " + h.value});
  }
  argv.insert(argv.end(), {"-X", sent.method});
  if (!sent.body.empty()) argv.insert(argv.end(), {"--data-binary", sent.body});
  for (const auto& t : targets) argv.push_back(baseUrl + t);
  return argv;
}

std::vector<JournalEntry> requestsTo(const FakePlatform& fake, const std::string& path) {
  std::vector<JournalEntry> out;
  for (auto& e : fake.journal()) {
    if (e.path() != path) continue;
    if (e.status != 200) fail(e.method + " " + e.target + " answered " + std::to_string(e.status));
    out.push_back(std::move(e));
  }
  return out;
}

const char* verdict(bool ok) { return ok ? "ok" : "SLOW"; }

// One program listing the whole collection (zvArgs) against curl fetching
// the pages that program fetched.
void benchListing(Launcher& launcher, FakePlatform& fake, const std::string& label,
                  const std::vector<std::string>& zvArgs, const std::string& curl, const std::vector<std::string>& env,
                  int runs, const std::string& path = std::string("/v2/") + kCollection) {
  fake.clearJournal();
  runChecked(launcher, zvArgs, env);
  const auto pages = requestsTo(fake, path);
  if (pages.size() != kRecords / kPageSize) fail("the client asked for " + std::to_string(pages.size()) + " pages");
  std::vector<std::string> targets;
  for (const auto& p : pages) targets.push_back(p.target);
  const auto curlArgs = curlCommand(curl, fake.baseUrl(), pages.front(), targets);
  fake.clearJournal();
  runChecked(launcher, curlArgs, env);
  if (requestsTo(fake, path).size() != pages.size()) fail("curl did not fetch every page");

  std::vector<double> zvMs, curlMs, zvCpu, curlCpu, zvUser, curlUser;
  long peakKiB = 0;
  for (int i = 0; i < runs; ++i) {
    fake.clearJournal();
    const RunResult z = runChecked(launcher, zvArgs, env);
    zvMs.push_back(z.ms);
    zvCpu.push_back(z.cpuMs);
    zvUser.push_back(z.userMs);
    peakKiB = std::max(peakKiB, z.maxRssKiB);
    const RunResult c = runChecked(launcher, curlArgs, env);
    curlMs.push_back(c.ms);
    curlCpu.push_back(c.cpuMs);
    curlUser.push_back(c.userMs);
  }
  const double zvTime = median(zvMs), curlTime = median(curlMs);
  const double ratio = curlTime / zvTime;
  const double peakMiB = peakKiB / 1024.0;
  std::printf("%s: %d records, %zu pages (median of %d)\n", label.c_str(), kRecords, pages.size(), runs);
  // The CPU time of the client itself; the rest of the wall time is spent
  // waiting for the fake.
  std::printf("  %-20s %8.1f ms  %8.0f records/s  (cpu %.1f ms, user %.1f ms)\n", "zv", zvTime,
              kRecords / zvTime * 1000, median(zvCpu), median(zvUser));
  std::printf("  %-20s %8.1f ms  %8.0f records/s  (cpu %.1f ms, user %.1f ms)\n", "curl", curlTime,
              kRecords / curlTime * 1000, median(curlCpu), median(curlUser));
  std::printf("  %-20s %8.2f     %s (bar: %.2f)\n", "throughput zv/curl", ratio, verdict(ratio >= kThroughputBar),
              kThroughputBar);
  std::printf("  %-20s %8.1f MiB %s (bar: %.0f MiB)\n", "zv peak RSS", peakMiB,
              verdict(peakMiB < kPeakMemoryBarMiB), kPeakMemoryBarMiB);
}

void benchWhoami(Launcher& launcher, FakePlatform& fake, const std::string& zv, const std::string& curl,
                 const std::vector<std::string>& env, int runs) {
  const std::vector<std::string> zvArgs = {zv, "whoami"};
  fake.clearJournal();
  // The first run also sets up the maker folder in HOME.
  runChecked(launcher, zvArgs, env);
  const std::size_t requests = fake.journal().size();
  const auto user = requestsTo(fake, "/v2/user");
  if (user.size() != 1) fail("zv whoami asked for the user " + std::to_string(user.size()) + " times");
  const auto curlArgs = curlCommand(curl, fake.baseUrl(), user.front(), {user.front().target});
  runChecked(launcher, curlArgs, env);

  std::vector<double> zvMs, curlMs;
  for (int i = 0; i < runs; ++i) {
    zvMs.push_back(runChecked(launcher, zvArgs, env).ms);
    curlMs.push_back(runChecked(launcher, curlArgs, env).ms);
  }
  const double zvTime = median(zvMs), curlTime = median(curlMs);
  const double ratio = zvTime / curlTime;
  std::printf("whoami (median of %d, zv sends %zu request%s)\n", runs, requests, requests == 1 ? "" : "s");
  std::printf("  %-20s %8.3f ms\n", "zv whoami", zvTime);
  std::printf("  %-20s %8.3f ms  %.2fx %s (bar: %.1fx)\n", "curl -s", curlTime, ratio, verdict(ratio <= kWhoamiBar),
              kWhoamiBar);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ZV LISTING CURL [WHOAMI_RUNS] [LISTING_RUNS]\n", argv[0]);
    return 2;
  }
  const std::string zv = argv[1], listing = argv[2], curl = argv[3];
  const int whoamiRuns = argc > 4 ? std::max(1, std::atoi(argv[4])) : 100;
  const int listingRuns = argc > 5 ? std::max(1, std::atoi(argv[5])) : 9;

  // Requests to the fake go straight to it, for zv and curl alike.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  // The runs must not write into the user's own log or configuration.
  char home[] = "/tmp/zv-bench-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("client bench: temporary HOME");
    return 1;
  }
  int status = 0;
  Launcher launcher;
  try {
    launcher.start();
    FakePlatform fake;
    fake.addCollection(kCollection, projectRecords(kRecords));
    fake.addCollection(kTasks, taskRecords(kRecords));
    fake.setPageSize(kPageSize);
    fake.start();
    const std::vector<std::string> env = {std::string("HOME=") + home, "ZV_API_ENDPOINT=" + fake.endpoint(),
                                          "ZV_AUTH_TOKEN=" + std::string(zv::fakes::kDefaultToken)};
    benchListing(launcher, fake, "client library listing",
                 {listing, fake.endpoint(), std::string(zv::fakes::kDefaultToken), kCollection,
                  std::to_string(kRecords)},
                 curl, env, listingRuns);
    for (const char* form : {"text", "json", "table"}) {
      benchListing(launcher, fake, std::string("zv projects list --output ") + form,
                   {zv, "projects", "list", "--output", form}, curl, env, listingRuns);
    }
    // The listing of every task asks for tasks/ with an empty query.
    for (const char* form : {"text", "json"}) {
      benchListing(launcher, fake, std::string("zv tasks list --output ") + form,
                   {zv, "tasks", "list", "--output", form}, curl, env, listingRuns, std::string("/v2/") + kTasks + "/");
    }
    benchWhoami(launcher, fake, zv, curl, env, whoamiRuns);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "client bench: %s\n", e.what());
    status = 1;
  }
  launcher.stop();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
