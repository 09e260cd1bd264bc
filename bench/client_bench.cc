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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "support.h"

namespace {

using namespace zv::bench;
using zv::fakes::FakePlatform;
using zv::fakes::JournalEntry;

constexpr const char* kCollection = "projects";
constexpr int kRecords = 10000;
constexpr int kMemoryRecords = 100000;
constexpr int kPageSize = 100;
constexpr double kListingBar = 1.25;  // zv's time over curl's
constexpr double kPeakMemoryBarMiB = 32;
constexpr double kWhoamiBar = 1.2;      // zv's median time over curl's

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

  const Turns t = runByTurns(launcher, zvArgs, curlArgs, env, runs);
  std::vector<double> ratios;
  for (std::size_t i = 0; i < t.firstMs.size(); ++i) ratios.push_back(t.firstMs[i] / t.secondMs[i]);
  const double peakMiB = t.firstPeakKiB / 1024.0;
  std::printf("%s: %d records, %zu pages (%d rounds)\n", label.c_str(), kRecords, requests.pages.size(), runs);
  // The CPU time of each client; the rest of the wall time is spent waiting.
  for (const auto& [name, ms, cpu] :
       {std::tuple{"zv", &t.firstMs, &t.firstCpuMs}, std::tuple{"curl", &t.secondMs, &t.secondCpuMs}}) {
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
