// Upload engine benchmark against the fake upload service and its object
// storage on 127.0.0.1, both comparisons on the same listeners in the same run:
//
// - one large file (ZV_UPLOAD_BENCH_MIB, 2048 by default) in 64 MiB parts,
//   the engine at 1, 4 and 8 workers against 8 parallel `curl -T` processes
//   sending the same parts (the file cut into part files beforehand) to the
//   signed URLs the service handed out, each process a share of the parts in
//   turn over its connection. The engine must hash each part before it may
//   reserve it, so the reference does that work too: each curl process first
//   makes its part's MD5 with openssl, then sends it. Bars at 8: at least 0.95
//   of that reference's throughput, peak memory under 64 MiB. A second
//   figure, without a bar, is curl alone, its digests made before its clock
//   starts.
// - ZV_UPLOAD_BENCH_FILES files of 4 KiB (10000 by default) at 8 workers
//   against `curl --parallel --parallel-max 8` sending, for every file, the
//   requests the fake's journal shows for the engine's run just before:
//   the same service calls, headers and bodies and the same storage PUT, all
//   answered 200. curl cannot take an id from one answer into the next
//   request, so its run goes in steps, one curl process per step of every
//   file (open every upload, reserve every part, ...), its figure the sum of
//   the steps; the ids come from the fake and the reserve answers between
//   steps, untimed. The MD5 of every file, made by 8 openssl processes
//   together, is added to curl's time. Bar: at least 0.75 of curl's files
//   per second.
//
// ZV_UPLOAD_BENCH_BASELINE may name another build's runner: it then runs the
// large file at 1, 4 and 8 workers in every round too, for a before/after in
// the same run. ZV_UPLOAD_BENCH_TIMELINE shows, for the last round, when each
// storage PUT of the engine at 8 and of curl began and ended, where workers
// that sit idle show.
//
// The engine runs in a process of its own (bench/upload_run.cc), so its CPU
// seconds (MD5 included) and peak memory are its own; its time is that of
// the upload, the job's building left out. The two sides alternate round by
// round; the figure is the median of the per-round ratios with their 25th to
// 75th percentile. Figures are reported, not enforced: the exit status is 1
// only when something failed to run.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/drovan/drovan.h"
#include "fakes/upload_service.h"
#include "lib/http/http.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;
using namespace zv::bench;
using fakes::JournalEntry;
using fakes::StorageRequest;

constexpr std::int64_t kPartBytes = 64ll << 20;
constexpr int kStreams = 8;
constexpr double kLargeBar = 0.95;
constexpr double kSmallBar = 0.75;
constexpr long kPeakBarMiB = 64;
constexpr std::size_t kSmallBytes = 4096;

long envOr(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && std::atol(v) > 0 ? std::atol(v) : fallback;
}

// The engine's upload of paths as its own process, with the upload's time
// and CPU seconds from its result file.
struct EngineRun {
  double seconds = 0;
  double cpu = 0;
  double processSeconds = 0;  // the job's building included
  long peakKiB = 0;
  std::chrono::steady_clock::time_point started;  // the upload's own start
};

EngineRun runEngine(Launcher& launcher, const std::string& runner, const std::string& url, const fs::path& work,
                    const std::string& job, int workers, const std::vector<std::string>& paths) {
  const fs::path repo = work / ("repo-" + job);
  fs::create_directories(repo);
  const std::string result = (work / ("result-" + job)).string();
  std::vector<std::string> argv = {runner, url, repo.string(), job, std::to_string(workers),
                                   std::to_string(kPartBytes), result};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const RunResult r = runChecked(launcher, argv, {});
  EngineRun out;
  std::ifstream in(result);
  long long started = 0;
  if (!(in >> out.seconds >> out.cpu >> started)) fail("no result from " + runner);
  out.started = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(started));
  out.peakKiB = r.maxRssKiB;
  out.processSeconds = r.ms / 1000;
  fs::remove_all(repo);
  fs::remove(result);
  return out;
}

// A text in double quotes for a curl config file.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The header lines curl would add of its own that the engine did not send:
// "Name:" takes them away.
template <typename HeaderList>
std::vector<std::string> curlExtrasAbsentFrom(const HeaderList& sent) {
  std::vector<std::string> out;
  for (const char* name : {"Accept", "User-Agent", "Expect", "Content-Type"}) {
    const bool had = std::any_of(sent.begin(), sent.end(), [&](const auto& h) { return sameName(h.name, name); });
    if (!had) out.push_back(std::string(name) + ":");
  }
  return out;
}

// ---- one large file -------------------------------------------------------

struct Grant {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
};

// An upload of the large file for curl, opened and every part reserved as the
// engine does it, untimed.
std::string reserveLarge(client::drovan::Client& client, std::int64_t size, const std::vector<std::string>& md5s,
                         const std::string& job, std::vector<Grant>& grants) {
  client::drovan::InitUploadRequest init;
  init.UploadJobID = job;
  init.FileTag = "large";
  init.ConflictResolution = "overwrite";
  init.ProjectID = "bench/project";
  init.FileName = "big.bin";
  init.DestinationFolder = "bench/" + job;
  init.PartSize = kPartBytes;
  init.Size = size;
  auto opened = client.UploadService->InitUpload({}, init);
  if (!opened) fail("curl's upload did not open: " + errors::message(opened.error()));
  grants.clear();
  for (std::size_t n = 1; n <= md5s.size(); ++n) {
    auto part = client.UploadService->ReservePart({}, opened->UploadID, static_cast<std::int64_t>(n), md5s[n - 1]);
    if (!part) fail("curl's part not reserved: " + errors::message(part.error()));
    Grant g{part->UploadURL, {}};
    for (const auto& [name, value] : part->Headers) g.headers.push_back(name + ": " + value);
    grants.push_back(std::move(g));
  }
  return opened->UploadID;
}

// 8 curl processes; process k sends parts k, k+8, ... one after another.
std::vector<std::vector<std::string>> curlLarge(const std::string& curl, const std::vector<std::string>& partFiles,
                                                const std::vector<Grant>& grants) {
  std::vector<std::vector<std::string>> commands(kStreams);
  for (std::size_t n = 0; n < grants.size(); ++n) {
    auto& argv = commands[n % kStreams];
    // -q first: no .curlrc.
    if (argv.empty()) {
      argv = {curl, "-q", "-sS"};
    } else {
      argv.push_back("--next");
    }
    argv.insert(argv.end(), {"--fail", "-o", "/dev/null", "-H", "Expect:"});
    for (const auto& h : grants[n].headers) argv.insert(argv.end(), {"-H", h});
    argv.insert(argv.end(), {"-T", partFiles[n], grants[n].url});
  }
  std::erase_if(commands, [](const auto& c) { return c.empty(); });
  return commands;
}

// The same 8 processes doing the work the engine must do before a send: each
// part's MD5 (openssl), then its send with that digest, part after part.
// Storage refuses a digest that is not the part's.
std::vector<std::vector<std::string>> curlLargeHashing(const std::string& curl, const std::string& openssl,
                                                       const std::vector<std::string>& partFiles,
                                                       const std::vector<Grant>& grants) {
  const std::string script =
      "set -e\nwhile [ $# -gt 0 ]; do\n"
      "  h=$(\"$OPENSSL\" dgst -md5 -binary \"$1\" | base64)\n"
      "  \"$CURL\" -q -sS --fail -o /dev/null -H 'Expect:' -H \"Content-MD5: $h\" -T \"$1\" \"$2\"\n"
      "  shift 2\ndone\n";
  std::vector<std::vector<std::string>> commands(kStreams);
  for (std::size_t n = 0; n < grants.size(); ++n) {
    auto& argv = commands[n % kStreams];
    if (argv.empty()) argv = {"/bin/sh", "-c", "CURL=\"" + curl + "\" OPENSSL=\"" + openssl + "\"\n" + script, "sh"};
    argv.insert(argv.end(), {partFiles[n], grants[n].url});
  }
  std::erase_if(commands, [](const auto& c) { return c.empty(); });
  return commands;
}

// With ZV_UPLOAD_BENCH_TIMELINE set, each storage PUT of a run as storage
// saw it, in milliseconds from the run's start: when its head came (its
// digest and reservation were behind it by then) and when its body ended,
// the parts in the order their sends began.
void printTimeline(const char* who, const std::vector<StorageRequest>& puts, std::chrono::steady_clock::time_point t0) {
  if (!std::getenv("ZV_UPLOAD_BENCH_TIMELINE")) return;
  const auto ms = [&](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
  };
  std::vector<const StorageRequest*> order;
  for (const auto& p : puts) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->started < b->started; });
  std::printf("  timeline of %s (ms from the start; part: head - end)\n   ", who);
  double firstEnd = 1e300, lastEnd = 0;
  int column = 0;
  for (const StorageRequest* p : order) {
    const std::string path = p->target.substr(0, p->target.find('?'));
    std::printf(" %s: %.0f-%.0f", path.substr(path.rfind('/') + 1).c_str(), ms(p->started), ms(p->ended));
    if (++column % 8 == 0) std::printf("\n   ");
    firstEnd = std::min(firstEnd, ms(p->ended));
    lastEnd = std::max(lastEnd, ms(p->ended));
  }
  std::printf("\n    first head %.0f, first end %.0f, last end %.0f\n", order.empty() ? 0.0 : ms(order.front()->started),
              firstEnd, lastEnd);
}

void benchLarge(Launcher& launcher, const std::string& runner, const std::string& baseline, const std::string& curl,
                const std::string& openssl,
                fakes::FakeUploadService& service, client::drovan::Client& client, const fs::path& work,
                const std::string& big, std::int64_t size, const std::vector<std::string>& partFiles,
                const std::vector<std::string>& md5s, int rounds) {
  const double mib = static_cast<double>(size) / (1 << 20);
  std::map<int, std::vector<double>> seconds, cpu;
  std::map<int, long> peak;
  std::vector<double> curlSeconds, curlCpu, ratios, hashingSeconds, hashingRatios;
  std::map<int, std::vector<double>> baseSeconds, baseCpu, baseRatios;
  const std::string loadBefore = loadAverage();
  for (int r = 0; r < rounds; ++r) {
    for (int n : {1, 4, kStreams}) {
      service.clearJournal();
      const EngineRun e = runEngine(launcher, runner, service.baseUrl(), work,
                                    "big" + std::to_string(n) + "-" + std::to_string(r), n, {big});
      seconds[n].push_back(e.seconds);
      cpu[n].push_back(e.cpu);
      peak[n] = std::max(peak[n], e.peakKiB);
      if (n == kStreams && r + 1 == rounds) printTimeline("zv at 8", service.storage().journal(), e.started);
    }
    for (int n : {1, 4, kStreams}) {
      if (baseline.empty()) break;
      service.clearJournal();
      const EngineRun b = runEngine(launcher, baseline, service.baseUrl(), work,
                                    "base" + std::to_string(n) + "-" + std::to_string(r), n, {big});
      baseSeconds[n].push_back(b.seconds);
      baseCpu[n].push_back(b.cpu);
      baseRatios[n].push_back(b.seconds / seconds[n].back());
    }
    std::vector<Grant> grants;
    const std::string id = reserveLarge(client, size, md5s, "curl-big-" + std::to_string(r), grants);
    service.clearJournal();
    const auto curlStarted = std::chrono::steady_clock::now();
    const RunResult c = launcher.runTogether(curlLarge(curl, partFiles, grants), {});
    if (r + 1 == rounds) printTimeline("curl -T", service.storage().journal(), curlStarted);
    if (c.status != 0) fail("curl -T ended with status " + std::to_string(c.status));
    int stored = 0;
    for (const auto& put : service.storage().journal()) stored += put.status == 200 ? 1 : 0;
    if (stored != static_cast<int>(grants.size())) fail("storage took " + std::to_string(stored) + " of curl's parts");
    if (errors::Error err = client.UploadService->AbortUpload({}, id)) fail("abort: " + errors::message(err));
    curlSeconds.push_back(c.ms / 1000);
    curlCpu.push_back(c.cpuMs / 1000);
    ratios.push_back(c.ms / 1000 / seconds[kStreams].back());
    if (!openssl.empty()) {
      const std::string hashed = reserveLarge(client, size, md5s, "curl-md5-" + std::to_string(r), grants);
      service.clearJournal();
      const RunResult h = launcher.runTogether(curlLargeHashing(curl, openssl, partFiles, grants), {});
      if (h.status != 0) fail("openssl and curl -T ended with status " + std::to_string(h.status));
      if (errors::Error err = client.UploadService->AbortUpload({}, hashed)) fail("abort: " + errors::message(err));
      hashingSeconds.push_back(h.ms / 1000);
      hashingRatios.push_back(h.ms / 1000 / seconds[kStreams].back());
    }
  }
  std::printf("upload engine, one file of %.0f MiB in %lld MiB parts (%d rounds; load %s, after %s)\n", mib,
              static_cast<long long>(kPartBytes >> 20), rounds, loadBefore.c_str(), loadAverage().c_str());
  for (int n : {1, 4, kStreams}) {
    std::printf("  %-24s %6.0f MiB/s  %6.2f s, cpu %6.2f s, peak %4ld MiB\n",
                ("zv --parallel " + std::to_string(n)).c_str(), mib / median(seconds[n]), median(seconds[n]),
                median(cpu[n]), peak[n] / 1024);
  }
  std::printf("  %-24s %6.0f MiB/s  %6.2f s, cpu %6.2f s\n", "curl -T, 8 processes", mib / median(curlSeconds),
              median(curlSeconds), median(curlCpu));
  std::printf("  %-24s %s  (its digests made beforehand; no bar)\n", "throughput zv/curl at 8",
              spread(ratios).c_str());
  if (!hashingRatios.empty()) {
    std::printf("  %-24s %6.0f MiB/s  %6.2f s (each part's MD5 with openssl before its send)\n",
                "curl -T after openssl md5", mib / median(hashingSeconds), median(hashingSeconds));
    std::printf("  %-24s %s  %s (bar: %.2f)\n", "zv/(openssl md5, curl)", spread(hashingRatios).c_str(),
                verdict(median(hashingRatios) >= kLargeBar), kLargeBar);
  } else {
    std::printf("  no openssl: the bar against openssl md5 and curl is not judged\n");
  }
  for (const auto& [n, ratio] : baseRatios) {
    std::printf("  %-24s %6.0f MiB/s  %6.2f s, cpu %6.2f s; this build's throughput over it %s\n",
                ("baseline --parallel " + std::to_string(n)).c_str(), mib / median(baseSeconds[n]),
                median(baseSeconds[n]), median(baseCpu[n]), spread(ratio).c_str());
  }
  std::printf("  %-24s %6ld MiB  %s (bar: under %ld MiB)\n", "zv peak memory at 8", peak[kStreams] / 1024,
              verdict(peak[kStreams] / 1024 < kPeakBarMiB), kPeakBarMiB);
}

// ---- many small files -----------------------------------------------------

enum class Kind { Init, Reserve, Put, Report, Complete, Abort, GetFile };

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Init: return "InitUpload";
    case Kind::Reserve: return "ReservePart";
    case Kind::Put: return "storage PUT";
    case Kind::Report: return "ReportPart";
    case Kind::Complete: return "CompleteUpload";
    case Kind::Abort: return "AbortUpload";
    case Kind::GetFile: return "GetFile";
  }
  return "?";
}

std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream in(path);
  for (std::string s; std::getline(in, s, '/');) {
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

std::string queryParam(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::stringstream in(target.substr(q + 1));
  for (std::string pair; std::getline(in, pair, '&');) {
    if (pair.starts_with(name + "=")) return http::queryUnescape(pair.substr(name.size() + 1));
  }
  return {};
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// One request of a file's upload, as the engine sent it.
struct Step {
  Kind kind;
  const JournalEntry* service = nullptr;
  const StorageRequest* storage = nullptr;
  std::string uploadId;  // the engine's, for the calls that name it
};

// Every file's requests in the engine's order, the storage PUT of a part
// right after its reservation; the requests that belong to no file (the
// job's own) are counted.
struct Plan {
  std::string jobId;
  std::map<std::string, std::vector<Step>> files;  // by file name
  std::vector<Kind> sequence;                      // the same for every file
  int jobRequests = 0;
};

Plan planOf(const std::vector<JournalEntry>& journal, const std::vector<StorageRequest>& puts,
            const std::vector<fakes::UploadRecord>& uploads) {
  Plan plan;
  std::map<std::string, std::string> nameOf;  // upload id to file name
  for (const auto& e : journal) {
    if (e.method != "POST" || e.path() != "/v1/upload") continue;
    auto body = nlohmann::json::parse(e.body, nullptr, false);
    if (body.is_discarded() || !body.contains("upload_job_id")) fail("an InitUpload without its job");
    plan.jobId = body["upload_job_id"].get<std::string>();
    break;
  }
  for (const auto& u : uploads) {
    if (u.jobId == plan.jobId) nameOf[u.id] = u.name;
  }
  std::map<std::string, std::vector<const StorageRequest*>> putsOf;
  for (const auto& p : puts) {
    if (p.status != 200) fail("storage answered " + std::to_string(p.status) + " to the engine");
    const auto s = segments(p.target.substr(0, p.target.find('?')));
    if (s.size() != 3 || !nameOf.count(s[1])) fail("a storage PUT of no upload: " + p.target);
    putsOf[nameOf[s[1]]].push_back(&p);
  }
  for (const auto& e : journal) {
    if (e.status != 200) fail(e.method + " " + e.target + " answered " + std::to_string(e.status) + " to the engine");
    const auto s = segments(e.path());
    std::string name;
    Step step{Kind::Init, nullptr, nullptr, {}};
    if (e.method == "POST" && s.size() == 2 && s[1] == "upload") {
      auto body = nlohmann::json::parse(e.body, nullptr, false);
      name = body.is_discarded() ? std::string() : body.value("file_name", std::string());
    } else if (s.size() >= 3 && s[1] == "upload") {
      step.uploadId = s[2];
      name = nameOf.count(s[2]) ? nameOf[s[2]] : std::string();
      if (e.method == "GET" && s.size() == 5) step.kind = Kind::Reserve;
      else if (e.method == "PUT" && s.size() == 5) step.kind = Kind::Report;
      else if (e.method == "POST" && s.size() == 4 && s[3] == "complete") step.kind = Kind::Complete;
      else if (e.method == "DELETE" && s.size() == 3) step.kind = Kind::Abort;
      else name.clear();
    } else if (e.method == "GET" && e.path() == "/v1/file") {
      step.kind = Kind::GetFile;
      name = baseName(queryParam(e.target, "path"));
    }
    if (name.empty()) {
      ++plan.jobRequests;
      continue;
    }
    step.service = &e;
    auto& steps = plan.files[name];
    steps.push_back(step);
    if (step.kind == Kind::Reserve) {
      auto& mine = putsOf[name];
      const auto reserves = std::count_if(steps.begin(), steps.end(), [](const Step& x) { return x.kind == Kind::Reserve; });
      if (static_cast<std::size_t>(reserves) > mine.size()) fail("a reserved part of " + name + " never reached storage");
      steps.push_back(Step{Kind::Put, nullptr, mine[static_cast<std::size_t>(reserves - 1)], step.uploadId});
    }
  }
  for (const auto& [name, steps] : plan.files) {
    std::vector<Kind> kinds;
    for (const auto& s : steps) kinds.push_back(s.kind);
    if (plan.sequence.empty()) plan.sequence = kinds;
    if (kinds != plan.sequence) fail("the engine's requests for " + name + " differ from the other files'");
  }
  return plan;
}

std::string sequenceText(const std::vector<Kind>& kinds) {
  std::string out;
  for (Kind k : kinds) out += (out.empty() ? "" : ", ") + std::string(kindName(k));
  return out;
}

// The engine's request with curl's upload id in place of the engine's.
std::string retarget(const std::string& target, const std::string& from, const std::string& to) {
  const std::string needle = "/upload/" + from;
  const auto at = target.find(needle);
  if (at == std::string::npos) return target;
  const auto end = at + needle.size();
  if (end < target.size() && target[end] != '/' && target[end] != '?') return target;
  return target.substr(0, at) + "/upload/" + to + target.substr(end);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void writeServiceRequest(std::ostream& out, const std::string& base, const JournalEntry& e, const std::string& target,
                         const std::string& body, const std::string& output) {
  out << "url = " << quoted(base + target) << "\n";
  for (const auto& h : e.headers) {
    if (sameName(h.name, "Host") || sameName(h.name, "Content-Length")) continue;
    out << "header = " << quoted(h.name + ": " + h.value) << "\n";
  }
  for (const auto& h : curlExtrasAbsentFrom(e.headers)) out << "header = " << quoted(h) << "\n";
  const bool sendsBody = !body.empty() || e.method == "POST" || e.method == "PUT" || e.method == "PATCH";
  if (sendsBody) {
    out << "data-raw = " << quoted(body) << "\n";
    if (e.method != "POST") out << "request = " << quoted(e.method) << "\n";
  } else if (e.method != "GET") {
    out << "request = " << quoted(e.method) << "\n";
  }
  out << "output = " << quoted(output) << "\n";
}

// Each request of a config its own transfer with its own options: curl
// carries none over a "next" and wants no "next" after the last.
void beginRequest(std::ostream& out, bool first) {
  if (!first) out << "next\n";
  out << "silent\nshow-error\nfail\n";
}

struct CurlSmallRun {
  double seconds = 0;
  double cpu = 0;
};

// curl sends plan's requests for every file again, step by step, as a job of its own.
CurlSmallRun runCurlSmall(Launcher& launcher, const std::string& curl, fakes::FakeUploadService& service,
                          const Plan& plan, const std::map<std::string, std::string>& pathOf, const fs::path& dir,
                          const std::string& job) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::map<std::string, std::string> uploadOf;  // curl's upload id by file name
  std::map<std::string, std::vector<Grant>> grantsOf;
  CurlSmallRun run;
  service.clearJournal();
  for (std::size_t at = 0; at < plan.sequence.size(); ++at) {
    const Kind kind = plan.sequence[at];
    const fs::path config = dir / ("step-" + std::to_string(at) + ".conf");
    std::map<std::string, std::string> answerFile;
    {
      std::ofstream out(config);
      bool first = true;
      for (const auto& [name, steps] : plan.files) {
        const Step& s = steps[at];
        beginRequest(out, first);
        first = false;
        if (kind == Kind::Put) {
          auto& grants = grantsOf[name];
          if (grants.empty()) fail("no reserve answer for " + name);
          const Grant g = grants.front();
          grants.erase(grants.begin());
          out << "url = " << quoted(g.url) << "\nupload-file = " << quoted(pathOf.at(name)) << "\n";
          for (const auto& h : g.headers) out << "header = " << quoted(h) << "\n";
          for (const auto& h : curlExtrasAbsentFrom(s.storage->headers)) out << "header = " << quoted(h) << "\n";
          out << "output = \"/dev/null\"\n";
          continue;
        }
        const JournalEntry& e = *s.service;
        std::string target = e.target, body = e.body;
        if (kind == Kind::Init) {
          replaceAll(body, "\"" + plan.jobId + "\"", "\"" + job + "\"");
        } else if (!s.uploadId.empty()) {
          if (!uploadOf.count(name)) fail("no upload of curl's for " + name);
          target = retarget(target, s.uploadId, uploadOf[name]);
        }
        std::string output = "/dev/null";
        if (kind == Kind::Reserve) {
          output = (dir / ("answer-" + std::to_string(answerFile.size()))).string();
          answerFile[name] = output;
        }
        writeServiceRequest(out, service.baseUrl(), e, target, body, output);
      }
    }
    const RunResult r = launcher.run(
        {curl, "-q", "--no-progress-meter", "--parallel", "--parallel-max", std::to_string(kStreams), "-K", config.string()}, {});
    if (r.status != 0) fail("curl's " + std::string(kindName(kind)) + " step ended with status " + std::to_string(r.status));
    run.seconds += r.ms / 1000;
    run.cpu += r.cpuMs / 1000;
    // What the next steps need: the upload ids and the signed URLs.
    if (kind == Kind::Init) {
      for (const auto& u : service.uploads()) {
        if (u.jobId == job) uploadOf[u.name] = u.id;
      }
    }
    for (const auto& [name, file] : answerFile) {
      std::ifstream in(file);
      auto answer = nlohmann::json::parse(in, nullptr, false);
      if (answer.is_discarded() || !answer.contains("upload_url")) fail("a reserve answer that does not decode");
      Grant g{answer["upload_url"].get<std::string>(), {}};
      const nlohmann::json headers = answer.value("headers", nlohmann::json::object());
      for (const auto& [k, v] : headers.items()) {
        g.headers.push_back(k + ": " + v.get<std::string>());
      }
      grantsOf[name].push_back(std::move(g));
    }
  }
  // curl's run counts only when it did all the engine did.
  for (const auto& e : service.journal()) {
    if (e.status != 200) fail("curl's " + e.method + " " + e.target + " answered " + std::to_string(e.status));
  }
  for (const auto& p : service.storage().journal()) {
    if (p.status != 200) fail("storage answered curl's PUT with " + std::to_string(p.status));
  }
  std::size_t completed = 0;
  for (const auto& u : service.uploads()) completed += u.jobId == job && u.completed ? 1 : 0;
  if (completed != plan.files.size()) {
    fail("curl completed " + std::to_string(completed) + " of " + std::to_string(plan.files.size()) + " uploads");
  }
  fs::remove_all(dir);
  return run;
}

// The MD5 of every file, by kStreams openssl processes at once, each a share
// of the files: what the engine hashes and curl's requests only carry.
RunResult hashSmall(Launcher& launcher, const std::string& openssl, const std::map<std::string, std::string>& pathOf) {
  std::vector<std::vector<std::string>> argvs(kStreams);
  std::size_t i = 0;
  for (const auto& [name, path] : pathOf) {
    auto& argv = argvs[i++ % kStreams];
    if (argv.empty()) argv = {openssl, "dgst", "-md5"};
    argv.push_back(path);
  }
  std::erase_if(argvs, [](const auto& argv) { return argv.empty(); });
  const RunResult r = launcher.runTogether(argvs, {});
  if (r.status != 0) fail("openssl dgst ended with status " + std::to_string(r.status));
  return r;
}

void benchSmall(Launcher& launcher, const std::string& runner, const std::string& curl, const std::string& openssl,
                fakes::FakeUploadService& service, const fs::path& work, const fs::path& folder,
                const std::map<std::string, std::string>& pathOf, int rounds) {
  const auto files = static_cast<double>(pathOf.size());
  std::vector<double> zvSeconds, zvCpu, zvProcess, curlSeconds, curlCpu, ratios;
  long peak = 0;
  std::string sequence;
  int jobRequests = 0;
  const std::string loadBefore = loadAverage();
  for (int r = 0; r < rounds; ++r) {
    service.clearJournal();
    const EngineRun e =
        runEngine(launcher, runner, service.baseUrl(), work, "small-" + std::to_string(r), kStreams, {folder.string()});
    const auto journal = service.journal();
    const auto puts = service.storage().journal();
    const Plan plan = planOf(journal, puts, service.uploads());
    if (plan.files.size() != pathOf.size()) {
      fail("the engine's journal shows " + std::to_string(plan.files.size()) + " files of " +
           std::to_string(pathOf.size()));
    }
    sequence = sequenceText(plan.sequence);
    jobRequests = plan.jobRequests;
    CurlSmallRun c = runCurlSmall(launcher, curl, service, plan, pathOf, work / "curl-small",
                                  "curl-small-" + std::to_string(r));
    if (!openssl.empty()) {
      const RunResult h = hashSmall(launcher, openssl, pathOf);
      c.seconds += h.ms / 1000;
      c.cpu += h.cpuMs / 1000;
    }
    zvSeconds.push_back(e.seconds);
    zvCpu.push_back(e.cpu);
    zvProcess.push_back(e.processSeconds);
    peak = std::max(peak, e.peakKiB);
    curlSeconds.push_back(c.seconds);
    curlCpu.push_back(c.cpu);
    ratios.push_back(c.seconds / e.seconds);
  }
  std::printf("upload engine, %.0f files of 4 KiB (%d rounds; load %s, after %s)\n", files, rounds, loadBefore.c_str(),
              loadAverage().c_str());
  std::printf("  requests per file: %s; %d of the job's own\n", sequence.c_str(), jobRequests);
  std::printf("  %-24s %6.0f files/s  %6.2f s, cpu %6.2f s, peak %4ld MiB (%.2f s with the job's building)\n",
              "zv --parallel 8", files / median(zvSeconds), median(zvSeconds), median(zvCpu), peak / 1024,
              median(zvProcess));
  std::printf("  %-24s %6.0f files/s  %6.2f s, cpu %6.2f s%s\n", "curl --parallel-max 8", files / median(curlSeconds),
              median(curlSeconds), median(curlCpu), openssl.empty() ? " (no openssl: without the MD5s)" : ", openssl md5 included");
  std::printf("  %-24s %s  %s (bar: %.2f)\n", "files/s zv/curl", spread(ratios).c_str(),
              verdict(median(ratios) >= kSmallBar), kSmallBar);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s UPLOAD_RUN CURL [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string runner = argv[1], curl = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const long mib = envOr("ZV_UPLOAD_BENCH_MIB", 2048);
  const long files = envOr("ZV_UPLOAD_BENCH_FILES", 10000);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);

  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path work = base / ("zv-upload-bench-" + std::to_string(::getpid()));
  int status = 0;
  Launcher launcher;
  try {
    launcher.start();
    fs::create_directories(work / "parts");
    fs::create_directories(work / "small");

    // The large file, and the same bytes cut into part files for curl.
    const std::int64_t size = static_cast<std::int64_t>(mib) << 20;
    const std::string big = (work / "big.bin").string();
    std::vector<std::string> partFiles, md5s;
    {
      std::vector<char> chunk(1 << 20);
      std::mt19937_64 random(7);
      std::ofstream out(big, std::ios::binary);
      std::ofstream part;
      std::string partBytes;
      for (long i = 0; i < mib; ++i) {
        for (std::size_t j = 0; j + 8 <= chunk.size(); j += 8) {
          const auto v = random();
          std::memcpy(chunk.data() + j, &v, 8);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        partBytes.append(chunk.data(), chunk.size());
        if (static_cast<std::int64_t>(partBytes.size()) == kPartBytes || i + 1 == mib) {
          partFiles.push_back((work / "parts" / ("part-" + std::to_string(partFiles.size() + 1))).string());
          std::ofstream(partFiles.back(), std::ios::binary) << partBytes;
          md5s.push_back(fakes::hexOf(fakes::md5Raw(partBytes)));
          partBytes.clear();
        }
      }
      if (!out.flush()) fail("could not write " + big);
    }
    std::map<std::string, std::string> pathOf;
    for (long i = 0; i < files; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string p = (work / "small" / name).string();
      std::ofstream(p, std::ios::binary) << std::string(kSmallBytes, static_cast<char>('a' + i % 26));
      pathOf[name] = p;
    }
    // A job's creation time must come after its files' modification times.
    ::sleep(1);

    fakes::FakeUploadService service;
    service.storage().setKeepBytes(false);
    service.start();
    auto client = client::drovan::Client::NewWithTimeout(
        service.baseUrl() + "/v1", std::chrono::seconds(60),
        {client::drovan::WithAuthToken(std::string(fakes::kDefaultToken))});

    // openssl, when there is one, gives curl the hashing the engine does.
    std::string openssl;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      if (openssl.empty() && ::access((std::string(dir) + "/openssl").c_str(), X_OK) == 0) {
        openssl = std::string(dir) + "/openssl";
      }
    }
    const char* baseline = std::getenv("ZV_UPLOAD_BENCH_BASELINE");
    benchLarge(launcher, runner, baseline ? baseline : "", curl, openssl, service, *client, work, big, size, partFiles,
               md5s, rounds);
    std::fflush(stdout);
    benchSmall(launcher, runner, curl, openssl, service, work, work / "small", pathOf, rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upload bench: %s\n", e.what());
    status = 1;
  }
  launcher.stop();
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return status;
}
