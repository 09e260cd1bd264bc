// zv-fake-platform: serves the fake platform on 127.0.0.1 until interrupted,
// with the seed data of tests/fakes/seed (each file with content of its
// size, or the text that the collection "_contents" gives its id), the
// routes of every resource and the upload service, which knows the folders
// of the seed by path and by id and whose completed files join the
// platform's, so that a person can point zv at it:
//   ZV_API_ENDPOINT=http://127.0.0.1:PORT/v2/ ZV_AUTH_TOKEN=<token> zv projects list
// The first line printed is the port alone, for scripts.
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"
#include "fakes/seed.h"
#include "fakes/upload_service.h"

namespace {

constexpr char kUsage[] =
    "usage: zv-fake-platform [--fixtures FILE.json] [--token TOKEN] [--page-size N]\n"
    "Serves the seed data of " ZV_FAKE_SEED_DIR "/*.json, or instead the fixtures\n"
    "FILE.json: {\"user\": {...}, \"drovan\": {...}, \"collections\": {\"<path>\": [records]}}\n";

struct Options {
  std::optional<std::string> fixtures;
  std::optional<std::string> token;
  std::optional<int> pageSize;
};

[[noreturn]] void usageError(const std::string& message) {
  std::cerr << "zv-fake-platform: " << message << "\n" << kUsage;
  std::exit(2);
}

Options parseArgs(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (arg != "--fixtures" && arg != "--token" && arg != "--page-size") usageError("unknown argument " + std::string(arg));
    if (i + 1 >= argc) usageError(std::string(arg) + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--fixtures") {
      options.fixtures = value;
    } else if (arg == "--token") {
      options.token = value;
    } else {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 100000) usageError("--page-size needs a number from 1");
      options.pageSize = static_cast<int>(n);
    }
  }
  return options;
}

nlohmann::json loadFixtures(const std::string& path) {
  std::ifstream in(path);
  if (!in) usageError("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  try {
    return nlohmann::json::parse(text.str());
  } catch (const std::exception& e) {
    usageError(path + " is not JSON: " + e.what());
  }
}

// Every file of the fixtures serves its text from "_contents" (a log, say,
// that should read as one), else bytes of its size.
void serveFileContent(zv::fakes::FakePlatform& fake) {
  std::map<std::string, std::string> texts;
  for (const nlohmann::json& c : fake.records("_contents")) texts[c.value("id", "")] = c.value("text", "");
  for (const nlohmann::json& f : fake.records("files")) {
    if (f.value("type", "") != "file" || !f.contains("id") || !f["id"].is_string()) continue;
    const std::string id = f["id"].get<std::string>();
    if (const auto text = texts.find(id); text != texts.end()) {
      fake.addFileContent(id, text->second);
      continue;
    }
    const auto size = f.value("size", std::int64_t{0});
    fake.addPatternFileContent(id, size > 0 ? size : 0);
  }
}

// Every folder of the fixtures, under its path below its project's root
// folder and its id, so that an upload finds it either way.
void announceFolders(zv::fakes::FakePlatform& fake, zv::fakes::FakeUploadService& uploads) {
  using nlohmann::json;
  std::map<std::string, std::string> roots;  // project, root folder
  for (const json& p : fake.records("projects")) roots[p.value("id", "")] = p.value("root_folder", "");
  std::map<std::string, json> folders;
  for (const json& f : fake.records("files")) {
    if (f.value("type", "") == "folder") folders[f.value("id", "")] = f;
  }
  for (const auto& [id, folder] : folders) {
    const std::string project = folder.value("project", "");
    const std::string root = roots[project];
    std::string path;
    bool reached = false;
    // A bounded climb: a parent loop in the fixtures ends it.
    std::string at = id;
    for (std::size_t step = 0; step <= folders.size(); ++step) {
      if (at == root) {
        reached = true;
        break;
      }
      const auto it = folders.find(at);
      if (it == folders.end() || it->second.value("project", "") != project) break;
      path = path.empty() ? it->second.value("name", "") : it->second.value("name", "") + "/" + path;
      at = it->second.value("parent", "");
    }
    if (reached) uploads.addFolder(project, path, id);
  }
}

// A file the upload service completed becomes a platform file, in the
// folders of its path below the project's root (made where missing), with
// its content: what was uploaded can be listed and downloaded.
void listUploadedFile(zv::fakes::FakePlatform& fake, const zv::fakes::PlatformFile& file) {
  using nlohmann::json;
  const std::string when = "2021-07-20T10:00:00Z";
  std::string parent;
  for (const json& p : fake.records("projects")) {
    if (p.value("id", "") == file.project) parent = p.value("root_folder", "");
  }
  std::string rest = file.parentPath;
  for (std::size_t depth = 0; !rest.empty(); ++depth) {
    const auto slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    std::string found;
    for (const json& f : fake.records("files")) {
      if (f.value("type", "") == "folder" && f.value("name", "") == name && f.value("parent", "") == parent) {
        found = f.value("id", "");
      }
    }
    if (found.empty()) {
      // The service's id of the folder, so that an upload into it by id finds it.
      char id[32];
      std::snprintf(id, sizeof id, "64f0f01de5%014zu", fake.records("files").size());
      found = depth < file.folderIds.size() && !file.folderIds[depth].empty() ? file.folderIds[depth] : id;
      fake.appendRecord("files", {{"id", found}, {"name", name}, {"type", "folder"}, {"project", file.project},
                                  {"parent", parent}, {"created_on", when}, {"modified_on", when}});
    }
    parent = found;
  }
  // An overwrite replaces the file of that name.
  for (const json& f : fake.records("files")) {
    if (f.value("type", "") == "file" && f.value("name", "") == file.name && f.value("parent", "") == parent) {
      fake.removeRecord("files", f.value("id", ""));
    }
  }
  fake.putRecord("files", {{"id", file.id}, {"name", file.name}, {"type", "file"}, {"project", file.project},
                           {"parent", parent}, {"size", file.size}, {"created_on", when}, {"modified_on", when},
                           {"storage", {{"type", "PLATFORM"}}}});
  fake.addFileContent(file.id, file.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseArgs(argc, argv);
  nlohmann::json fixtures;
  if (options.fixtures) {
    fixtures = loadFixtures(*options.fixtures);
  } else {
    try {
      fixtures = zv::fakes::loadSeed(ZV_FAKE_SEED_DIR);
    } catch (const std::exception& e) {
      std::cerr << "zv-fake-platform: " << e.what() << "\n";
      return 1;
    }
  }

  // Block the stop signals before any server thread starts, so that only
  // sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    zv::fakes::FakePlatform fake(fixtures);
    if (options.token) fake.setToken(*options.token);
    if (options.pageSize) fake.setPageSize(*options.pageSize);
    zv::fakes::addResourceRoutes(fake);
    fake.start();
    serveFileContent(fake);
    // The platform announces the upload service, which takes the platform's token.
    zv::fakes::FakeUploadService uploads(&fake);
    uploads.onCompleted([&fake](const zv::fakes::PlatformFile& file) { listUploadedFile(fake, file); });
    announceFolders(fake, uploads);
    uploads.start();
    std::cout << fake.port() << "\n"
              << "endpoint: " << fake.endpoint() << " token: " << fake.token() << "\n"
              << "upload service: " << uploads.baseUrl() << "/v1 storage: " << uploads.storage().baseUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    uploads.stop();
    fake.stop();
  } catch (const std::exception& e) {
    std::cerr << "zv-fake-platform: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
