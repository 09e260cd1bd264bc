// Where a run's switches come from (flag, environment, configuration file),
// shown through the form `version` prints.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"

namespace zv::cmd::blackbox {
namespace {

// The output form a `version` run printed.
std::string formOf(const RunResult& r) {
  // Plain text must match to the last byte, as it holds nothing but the version; the other forms
  // carry more data and are told by how they begin.
  if (r.out == std::string("zv version ") + kVersion + "\n") return "text";
  if (r.out.starts_with("{\"status\":\"success\",\"version\":")) return "json";
  if (r.out.starts_with("+") && contains(r.out, "| VERSION |")) return "table";
  if (r.out.starts_with("Version:    ")) return "debug text";
  if (r.out.empty()) return "nothing";
  // Carries the output along, so that a failed comparison shows what was printed.
  return "unknown: " + r.out;
}

struct ConfigFile {
  std::string name;  // below the program folder
  std::string content;
};

// Asks for table because the default is text: a run that ignores the file cannot pass by chance.
const ConfigFile kJsonTable{"config.json", R"({"global": {"output": "table"}})"};

TEST(ConfigTest, FlagBeatsEnvironmentBeatsFileBeatsDefault) {
  struct Case {
    std::string name;
    std::vector<ConfigFile> files;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> flags;
    std::string form;
  };
  // A value that is not known falls back to text, not to the next source: with table in the file,
  // --output yaml still gives text. An empty variable, on the other hand, leaves the file's value
  // in force. When config.json and config.yaml are both there, the JSON one decides.
  const std::vector<Case> cases = {
      {"default", {}, {}, {}, "text"},
      {"file", {kJsonTable}, {}, {}, "table"},
      {"environment over file", {kJsonTable}, {{"ZV_GLOBAL.OUTPUT", "json"}}, {}, "json"},
      {"flag over environment and file", {kJsonTable}, {{"ZV_GLOBAL.OUTPUT", "json"}}, {"--output", "text"}, "text"},
      {"empty variable is unset", {kJsonTable}, {{"ZV_GLOBAL.OUTPUT", ""}}, {}, "table"},
      {"environment alone", {}, {{"ZV_GLOBAL.OUTPUT", "table"}}, {}, "table"},
      {"flag in capitals", {}, {}, {"--output", "JSON"}, "json"},
      {"unknown flag value", {kJsonTable}, {}, {"--output", "yaml"}, "text"},
      {"unknown value in the file", {{"config.json", R"({"global": {"output": "xml"}})"}}, {}, {}, "text"},
      {"keys folded", {{"config.json", R"({"GLOBAL": {"Output": "table"}})"}}, {}, {}, "table"},
      {"other switches from the file", {{"config.json", R"({"global": {"debug": true}})"}}, {}, {}, "debug text"},
      {"quiet from the environment", {}, {{"ZV_GLOBAL.QUIET", "true"}}, {}, "nothing"},
      {"json beats yaml",
       {{"config.yaml", "global:\n  output: table\n"}, {"config.json", R"({"global": {"output": "json"}})"}},
       {},
       {},
       "json"},
      {"file without extension is not read", {{"config", R"({"global": {"output": "table"}})"}}, {}, {}, "text"},
      {"malformed file", {{"config.json", "{\"global\": {\"output\": "}}, {}, {}, "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s(ZV_BINARY);
    // Files and variables must be in place before the run; a new sandbox for the row keeps those
    // of earlier rows out.
    for (const auto& f : c.files) s.writeFile(std::string(kProgramFolder) + "/" + f.name, f.content);
    for (const auto& [name, value] : c.env) s.setEnv(name, value);
    std::vector<std::string> args{"version"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = runZv(s, args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(formOf(r), c.form);
    // Holds for the malformed file as well: nothing about it may reach standard error.
    EXPECT_EQ(r.err, "");
  }
}

TEST(ConfigTest, EverySyntaxOfTheConfigurationFileIsRead) {
  // The same setting in each syntax; the three properties files also differ in their separator: a
  // bare equals sign, one with blanks, and a colon.
  const std::vector<ConfigFile> files = {
      {"config.json", R"({"global": {"output": "table"}})"},
      {"config.toml", "[global]\noutput = \"table\"\n"},
      {"config.yaml", "global:\n  output: table\n"},
      {"config.yml", "global:\n  output: table\n"},
      {"config.properties", "global.output=table\n"},
      {"config.props", "global.output = table\n"},
      {"config.prop", "global.output: table\n"},
      {"config.hcl", "global {\n  output = \"table\"\n}\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    Sandbox s(ZV_BINARY);
    s.writeFile(std::string(kProgramFolder) + "/" + f.name, f.content);
    RunResult r = runZv(s, {"version"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(formOf(r), "table");
    EXPECT_EQ(r.err, "");
  }
}

// A broken file must cost no more than its settings: the run succeeds with the default form, and
// the trouble goes into the log as one warning.
TEST(ConfigTest, UnusableConfigurationFileIsLoggedAndTheRunGoesOn) {
  struct Case {
    std::string name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"config.json", "{\"global\": "},
      {"config.toml", "[global\noutput = \"table\"\n"},
      {"config.yaml", "global: [table\n"},
      {"config.hcl", "global {\n  output = \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s(ZV_BINARY);
    const std::string rel = std::string(kProgramFolder) + "/" + c.name;
    s.writeFile(rel, c.content);
    RunResult r = runZv(s, {"version"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(formOf(r), "text");
    EXPECT_EQ(r.err, "");
    // A missing log reads as empty text, so the count below fails with a clear result instead of a
    // failed read.
    const std::string log = s.exists(kLogFile) ? s.readFile(kLogFile) : "";
    const std::vector<std::string> warnings = logLines(log, "WARN");
    // Has to stop the test on a wrong count, since the next line takes the first warning.
    ASSERT_EQ(warnings.size(), 1u) << log;
    EXPECT_TRUE(contains(warnings[0], s.path(rel))) << warnings[0];
  }
}

TEST(ConfigTest, ConfigureAndVersionNeedNoCredentialsFile) {
  Sandbox s(ZV_BINARY);
  RunResult version = runZv(s, {"version"});
  ASSERT_TRUE(version.exited(0)) << version.describe();
  EXPECT_EQ(version.err, "");
  // Must be checked before configure runs, which creates this file.
  EXPECT_FALSE(s.exists(kCredentials)) << "version writes no credentials";
  // Endpoint, token and advance access, one line each; the empty ones accept what is offered.
  const std::string answers = "\n0123456789abcdef0123456789abcdef\n\n";
  RunResult configure = runZv(s, {"configure"}, &answers);
  EXPECT_TRUE(configure.exited(0)) << configure.describe();
}

}  // namespace
}  // namespace zv::cmd::blackbox
