// The shared libraries the loader opens for a run: for help, version and
// the commands that stay on this machine, only libc and libm (and the
// loader itself, which it does not name). Every other library is linked
// statically or opened by the command that needs it, when it first needs
// it: libcurl by the first request, so that a run refused before sending
// one never loads it and its dependencies.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"

namespace {

using zv::cmd::blackbox::RunResult;
using zv::cmd::blackbox::runZv;
using zv::cmd::blackbox::Sandbox;

// The files the loader opened, from its "file=NAME [n];" lines (LD_DEBUG=files).
std::set<std::string> openedLibraries(const std::string& debug) {
  std::set<std::string> names;
  for (std::size_t at = debug.find("file="); at != std::string::npos; at = debug.find("file=", at)) {
    at += 5;
    const std::size_t end = debug.find_first_of(" \t\n", at);
    if (end == std::string::npos) break;
    names.insert(debug.substr(at, end - at));
  }
  return names;
}

TEST(StartupLibraries, EachRunOpensOnlyTheLibrariesItUses) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build links its runtime and libstdc++ dynamically";
#endif
  struct Case {
    std::vector<std::string> args;
    bool opensLibcurl;
    int status;
  };
  const Case cases[] = {
      {{"version"}, false, 0},
      {{"--help"}, false, 0},
      {{"help", "tasks", "list"}, false, 0},
      // Its jobs are on this machine.
      {{"upload", "status"}, false, 0},
      // Refused before any request.
      {{"tasks", "list", "--status", "nope"}, false, 1},
      // Nothing listens there: the request fails, after libcurl was opened for it.
      {{"whoami"}, true, 1},
  };
  const std::set<std::string> atStart = {"libc.so.6", "libm.so.6"};
  for (const Case& c : cases) {
    Sandbox sandbox(ZV_BINARY);
    sandbox.setEnv("ZV_API_ENDPOINT", "http://127.0.0.1:9/v2/");
    sandbox.setEnv("ZV_AUTH_TOKEN", "5c0ffee5a11ce0b0b00000fa4e7e57ed");
    sandbox.setEnv("LD_DEBUG", "files");
    const RunResult r = runZv(sandbox, c.args);
    const std::string name = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_TRUE(r.exited(c.status)) << name << ": " << r.describe();
    const std::set<std::string> opened = openedLibraries(r.err);
    EXPECT_EQ(opened.count("libc.so.6"), 1u) << name << ": the loader's lines are missing";
    EXPECT_EQ(opened.count("libcurl.so.4") + opened.count("libcurl-gnutls.so.4"), c.opensLibcurl ? 1u : 0u) << name;
    if (!c.opensLibcurl) {
      for (const std::string& library : opened) {
        EXPECT_EQ(atStart.count(library), 1u) << name << " opens " << library;
      }
    }
  }
}

}  // namespace
