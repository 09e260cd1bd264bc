// zv-fake-platform: serves the fake platform on 127.0.0.1 until interrupted,
// with the seed data of tests/fakes/seed, the routes of every resource and
// the upload service, so that a person can point zv at it:
//   ZV_API_ENDPOINT=http://127.0.0.1:PORT/v2/ ZV_AUTH_TOKEN=<token> zv projects list
// The first line printed is the port alone, for scripts.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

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
    // The platform announces the upload service, which takes the platform's token.
    zv::fakes::FakeUploadService uploads(&fake);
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
