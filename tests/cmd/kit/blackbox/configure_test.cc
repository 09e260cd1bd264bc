// `configure` fed through a pipe: what it asks, what it writes into the
// credentials file, and every way it refuses; and on a terminal, where the
// token does not show as it is typed.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"
#include "cmd/upload/pty_run.h"

namespace zv::cmd::blackbox {
namespace {

// Runs `configure` in a sandbox with prepared answers and compares its prompts, its errors and the
// credentials file. The answers are three lines, endpoint, token and advance access, and an empty
// line keeps the value already set. A first run writes a starter file before it asks, so a run
// refused for its answers leaves that file and not none. The helpers section, starter, prompts and
// masked build the expected texts, so a change of layout or wording in zv is followed there. Tests
// of several runs in sequence share the fixture's sandbox.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
// Also 32 bytes long, the length the check demands, but with another ending, so that the masked
// form tells the two tokens apart.
constexpr const char* kOtherToken = "ZYXWVUTSRQPONMLKJIHGFEDCBA987654";

// One section in the writer's layout: names padded so that " = " lines up.
std::string section(const std::string& name, const std::string& endpoint, const std::string& token, bool advance) {
  // Names are filled up to the 14 characters of advance_access, the longest. The empty line at the
  // end lets sections be joined with + into a whole file.
  return "[" + name + "]\napi_endpoint   = " + endpoint + "\nauth_token     = " + token +
         "\nadvance_access = " + (advance ? "true" : "false") + "\n\n";
}

// The file that the first configure makes before it asks anything.
std::string starter() { return section("default", kDefaultEndpoint, "YOUR-AUTH-TOKEN-HERE", false); }

// No line ends between the prompts: the answers come from a pipe and are not echoed, so the three
// prompts run together on one line.
std::string prompts(const std::string& endpoint, const std::string& token, const std::string& advance) {
  return "Tarnvale API endpoint [" + endpoint + "]: Tarnvale authorization token [" + token +
         "]: Tarnvale advance access (true/false) [" + advance + "]: ";
}

// Sixteen stars whatever the length, then the last four characters: kToken gives
// ****************cdef. The token needs at least four characters, or the subtraction wraps round
// and substr throws.
std::string masked(const std::string& token) { return std::string(16, '*') + token.substr(token.size() - 4); }

class ConfigureTest : public BlackBoxTest {
 protected:
  std::string credentials() const { return sandbox.readFile(kCredentials); }
};

TEST_F(ConfigureTest, FirstRunWritesTheDefaultProfileInThePrivateFile) {
  RunResult r = run({"configure"}, std::string("\n") + kToken + "\n\n");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // The starter file holds a placeholder token, yet the prompt says None.
  EXPECT_EQ(r.out, prompts(kDefaultEndpoint, "None", "false"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(credentials(), section("default", kDefaultEndpoint, kToken, false));
  // The file holds the token, so neither it nor its folder may be open to other users.
  EXPECT_EQ(sandbox.fileMode(kCredentials), 0600u);
  EXPECT_EQ(sandbox.fileMode(".tarnvale"), 0700u);
}

TEST_F(ConfigureTest, AnotherProfileIsAddedBesideTheFirstAndEmptyAnswersKeepIt) {
  ASSERT_TRUE(run({"configure"}, std::string("\n") + kToken + "\n\n").exited(0));
  const std::string first = credentials();

  RunResult work = run({"configure", "--profile", "work"}, std::string("http://h.example/v2/\n") + kOtherToken + "\ntrue\n");
  ASSERT_TRUE(work.exited(0)) << work.describe();
  EXPECT_EQ(work.out, "Configuring profile (work):\n" + prompts(kDefaultEndpoint, "None", "false"));
  const std::string both = first + section("work", "http://h.example/v2/", kOtherToken, true);
  EXPECT_EQ(credentials(), both);

  // Empty answers keep what is shown, and the file stays as it was.
  RunResult again = run({"configure", "--profile", "work"}, "\n\n\n");
  ASSERT_TRUE(again.exited(0)) << again.describe();
  EXPECT_EQ(again.out, "Configuring profile (work):\n" + prompts("http://h.example/v2/", masked(kOtherToken), "true"));
  EXPECT_EQ(credentials(), both);
  EXPECT_EQ(sandbox.fileMode(kCredentials), 0600u);
}

TEST_F(ConfigureTest, AnswersLoseOnlyTheirLineEnd) {
  struct Case {
    std::string name;
    std::string input;
    std::string endpoint;
    bool advance;
  };
  // The first row ends its lines with a carriage return and newline; both must go, or the token
  // would be 33 bytes long. The second shows that the scheme is accepted in capitals and saved as
  // typed.
  const std::vector<Case> cases = {
      {"carriage return and newline", std::string("http://h.example/v2/\r\n") + kToken + "\r\nTrue\r\n",
       "http://h.example/v2/", true},
      {"scheme in capitals", std::string("HTTPS://h.example/v2/\n") + kToken + "\n0\n", "HTTPS://h.example/v2/",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s(ZV_BINARY);
    RunResult r = runZv(s, {"configure"}, &c.input);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(s.readFile(kCredentials), section("default", c.endpoint, kToken, c.advance));
  }
}

TEST_F(ConfigureTest, AnswerWithALeadingBlankKeepsIt) {
  // 32 bytes only with its blank: a trimmed token would fail the length check.
  const std::string token = std::string(" ") + (kToken + 1);
  RunResult r = run({"configure"}, "\n" + token + "\n\n");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(credentials(), token)) << credentials();
  // Read back, the saved token still passes the check.
  RunResult again = run({"configure"}, "\n\n\n");
  ASSERT_TRUE(again.exited(0)) << again.describe();
  EXPECT_EQ(again.out, prompts(kDefaultEndpoint, masked(token), "false"));
}

TEST_F(ConfigureTest, AdvanceAccessAcceptsOnlyTheBooleanSpellings) {
  struct Case {
    std::string answer;
    bool valid;
    bool value;
  };
  // Capitals count: TRUE and True pass, tRUE does not. A leading blank is part of the answer, so `
  // true` is refused as well.
  const std::vector<Case> cases = {
      {"1", true, true},      {"t", true, true},       {"TRUE", true, true},   {"True", true, true},
      {"0", true, false},     {"F", true, false},      {"FALSE", true, false}, {"false", true, false},
      {"yes", false, false},  {"on", false, false},    {"tRUE", false, false}, {" true", false, false},
      {"maybe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.answer + "]");
    Sandbox s(ZV_BINARY);
    const std::string input = std::string("\n") + kToken + "\n" + c.answer + "\n";
    RunResult r = runZv(s, {"configure"}, &input);
    if (c.valid) {
      ASSERT_TRUE(r.exited(0)) << r.describe();
      EXPECT_EQ(s.readFile(kCredentials), section("default", kDefaultEndpoint, kToken, c.value));
    } else {
      ASSERT_TRUE(r.exited(1)) << r.describe();
      EXPECT_EQ(r.err, "zv: <ERROR> Advance access setting '" + c.answer + "' for profile (default) is not valid.\n");
      EXPECT_EQ(s.readFile(kCredentials), starter()) << "nothing saved";
    }
  }
}

TEST_F(ConfigureTest, RefusedAnswersSaveNothing) {
  struct Case {
    std::string name;
    std::string input;
    std::string err;
  };
  // The placeholder is masked with five stars and no ending, unlike what masked gives.
  const std::string tokenMessage = "Token '*****' for profile (default) is not valid.\n";
  // A bad endpoint does not end the run at once: the token is judged too, and both complaints come
  // in one message. The length must be 32 exactly, so 31 and 33 bytes fail; masked(kToken) fits
  // the 31-byte token because its last four characters are the same. A last line without its
  // newline counts as end of input, not as an answer.
  const std::vector<Case> cases = {
      {"placeholder token kept by an empty answer", "\n\n\n", "zv: <ERROR> " + tokenMessage + "\n"},
      {"bad endpoint and short token", "ftp://h.example/v2/\nshort\n\n",
       "zv: <ERROR> URL 'ftp://h.example/v2/' for profile (default) is not valid. Could not parse it.\n"
       "Token '****************hort' for profile (default) is not valid.\n\n"},
      {"token of 31 bytes", std::string("\n") + (kToken + 1) + "\n\n",
       "zv: <ERROR> Token '" + masked(kToken) + "' for profile (default) is not valid.\n\n"},
      {"token of 33 bytes", std::string("\n") + kToken + "x\n\n",
       "zv: <ERROR> Token '" + masked(std::string(kToken) + "x") + "' for profile (default) is not valid.\n\n"},
      {"no input at all", "", "zv: <ERROR> Error during configuration call EOF\n"},
      {"input ends inside an answer", std::string("\n") + kToken, "zv: <ERROR> Error during configuration call EOF\n"},
      {"input ends before the last answer", std::string("\n") + kToken + "\n",
       "zv: <ERROR> Error during configuration call EOF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s(ZV_BINARY);
    RunResult r = runZv(s, {"configure"}, &c.input);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.err, c.err);
    // The starter file of the pre-run is all there is.
    EXPECT_EQ(s.readFile(kCredentials), starter());
    EXPECT_EQ(s.fileMode(kCredentials), 0600u);
  }
}

TEST_F(ConfigureTest, InputEndingEarlyLeavesAnExistingFileAlone) {
  ASSERT_TRUE(run({"configure"}, std::string("\n") + kToken + "\n\n").exited(0));
  const std::string before = credentials();
  // One answer out of three: the new endpoint must not reach the file without the rest.
  RunResult r = run({"configure"}, "http://h.example/v2/\n");
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.err, "zv: <ERROR> Error during configuration call EOF\n");
  EXPECT_EQ(credentials(), before);
}

// The terminal echoes what is typed, as a user's does: the token's line does
// not show, and the mode is given back however configure ends.
TEST_F(ConfigureTest, OnATerminalTheTokenIsNotShown) {
  struct Case {
    const char* what;
    std::string typed;  // at the token's prompt
    int signal;         // sent at the token's prompt instead, 0 for none
    int status;         // 128 + the signal that ended it
  };
  // \x04 is Ctrl-D, which a terminal turns into end of input. A run ended by a signal reports 128
  // plus its number, so SIGINT gives 130 and SIGTERM 143.
  const std::vector<Case> cases = {
      {"a token typed", std::string(kToken) + "\n", 0, 0},
      {"end of input", "\x04", 0, 1},
      {"an interrupt", "", SIGINT, 128 + SIGINT},
      {"terminate", "", SIGTERM, 128 + SIGTERM},
      {"hang-up", "", SIGHUP, 128 + SIGHUP},
  };
  const char* path = std::getenv("PATH");
  const std::vector<std::string> env = {"HOME=" + sandbox.home(),
                                        std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share the fixture's home, so the first one saves the token and the later ones start
    // from a file that holds it; their prompts must then show it masked.
    PtyRun configure(ZV_BINARY, {"configure"}, env, sandbox.home());
    ASSERT_TRUE(configure.waitFor("Tarnvale API endpoint [")) << configure.output();
    configure.type("\n");
    // Waiting for this prompt makes the signal or the token arrive at the token's question and not
    // at the one before.
    ASSERT_TRUE(configure.waitFor("Tarnvale authorization token [")) << configure.output();
    if (c.signal != 0) configure.signal(c.signal);
    configure.type(c.typed);
    if (c.status == 0) {
      ASSERT_TRUE(configure.waitFor("Tarnvale advance access")) << configure.output();
      configure.type("\n");
    }
    EXPECT_EQ(configure.wait(), c.status) << configure.output();
    // Checked after wait, once the program has ended, because the echo is off while the token is
    // read.
    EXPECT_TRUE(configure.modeRestored());
    EXPECT_EQ(configure.output().find(kToken), std::string::npos) << configure.output();
    if (c.status == 0) {
      EXPECT_NE(credentials().find(std::string("auth_token     = ") + kToken + "\n"), std::string::npos);
      // The line end still shows: the next prompt is on a line of its own.
      const std::string out = configure.output();
      const auto token = out.find("Tarnvale authorization token ["), next = out.find("Tarnvale advance access");
      // Guards the length computed below. The terminal writes a newline as \r\n, which is what is
      // looked for between the prompts.
      ASSERT_LT(token, next) << out;
      EXPECT_NE(out.substr(token, next - token).find("\r\n"), std::string::npos) << out;
    }
  }
}

TEST_F(ConfigureTest, ProfileNameMustStartWithALetterAndHaveTwoCharacters) {
  struct Case {
    std::string name;
    bool valid;
  };
  // One letter is too short, a digit may not come first, and underscores and letters outside ASCII
  // are refused while a hyphen is fine. An empty name is an error, not a way to say default.
  const std::vector<Case> cases = {
      {"a", false}, {"1abc", false}, {"my_profile", false}, {"", false}, {"wörk", false},
      {"a1", true}, {"my-profile", true}, {"Work", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.name + "]");
    Sandbox s(ZV_BINARY);
    const std::string input = std::string("\n") + kToken + "\n\n";
    RunResult r = runZv(s, {"configure", "--profile", c.name}, &input);
    if (c.valid) {
      ASSERT_TRUE(r.exited(0)) << r.describe();
      EXPECT_EQ(r.out, "Configuring profile (" + c.name + "):\n" + prompts(kDefaultEndpoint, "None", "false"));
      EXPECT_EQ(s.readFile(kCredentials), starter() + section(c.name, kDefaultEndpoint, kToken, false));
    } else {
      ASSERT_TRUE(r.exited(1)) << r.describe();
      // The name is checked before the first question, so no prompt is printed.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "zv: <ERROR> Profile name is not valid. \n");
      EXPECT_EQ(s.readFile(kCredentials), starter());
    }
  }
}

TEST_F(ConfigureTest, ProfileNameCaseMakesANewSectionOnSave) {
  const std::string lower = section("work", "http://h.example/v2/", kOtherToken, true);
  sandbox.writeFile(kCredentials, lower);
  RunResult r = run({"configure", "--profile", "Work"}, std::string("\n") + kToken + "\n\n");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // Starts from the defaults, not from the section found with folded names.
  EXPECT_EQ(r.out, "Configuring profile (Work):\n" + prompts(kDefaultEndpoint, "None", "false"));
  EXPECT_EQ(credentials(), lower + section("Work", kDefaultEndpoint, kToken, false));
}

TEST_F(ConfigureTest, SavingOneProfileKeepsEverythingElseInTheFile) {
  sandbox.writeFile(kCredentials,
                    "# top comment\n"
                    "[default]\n"
                    "; note\n"
                    "api_endpoint = http://h.example/v2/\n"
                    "extra_key = keep\n"
                    "\n"
                    "[other]\n"
                    "x = 1\n");
  RunResult r = run({"configure"}, std::string("\n") + kToken + "\n\n");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, prompts("http://h.example/v2/", "None", "false"));
  // Comments, the unknown key and the other section stay where they are. Missing keys go to the
  // end of their section, ahead of the blank line, and the names in it are lined up anew:
  // extra_key is padded from 9 to 14 characters.
  EXPECT_EQ(credentials(),
            "# top comment\n"
            "[default]\n"
            "; note\n"
            "api_endpoint   = http://h.example/v2/\n"
            "extra_key      = keep\n"
            "auth_token     = " +
                std::string(kToken) +
                "\n"
                "advance_access = false\n"
                "\n"
                "[other]\n"
                "x = 1\n"
                "\n");
  EXPECT_EQ(sandbox.fileMode(kCredentials), 0600u);
}

// Runs that save at the same time take turns through the lock beside the
// file, so each adds its profile to what the one before it wrote.
TEST_F(ConfigureTest, ProfilesConfiguredAtTheSameTimeAreAllKept) {
  constexpr int kRuns = 12;
  const std::string answers = std::string("\n") + kToken + "\n\n";
  // Sized in advance so that each thread writes to a slot of its own; the vector does not grow
  // while they run, and no lock is needed.
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    // i is captured by value because the loop goes on while the thread runs. sandbox.run is called
    // directly, which leaves the checks of runZv out of the threads.
    runs.emplace_back([&, i] { results[i] = sandbox.run({"configure", "--profile", "p" + std::to_string(i)}, &answers); });
  }
  // All threads are joined before the first ASSERT, since one that returned with a thread still
  // joinable would end the program.
  for (auto& t : runs) t.join();
  for (const auto& r : results) ASSERT_TRUE(r.exited(0)) << r.describe();
  const std::string file = credentials();
  for (int i = 0; i < kRuns; ++i) {
    // Searched for one by one, as the order of the sections depends on which run got the lock
    // first. The brackets in the section text keep p1 from matching p10.
    EXPECT_NE(file.find(section("p" + std::to_string(i), kDefaultEndpoint, kToken, false)), std::string::npos)
        << "p" << i << " is missing:\n" << file;
  }
  EXPECT_EQ(sandbox.fileMode(kCredentials), 0600u);
  EXPECT_EQ(sandbox.fileMode(std::string(kCredentials) + ".lock"), 0600u);
  EXPECT_EQ(sandbox.fileMode(".tarnvale"), 0700u);
}

TEST_F(ConfigureTest, CredentialsFileThatCannotBeParsedIsNeverOverwritten) {
  const std::vector<std::string> contents = {
      "garbage without equals\n",
      "[section\n",
      "[default]\napi_endpoint = http://h.example/v2/\ngarbage\n",
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    Sandbox s(ZV_BINARY);
    // 0640 differs from the 0600 that a save sets, so an unchanged mode shows that the file was
    // not written again.
    s.writeFile(kCredentials, content, 0640);
    const std::string input = std::string("\n") + kToken + "\n\n";
    RunResult r = runZv(s, {"configure"}, &input);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_TRUE(r.err.starts_with("zv: <ERROR> ")) << r.err;
    EXPECT_TRUE(contains(r.err, s.path(kCredentials))) << "names the file\n" << r.err;
    EXPECT_EQ(s.readFile(kCredentials), content);
    EXPECT_EQ(s.fileMode(kCredentials), 0640u);
  }
  // One that cannot be read at all.
  Sandbox s(ZV_BINARY);
  // Makes a folder at the path of the credentials file, which then cannot be read as a file.
  s.writeFile(std::string(kCredentials) + "/inside", "x");
  const std::string input = std::string("\n") + kToken + "\n\n";
  RunResult r = runZv(s, {"configure"}, &input);
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_TRUE(contains(r.err, s.path(kCredentials))) << r.err;
  EXPECT_EQ(s.readFile(std::string(kCredentials) + "/inside"), "x");
}

TEST_F(ConfigureTest, HomeWhereTheMakerFolderCannotBeMade) {
  // One home is a plain file, the other a path below it; in neither can .tarnvale be made.
  sandbox.writeFile("home-file", "not a folder");
  for (const std::string& home : {sandbox.path("home-file"), sandbox.path("home-file/below")}) {
    SCOPED_TRACE(home);
    Sandbox s(ZV_BINARY);
    s.setEnv("HOME", home);
    const std::string input = std::string("\n") + kToken + "\n\n";
    RunResult configure = runZv(s, {"configure"}, &input);
    ASSERT_TRUE(configure.exited(1)) << configure.describe();
    EXPECT_EQ(configure.out, "");
    EXPECT_EQ(configure.err, "zv: <ERROR> Unable to save new credentials. " + home + "/.tarnvale\n");
    // Commands without credentials still run; the log is lost quietly.
    RunResult version = runZv(s, {"version"});
    ASSERT_TRUE(version.exited(0)) << version.describe();
    EXPECT_EQ(version.out, std::string("zv version ") + kVersion + "\n");
    EXPECT_EQ(version.err, "");
    RunResult help = runZv(s, {"help"});
    EXPECT_TRUE(help.exited(0)) << help.describe();
  }
  EXPECT_EQ(sandbox.readFile("home-file"), "not a folder");
}

TEST_F(ConfigureTest, HomeWithoutWritePermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  // 0500 allows entering and listing the folder but not creating anything in it.
  ASSERT_EQ(::chmod(sandbox.home().c_str(), 0500), 0);
  RunResult r = run({"configure"}, std::string("\n") + kToken + "\n\n");
  ::chmod(sandbox.home().c_str(), 0700);
  // Comes after the mode is given back: a failing ASSERT leaves the test at once, and the sandbox
  // would stay unwritable.
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.err, "zv: <ERROR> Unable to save new credentials. " + sandbox.path(".tarnvale") + "\n");
  EXPECT_FALSE(sandbox.exists(".tarnvale/credentials"));
}

}  // namespace
}  // namespace zv::cmd::blackbox
