// The token never reaches a file under HOME, standard output or standard
// error in the clear: not through the settings log, not through a parse error
// of the credentials file, not from any command built so far at TRACE level.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"
#include "cmd/projects/projects_fixture.h"
#include "fakes/routes/routes.h"
#include "fakes/seed.h"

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
  // Every resource of the fake's seed, with the routes that change them.
  FakePlatform fake(fakes::loadSeed(ZV_FAKE_SEED_DIR));
  fakes::addResourceRoutes(fake);
  fake.start();
  const std::string app = "rfranklin/genomics/bwa-mem/3";
  const std::string file = "5910874ae4b0c1f40cdfc462", task = "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b";
  const std::string group = "0f8fad5b-d9cb-469f-a165-70867728950e", volume = "rfranklin/genomics-raw";

  Sandbox sandbox(ZV_BINARY);
  sandbox.writeFile(kCredentials, credentialsFor(fake.endpoint(), token));
  sandbox.writeFile("cwl.json", R"({"class":"CommandLineTool","secret_settings":{"k":"v"}})");
  sandbox.writeFile("inputs.json", R"({"reads":{"class":"File","path":"5c0f0001"},"min_quality":20})");
  // A volume's credentials are a secret of the same kind.
  const std::string volumeSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  sandbox.writeFile("service.json", R"({"type":"s3","bucket":"b","credentials":{"access_key_id":"AKIA",)"
                                    R"("secret_access_key":")" + volumeSecret + R"("}})");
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
      {"members", "get", "--project", "rfranklin/genomics", "--user", "rgosling"},
      {"members", "create", "--project", "rfranklin/genomics", "--user", "erin", "--write"},
      {"members", "update", "--project", "rfranklin/genomics", "--user", "agklug", "--write"},
      {"members", "delete", "--project", "rfranklin/genomics", "--user", "jdbernal"},
      {"apps", "list", "--output", "json"},
      {"apps", "get", app, "--output", "json"},
      {"apps", "copy", app, "--project", "rfranklin/open"},
      {"apps", "import", "rfranklin/genomics/new/1", "--file", "cwl.json"},
      {"files", "list", "--project", "rfranklin/genomics", "--debug"},
      {"files", "get", file, "--output", "json"},
      {"files", "metadata", "get", file},
      {"files", "metadata", "edit", file, "--metadata", "sample_id=s9"},
      {"files", "metadata", "put", file, "--metadata", "sample_id=s1"},
      {"files", "update", file, "--name", "renamed.fastq.gz"},
      {"files", "url", file},
      {"files", "copy", file, "--project", "rfranklin/open"},
      {"files", "delete", "5910874ae4b0c1f40cdfc464"},
      {"tasks", "list", "--debug"},
      {"tasks", "get", task, "--output", "json"},
      {"tasks", "create", "--project_id", "rfranklin/genomics", "--app_id", app, "--inputs_file",
       "inputs.json"},
      {"tasks", "update", task, "--name", "Renamed"},
      {"tasks", "run", task},
      {"tasks", "abort", task},
      {"tasks", "delete", task},
      {"billing", "list", "--debug"},
      {"billing", "get", group, "--output", "json"},
      {"volumes", "list", "--debug"},
      {"volumes", "get", volume, "--output", "json"},
      {"volumes", "create", "--name", "v1", "--service_file", "service.json", "--debug"},
      {"volumes", "update", volume, "--description", "Reads"},
      {"volumes", "deactivate", volume},
      {"volumes", "reactivate", volume},
      {"volumes", "contents", "list", volume, "--recursive", "--debug"},
      {"volumes", "contents", "get", volume, "--object", "refs/GRCh38.fa"},
      {"volumes", "delete", "rfranklin/archive"},
      {"imports", "list", "--debug"},
      {"imports", "get", "6dKq1wR3tY5uI7oP9aS2dF4gH6jK8lZ0", "--output", "json"},
      {"imports", "start", "--source_volume", volume, "--location", "runs/r.bam", "--destination", "rfranklin/genomics"},
      {"exports", "list", "--debug"},
      {"exports", "get", "aH1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p", "--output", "json"},
      {"exports", "start", "--file", file, "--destination_volume", volume, "--location", "out/r.fastq.gz"},
      {"gen", "completion", "--completionfile", sandbox.path("completion.sh")},
      {"gen", "man", "--dir", sandbox.path("man")},
      {"projects", "get", "rfranklin/nope"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = runZv(sandbox, args);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.describe();
    EXPECT_FALSE(contains(r.out, token)) << r.out;
    EXPECT_FALSE(contains(r.err, token)) << r.err;
    EXPECT_FALSE(contains(r.out + r.err, volumeSecret)) << r.out << r.err;
  }
  // configure shows the token it keeps masked and is given a new one.
  const std::string answers = "\n\n\n";
  RunResult configure = runZv(sandbox, {"configure", "--debug"}, &answers);
  EXPECT_TRUE(configure.exited(0)) << configure.describe();
  EXPECT_FALSE(contains(configure.out, token)) << configure.out;

  const std::string log = sandbox.readFile(kLogFile);
  EXPECT_TRUE(contains(log, "Setting configuration 'auth_token=" + kMasked + "'")) << log;
  std::vector<std::string> holding = filesHolding(sandbox.home(), token);
  // The credentials file is the one place the token is kept, the service
  // file the one place of the volume's secret.
  EXPECT_EQ(holding, std::vector<std::string>{sandbox.path(kCredentials)});
  EXPECT_EQ(filesHolding(sandbox.home(), volumeSecret), std::vector<std::string>{sandbox.path("service.json")});
  // The commands reached the platform, each group's listing among them.
  std::set<std::string> listed;
  for (const auto& e : fake.journal()) {
    std::string path = e.path();
    if (path.ends_with('/')) path.pop_back();
    if (e.method == "GET") listed.insert(path);
  }
  for (const char* path : {"/v2/projects", "/v2/apps", "/v2/files", "/v2/tasks", "/v2/billing/groups",
                           "/v2/storage/volumes", "/v2/storage/imports", "/v2/storage/exports"}) {
    EXPECT_TRUE(listed.count(path)) << path;
  }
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

// A password in the endpoint's user information or in its "password" query
// value is as secret as the token: the settings line, the TRACE and DEBUG
// lines and the configure prompt show the endpoint with both masked.
TEST(EndpointPasswordTest, TheUserInformationIsMaskedWhereverTheEndpointIsShown) {
  FakePlatform fake;
  fake.start();
  const std::string password = "s3cretEndp0intPw";
  const std::string queryPassword = "qu3ryPassw0rd";
  const std::string hostAndPath = fake.endpoint().substr(std::string("http://").size());
  const std::string endpoint = "http://user:" + password + "@" + hostAndPath + "?password=" + queryPassword;
  const std::string masked = "http://*****:*****@" + hostAndPath + "?password=*****";
  struct Case {
    const char* level;
    bool fromEnvironment;            // else from the credentials file
    std::vector<std::string> lines;  // the beginnings of lines that show the masked endpoint
  };
  const std::vector<Case> cases = {
      {"info", true, {"Settings: "}},
      {"trace", false, {"Setting configuration 'api_endpoint=", "Profile config used: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Sandbox sandbox(ZV_BINARY);
    sandbox.writeFile(kCredentials, credentialsFor(endpoint, std::string(kDefaultToken)));
    if (c.fromEnvironment) {
      sandbox.setEnv("ZV_API_ENDPOINT", endpoint);
      sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    }
    sandbox.setEnv("ZV_LOG_LEVEL", c.level);
    sandbox.setEnv("ZV_STDOUT_LEVEL", c.level);
    RunResult r = runZv(sandbox, {"whoami"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_FALSE(contains(r.out + r.err, password)) << r.out << r.err;
    EXPECT_FALSE(contains(r.out + r.err, queryPassword)) << r.out << r.err;
    const std::string log = sandbox.readFile(kLogFile);
    for (const auto& start : c.lines) {
      const auto at = log.find(start);
      ASSERT_NE(at, std::string::npos) << start << "\n" << log;
      EXPECT_TRUE(contains(log.substr(at, log.find('\n', at) - at), masked)) << start << "\n" << log;
    }
    const std::string answers = "\n\n\n";
    RunResult configure = runZv(sandbox, {"configure"}, &answers);
    ASSERT_TRUE(configure.exited(0)) << configure.describe();
    EXPECT_TRUE(contains(configure.out, "Tarnvale API endpoint [" + masked + "]: ")) << configure.out;
    // The credentials file keeps the endpoint as it was given, and is the one place of the password.
    EXPECT_TRUE(contains(sandbox.readFile(kCredentials), endpoint));
    EXPECT_EQ(filesHolding(sandbox.home(), password), std::vector<std::string>{sandbox.path(kCredentials)});
    EXPECT_EQ(filesHolding(sandbox.home(), queryPassword), std::vector<std::string>{sandbox.path(kCredentials)});
  }
}

// A server that repeats the credential it got, in an error's message or in a
// version notice, has it shown masked on every stream and in the log: a
// token, and a session id in its place.
TEST(RepeatedSecretTest, WhatTheServerRepeatsIsShownMasked) {
  const std::string token(kDefaultToken);
  const std::string session = "0c8a3f5e-7b1d-4c2e-9f60-a1b2c3d48f90";
  FakePlatform fake;
  // The platform's answer to a credential it refuses, naming what it received.
  fake.addRoute("GET", "/v2/projects/?", [](const fakes::Request& req) {
    const std::string sent =
        req.entry->hasHeader("X-TVL-Auth-Token") ? req.entry->header("X-TVL-Auth-Token") : req.entry->header("X-TVL-Session-Id");
    return fakes::Answer::error(401, 1001, "Invalid token " + sent, "");
  });
  fake.setSessionId(session);
  fake.start();
  struct Case {
    const char* name;
    std::string credential;
    bool fromEnvironment;  // else from the credentials file
    std::string notice;  // the version notice of the first answer; empty: none
    std::vector<std::string> args;
    int status;
    std::string out;  // "": nothing is compared
    std::vector<std::string> outHolds;  // texts standard output holds
    std::string err;  // the first line of standard error; "": nothing is compared
    std::string log;  // a text the log must hold
  };
  const std::string maskedToken = kMasked;
  const std::string maskedSession = "****************8f90";
  const std::vector<Case> cases = {
      {"the token in an error message", token, false, "", {"projects", "list"}, 1, "\n", {},
       "zv: <ERROR> Failed to list projects. Invalid token " + maskedToken + "\n",
       "Invalid token " + maskedToken},
      {"the token in the error record", token, false, "", {"projects", "list", "--output", "json"}, 1, "",
       // The cause and the platform's error alike.
       {R"("cause":{"message":"Invalid token )" + maskedToken + R"(","error":{)",
        R"("status":401,"code":1001,"message":"Invalid token )" + maskedToken + R"(",)"},
       "",
       "Invalid token " + maskedToken},
      {"the session id in an error message", session, true, "", {"projects", "list"}, 1, "\n", {},
       "zv: <ERROR> Failed to list projects. Invalid token " + maskedSession + "\n",
       "Invalid token " + maskedSession},
      {"the token in a version notice", token, true, "1/WARNING/token " + token + " is old", {"whoami"}, 0,
       "\n token " + maskedToken + " is old \n\nUsername: rfranklin\nEmail:    rosalind.franklin@example.com\n", {}, "",
       "Running command 'zv whoami'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox(ZV_BINARY);
    if (c.fromEnvironment) {
      sandbox.setEnv("ZV_API_ENDPOINT", fake.endpoint());
      sandbox.setEnv("ZV_AUTH_TOKEN", c.credential);
    } else {
      sandbox.writeFile(kCredentials, credentialsFor(fake.endpoint(), c.credential));
    }
    if (!c.notice.empty()) fake.setVersionNotice(c.notice, 1);
    RunResult r = runZv(sandbox, c.args);
    EXPECT_TRUE(r.exited(c.status)) << r.describe();
    const std::string log = sandbox.readFile(kLogFile);
    for (const std::string& text : {r.out, r.err, log}) EXPECT_FALSE(contains(text, c.credential)) << text;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    for (const auto& part : c.outHolds) EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
    }
    EXPECT_TRUE(contains(log, c.log)) << log;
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
