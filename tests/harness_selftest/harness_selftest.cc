// The harness runs /bin/sh here, so these checks do not need zv itself.
#include <csignal>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace zv::testing {
namespace {

// Hands the script to the shell as one argument. A null stdinData means that the run gets no
// input.
RunResult sh(const Sandbox& sandbox, const std::string& script, const std::string* stdinData = nullptr) {
  return sandbox.run({"-c", script}, stdinData);
}

TEST(HarnessTest, CapturesStreamsSeparatelyAndTheExitStatus) {
  Sandbox sandbox("/bin/sh");
  const RunResult r = sh(sandbox, "echo out1; echo err1 >&2; printf out2; exit 3");
  EXPECT_TRUE(r.exited(3)) << r.describe();
  EXPECT_FALSE(r.exited(0));
  EXPECT_EQ(r.out, "out1\nout2");
  EXPECT_EQ(r.err, "err1\n");
}

TEST(HarnessTest, ReportsDeathBySignal) {
  Sandbox sandbox("/bin/sh");
  // $$ is the shell's own process id, so it dies before the second echo. Death by signal leaves
  // exitCode at -1, which keeps it apart from every real exit status.
  const RunResult r = sh(sandbox, "echo before; kill -9 $$; echo after");
  EXPECT_EQ(r.signal, SIGKILL) << r.describe();
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(r.exited(0));
  EXPECT_EQ(r.out, "before\n");
}

TEST(HarnessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  Sandbox sandbox("/bin/sh");
  // Far more than a pipe buffer on each stream, interleaved.
  const RunResult r = sh(sandbox, "i=0; while [ $i -lt 2000 ]; do "
                                  "echo 0123456789012345678901234567890123456789012345678901234567890123456789; "
                                  "echo abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij >&2; "
                                  "i=$((i+1)); done");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // Each line is 70 characters and a newline, so a stream carries 2000 * 71 = 142000 bytes, more
  // than the 65536 a Linux pipe holds by default. A harness that read one stream to its end before
  // the other would leave the child blocked.
  EXPECT_EQ(r.out.size(), 2000u * 71);
  EXPECT_EQ(r.err.size(), 2000u * 71);
}

TEST(HarnessTest, FeedsStandardInput) {
  Sandbox sandbox("/bin/sh");
  std::string input;
  // The input comes to 208890 bytes, and cat writes it back while it is still being fed. Writing
  // all of it before reading any output would block both sides.
  for (int i = 0; i < 20000; ++i) input += "line " + std::to_string(i) + "\n";
  const RunResult r = sh(sandbox, "cat; echo done >&2", &input);
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, "done\n");

  // A child that never reads its input still ends normally.
  const RunResult ignored = sh(sandbox, "exit 0", &input);
  // The write end may find its pipe closed here; that must neither fail the run nor kill the test
  // program.
  EXPECT_TRUE(ignored.exited(0)) << ignored.describe();
}

TEST(HarnessTest, StandardInputWithoutDataIsAtEnd) {
  Sandbox sandbox("/bin/sh");
  const RunResult r = sh(sandbox, "if read line; then echo got; else echo eof; fi");
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "eof\n");
}

TEST(HarnessTest, CleanEnvironmentInItsOwnHome) {
  Sandbox sandbox("/bin/sh");
  sandbox.setEnv("ZV_PROFILE", "second");
  sandbox.setEnv("GONE", "x");
  sandbox.unsetEnv("GONE");
  const RunResult r = sh(sandbox, "env | sort; pwd");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const std::string expected = "HOME=" + sandbox.home() + "\nPATH=/usr/local/bin:/usr/bin:/bin\nPWD=" +
                               sandbox.home() + "\nZV_PROFILE=second\n" + sandbox.home() + "\n";
  // The whole environment is compared, so a variable that leaks in from the test program fails the
  // test, as would GONE if unsetEnv left it. The last line is pwd's and shows that the run starts
  // in its home.
  EXPECT_EQ(r.out, expected);

  sandbox.disableLogFile();
  EXPECT_EQ(sh(sandbox, "printf %s \"$ZV_LOG_FILE_DISABLE\"").out, "1");
}

TEST(HarnessTest, ArgumentsArePassedUnchanged) {
  Sandbox sandbox("/bin/sh");
  sandbox.argv0 = "zv";
  // With -c, the first word after the script becomes $0 and the rest "$@". printf repeats its
  // format for each word, so the brackets show that the empty word survives and that "*" is not
  // expanded.
  const RunResult r = sandbox.run({"-c", "printf '[%s]' \"$0\" \"$@\"", "a b", "", "*"});
  EXPECT_EQ(r.out, "[a b][][*]");
  // With no word after the script, $0 is the name the shell was started under, which is argv0.
  const RunResult named = sandbox.run({"-c", "printf %s \"$0\""});
  EXPECT_EQ(named.out, "zv");
}

TEST(HarnessTest, FilesBelowHome) {
  std::string home;
  {
    Sandbox sandbox("/bin/sh");
    home = sandbox.home();
    sandbox.writeFile(".zv/credentials", "[default]\n", 0600);
    sandbox.writeFile("bin/script", "x", 0755);
    EXPECT_EQ(sandbox.readFile(".zv/credentials"), "[default]\n");
    EXPECT_EQ(sandbox.fileMode(".zv/credentials"), 0600u);
    EXPECT_EQ(sandbox.fileMode("bin/script"), 0755u);
    // No mode was given for this folder: writeFile made it on the way to the file, open to the
    // owner alone.
    EXPECT_EQ(sandbox.fileMode(".zv"), 0700u);
    EXPECT_FALSE(sandbox.exists("missing"));
    EXPECT_THROW(sandbox.readFile("missing"), std::runtime_error);

    // Leaves behind a folder of mode 000 with a file in it, which the sandbox has to open up
    // before it can remove its home.
    const RunResult r = sh(sandbox, "cat .zv/credentials; mkdir locked; touch locked/f; chmod 000 locked");
    EXPECT_EQ(r.out, "[default]\n");
  }
  struct stat st;
  EXPECT_NE(::stat(home.c_str(), &st), 0) << "HOME left behind: " << home;
}

TEST(HarnessTest, KillsARunOverItsTimeLimit) {
  Sandbox sandbox("/bin/sh");
  sandbox.timeLimit = std::chrono::milliseconds(300);
  // The background sleep inherits the output pipes. Killing the shell alone would leave them open
  // for 30 seconds, so the time limit has to reach the shell's children too. What was written
  // before the kill is kept.
  const RunResult r = sh(sandbox, "echo started; sleep 30 & sleep 30");
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_FALSE(r.exited(0));
  EXPECT_EQ(r.out, "started\n");
}

TEST(HarnessTest, MissingBinaryIsReported) {
  Sandbox sandbox("/nonexistent/zv");
  EXPECT_THROW(sandbox.run({}), std::runtime_error);
}

TEST(HarnessTest, PipesAreNotTerminals) {
  Sandbox sandbox("/bin/sh");
  // Opening /dev/tty succeeds only with a controlling terminal. The attempt runs in a subshell
  // because a failed redirection on exec ends the shell that makes it.
  const RunResult r = sh(sandbox, "test -t 1 || echo notty; test -t 2 || echo notty >&2; "
                                  "(exec 3</dev/tty) 2>/dev/null || echo nocontrolling");
  EXPECT_EQ(r.out, "notty\nnocontrolling\n");
  EXPECT_EQ(r.err, "notty\n");
}

TEST(HarnessTest, TerminalModeGivesATerminalOfTheChosenWidth) {
  Sandbox sandbox("/bin/sh");
  const RunResult r = sandbox.runInTerminal({"-c", "test -t 0 && test -t 1 && echo tty; test -t 2 || echo pipe >&2; stty size"}, 132);
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // stty prints rows before columns, and 24 is the row count when only a width is given. Standard
  // error stays a pipe unless the options say otherwise.
  EXPECT_EQ(r.out, "tty\n24 132\n");
  EXPECT_EQ(r.err, "pipe\n");

  EXPECT_EQ(sandbox.runInTerminal({"-c", "stty size"}, 40).out, "24 40\n");
}

TEST(HarnessTest, TerminalModeTypesInputAndEndsIt) {
  Sandbox sandbox("/bin/sh");
  TerminalOptions options;
  options.columns = 100;
  options.rows = 50;
  options.stderrIsTerminal = true;
  // The last line has no newline on purpose. A terminal's end-of-file character after unfinished
  // text only hands that text over, so ending the input here takes more than it does after a full
  // line.
  const std::string input = "first\nlast";
  options.stdinData = &input;
  const RunResult r = sandbox.runInTerminal(
      {"-c", "cat; echo; test -t 2 && echo tty2 >&2; printf '\\033[31mred\\033[0m'; stty size >&2; exit 4"},
      options);
  EXPECT_TRUE(r.exited(4)) << r.describe();
  // With standard error on the terminal too, its lines arrive in out in the order written and err
  // stays empty. The typed input appears once, from cat, so the terminal does not echo it.
  EXPECT_EQ(r.out, "first\nlast\ntty2\n\033[31mred\033[0m50 100\n");
  EXPECT_EQ(r.err, "");

  // Without data the terminal is at end of input at once.
  const RunResult empty = sandbox.runInTerminal({"-c", "cat; echo end"});
  EXPECT_TRUE(empty.exited(0)) << empty.describe();
  EXPECT_EQ(empty.out, "end\n");
}

TEST(HarnessTest, TerminalModeWithPipedInput) {
  Sandbox sandbox("/bin/sh");
  TerminalOptions options;
  options.stdinIsTerminal = false;
  const std::string input = "piped\n";
  options.stdinData = &input;
  // Input comes from a pipe, yet /dev/tty still opens, so the terminal is the controlling one even
  // when it is not standard input. The size is the default of 24 rows and 80 columns.
  const RunResult r = sandbox.runInTerminal({"-c", "test -t 0 || cat; stty size </dev/tty"}, options);
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "piped\n24 80\n");
}

TEST(HarnessTest, TerminalModeReportsSignals) {
  Sandbox sandbox("/bin/sh");
  const RunResult r = sandbox.runInTerminal({"-c", "echo x; kill -9 $$"});
  EXPECT_EQ(r.signal, SIGKILL) << r.describe();
  EXPECT_EQ(r.out, "x\n");
}

}  // namespace
}  // namespace zv::testing
