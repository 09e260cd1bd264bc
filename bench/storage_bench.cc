// Object storage benchmark: 8 parallel `curl -T` uploads of 256 MiB each to
// the fake's storage listener, each with the signed URL and the Content-MD5
// that the fake upload service handed out. The storage must never be what
// upload benchmarks measure: the figure reported is the total throughput,
// with the bar of 1 GB/s. The exit status is 1 only when something failed.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/upload_service.h"

namespace {

const int kUploads = std::getenv("ZV_STORAGE_BENCH_UPLOADS") ? std::atoi(std::getenv("ZV_STORAGE_BENCH_UPLOADS")) : 8;
constexpr std::int64_t kPartBytes = 256ll << 20;
constexpr double kBarGBs = 1.0;

pid_t spawnCurl(const std::string& curl, const std::string& file, const std::string& url, const std::string& md5) {
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string header = "Content-MD5: " + md5;
    execl(curl.c_str(), "curl", "-sS", "-f", "-o", "/dev/null", "-w", std::getenv("ZV_STORAGE_BENCH_TIMES") ? "%{time_pretransfer} %{time_starttransfer} %{time_total}\n" : "", "-T", file.c_str(), "-H", header.c_str(), url.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string curl = argc > 1 ? argv[1] : "/usr/bin/curl";
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("zv-storage-bench-" + std::to_string(::getpid()));
  std::string bytes(static_cast<std::size_t>(kPartBytes), '\0');
  std::mt19937_64 random(51);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const auto v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string md5 = zv::fakes::md5Raw(bytes);
  bytes.clear();
  bytes.shrink_to_fit();

  zv::fakes::FakeUploadService service;
  service.setPartSize(kPartBytes);
  service.storage().setKeepBytes(false);
  service.start();
  // One upload of 8 parts: the instructions come from the service as for zv.
  std::vector<std::string> urls;
  int status = 0;
  {
    // The service's own requests go over plain HTTP with curl too, so the
    // benchmark needs nothing of zv.
    const std::string init = "{\"upload_job_id\":\"bench\",\"file_tag\":\"t\",\"conflict_resolution\":\"overwrite\","
                             "\"project_id\":\"rfranklin/helix\",\"file_name\":\"big.bin\",\"destination_folder\":\"\","
                             "\"metadata\":null,\"tags\":null,\"part_size\":0,\"size\":" +
                             std::to_string(kPartBytes * kUploads) + "}";
    auto run = [&](const std::string& args) {
      std::string cmd = curl + " -sS -f -H 'X-TVL-Auth-Token: " + std::string(zv::fakes::kDefaultToken) + "' " + args;
      std::string out;
      FILE* p = ::popen(cmd.c_str(), "r");
      char buf[4096];
      std::size_t n;
      while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      if (!p || ::pclose(p) != 0) status = 1;
      return out;
    };
    auto answer = nlohmann::json::parse(run("-X POST -H 'Content-Type: application/json' --data '" + init + "' " +
                                            service.baseUrl() + "/v1/upload"),
                                        nullptr, false);
    if (answer.is_discarded()) {
      std::fprintf(stderr, "storage bench: the upload could not be opened\n");
      return 1;
    }
    const std::string id = answer["upload_id"];
    const std::string hex = zv::fakes::hexOf(md5);
    for (int n = 1; n <= kUploads; ++n) {
      auto part = nlohmann::json::parse(
          run(service.baseUrl() + "/v1/upload/" + id + "/part/" + std::to_string(n) + "?md5=" + hex), nullptr, false);
      if (part.is_discarded()) return 1;
      urls.push_back(part["upload_url"]);
    }
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (const auto& url : urls) children.push_back(spawnCurl(curl, file.string(), url, zv::fakes::base64Of(md5)));
  for (pid_t pid : children) {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove(file);

  int stored = 0;
  for (const auto& r : service.storage().journal()) stored += r.status == 200 ? 1 : 0;
  const double gbs = static_cast<double>(kPartBytes) * kUploads / seconds / 1e9;
  std::printf("object storage: %d x %lld MiB with curl -T in %.2f s: %.2f GB/s in total (bar %.1f GB/s)%s, %d stored, "
              "%d in flight at most\n",
              kUploads, static_cast<long long>(kPartBytes >> 20), seconds, gbs, kBarGBs, gbs >= kBarGBs ? "" : " BELOW",
              stored, service.storage().maxInFlight());
  if (stored != kUploads) status = 1;
  return status;
}
