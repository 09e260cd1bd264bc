// A fresh fake platform for every case of the automation commands, seeded
// from the fake's seed file of automations, three items to a page, with the
// routes of every resource; one runner that checks a case's streams, status
// and requests exactly; and ZIP archives made for the package upload.
#pragma once

#include <dirent.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/platform_case.h"

namespace zv::cmd::blackbox {

// Seeded automations and packages.
inline constexpr const char* kQC = "e3b4d6a2-5c1f-4a8e-9d2b-7f6c5a4b3e21";
inline constexpr const char* kFastq = "7d9f2c1e-8b4a-4e6d-a3c5-1f2e3d4c5b6a";
inline constexpr const char* kOld = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
inline constexpr const char* kReports = "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e5f";
inline constexpr const char* kPkg100 = "5f0c2a1b-3d4e-4f6a-8b7c-9d0e1f2a3b4c";
inline constexpr const char* kPkg110 = "6a1d3b2c-4e5f-4a7b-9c8d-0e1f2a3b4c5d";
inline constexpr const char* kPkg090 = "7b2e4c3d-5f6a-4b8c-ad9e-1f2a3b4c5d6e";
inline constexpr const char* kPkg200 = "8c3f5d4e-6a7b-4c9d-be0f-2a3b4c5d6e7f";
// A version-4 id the fake does not know.
inline constexpr const char* kUnknown = "0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e";

inline json seededFixtures() { return fixturesWithSeeds({"automations.json"}); }

class AutomationPlatform : public ResourcePlatform {
 public:
  // arrange runs before the routes are added, so that its own routes come first.
  explicit AutomationPlatform(const std::function<void(FakePlatform&)>& arrange = {})
      : ResourcePlatform(seededFixtures(), arrange) {}
};

using Case = PlatformCase;

class AutomationCommandTest : public ::testing::Test {
 protected:
  // The platform after the run, for checks beyond the exact ones.
  std::unique_ptr<AutomationPlatform> runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    auto platform = std::make_unique<AutomationPlatform>(c.arrange);
    runChecked(platform->fake, c);
    return platform;
  }
};

// A ZIP archive of the entries, in order, each deflated.
inline std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& folder) {
  const std::string path = folder + "/archive-" + std::to_string(::getpid()) + ".zip";
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, content] : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1);
    zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::remove(path.c_str());
  return bytes.str();
}

// The processes this test process started, by their ids.
inline std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the name may hold blanks, so read after its ")".
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  ::closedir(proc);
  return children;
}

}  // namespace zv::cmd::blackbox
