// `zv troubleshoot` against the fake platform and upload service, with
// storage links served by a small server of the test's own: the archive's
// members in order with their contents, no secret anywhere in the extracted
// archive, the log's tail across a rotated copy, and an interrupt.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"
#include "cmd/kit/blackbox/child.h"
#include "fakes/fake_platform.h"
#include "fakes/raw_server.h"
#include "fakes/upload_service.h"
#include "lib/base64/base64.h"

namespace zv::cmd::blackbox {
namespace {

namespace fs = std::filesystem;
using fakes::Answer;
using fakes::FakePlatform;
using fakes::FakeUploadService;
using namespace std::chrono_literals;

constexpr const char* kProxyPassword = "pr0xyPassw0rd";
constexpr const char* kProxyUser = "proxyuser";
constexpr const char* kEndpointPassword = "3ndp0intPassw0rd";
constexpr const char* kEndpointUser = "endpointuser";
constexpr const char* kSecondToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kReport = ".tarnvale/zv/report.tar.gz";
constexpr const char* kLogs = ".tarnvale/zv/logs";
constexpr std::size_t kMiB = 1 << 20;

std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string filler(std::size_t size, char first) {
  std::string s(size, first);
  for (std::size_t i = 0; i < size; i += 97) s[i] = static_cast<char>(first + i % 7);
  return s;
}

// The spinner's sequences, which it writes whatever the output.
std::string withoutSpinner(const std::string& out) {
  static const std::regex spin("\x1b\\[\\?25l|\rTroubleshooting [|/\\\\-]|\x1b\\[\\?25h\x1b\\[2K\r");
  return std::regex_replace(out, spin, "");
}

// Storage as the reachability probe meets it: one link that answers, one that
// refuses with a large body, and one that keeps the probe waiting.
class Storage {
 public:
  Storage() {
    server.start([this](fakes::Exchange& ex) {
      const std::string& path = ex.request().path;
      if (path == "/slow") {
        slowEntered = true;
        std::this_thread::sleep_for(3s);
      }
      Answer a;
      a.contentType = "text/plain";
      if (path == "/ok") {
        a.body = "fine";
      } else {
        a.status = 403;
        a.body = filler(kMiB, 'A');
      }
      ex.reply(a);
    });
  }
  std::string url(const std::string& path) const { return server.baseUrl() + path; }

  std::atomic<bool> slowEntered{false};
  fakes::RawServer server;
};

nlohmann::json link(const std::string& provider, const std::string& region, const std::string& bucket,
                    const std::string& url) {
  return {{"volume_id", ""}, {"provider", provider}, {"region", region}, {"bucket_name", bucket},
          {"download_link", url}};
}

class TroubleshootTest : public ::testing::Test {
 protected:
  TroubleshootTest() : service(&platform) {
    platform.start();
    service.start();
    service.setCheckLinks(nlohmann::json::array(
        {link("aws", "us-east-1", "tvl-data", storage.url("/ok")),
         link("gcp", "europe-west1", "tvl-eu", storage.url("/refused"))}));
    box.writeFile(kCredentials,
                  "[default]\napi_endpoint = " + platform.endpoint() + "\nauth_token = " +
                      std::string(fakes::kDefaultToken) + "\n\n[second]\napi_endpoint = " + platform.endpoint() +
                      "\nauth_token = " + kSecondToken + "\n\n[bad_name]\napi_endpoint = " + platform.endpoint() +
                      "\n");
    box.setEnv("HTTP_PROXY", std::string("http://") + kProxyUser + ":" + kProxyPassword + "@127.0.0.1:9");
    box.setEnv("NO_PROXY", "127.0.0.1,localhost");
  }

  RunResult troubleshoot(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "troubleshoot");
    return runZv(box, args);
  }

  // The archive extracted into a fresh folder; its listing as "mode name" lines.
  std::string extract(const fs::path& into) {
    fs::remove_all(into);
    fs::create_directories(into);
    int status = -1;
    shell("tar -xzf '" + box.path(kReport) + "' -C '" + into.string() + "'", &status);
    EXPECT_EQ(status, 0);
    return shell("tar -tzvf '" + box.path(kReport) + "' | awk '{print $1, $6}'");
  }

  std::string successOut() const {
    return "The troubleshooting archive is created and can be found here: '" + box.path(kReport) +
           "'\nPlease send us this file along with the description of the problem to support@tarnvale.com\n";
  }

  FakePlatform platform;
  FakeUploadService service;
  Storage storage;
  Sandbox box{ZV_BINARY};
};

TEST_F(TroubleshootTest, TheArchiveHoldsTheFourMembersInOrder) {
  box.setEnv("ZV_LOG_LEVEL", "TRACE");
  // An earlier, larger archive gives way to this run's.
  box.writeFile(kReport, std::string(3 * kMiB, 'x'), 0644);
  // An earlier run leaves its lines in the log.
  ASSERT_TRUE(runZv(box, {"version"}).exited(0));
  RunResult r = troubleshoot();
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(withoutSpinner(r.out), successOut());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.fileMode(kReport), 0600u);

  const fs::path dir = box.path("x");
  EXPECT_EQ(extract(dir),
            "-rw------- speed_test\n-rw------- log\n-rw------- system_information\n-rw------- platforms_reachability\n");
  EXPECT_EQ(readFile(dir / "speed_test"), "N/A");

  std::string refused;
  base64::appendBase64(refused, filler(kMiB, 'A').substr(0, 64 * 1024));
  const std::string endpoint = "[API endpoint: " + platform.endpoint() + "]\n";
  EXPECT_EQ(readFile(dir / "platforms_reachability"),
            endpoint + "Provider: aws\nRegion: us-east-1\nBucket: tvl-data\nURL: " + storage.url("/ok") +
                "\nStatusCode: 200\n\nProvider: gcp\nRegion: europe-west1\nBucket: tvl-eu\nURL: " +
                storage.url("/refused") + "\nStatusCode: 403\nBody: " + refused + "\n\n" + endpoint +
                "Error: failed to retrieve Drovan Client: Cannot communicate to the server\n");

  const std::string info = readFile(dir / "system_information");
  std::vector<std::string> labels;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) labels.push_back(line.substr(0, line.find(':') + 1));
  EXPECT_EQ(labels, (std::vector<std::string>{"OS:", "Arch:", "Lang:", "CPU:", "Heap:", "Host:", "Proxy:",
                                              "ConfigAccess:", "Executable:", "ZV:"}));
  EXPECT_NE(info.find("\nProxy:http://*****:*****@127.0.0.1:9\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nConfigAccess:020000000700\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nExecutable:" + std::string(ZV_BINARY) + "\n"), std::string::npos) << info;
  EXPECT_TRUE(info.ends_with("\nZV:0.25.2\n")) << info;
  // The log member holds what the log file held: the earlier run's lines.
  EXPECT_NE(readFile(dir / "log").find("INFO"), std::string::npos);
  EXPECT_NE(readFile(dir / "log").find("Version:0.25.2, Build-time:"), std::string::npos);
}

TEST_F(TroubleshootTest, NoSecretReachesTheArchive) {
  box.setEnv("ZV_LOG_LEVEL", "TRACE");
  // The second profile's endpoint carries a user and a password.
  const std::string hostAndPath = platform.endpoint().substr(std::string("http://").size());
  const std::string endpoint = std::string("http://") + kEndpointUser + ":" + kEndpointPassword + "@" + hostAndPath;
  box.writeFile(kCredentials, "[default]\napi_endpoint = " + platform.endpoint() + "\nauth_token = " +
                                  std::string(fakes::kDefaultToken) + "\n\n[second]\napi_endpoint = " + endpoint +
                                  "\nauth_token = " + kSecondToken + "\n");
  // A log written by a careless earlier program: every secret in the clear.
  box.writeFile(std::string(kLogs) + "/zv.log",
                std::string("token=") + std::string(fakes::kDefaultToken) + " second=" + kSecondToken + " proxy=http://" +
                    kProxyUser + ":" + kProxyPassword + "@proxy:3128 endpoint=" + endpoint + "\n");
  RunResult r = troubleshoot();
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const fs::path dir = box.path("x");
  extract(dir);
  std::string everything;
  for (const auto& e : fs::directory_iterator(dir)) everything += readFile(e.path());
  ASSERT_FALSE(everything.empty());
  for (const std::string& secret : {std::string(fakes::kDefaultToken), std::string(kSecondToken),
                                   std::string(kProxyPassword), std::string(kProxyUser), std::string(kEndpointUser),
                                   std::string(kEndpointPassword)}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }
  // In their masked forms instead.
  EXPECT_NE(everything.find("token=****************57ed"), std::string::npos);
  EXPECT_NE(everything.find("proxy=http://*****:*****@proxy:3128"), std::string::npos);
  EXPECT_NE(everything.find("endpoint=http://*****:*****@" + hostAndPath), std::string::npos);
  EXPECT_NE(readFile(dir / "platforms_reachability").find("[API endpoint: http://*****:*****@" + hostAndPath + "]\n"),
            std::string::npos);
}

TEST_F(TroubleshootTest, TheLogMemberIsTheLastTenMiBAcrossTheNewestRotatedCopy) {
  // The program's own log is off, so the files are exactly what the test wrote.
  box.disableLogFile();
  const std::string logs = std::string(kLogs) + "/";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;
  };
  const std::string log4 = filler(4 * kMiB, 'a');
  const std::string copy8 = filler(8 * kMiB, 'h');
  const std::string older = filler(3 * kMiB, 'o');
  const std::string log12 = filler(12 * kMiB, 'l');
  const std::vector<Case> cases = {
      {"a short log and two copies: the later copy's end, then the log",
       {{"zv.log", log4}, {"zv-2024-03-13T14-54-03.123.log", copy8}, {"zv-2024-03-12T09-00-00.000.log", older}},
       copy8.substr(copy8.size() - 6 * kMiB) + log4},
      {"a long log: its last 10 MiB alone",
       {{"zv.log", log12}, {"zv-2024-03-13T14-54-03.123.log", copy8}},
       log12.substr(2 * kMiB)},
      {"names that are no rotated copy are ignored",
       {{"zv.log", "short"}, {"zv-2024-13-40T14-54-03.123.log", "x"}, {"other.log", "y"}},
       "short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box.path(kLogs));
    for (const auto& [name, bytes] : c.files) box.writeFile(logs + name, bytes);
    RunResult r = troubleshoot();
    ASSERT_TRUE(r.exited(0)) << r.describe();
    const fs::path dir = box.path("x");
    extract(dir);
    EXPECT_TRUE(readFile(dir / "log") == c.expected);
  }

  // Without a log file there is no archive.
  fs::remove_all(box.path(kLogs));
  box.writeFile(logs + "zv-2024-03-13T14-54-03.123.log", "copy");
  RunResult r = troubleshoot();
  ASSERT_TRUE(r.exited(255)) << r.describe();
  EXPECT_EQ(withoutSpinner(r.out), "Failed to archive log file.\n");
  EXPECT_TRUE(r.err.starts_with("Error: Failed to archive log file.\n")) << r.err;
}

TEST_F(TroubleshootTest, TheSpeedTestMember) {
  service.addProject("rfranklin/genomics");
  service.addFolder("rfranklin/genomics", "tests");
  struct Case {
    std::string name;
    std::string destination;
    std::string pattern;  // of the whole member
  };
  const std::vector<Case> cases = {
      {"a destination that exists",
       "rfranklin/genomics/tests",
       "Speed test successful:\nUpload speed including ZV file system calls: [0-9]+\\.[0-9]{2} [KMG]?i?Bps\n"
       "Upload speed to cloud storage: [0-9]+\\.[0-9]{2} [KMG]?i?Bps\n"},
      {"a destination that does not",
       "rfranklin/genomics/nowhere",
       "Speed test failed: failed to fetch destination folder and project id: Destination not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = troubleshoot({"--speed-test", c.destination});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    const fs::path dir = box.path("x");
    extract(dir);
    const std::string member = readFile(dir / "speed_test");
    EXPECT_TRUE(std::regex_match(member, std::regex(c.pattern))) << member;
  }
  // The throw-away file never stays.
  EXPECT_TRUE(service.files().empty());
}

TEST_F(TroubleshootTest, AProfileWhoseServiceListsNoLinkGivesItsEndpointLineAlone) {
  service.setCheckLinks(nlohmann::json::array());
  box.writeFile(kCredentials, "[default]\napi_endpoint = " + platform.endpoint() + "\nauth_token = " +
                                  std::string(fakes::kDefaultToken) + "\n");
  RunResult r = troubleshoot();
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const fs::path dir = box.path("x");
  extract(dir);
  EXPECT_EQ(readFile(dir / "platforms_reachability"), "[API endpoint: " + platform.endpoint() + "]\n");
}

TEST_F(TroubleshootTest, AnInterruptEndsTheRunWithoutAnArchive) {
  service.setCheckLinks(nlohmann::json::array({link("aws", "us-east-1", "tvl-data", storage.url("/slow"))}));
  std::atomic<bool> sent{false};
  std::jthread interrupter([&](std::stop_token stop) {
    while (!stop.stop_requested() && !storage.slowEntered.load()) std::this_thread::sleep_for(5ms);
    if (stop.stop_requested()) return;
    if (pid_t pid = runningZvChild()) sent = ::kill(pid, SIGINT) == 0;
  });
  RunResult r = troubleshoot();
  interrupter.request_stop();
  interrupter.join();
  ASSERT_TRUE(sent.load());
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(withoutSpinner(r.out), "");
  EXPECT_EQ(r.err, "zv: <ERROR> Trouebleshooting canceled. \n");
  EXPECT_FALSE(box.exists(kReport));
}

}  // namespace
}  // namespace zv::cmd::blackbox
