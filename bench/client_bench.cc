// API client benchmark: the listing of a large collection by zv's client
// library (bench/listing.cc) and by `zv projects list` in each output form,
// against curl fetching the same pages, and `zv whoami` against one curl
// request of the same URL. curl gets exactly the headers and body that the
// fake saw from zv. The listings are served by nginx replaying the fake's own
// answers from files, so that the server costs next to nothing and the
// figures are the clients'; whoami is served by the fake. zv and curl run
// interleaved, one run each per round; a figure is the median of the
// per-round ratios with their 25th to 75th percentile. A last pass lists
// 100,000 records over 1,000 pages in each form and reports the peak memory.
// Figures are reported, not enforced: the exit status is 1 only when
// something failed to run.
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
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <httplib.h>

#include "fakes/fake_platform.h"

namespace {

using zv::fakes::FakePlatform;
using zv::fakes::JournalEntry;

constexpr const char* kCollection = "projects";
constexpr int kRecords = 10000;
constexpr int kMemoryRecords = 100000;
constexpr int kPageSize = 100;
constexpr double kListingBar = 1.25;  // zv's time over curl's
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

// The q-quantile (0..1) by the nearest rank.
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}
double median(std::vector<double> values) { return quantile(std::move(values), 0.5); }

// "1.23 [1.10-1.31]": the median of per-round ratios and their middle half.
std::string spread(const std::vector<double>& ratios) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", median(ratios), quantile(ratios, 0.25),
                quantile(ratios, 0.75));
  return text;
}

// nginx answering recorded requests from files: each target the fake served
// becomes a file with its body and its Link header rewritten to nginx.
class ReplayServer {
 public:
  ReplayServer() {
    char dir[] = "/tmp/zv-bench-nginx-XXXXXX";
    if (!mkdtemp(dir)) fail("nginx folder");
    dir_ = dir;
    std::filesystem::create_directories(dir_ + "/pages");
    // nginx's worker may run as another user.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    port_ = freePort();
  }
  ~ReplayServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ReplayServer(const ReplayServer&) = delete;
  ReplayServer& operator=(const ReplayServer&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string endpoint() const { return baseUrl() + "/v2/"; }

  // Fetches each target from the fake with the headers zv sent and keeps the answer.
  void record(const FakePlatform& fake, const JournalEntry& sent, const std::vector<std::string>& targets) {
    httplib::Client client("127.0.0.1", fake.port());
    httplib::Headers headers;
    for (const auto& h : sent.headers) {
      if (strcasecmp(h.name.c_str(), "Host") != 0) headers.emplace(h.name, h.value);
    }
    for (const auto& target : targets) {
      auto res = client.Get(target, headers);
      if (!res || res->status != 200) fail("the fake did not answer " + target);
      if (files_.count(target)) continue;
      const std::string file = "/pages/" + std::to_string(files_.size()) + ".json";
      std::ofstream(dir_ + file, std::ios::binary) << res->body;
      std::string link = res->get_header_value("Link");
      for (auto at = link.find(fake.baseUrl()); at != std::string::npos; at = link.find(fake.baseUrl(), at)) {
        link.replace(at, fake.baseUrl().size(), baseUrl());
      }
      files_[target] = {file, link};
      contentType_ = res->get_header_value("Content-Type");
    }
  }

  void start() {
    std::ofstream conf(dir_ + "/nginx.conf");
    conf << "daemon on;\nworker_processes 1;\npid " << dir_ << "/nginx.pid;\nerror_log " << dir_
         << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
         << "  client_body_temp_path " << dir_ << "/tmp;\n  types {}\n  default_type \"" << escaped(contentType_)
         << "\";\n  charset off;\n"
         << "  keepalive_requests 100000;\n";
    for (const char* name : {"file", "link"}) {
      conf << "  map $request_uri $page_" << name << " {\n    default \"\";\n";
      for (const auto& [target, page] : files_) {
        conf << "    \"" << target << "\" \"" << escaped(name[0] == 'f' ? page.file : page.link) << "\";\n";
      }
      conf << "  }\n";
    }
    conf << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << dir_ << ";\n"
         << "    location / {\n      if ($page_file = \"\") { return 404; }\n      rewrite ^ $page_file break;\n"
         << "      add_header Link $page_link always;\n    }\n  }\n}\n";
    conf.close();
    const std::string command = "nginx -p " + dir_ + " -c " + dir_ + "/nginx.conf";
    if (std::system(command.c_str()) != 0) fail("nginx did not start (see " + dir_ + "/error.log)");
    started_ = true;
  }

  void stop() {
    if (!started_) return;
    started_ = false;
    const std::string command = "nginx -p " + dir_ + " -c " + dir_ + "/nginx.conf -s stop 2>/dev/null";
    (void)std::system(command.c_str());
  }

 private:
  struct Page {
    std::string file;
    std::string link;
  };

  static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"' || c == '\\' || c == '$') out += '\\';
      out += c;
    }
    return out;
  }

  static int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      fail("no free port for nginx");
    }
    close(fd);
    return ntohs(addr.sin_port);
  }

  std::string dir_;
  int port_ = 0;
  bool started_ = false;
  std::map<std::string, Page> files_;
  std::string contentType_;  // the fake's, which the client compares with what it sent
};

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

// The requests of one zv run that make the listing: the user and the pages.
struct ListingRequests {
  std::vector<JournalEntry> pages;
  std::vector<std::string> targets;  // the user first, then the pages
};

ListingRequests recordListing(Launcher& launcher, FakePlatform& fake, const std::vector<std::string>& zvArgs,
                              const std::vector<std::string>& env, std::size_t pageCount) {
  fake.clearJournal();
  runChecked(launcher, zvArgs, env);
  ListingRequests out;
  out.pages = requestsTo(fake, std::string("/v2/") + kCollection);
  if (out.pages.size() != pageCount) fail("the client asked for " + std::to_string(out.pages.size()) + " pages");
  for (const auto& e : requestsTo(fake, "/v2/user")) out.targets.push_back(e.target);
  for (const auto& p : out.pages) out.targets.push_back(p.target);
  return out;
}

// One program listing the whole collection (zvArgs, pointed at the replay
// server by env) against curl fetching the same pages from it.
void benchListing(Launcher& launcher, const ReplayServer& server, const std::string& label,
                  const std::vector<std::string>& zvArgs, const ListingRequests& requests, const std::string& curl,
                  const std::vector<std::string>& env, int runs) {
  std::vector<std::string> pageTargets;
  for (const auto& p : requests.pages) pageTargets.push_back(p.target);
  const auto curlArgs = curlCommand(curl, server.baseUrl(), requests.pages.front(), pageTargets);
  runChecked(launcher, zvArgs, env);
  runChecked(launcher, curlArgs, env);

  std::vector<double> zvMs, curlMs, zvCpu, curlCpu, ratios;
  long peakKiB = 0;
  for (int i = 0; i < runs; ++i) {
    const RunResult z = runChecked(launcher, zvArgs, env);
    const RunResult c = runChecked(launcher, curlArgs, env);
    zvMs.push_back(z.ms);
    zvCpu.push_back(z.cpuMs);
    peakKiB = std::max(peakKiB, z.maxRssKiB);
    curlMs.push_back(c.ms);
    curlCpu.push_back(c.cpuMs);
    ratios.push_back(z.ms / c.ms);
  }
  const double peakMiB = peakKiB / 1024.0;
  std::printf("%s: %d records, %zu pages (%d rounds)\n", label.c_str(), kRecords, requests.pages.size(), runs);
  // The CPU time of each client; the rest of the wall time is spent waiting.
  for (const auto& [name, ms, cpu] : {std::tuple{"zv", &zvMs, &zvCpu}, std::tuple{"curl", &curlMs, &curlCpu}}) {
    std::printf("  %-20s %8.1f ms  cpu %.1f ms, %.2f us per record\n", name, median(*ms), median(*cpu),
                median(*cpu) * 1000 / kRecords);
  }
  std::printf("  %-20s %s  %s (bar: %.2f)\n", "time zv/curl", spread(ratios).c_str(),
              verdict(median(ratios) <= kListingBar), kListingBar);
  std::printf("  %-20s %8.1f MiB %s (bar: %.0f MiB)\n", "zv peak RSS", peakMiB,
              verdict(peakMiB < kPeakMemoryBarMiB), kPeakMemoryBarMiB);
}

// The peak memory of a listing of kMemoryRecords in one output form.
void benchListingMemory(Launcher& launcher, const std::string& zv, const std::vector<std::string>& env) {
  FakePlatform fake;
  fake.addCollection(kCollection, projectRecords(kMemoryRecords));
  fake.setPageSize(kPageSize);
  fake.start();
  std::vector<std::string> fakeEnv = env;
  for (auto& e : fakeEnv) {
    if (e.rfind("ZV_API_ENDPOINT=", 0) == 0) e = "ZV_API_ENDPOINT=" + fake.endpoint();
  }
  std::printf("peak memory of `zv projects list`: %d records, %d pages\n", kMemoryRecords, kMemoryRecords / kPageSize);
  for (const char* form : {"text", "json", "table"}) {
    const RunResult r = runChecked(launcher, {zv, "projects", "list", "--output", form}, fakeEnv);
    const double peakMiB = r.maxRssKiB / 1024.0;
    std::printf("  %-20s %8.1f MiB %s (bar: %.0f MiB)\n", form, peakMiB, verdict(peakMiB < kPeakMemoryBarMiB),
                kPeakMemoryBarMiB);
  }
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

  std::vector<double> zvMs, curlMs, ratios;
  for (int i = 0; i < runs; ++i) {
    zvMs.push_back(runChecked(launcher, zvArgs, env).ms);
    curlMs.push_back(runChecked(launcher, curlArgs, env).ms);
    ratios.push_back(zvMs.back() / curlMs.back());
  }
  std::printf("whoami (%d rounds, zv sends %zu request%s)\n", runs, requests, requests == 1 ? "" : "s");
  std::printf("  %-20s %8.3f ms\n", "zv whoami", median(zvMs));
  std::printf("  %-20s %8.3f ms\n", "curl -s", median(curlMs));
  std::printf("  %-20s %s  %s (bar: %.1f)\n", "time zv/curl", spread(ratios).c_str(),
              verdict(median(ratios) <= kWhoamiBar), kWhoamiBar);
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
    fake.setPageSize(kPageSize);
    fake.start();
    const std::vector<std::string> env = {std::string("HOME=") + home, "ZV_API_ENDPOINT=" + fake.endpoint(),
                                          "ZV_AUTH_TOKEN=" + std::string(zv::fakes::kDefaultToken)};
    const std::size_t pageCount = kRecords / kPageSize;
    const std::string token(zv::fakes::kDefaultToken);
    const auto listed = recordListing(launcher, fake, {zv, "projects", "list"}, env, pageCount);
    const auto libraryListed = recordListing(
        launcher, fake, {listing, fake.endpoint(), token, kCollection, std::to_string(kRecords)}, env, pageCount);
    ReplayServer replay;
    replay.record(fake, listed.pages.front(), listed.targets);
    replay.record(fake, libraryListed.pages.front(), libraryListed.targets);
    replay.start();
    const std::vector<std::string> replayEnv = {std::string("HOME=") + home, "ZV_API_ENDPOINT=" + replay.endpoint(),
                                                "ZV_AUTH_TOKEN=" + token};
    benchListing(launcher, replay, "client library listing",
                 {listing, replay.endpoint(), token, kCollection, std::to_string(kRecords)}, libraryListed, curl,
                 replayEnv, listingRuns);
    for (const char* form : {"text", "json", "table"}) {
      benchListing(launcher, replay, std::string("zv projects list --output ") + form,
                   {zv, "projects", "list", "--output", form}, listed, curl, replayEnv, listingRuns);
    }
    replay.stop();
    benchWhoami(launcher, fake, zv, curl, env, whoamiRuns);
    benchListingMemory(launcher, zv, env);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "client bench: %s\n", e.what());
    status = 1;
  }
  launcher.stop();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
