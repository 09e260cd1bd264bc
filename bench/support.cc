/*
 * Runs commands and servers for benchmarks and measures what they cost. A Launcher forks a helper
 * process, sends it command lines over a socket pair and gets back one RunResult per request with
 * times, CPU use and peak memory; runChecked and runByTurns build on that, and quantile, median
 * and spread turn the figures into text. ReplayServer works in two phases: record and serveStatic
 * collect what is to be served, then start writes the nginx configuration from it and launches
 * nginx. Errors mostly leave through fail as exceptions, while runOnTerminal hands back a run
 * whose seconds stay at -1.
 */
#include "support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zv::bench {

using fakes::FakePlatform;
using fakes::JournalEntry;

void fail(const std::string& what) { throw std::runtime_error(what); }

namespace {
// The largest request the launcher takes.
constexpr int kMaxRequest = 4 << 20;
}  // namespace

// Must come before run or runTogether. The parent keeps fds[0]; the child keeps fds[1] and never
// returns from serve.
void Launcher::start() {
  int fds[2];
  // SOCK_SEQPACKET keeps packet boundaries, so one send is one request and one recv one result.
  // SOCK_CLOEXEC keeps both ends out of the programs that are executed later.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) fail("socketpair failed");
  // A request is one packet, which the send buffer bounds: the commands that
  // hash thousands of files name every one of them.
  const int sendBuffer = kMaxRequest;
  if (setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0) fail("SO_SNDBUF failed");
  // Pending stdio output would otherwise be copied into the child along with its buffers.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) fail("fork failed");
  if (pid_ == 0) {
    // The helper's own copy of this end would keep the connection open after stop closed the
    // parent's, and its recv would never see the end.
    close(fds[0]);
    serve(fds[1]);
  }
  close(fds[1]);
  fd_ = fds[0];
}

RunResult Launcher::run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  return send('1', {argv}, env);
}

// serve skips the kind byte and treats a single command as a list of one, so this and run share
// one path.
RunResult Launcher::runTogether(const std::vector<std::vector<std::string>>& argvs,
                                const std::vector<std::string>& env) {
  return send('N', argvs, env);
}

// The message: one kind byte, then "A<arg>\0" for each argument with "C\0"
// closing each command, and "E<NAME=VALUE>\0" for the environment.
RunResult Launcher::send(char kind, const std::vector<std::vector<std::string>>& argvs,
                         const std::vector<std::string>& env) {
  // For the command ls -l with the setting X=1, run builds 1, Als, A-l, C and EX=1, each piece
  // after the kind byte closed by a zero byte: 16 bytes in all. An argument must hold no zero
  // byte, because serve finds the pieces by strlen.
  std::string message(1, kind);
  for (const auto& argv : argvs) {
    for (const auto& a : argv) message += "A" + a + '\0';
    message += std::string("C") + '\0';
  }
  for (const auto& e : env) message += "E" + e + '\0';
  // A packet goes out whole or not at all; one too large for the send buffer fails with EMSGSIZE,
  // which is why the message gives the size.
  if (::send(fd_, message.data(), message.size(), 0) != static_cast<ssize_t>(message.size())) {
    fail("launcher: request of " + std::to_string(message.size()) + " bytes not sent: " + std::strerror(errno));
  }
  RunResult result;
  // The struct travels as raw bytes between two processes of the same program, so RunResult must
  // stay trivially copyable: no strings or vectors.
  if (recv(fd_, &result, sizeof result, 0) != sizeof result) fail("launcher gone");
  return result;
}

// The socket is closed before the wait, because its end is what makes serve exit; the other way
// round, waitpid would block for good. A second call, or one without start, returns at once.
void Launcher::stop() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  waitpid(pid_, nullptr, 0);
}

// Runs in the forked helper and leaves only through _exit, so the exit handlers and stdio buffers
// inherited from the parent are not run or flushed a second time.
void Launcher::serve(int fd) {
  for (;;) {
    // Each request in a buffer of its size, freed once its commands have
    // ended: the children's peak memory starts from this process's size.
    const ssize_t size = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    // The peek with MSG_TRUNC gave the packet's full length without taking it. Zero means the
    // parent closed its end, and a lone kind byte names no command.
    if (size <= 1) _exit(0);
    std::vector<char> buffer(static_cast<std::size_t>(size));
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n != size) _exit(1);
    // Starts with one open command; each C closes it with the null pointer execv needs and opens
    // another, so one empty command is left over for pop_back. The pointers lead into buffer,
    // which must live until the forks are done.
    std::vector<std::vector<char*>> commands(1);
    std::vector<char*> env;
    for (char* p = buffer.data() + 1; p < buffer.data() + n; p += std::strlen(p) + 1) {
      if (*p == 'A') {
        commands.back().push_back(p + 1);
      } else if (*p == 'C') {
        commands.back().push_back(nullptr);
        commands.emplace_back();
      } else {
        env.push_back(p + 1);
      }
    }
    commands.pop_back();
    RunResult result;
    // Zero, not the default -1, because the loop over the children replaces the status only while
    // it is still 0.
    result.status = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    // All commands are forked before the first wait, which is what makes them run at the same
    // time.
    for (auto& args : commands) {
      const pid_t pid = fork();
      if (pid == 0) {
        // putenv runs in the child only, so the settings of one request do not reach the next.
        for (char* e : env) putenv(e);
        // Standard output is discarded, while standard error stays as inherited so that a
        // command's complaints are seen.
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(devnull, 1);
        execv(args[0], args.data());
        std::perror(args[0]);
        _exit(127);
      }
      pids.push_back(pid);
    }
    const auto toMs = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    // Waiting in starting order does not lengthen the wall time, which is read only after the last
    // wait. The usage from wait4 includes descendants the child itself waited for, such as the
    // programs a shell script runs.
    for (const pid_t pid : pids) {
      int status = 0;
      rusage usage{};
      // A failed fork left -1 here, and wait4 would take that as any child. The -1 status replaces
      // even an exit status found earlier, and no usage is added.
      if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) {
        result.status = -1;
        continue;
      }
      // A child killed by a signal has no exit code and counts as -1. With exit codes 0, 3 and 5
      // the request's status is 3.
      const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (result.status == 0) result.status = exit;
      result.maxRssKiB = std::max(result.maxRssKiB, usage.ru_maxrss);
      result.cpuMs += toMs(usage.ru_utime) + toMs(usage.ru_stime);
      result.userMs += toMs(usage.ru_utime);
    }
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (::send(fd, &result, sizeof result, 0) != sizeof result) _exit(1);
  }
}

// Throws on any non-zero status, so the time of a failed command never gets into the figures. argv
// must name at least the program.
RunResult runChecked(Launcher& launcher, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  RunResult r = launcher.run(argv, env);
  if (r.status != 0) fail(argv[0] + " ended with status " + std::to_string(r.status));
  return r;
}

// Alternating the programs lets a slow change in the machine's load touch both alike. Index i of
// either list belongs to round i, so callers can form ratios per round.
Turns runByTurns(Launcher& launcher, const std::vector<std::string>& first, const std::vector<std::string>& second,
                 const std::vector<std::string>& env, int rounds) {
  Turns t;
  for (int i = 0; i < rounds; ++i) {
    const RunResult a = runChecked(launcher, first, env);
    const RunResult b = runChecked(launcher, second, env);
    t.firstMs.push_back(a.ms);
    t.firstCpuMs.push_back(a.cpuMs);
    t.firstPeakKiB = std::max(t.firstPeakKiB, a.maxRssKiB);
    t.secondMs.push_back(b.ms);
    t.secondCpuMs.push_back(b.cpuMs);
  }
  return t;
}

// Sorts its own copy, and values must not be empty. Of 5 values, q = 0.25 gives 0.25 * 4 + 0.5 =
// 1.5, cut to index 1, the second smallest. Of 4 values, the median is index 2, the upper of the
// middle two, not their mean.
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

double median(std::vector<double> values) { return quantile(std::move(values), 0.5); }

// The ratios 0.9, 1.0, 1.1, 1.2 and 1.5 give "1.10 [1.00-1.20]".
std::string spread(const std::vector<double>& ratios) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", median(ratios), quantile(ratios, 0.25),
                quantile(ratios, 0.75));
  return text;
}

const char* verdict(bool ok) { return ok ? "ok" : "SLOW"; }

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

TerminalRun runOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& dir) {
  // execve takes pointers to writable strings, so the arguments are copied; the arrays are
  // complete before the fork and must not change after it.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> cargv, cenv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : vars) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  TerminalRun run;
  // A fixed size makes the amount drawn independent of the terminal the benchmark was started
  // from.
  struct winsize ws {};
  ws.ws_col = 100;
  ws.ws_row = 24;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  // In the child, setsid has to precede TIOCSCTTY, since only a session leader without a
  // controlling terminal can take one.
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    ::close(master);
    ::close(slave);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::close(slave);
  // The parent's slave end is closed by now; while it stayed open, reads from the master would not
  // fail when the program ended.
  if (pid < 0) {
    ::close(master);
    return run;
  }
  // The screen is read as it is drawn, so that the view never waits on a
  // full terminal; the read fails once the process has ended.
  std::string screen;
  // Only this thread touches screen until join, after which the error message below may read it.
  // An interrupted read is tried again; any other failure ends the loop.
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      const ssize_t got = ::read(master, buf, sizeof buf);
      if (got > 0) {
        screen.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  });
  int status = 0;
  rusage usage{};
  const bool ended = ::wait4(pid, &status, 0, &usage) == pid;
  // Taken before join, so that draining the last of the screen is not counted.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reader.join();
  ::close(master);
  // The number printed is the raw wait status, not the exit code: a program that exits with 1
  // shows as 256 on Linux.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with %d: %s\n", argv[0].c_str(), status,
                 screen.substr(screen.size() > 2000 ? screen.size() - 2000 : 0).c_str());
    return run;
  }
  run.seconds = seconds;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

// service holds the address of platform, so platform is declared first in the struct: it is built
// before service and destroyed after it.
UploadFake::UploadFake() {
  platform.start();
  service.storage().setKeepBytes(false);
  service.start();
  service.addProject("rfranklin/genomics");
  service.addFolder("rfranklin/genomics", "runs", "folder-runs");
}

void writeProfile(const std::filesystem::path& home, const std::string& endpoint) {
  const auto folder = home / ".tarnvale";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // The temporary stream is closed at the end of this statement, so the profile is complete when
  // its mode is set. An existing file is overwritten.
  std::ofstream(folder / "credentials") << "[default]\napi_endpoint = " << endpoint
                                        << "\nauth_token = " << fakes::kDefaultToken << "\n";
  ::chmod((folder / "credentials").c_str(), 0600);
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is zero, which asks the kernel to choose one; getsockname then reads the
  // choice back. Closing the socket frees the port for nginx, but also for any other process.
  socklen_t length = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    fail("no free port for nginx");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

namespace {

// Keeps a value from ending the double-quoted string it is put into in nginx.conf: a quote inside
// it gets a backslash in front.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$') out += '\\';
    out += c;
  }
  return out;
}

// The search resumes after the inserted text, so replacing a with aa in aba gives aabaa and ends,
// though the new text contains the old. from must not be empty.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

ReplayServer::ReplayServer() {
  char dir[] = "/tmp/zv-bench-nginx-XXXXXX";
  if (!mkdtemp(dir)) fail("nginx folder");
  dir_ = dir;
  std::filesystem::create_directories(dir_ + "/pages");
  // nginx's worker may run as another user.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  // Chosen here and not in start, because record writes baseUrl(), port included, into the stored
  // answers before nginx runs.
  port_ = freePort();
}

// nginx is stopped first, since the stop command still needs the configuration and pid file in the
// folder. The error code keeps a failed removal from throwing out of the destructor.
ReplayServer::~ReplayServer() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

namespace {

struct Fetched {
  int status = 0;
  std::string head;  // the header lines, each ending in CRLF
  std::string body;

  // Returns the first header of that name, compared without regard to case and with leading spaces
  // cut from the value. A missing header and an empty one look the same to the caller.
  std::string header(const std::string& name) const {
    for (std::size_t at = 0; at < head.size();) {
      const std::size_t end = head.find("\r\n", at);
      const std::string line = head.substr(at, end - at);
      at = end == std::string::npos ? head.size() : end + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || strcasecmp(line.substr(0, colon).c_str(), name.c_str()) != 0) continue;
      std::size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    return {};
  }
};

// One GET over a connection of its own, the target sent byte for byte (an
// HTTP library would normalise its encoding, and the fake's next-page links
// keep the query as it arrived).
Fetched rawGet(int port, const std::string& target, const JournalEntry& sent) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("the fake is not listening");
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : sent.headers) {
    // Both are written by rawGet itself: Host must name the fake's port, and Connection must be
    // close, because the answer is read until the connection ends.
    if (strcasecmp(h.name.c_str(), "Host") == 0 || strcasecmp(h.name.c_str(), "Connection") == 0) continue;
    request += h.name + ": " + h.value + "\r\n";
  }
  request += "Connection: close\r\n\r\n";
  // send may take only part of the request, so the loop goes on from where it stopped.
  // MSG_NOSIGNAL turns a closed connection into an error instead of a fatal SIGPIPE.
  for (std::size_t at = 0; at < request.size();) {
    const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (n <= 0) fail("could not send to the fake");
    at += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[64 * 1024];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  Fetched out;
  const std::size_t lineEnd = answer.find("\r\n");
  const std::size_t headEnd = answer.find("\r\n\r\n");
  // Twelve characters reach through the status code, as in "HTTP/1.1 200"; the code itself starts
  // at offset 9.
  if (lineEnd == std::string::npos || headEnd == std::string::npos || answer.size() < 12) {
    fail("no answer from the fake for " + target);
  }
  out.status = std::atoi(answer.c_str() + 9);
  // The length takes in the CRLF of the last header line, so that header finds every line ended
  // alike. Without any headers, headEnd equals lineEnd and head is empty.
  out.head = answer.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
  out.body = answer.substr(headEnd + 4);
  // The body is stored just as it arrived, so chunk sizes would end up in the page file.
  if (!out.header("Transfer-Encoding").empty()) fail("a chunked answer for " + target);
  return out;
}

}  // namespace

void ReplayServer::record(const FakePlatform& fake, const JournalEntry& sent, const std::vector<std::string>& targets,
                          bool rewriteBodies) {
  for (const auto& target : targets) {
    // A target already recorded keeps its first answer. Entries are never removed, so the map's
    // size gives each new page an unused number: 0.json, 1.json and so on.
    if (files_.count(target)) continue;
    Fetched res = rawGet(fake.port(), target, sent);
    if (res.status != 200) fail("the fake did not answer " + target);
    const std::string file = "/pages/" + std::to_string(files_.size()) + ".json";
    if (rewriteBodies) replaceAll(res.body, fake.baseUrl(), baseUrl());
    std::ofstream(dir_ + file, std::ios::binary) << res.body;
    // The Link header is always rewritten, so that a client following the next page stays with
    // nginx instead of going back to the fake.
    std::string link = res.header("Link");
    replaceAll(link, fake.baseUrl(), baseUrl());
    files_[target] = {file, link};
    // One type serves for all pages: that of the target recorded last.
    contentType_ = res.header("Content-Type");
  }
}

void ReplayServer::serveStatic(const std::string& name) { statics_.push_back(name); }

// Everything recorded or added must be in place by now, since the configuration is written once,
// here. With "daemon on" the nginx command returns after starting, so its exit status tells
// whether that worked.
void ReplayServer::start() {
  std::ofstream conf(dir_ + "/nginx.conf");
  conf << "daemon on;\nworker_processes " << workers_ << ";\npid " << dir_ << "/nginx.pid;\nerror_log " << dir_
       << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
       << "  client_body_temp_path " << dir_ << "/tmp;\n  types {}\n  default_type \""
       << escaped(contentType_.empty() ? "application/json" : contentType_)
       << "\";\n  charset off;\n"
       << "  keepalive_requests 100000;\n"
       // Room for long targets and a thousand pages.
       << "  map_hash_bucket_size 512;\n  map_hash_max_size 65536;\n";
  // Two maps keyed by the request's target as sent, query included, give the page's file and its
  // Link value. A target that was not recorded gets the empty default, which becomes a 404 below.
  for (const char* name : {"file", "link"}) {
    conf << "  map $request_uri $page_" << name << " {\n    default \"\";\n";
    for (const auto& [target, page] : files_) {
      conf << "    \"" << target << "\" \"" << escaped(name[0] == 'f' ? page.file : page.link) << "\";\n";
    }
    conf << "  }\n";
  }
  conf << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << dir_ << ";\n";
  // An exact location wins over the general one, so these names bypass the maps.
  for (const auto& name : statics_) {
    // Content goes out with sendfile, as a storage server's would.
    conf << "    location = /" << name << " {\n      sendfile on;\n      tcp_nopush on;\n"
         << "      default_type application/octet-stream;\n    }\n";
  }
  // The rewrite changes the path to the page's file but not $request_uri, so both maps still look
  // up the original target. nginx leaves out a header whose value is empty, so pages without a
  // Link get none.
  conf << "    location / {\n      if ($page_file = \"\") { return 404; }\n      rewrite ^ $page_file break;\n"
       << "      add_header Link $page_link always;\n    }\n  }\n}\n";
  // Closing flushes the file, which nginx must find complete.
  conf.close();
  const std::string command = "nginx -p " + dir_ + " -c " + dir_ + "/nginx.conf";
  if (std::system(command.c_str()) != 0) fail("nginx did not start (see " + dir_ + "/error.log)");
  started_ = true;
}

// The flag is cleared before the command, so the destructor does not try again after a stop. A
// failure is only printed, because the destructor calls this too.
void ReplayServer::stop() {
  if (!started_) return;
  started_ = false;
  const std::string command = "nginx -p " + dir_ + " -c " + dir_ + "/nginx.conf -s stop 2>/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "nginx did not stop (see %s/error.log)\n", dir_.c_str());
}

std::vector<std::string> curlCommand(const std::string& curl, const std::string& baseUrl, const JournalEntry& sent,
                                     const std::vector<std::string>& targets) {
  // -q first: no .curlrc.
  std::vector<std::string> argv = {curl, "-q", "-s", "-S", "--fail"};
  for (const auto& h : sent.headers) {
    // curl writes these itself.
    if (strcasecmp(h.name.c_str(), "Host") == 0 || strcasecmp(h.name.c_str(), "Content-Length") == 0) continue;
    argv.insert(argv.end(), {"-H", h.name + ": " + h.value});
  }
  // The method is named outright, because --data-binary alone would turn the request into a POST.
  argv.insert(argv.end(), {"-X", sent.method});
  if (!sent.body.empty()) argv.insert(argv.end(), {"--data-binary", sent.body});
  for (const auto& t : targets) argv.push_back(baseUrl + t);
  return argv;
}

// Entries keep the journal's order, and an empty list comes back when nothing matched the path.
std::vector<JournalEntry> requestsTo(const FakePlatform& fake, const std::string& path) {
  std::vector<JournalEntry> out;
  for (auto& e : fake.journal()) {
    if (e.path() != path) continue;
    if (e.status != 200) fail(e.method + " " + e.target + " answered " + std::to_string(e.status));
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace zv::bench
