// The token never reaches a file under HOME, standard output or standard
// error in the clear: not through the settings log, not through a parse error
// of the credentials file, not from any command built so far at TRACE level.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/blackbox/blackbox.h"
#include "cmd/projects/projects_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Every file under the folder with the token in it.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& token) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(token) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

std::string credentialsFor(const std::string& endpoint, const std::string& token) {
  return "[default]\napi_endpoint = " + endpoint + "\nauth_token = " + token + "\nadvance_access = false\n";
}

// The masked form of the default token.
const std::string kMasked = "****************57ed";

TEST(TokenScanTest, NoCommandLeavesTheTokenInTheClearAtTraceLevel) {
  const std::string token(kDefaultToken);
  SeededPlatform platform;
  FakePlatform& fake = platform.fake;
  fake.addCollection("apps", {{{"id", "rfranklin/genomics/bwa/3"}, {"name", "BWA"}, {"project", "rfranklin/genomics"},
                               {"revision", 3}, {"raw", {{"class", "CommandLineTool"}}}}});
  fake.addRoute("POST", "/v2/apps/(.+)/actions/copy", [](const fakes::Request&) {
    return Answer::json(201, {{"id", "rfranklin/open/bwa/0"}, {"name", "BWA"}, {"project", "rfranklin/open"}});
  });
  fake.addRoute("POST", "/v2/apps/(.+)/raw", [](const fakes::Request&) { return Answer::json(200, {{"id", "x"}}); });

  Sandbox sandbox(ZV_BINARY);
  sandbox.writeFile(kCredentials, credentialsFor(fake.endpoint(), token));
  sandbox.writeFile("cwl.json", R"({"class":"CommandLineTool","secret_settings":{"k":"v"}})");
  sandbox.setEnv("ZV_LOG_LEVEL", "trace");
  sandbox.setEnv("ZV_STDOUT_LEVEL", "trace");
  const std::vector<std::vector<std::string>> commands = {
      {"version"},
      {"whoami", "--debug"},
      {"whoami", "--output", "json"},
      {"projects", "list", "--debug"},
      {"projects", "list", "--output", "json"},
      {"projects", "get", "rfranklin/genomics"},
      {"projects", "create", "--name", "New"},
      {"projects", "update", "rfranklin/open", "--name", "Open Data"},
      {"projects", "delete", "rfranklin/open"},
      {"members", "list", "--project", "rfranklin/genomics"},
      {"members", "get", "--project", "rfranklin/genomics", "--user", "alice"},
      {"members", "create", "--project", "rfranklin/genomics", "--user", "erin", "--write"},
      {"members", "update", "--project", "rfranklin/genomics", "--user", "bob", "--write"},
      {"members", "delete", "--project", "rfranklin/genomics", "--user", "carol"},
      {"apps", "list", "--output", "json"},
      {"apps", "get", "rfranklin/genomics/bwa/3", "--output", "json"},
      {"apps", "copy", "rfranklin/genomics/bwa/3", "--project", "rfranklin/open"},
      {"apps", "import", "rfranklin/genomics/new/1", "--file", "cwl.json"},
      {"gen", "completion", "--completionfile", sandbox.path("completion.sh")},
      {"projects", "get", "rfranklin/nope"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = runZv(sandbox, args);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.describe();
    EXPECT_FALSE(contains(r.out, token)) << r.out;
    EXPECT_FALSE(contains(r.err, token)) << r.err;
  }
  // configure shows the token it keeps masked and is given a new one.
  const std::string answers = "\n\n\n";
  RunResult configure = runZv(sandbox, {"configure", "--debug"}, &answers);
  EXPECT_TRUE(configure.exited(0)) << configure.describe();
  EXPECT_FALSE(contains(configure.out, token)) << configure.out;

  const std::string log = sandbox.readFile(kLogFile);
  EXPECT_TRUE(contains(log, "Setting configuration 'auth_token=" + kMasked + "'")) << log;
  std::vector<std::string> holding = filesHolding(sandbox.home(), token);
  // The credentials file is the one place the token is kept.
  EXPECT_EQ(holding, std::vector<std::string>{sandbox.path(kCredentials)});
}

// Each key that names a secret is masked in the TRACE line of each setting
// and in the settings log, whichever of its sources set it.
TEST(SettingsLogTest, SecretSettingsAreMaskedAtEveryLevel) {
  const std::string token(kDefaultToken);
  FakePlatform fake;
  fake.start();
  struct Case {
    const char* name;
    bool fromEnvironment;  // else from the credentials file
    std::string masked;    // what the log must show
  };
  const std::vector<Case> cases = {
      {"token from the credentials file", false, "Setting configuration 'auth_token=" + kMasked + "'"},
      {"token from the environment", true, "auth_token:" + kMasked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox(ZV_BINARY);
    if (c.fromEnvironment) {
      sandbox.setEnv("ZV_API_ENDPOINT", fake.endpoint());
      sandbox.setEnv("ZV_AUTH_TOKEN", token);
    } else {
      sandbox.writeFile(kCredentials, credentialsFor(fake.endpoint(), token));
    }
    sandbox.writeFile(".tarnvale/zv/config.yaml", "global:\n  password: hunter2-hunter2\n");
    sandbox.setEnv("ZV_LOG_LEVEL", "trace");
    sandbox.setEnv("ZV_STDOUT_LEVEL", "trace");
    RunResult r = runZv(sandbox, {"whoami"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    const std::string log = sandbox.readFile(kLogFile);
    for (const std::string& text : {log, r.out}) {
      EXPECT_FALSE(contains(text, token)) << text;
      EXPECT_FALSE(contains(text, "hunter2-hunter2")) << text;
      EXPECT_TRUE(contains(text, c.masked)) << text;
      EXPECT_TRUE(contains(text, "password:****************ter2")) << text;
    }
  }
}

// A credentials line that is not "name = value" is reported by its file and
// line number; the line itself, which may be the token, is not repeated.
TEST(CredentialsParseErrorTest, NamesTheFileAndLineNotTheText) {
  const std::string token(kDefaultToken);
  struct Case {
    std::string name;
    std::string file;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"token without equals sign", "[default]\napi_endpoint = https://x/v2/\nauth_token " + token + "\n", "line 3"},
      {"token as a broken header", "[default]\n[" + token + "\n", "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox(ZV_BINARY);
    sandbox.writeFile(kCredentials, c.file);
    sandbox.setEnv("ZV_LOG_LEVEL", "trace");
    RunResult r = runZv(sandbox, {"whoami"});
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_FALSE(contains(r.out + r.err, token)) << r.err;
    EXPECT_TRUE(contains(r.err, "Unable to parse credentials file `" + sandbox.path(kCredentials) + "`: " + c.line + ": "))
        << r.err;
    EXPECT_EQ(filesHolding(sandbox.home(), token), std::vector<std::string>{sandbox.path(kCredentials)});
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
