// Listing benchmarks of the resource commands: `zv files list` of 100,000
// files over 1,000 pages, `zv tasks list` of 10,000 tasks over 100 pages and
// `zv volumes contents list --recursive` of 20,000 objects over 201 pages
// (20 levels of 1,000 objects below a top level), each in its output forms,
// against curl fetching the same pages over one connection. zv runs once
// against the fake platform; nginx then replays the fake's answers from files,
// so that the server costs next to nothing and the figures are the clients'.
// zv and curl run interleaved, one run each per round; a figure is the median
// of the per-round throughput ratios zv/curl with their 25th to 75th
// percentile, against the bar of 0.60, and the largest peak memory of zv's
// runs against the bar of 32 MiB. The contents listing is also measured over
// 100,000 objects, to show that its peak memory does not grow with the
// objects. ZV_BENCH_BASELINE may name another build of zv: each form then
// also runs against it, round by round, for a before/after. Figures are
// reported, not enforced: the exit status is 1 only when something failed to
// run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"
#include "support.h"

namespace {

using namespace zv::bench;
using json = nlohmann::json;
using zv::fakes::FakePlatform;
using zv::fakes::JournalEntry;

constexpr int kPageSize = 100;
constexpr double kThroughputBar = 0.60;  // zv's throughput over curl's
constexpr double kPeakMemoryBarMiB = 32;
constexpr const char* kProject = "rfranklin/bench";
constexpr const char* kVolume = "rfranklin/bench";

std::string numbered(const char* format, int i) {
  char text[64];
  std::snprintf(text, sizeof text, format, i);
  return text;
}

// A file's record as a project's file query answers it.
std::vector<json> fileRecords(int count) {
  std::vector<json> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    records.push_back({{"id", numbered("64f0c0ffee%014d", i)},
                       {"name", numbered("sample-%06d_R1.fastq.gz", i)},
                       {"project", kProject},
                       {"parent", "64f0000000000000000000aa"},
                       {"type", "file"},
                       {"size", 1048576 + i},
                       {"created_on", "2024-03-01T09:30:00Z"},
                       {"modified_on", "2024-03-02T17:45:12Z"}});
  }
  return records;
}

std::vector<json> taskRecords(int count) {
  std::vector<json> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    records.push_back({{"id", numbered("3f2a9c1e-5b7d-4e8f-9a0b-%012d", i)},
                       {"name", numbered("Align lane %d", i)},
                       {"status", i % 3 == 0 ? "RUNNING" : "COMPLETED"},
                       {"description", "BWA-MEM alignment of one lane"},
                       {"project", kProject},
                       {"app", "rfranklin/bench/bwa-mem/3"},
                       {"type", "v2"},
                       {"batch", false},
                       {"created_by", "rfranklin"},
                       {"executed_by", "rfranklin"},
                       {"start_time", "2024-03-04T09:15:02Z"},
                       {"end_time", "2024-03-04T11:42:37Z"},
                       {"execution_status", {{"message", "Completed"}, {"steps_completed", 4}, {"steps_total", 4}}},
                       {"price", {{"currency", "USD"}, {"amount", "3.27"}}},
                       {"inputs", {{"reads", {{"class", "File"}, {"path", numbered("5c0f%020d", i)}}},
                                   {"min_quality", 20}}}});
  }
  return records;
}

// `levels` directory levels of `perLevel` objects each, below the top level.
std::vector<json> objectRecords(int levels, int perLevel) {
  std::vector<json> records;
  records.reserve(static_cast<std::size_t>(levels) * perLevel);
  for (int l = 0; l < levels; ++l) {
    const std::string level = numbered("runs-%02d/", l);
    for (int i = 0; i < perLevel; ++i) {
      records.push_back({{"location", level + numbered("sample-%05d.bam", i)},
                         {"type", "s3"},
                         {"metadata",
                          {{"lastModified", 1700000000000 + i},
                           {"size", 1048576 + i * 37},
                           {"storageClass", "STANDARD"},
                           {"eTag", "\"9b2cf535f27731c974343645a3985328\""}}}});
    }
  }
  return records;
}

json volumeRecord() {
  return {{"id", kVolume},
          {"name", "bench"},
          {"active", true},
          {"access_mode", "RO"},
          {"service", {{"type", "s3"}, {"bucket", "tv-bench"}, {"prefix", ""}}}};
}

// One listing: the fake that serves it, zv's arguments (without the form)
// and the path of its pages.
struct Listing {
  std::string label;
  std::function<void(FakePlatform&)> seed;
  std::vector<std::string> args;
  std::string pagePath;
  std::size_t pages;
  int records;
  std::vector<std::string> forms;
};

std::vector<std::string> withForm(const std::string& zv, const Listing& l, const std::string& form) {
  std::vector<std::string> argv = {zv};
  argv.insert(argv.end(), l.args.begin(), l.args.end());
  argv.insert(argv.end(), {"--output", form});
  return argv;
}

// The env with ZV_API_ENDPOINT pointed at the endpoint given.
std::vector<std::string> pointedAt(std::vector<std::string> env, const std::string& endpoint) {
  env.push_back("ZV_API_ENDPOINT=" + endpoint);
  return env;
}

void benchListing(Launcher& launcher, const std::string& zv, const std::string& baseline, const std::string& curl,
                  const Listing& l, const std::vector<std::string>& env, int rounds) {
  FakePlatform fake;
  l.seed(fake);
  fake.setPageSize(kPageSize);
  fake.start();
  runChecked(launcher, withForm(zv, l, l.forms.front()), pointedAt(env, fake.endpoint()));
  std::vector<std::string> targets, pageTargets;
  std::vector<JournalEntry> pages;
  for (auto& e : fake.journal()) {
    if (e.method != "GET") fail(l.label + " sent " + e.method + " " + e.target);
    if (e.status != 200) fail(e.method + " " + e.target + " answered " + std::to_string(e.status));
    targets.push_back(e.target);
    // A listing may keep the collection's closing slash.
    if (std::string path = e.path(); path == l.pagePath || path == l.pagePath + "/") {
      pageTargets.push_back(e.target);
      pages.push_back(std::move(e));
    }
  }
  if (pages.size() != l.pages) fail(l.label + " asked for " + std::to_string(pages.size()) + " pages");

  ReplayServer replay;
  // The contents listing names its next page in the body as well.
  replay.record(fake, pages.front(), targets, true);
  fake.stop();
  replay.start();
  const auto replayEnv = pointedAt(env, replay.endpoint());
  const auto curlArgs = curlCommand(curl, replay.baseUrl(), pages.front(), pageTargets);
  runChecked(launcher, curlArgs, replayEnv);

  std::printf("%s: %d records, %zu pages, zv sends %zu requests (%d rounds)\n", l.label.c_str(), l.records, l.pages,
              targets.size(), rounds);
  std::vector<double> curlMs, curlCpu;
  for (const auto& form : l.forms) {
    const auto zvArgs = withForm(zv, l, form);
    runChecked(launcher, zvArgs, replayEnv);
    const Turns t = runByTurns(launcher, zvArgs, curlArgs, replayEnv, rounds);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < t.firstMs.size(); ++i) ratios.push_back(t.secondMs[i] / t.firstMs[i]);
    curlMs.insert(curlMs.end(), t.secondMs.begin(), t.secondMs.end());
    curlCpu.insert(curlCpu.end(), t.secondCpuMs.begin(), t.secondCpuMs.end());
    const double peakMiB = t.firstPeakKiB / 1024.0;
    std::printf("  --output %-6s zv %8.1f ms, cpu %7.1f ms  throughput zv/curl %s %s (bar: %.2f)  peak %.1f MiB %s\n",
                form.c_str(), median(t.firstMs), median(t.firstCpuMs), spread(ratios).c_str(),
                verdict(median(ratios) >= kThroughputBar), kThroughputBar, peakMiB,
                peakMiB < kPeakMemoryBarMiB ? "ok" : "OVER");
    if (!baseline.empty()) {
      // Another build in the same rounds: this build's time over the other's.
      const Turns b = runByTurns(launcher, zvArgs, withForm(baseline, l, form), replayEnv, rounds);
      std::vector<double> against;
      for (std::size_t i = 0; i < b.firstMs.size(); ++i) against.push_back(b.firstMs[i] / b.secondMs[i]);
      std::printf("  %-15s time against %s: %s, cpu %.1f ms against %.1f ms\n", "", baseline.c_str(),
                  spread(against).c_str(), median(b.firstCpuMs), median(b.secondCpuMs));
    }
  }
  std::printf("  curl             %8.1f ms, cpu %7.1f ms (all rounds)\n", median(curlMs), median(curlCpu));
  replay.stop();
}

// The peak memory of the recursive contents listing against the number of objects.
void benchContentsMemory(Launcher& launcher, const std::string& zv, const std::vector<std::string>& env) {
  std::printf("peak memory of `zv volumes contents list --recursive` (bar: %.0f MiB, flat)\n", kPeakMemoryBarMiB);
  for (const int levels : {20, 100}) {
    FakePlatform fake;
    fake.addCollection("storage/volumes", {volumeRecord()});
    fake.addCollection(std::string("storage/volumes/") + kVolume + "/objects", objectRecords(levels, 1000));
    zv::fakes::addVolumesRoutes(fake);
    fake.setPageSize(kPageSize);
    fake.start();
    for (const char* form : {"text", "json"}) {
      const RunResult r = runChecked(launcher, {zv, "volumes", "contents", "list", kVolume, "--recursive", "--output", form},
                                     pointedAt(env, fake.endpoint()));
      const double peakMiB = r.maxRssKiB / 1024.0;
      std::printf("  %6d objects, --output %-5s %8.1f MiB %s\n", levels * 1000, form, peakMiB,
                  peakMiB < kPeakMemoryBarMiB ? "ok" : "OVER");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ZV CURL [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string zv = argv[1], curl = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  const char* other = std::getenv("ZV_BENCH_BASELINE");
  const std::string baseline = other ? other : "";
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  // The runs must not write into the user's own log or configuration.
  char home[] = "/tmp/zv-bench-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("listing bench: temporary HOME");
    return 1;
  }
  const std::vector<std::string> env = {std::string("HOME=") + home,
                                        "ZV_AUTH_TOKEN=" + std::string(zv::fakes::kDefaultToken)};
  const std::vector<Listing> listings = {
      {"zv files list",
       [](FakePlatform& fake) {
         fake.addCollection("projects", {{{"id", kProject}, {"name", "bench"}, {"root_folder", "64f0000000000000000000aa"}}});
         fake.addCollection("files", fileRecords(100000));
       },
       {"files", "list", "--project", kProject}, "/v2/files", 1000, 100000, {"text", "json", "table"}},
      {"zv tasks list",
       [](FakePlatform& fake) { fake.addCollection("tasks", taskRecords(10000)); },
       {"tasks", "list", "--project", kProject}, "/v2/tasks", 100, 10000, {"text", "json", "table"}},
      {"zv volumes contents list --recursive",
       [](FakePlatform& fake) {
         fake.addCollection("storage/volumes", {volumeRecord()});
         fake.addCollection(std::string("storage/volumes/") + kVolume + "/objects", objectRecords(20, 1000));
         zv::fakes::addVolumesRoutes(fake);
       },
       {"volumes", "contents", "list", kVolume, "--recursive"}, std::string("/v2/storage/volumes/") + kVolume + "/list",
       201, 20000, {"text", "json"}},
  };

  int status = 0;
  Launcher launcher;
  try {
    launcher.start();
    for (const auto& l : listings) {
      if (const char* only = std::getenv("ZV_BENCH_ONLY"); only && l.label.find(only) == std::string::npos) continue;
      benchListing(launcher, zv, baseline, curl, l, env, rounds);
    }
    benchContentsMemory(launcher, zv, env);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "listing bench: %s\n", e.what());
    status = 1;
  }
  launcher.stop();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
