// `zv download` of a 2 GiB file against `curl -o` and aria2c with ten
// connections, all reading the same file from nginx on 127.0.0.1; the fake
// platform hands zv the nginx address as the file's signed URL. Each round
// runs every client in turn; the figures are the median wall and CPU times,
// zv's against curl's as the median of per-round ratios with their middle
// half, and zv's peak memory. ZV_BENCH_BASELINE may name another build of
// zv, which then runs in the same rounds, for a before/after: its figures
// beside zv's and zv's per-round ratios to it.
//
// Usage: zv_download_bench <zv> <curl> <aria2c> [rounds] [size in MiB]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace zv::bench;
using zv::fakes::Answer;
using zv::fakes::FakePlatform;

// Serves the file, runs the rounds, then prints. The order matters: the file and the configuration
// must be on disk before nginx starts, and nginx must be up before a client runs. An empty
// baseline means there is no second build to run or show.
int benchDownload(Launcher& launcher, const std::string& zv, const std::string& baseline, const std::string& curl,
                  const std::string& aria2c, int rounds, std::int64_t size) {
  char dirTemplate[] = "/tmp/zv-bench-download-XXXXXX";
  if (!mkdtemp(dirTemplate)) fail("temporary folder");
  const fs::path dir = dirTemplate;
  fs::create_directories(dir / "www");
  fs::create_directories(dir / "zv");
  fs::create_directories(dir / "curl");
  fs::create_directories(dir / "aria2c");
  // mkdtemp makes the folder for its owner alone. nginx started by root serves from workers under
  // another user, and these need to pass through this folder and read www to reach the file.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "www", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  {
    // The file grows by whole blocks of 1 MiB, so it has exactly the wanted size only because main
    // passes a multiple of 1 MiB. The size checks after each download rely on that.
    std::ofstream out(dir / "www" / "big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::int64_t written = 0; written < size; written += static_cast<std::int64_t>(block.size())) {
      // One byte in eight is set, from the block's number plus its position, cut to a char: in
      // block 3 the byte at 16 is 19. Neighbouring blocks therefore differ, and the bytes between
      // stay zero.
      for (std::size_t i = 0; i < block.size(); i += 8) block[i] = static_cast<char>((written >> 20) + i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  fs::permissions(dir / "www" / "big.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

  const int port = freePort();
  {
    // The inner scope closes the file, so its text is flushed before nginx reads it. With "daemon
    // on" the command returns once the server is in the background, which lets its exit status
    // tell whether the start worked.
    std::ofstream conf(dir / "nginx.conf");
    conf << "daemon on;\nworker_processes 2;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
         << (dir / "error.log").string() << ";\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
         << "  sendfile on;\n  client_body_temp_path " << (dir / "tmp").string() << ";\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << (dir / "www").string()
         << ";\n  }\n}\n";
  }
  // Kept for the stop at the end as well: the same configuration leads "-s stop" to the pid file
  // of this server and not of another one.
  const std::string nginx = "nginx -p " + dir.string() + " -c " + (dir / "nginx.conf").string();
  if (std::system((nginx + " 2>/dev/null").c_str()) != 0) fail("nginx did not start");
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

  FakePlatform fake;
  fake.start();
  // The file's signed URL leads to nginx.
  fake.addRoute("GET", "/v2/files/big/download_info",
                [url](const zv::fakes::Request&) { return Answer::json(200, {{"url", url + "?X-Signature=s"}}); });
  // The id is the one zv gets with --file, and the size is that of the file nginx serves.
  fake.addCollection("files", {{{"id", "big"}, {"name", "big.bin"}, {"type", "file"}, {"size", size}}});
  zv::fakes::addFilesRoutes(fake);

  // HOME lies in the temporary folder, so what zv writes there goes away with it and the user's
  // own files play no part.
  const std::vector<std::string> zvEnv = {"ZV_API_ENDPOINT=" + fake.endpoint(),
                                          "ZV_AUTH_TOKEN=" + std::string(zv::fakes::kDefaultToken),
                                          "HOME=" + dir.string(), "ZV_LOG_FILE_DISABLE=true"};
  // The vectors get one entry per round, so index i means the same round for every client; the
  // per-round ratios depend on it. peakKiB is filled only for the zv builds.
  struct Client {
    std::string name;
    std::vector<double> ms{}, cpuMs{};
    long peakKiB = 0;
  };
  Client zvRuns{"zv download"}, baseRuns{"baseline download"}, curlRuns{"curl -o"}, ariaRuns{"aria2c -x10 -s10"};
  const auto runZv = [&](const std::string& binary, Client& into) {
    // Each round starts without the file, so that no run finds an earlier result in its place. On
    // the first round there is nothing to remove, which is no error.
    fs::remove(dir / "zv" / "big.bin");
    const RunResult z = runChecked(
        launcher, {binary, "download", "--file", "big", "--destination", (dir / "zv").string() + "/", "--quiet"}, zvEnv);
    into.ms.push_back(z.ms);
    into.cpuMs.push_back(z.cpuMs);
    // The highest peak of all rounds is kept, not a median, since a bar on memory has to hold for
    // the worst run.
    into.peakKiB = std::max(into.peakKiB, z.maxRssKiB);
    // Checked after the run was measured, so it costs the client nothing. It compares the length
    // only; a missing file makes file_size throw.
    if (fs::file_size(dir / "zv" / "big.bin") != static_cast<std::uintmax_t>(size)) fail("zv wrote a wrong size");
  };
  const auto record = [](const RunResult& r, Client& into) {
    into.ms.push_back(r.ms);
    into.cpuMs.push_back(r.cpuMs);
  };
  for (int i = 0; i < rounds; ++i) {
    runZv(zv, zvRuns);
    if (!baseline.empty()) runZv(baseline, baseRuns);
    fs::remove(dir / "curl" / "big.bin");
    // With -f an HTTP error makes curl exit with a failure, where it would otherwise save the
    // error page as the file.
    record(runChecked(launcher, {curl, "-s", "-f", "-o", (dir / "curl" / "big.bin").string(), url}, {}), curlRuns);
    if (fs::file_size(dir / "curl" / "big.bin") != static_cast<std::uintmax_t>(size)) fail("curl wrote a wrong size");
    fs::remove(dir / "aria2c" / "big.bin");
    // Ten connections to one server need both options: -s10 splits the file and -x10 raises the
    // limit per server. Without file allocation, aria2c spends no time reserving the space first.
    record(runChecked(launcher,
                      {aria2c, "-x10", "-s10", "-q", "--allow-overwrite=true", "--file-allocation=none", "-d",
                       (dir / "aria2c").string(), "-o", "big.bin", url},
                      {}),
           ariaRuns);
  }
  // By now all figures are taken, so a failed stop only warns. It has to come before the folder is
  // removed, because nginx reads its configuration and pid file from there.
  if (std::system((nginx + " -s stop 2>/dev/null").c_str()) != 0) std::fprintf(stderr, "nginx did not stop\n");
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  const double mib = static_cast<double>(size) / (1 << 20);
  // Pairs the entries by index, so b needs at least as many as a. A round of 3000 ms against 2400
  // ms gives 1.25: above 1, the first client was slower.
  const auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[i] / b[i]);
    return out;
  };
  std::printf("download of %.0f MiB from nginx (%d rounds, medians; load %s)\n", mib, rounds, loadAverage().c_str());
  // Pointers, so that the loops below can tell curl by its address. The baseline joins only when
  // it ran, as it has no entries to take a median of otherwise.
  std::vector<const Client*> shown = {&zvRuns};
  if (!baseline.empty()) shown.push_back(&baseRuns);
  shown.push_back(&curlRuns);
  shown.push_back(&ariaRuns);
  for (const Client* c : shown) {
    // A median of 1600 ms is 1.6 s, which for 2048 MiB makes 1280 MiB/s.
    const double seconds = median(c->ms) / 1000;
    std::printf("  %-22s %7.2f s %8.1f MiB/s  cpu %6.2f s\n", c->name.c_str(), seconds, mib / seconds,
                median(c->cpuMs) / 1000);
  }
  for (const Client* c : shown) {
    // curl is the reference here; against itself each ratio would be 1.
    if (c == &curlRuns) continue;
    std::printf("  %-22s time %s, cpu %s (against curl -o; cpu at most 2 wanted)\n", c->name.c_str(),
                spread(ratios(c->ms, curlRuns.ms)).c_str(), spread(ratios(c->cpuMs, curlRuns.cpuMs)).c_str());
  }
  if (!baseline.empty()) {
    // Round by round, so that a change of load or of disk traffic falls on both builds.
    std::printf("  %-22s time %s, cpu %s\n", "zv / baseline", spread(ratios(zvRuns.ms, baseRuns.ms)).c_str(),
                spread(ratios(zvRuns.cpuMs, baseRuns.cpuMs)).c_str());
  }
  // This divides one median by the other, unlike the per-round ratios above, so it comes without a
  // spread.
  std::printf("  %-22s %7.2f (at most 1 wanted)\n", "zv / aria2c time", median(zvRuns.ms) / median(ariaRuns.ms));
  std::printf("  %-22s %7.1f MiB (bar: 64 MiB)\n", "zv peak RSS", static_cast<double>(zvRuns.peakKiB) / 1024);
  if (!baseline.empty()) {
    std::printf("  %-22s %7.1f MiB\n", "baseline peak RSS", static_cast<double>(baseRuns.peakKiB) / 1024);
  }
  // A figure past its bar does not change the status; only a failed step does, through the
  // exception caught in main.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <zv> <curl> <aria2c> [rounds] [size in MiB]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  // Works in 64 bits: the default of 2048 MiB is 2147483648 bytes, one more than a 32-bit int
  // holds.
  const std::int64_t size = (argc > 5 ? std::atoll(argv[5]) : 2048) << 20;
  // An unset variable gives null, passed on as the empty string that stands for no baseline.
  const char* other = std::getenv("ZV_BENCH_BASELINE");
  int status = 0;
  Launcher launcher;
  try {
    launcher.start();
    status = benchDownload(launcher, argv[1], other ? other : "", argv[2], argv[3], rounds, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "download bench: %s\n", e.what());
    status = 1;
  }
  // Outside the try block, so that the launcher is stopped after a failure too.
  launcher.stop();
  return status;
}
