// The log: its file, its line layout, its two thresholds, and that no secret
// reaches it or standard output in the clear.
#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"

namespace zv::cmd::blackbox {
namespace {

// Starts the zv binary in sandbox homes and judges it by what it leaves behind: the log file, both
// output streams and the exit status. The log text is cut into lines, tagOf and messageOf take a
// line apart, and the tests compare the parts. Tests with a table of cases build a Sandbox for
// each case, so that lines logged by one case cannot satisfy the next. tagOf takes the ten
// characters after the first one and needs a line that is not empty, since substr throws when its
// start lies past the end.
std::string tagOf(const std::string& line) { return line.substr(1, 10); }

// The message part of a log line.
std::string messageOf(const std::string& line) {
  std::smatch m;
  // The whole line must match the pattern, whose third group is the message. A line of another
  // layout gives an empty string, which then fails the prefix checks of the callers.
  return std::regex_match(line, m, logLinePattern()) ? m[3].str() : std::string();
}

class LogTest : public BlackBoxTest {};

TEST_F(LogTest, RunWritesInfoLinesToAPrivateLogFile) {
  RunResult first = run({"version", "--output", "json"});
  ASSERT_TRUE(first.exited(0)) << first.describe();
  const std::string commit = nlohmann::json::parse(first.out)["commitID"].get<std::string>();

  ASSERT_TRUE(sandbox.exists(kLogFile));
  EXPECT_EQ(sandbox.fileMode(kLogFile), 0600u);
  EXPECT_EQ(sandbox.fileMode(".tarnvale"), 0700u);

  const std::string log = logText();
  const std::vector<std::string> lines = splitLines(log);
  ASSERT_FALSE(lines.empty());
  // logLines keeps only lines that match the layout, so equal counts mean that no line was
  // dropped.
  EXPECT_EQ(logLines(log).size(), lines.size()) << "every line has the layout\n" << log;
  EXPECT_EQ(logLines(log, "INFO").size(), lines.size()) << "only INFO and above by default\n" << log;
  std::set<std::string> tags;
  std::vector<std::string> messages;
  for (const auto& line : lines) {
    tags.insert(tagOf(line));
    messages.push_back(messageOf(line));
  }
  // The set folds equal tags together, so a size of one means that all lines of this run carry the
  // same tag.
  EXPECT_EQ(tags.size(), 1u) << log;

  // The log shortens the commit to its first 12 characters, while the JSON output read above
  // supplies the value to cut.
  const std::string versionLine =
      std::string("Version:") + kVersion + ", Build-time:" + kBuildTime + ", Commit:" + commit.substr(0, 12);
  EXPECT_NE(std::find(messages.begin(), messages.end(), versionLine), messages.end()) << log;
  // Excluding the bar from the free-text fields keeps a field from swallowing the next separator,
  // so a missing field cannot go unnoticed. Host may be empty, the other fields may not.
  const std::regex sysinfo(R"(Host:[^|]* \| OS:\S+ \| Arch:\S+ \| Lang:[^|]+ \| CPUs:\d+ \| Mem:[^|/]+/[^|/]+ \| Heap:[^|/]+/[^|/]+)");
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [&](const std::string& m) { return std::regex_match(m, sysinfo); }))
      << log;
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("Settings: map["); }))
      << log;
  // version has its own hook, which logs no "Running command" line.
  EXPECT_FALSE(contains(log, "Running command")) << log;

  // A second run appends under its own tag and the file stays private.
  RunResult second = run({"version"});
  ASSERT_TRUE(second.exited(0)) << second.describe();
  const std::string both = logText();
  // This must hold before the cut below: only when the old text is an untouched prefix does substr
  // at its length yield exactly the lines of the second run.
  ASSERT_TRUE(both.starts_with(log)) << both;
  const std::vector<std::string> added = logLines(both.substr(log.size()));
  ASSERT_FALSE(added.empty());
  for (const auto& line : added) EXPECT_NE(tagOf(line), *tags.begin()) << line;
  EXPECT_EQ(sandbox.fileMode(kLogFile), 0600u);
}

// A run defines the flags of the commands it uses only, yet its settings
// hold the key of every command's flag, with the default or the given value.
TEST_F(LogTest, SettingsHoldTheFlagsOfEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> entries;  // in the args map of the last Settings line
  };
  // The blanks around an entry pin both its ends: " limit:25 " matches neither memory-limit:25 nor
  // limit:250.
  const std::vector<Case> cases = {
      {{"version"}, {" read:true ", " memory-limit:0 ", " filenames:[] ", " limit:25 ", " locked:no "}},
      {{"projects", "list", "--name", "demo"}, {" read:true ", " name:demo ", " filenames:[] "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Sandbox s(ZV_BINARY);
    s.setEnv("ZV_AUTH_TOKEN", "Ab5kYi7iDo3nRt0sTi8vQk2eHh7eEn8B");
    s.setEnv("ZV_API_ENDPOINT", "http://127.0.0.1:9/");
    // The exit status is not checked, because only the settings line matters here, however the
    // call to the local port ends.
    RunResult r = runZv(s, c.args);
    const std::string log = s.readFile(kLogFile);
    std::string settings;
    for (const auto& line : logLines(log, "INFO")) {
      // Each match overwrites the one before, so the last Settings line of the run is the one
      // compared.
      if (messageOf(line).starts_with("Settings: ")) settings = messageOf(line);
    }
    ASSERT_FALSE(settings.empty()) << r.describe() << log;
    for (const auto& entry : c.entries) EXPECT_TRUE(contains(settings, entry)) << entry << "\n" << settings;
  }
}

// A message still waiting to be written when the process ends with status 1 must not be lost,
// whether the command rejects its arguments or fails halfway through its questions.
TEST_F(LogTest, FailureEndingTheProcessStillReachesTheLog) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string expected;  // the start of a log message the run must leave
  };
  const std::vector<Case> cases = {
      {{"version", "extra"}, "", "Invalid command call. Run 'zv help version' for usage."},
      // Ended by the console's fatal printer after the settings were queued.
      {{"configure"}, "\nshort-token\n\n", "Settings: map["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Sandbox s(ZV_BINARY);
    RunResult r = runZv(s, c.args, &c.input);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    // A log file that was never made counts as empty, so the case fails below with the expected
    // message missing and not on the read.
    const std::string log = s.exists(kLogFile) ? s.readFile(kLogFile) : "";
    bool found = false;
    for (const auto& line : logLines(log)) found = found || messageOf(line).starts_with(c.expected);
    EXPECT_TRUE(found) << log;
  }
}

TEST_F(LogTest, DisabledLogFileCreatesNoLogsFolder) {
  sandbox.disableLogFile();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"}, {"version", "extra"}}) {
    RunResult r = run(args);
    // Either status will do, as one call succeeds and the other is refused; the point is the
    // folder, checked once after both runs.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.describe();
  }
  EXPECT_FALSE(sandbox.exists(".tarnvale/zv/logs"));
}

TEST(LogThresholdTest, StandardOutputThresholdComesFromTheEnvironment) {
  struct Case {
    std::string level;  // empty: unset
    bool traceLines;
    bool infoLines;
  };
  const std::vector<Case> cases = {
      {"", false, false},
      {"trace", true, true},
      {"TRACE", true, true},
      {"info", false, true},
      {"verbose", false, true},  // an unknown name means INFO, not FATAL
      {"warn", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ZV_STDOUT_LEVEL=" + c.level);
    Sandbox s(ZV_BINARY);
    // The variable is left out altogether for the empty level, which tests the default and not an
    // empty value.
    if (!c.level.empty()) s.setEnv("ZV_STDOUT_LEVEL", c.level);
    RunResult r = runZv(s, {"version"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    // Comparing the two booleans checks both directions: lines of the level must be there when
    // expected and absent when not.
    EXPECT_EQ(!logLines(r.out, "TRACE").empty(), c.traceLines) << r.out;
    EXPECT_EQ(!logLines(r.out, "INFO").empty(), c.infoLines) << r.out;
    const std::vector<std::string> lines = splitLines(r.out);
    // The one extra line is the version text itself. With no level set there are no log lines, so
    // the output is that single line.
    EXPECT_EQ(lines.size(), logLines(r.out).size() + 1) << "log lines and the result only\n" << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("zv version ") + kVersion), lines.end()) << r.out;
  }
}

TEST(LogThresholdTest, FileThresholdComesFromTheEnvironment) {
  struct Case {
    std::string level;
    bool traceLines;
    bool infoLines;
  };
  const std::vector<Case> cases = {
      {"Info", false, true},
      {"verbose", false, true},
      {"trace", true, true},
      {"warn", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ZV_LOG_LEVEL=" + c.level);
    Sandbox s(ZV_BINARY);
    s.setEnv("ZV_LOG_LEVEL", c.level);
    RunResult r = runZv(s, {"version"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    // The file's threshold must not leak into standard output, which stays the bare result even at
    // trace.
    EXPECT_EQ(r.out, std::string("zv version ") + kVersion + "\n");
    const std::string log = s.exists(kLogFile) ? s.readFile(kLogFile) : "";
    EXPECT_EQ(!logLines(log, "TRACE").empty(), c.traceLines) << log;
    EXPECT_EQ(!logLines(log, "INFO").empty(), c.infoLines) << log;
  }
}

TEST(LogSecretsTest, TokenIsMaskedInTheLogAndNeverShownInTheClear) {
  struct Case {
    std::string token;
    std::string masked;
  };
  // The mask has the same length for 32 characters as for five and shows the last four: q7Zk9 ends
  // in 7Zk9. The three-character token shows nothing of itself, since its last four would be all
  // of it.
  const std::vector<Case> cases = {
      {"Ab5kYi7iDo3nRt0sTi8vQk2eHh7eEn8B", "****************Cd4F"},
      {"q7Zk9", "****************7Zk9"},
      {"q7Z", "*****"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    Sandbox s(ZV_BINARY);
    s.setEnv("ZV_AUTH_TOKEN", c.token);
    // Both thresholds at trace, together with --debug, make the run as talkative as it can be made
    // here, which gives a leak the most places to show.
    s.setEnv("ZV_STDOUT_LEVEL", "trace");
    s.setEnv("ZV_LOG_LEVEL", "trace");
    RunResult r = runZv(s, {"version", "--debug"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    const std::string log = s.readFile(kLogFile);
    std::vector<std::string> settings;
    for (const auto& line : logLines(log, "INFO")) {
      if (messageOf(line).starts_with("Settings: ")) settings.push_back(line);
    }
    ASSERT_FALSE(settings.empty()) << log;
    for (const auto& line : settings) {
      // A map entry is followed by a blank, or by the bracket when it is the last. Requiring one
      // of them stops a longer value from passing because it merely begins with the mask.
      EXPECT_TRUE(contains(line, "auth_token:" + c.masked + " ") || contains(line, "auth_token:" + c.masked + "]"))
          << line;
    }
    EXPECT_FALSE(contains(log, c.token)) << log;
    EXPECT_FALSE(contains(r.out, c.token)) << r.out;
    EXPECT_FALSE(contains(r.err, c.token)) << r.err;
  }
}

TEST(LogSecretsTest, TypedTokenIsNeitherLoggedNorEchoed) {
  const std::string token = "Zq0Wx1Ec2Rv3Tb4Yn5Um6Io7Pl8Kj9Hg";
  Sandbox s(ZV_BINARY);
  s.setEnv("ZV_STDOUT_LEVEL", "trace");
  s.setEnv("ZV_LOG_LEVEL", "trace");
  // Three answers, one to a line: the first and the last are left blank and the second is the
  // token.
  const std::string answers = "\n" + token + "\n\n";
  RunResult first = runZv(s, {"configure", "--debug"}, &answers);
  ASSERT_TRUE(first.exited(0)) << first.describe();
  // The second run loads the saved profile and shows it masked.
  const std::string keep = "\n\n\n";
  RunResult second = runZv(s, {"configure", "--debug"}, &keep);
  ASSERT_TRUE(second.exited(0)) << second.describe();
  // The token has 32 characters, so substr(28) is its last four, j9Hg.
  EXPECT_TRUE(contains(second.out, "Tarnvale authorization token [****************" + token.substr(28) + "]: "))
      << second.out;
  for (const RunResult* r : {&first, &second}) {
    EXPECT_FALSE(contains(r->out, token)) << r->out;
    EXPECT_FALSE(contains(r->err, token)) << r->err;
  }
  EXPECT_FALSE(contains(s.readFile(kLogFile), token)) << s.readFile(kLogFile);
  // The credentials file does hold the token in the clear. This proves that it was read and saved,
  // so its absence from the log and the streams is no accident.
  EXPECT_TRUE(contains(s.readFile(kCredentials), token));
}

}  // namespace
}  // namespace zv::cmd::blackbox
