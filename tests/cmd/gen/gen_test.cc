/*
 * Runs the built zv binary in a sandbox and checks its generators of shell completion and man
 * pages through what a user sees: exit status, both output streams, and the files left behind.
 * Each test gets a fresh sandbox from the fixture, builds paths inside it, runs a command and then
 * inspects the folder. Failures are told apart by status: 255 for an error raised while a
 * generator works, 1 for a call with wrong arguments. The later tests pin the help texts,
 * including that gen is left out of the top-level listing.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace zv::testing {
namespace {

namespace fs = std::filesystem;

// Searching backwards from position 0 can match only at the start, so the rest of a long output is
// not scanned.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The log file is switched off before any run, so the tests deal only with the files the
// generators write.
class GenTest : public ::testing::Test {
 protected:
  GenTest() : sandbox_(ZV_BINARY) { sandbox_.disableLogFile(); }
  Sandbox sandbox_;
};

// The type is given in capitals to show that its case does not matter; the help's own example uses
// lower case.
TEST_F(GenTest, CompletionWritesTheScriptOfTheWholeTree) {
  const std::string file = sandbox_.path("x");
  RunResult r = sandbox_.run({"gen", "completion", "--type", "BASH", "--completionfile", file});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "Bash completion for ZV saved to " + file + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sandbox_.fileMode("x"), 0644u);

  // The script completes the program's own commands, never the hidden gen.
  Sandbox bash("/bin/bash");
  // With `bash -c`, the first argument after the script becomes `$0`, which is how the generated
  // file gets sourced without quoting its path. The word list sets up a user who has typed `zv `
  // and nothing more: index 1 is the empty second word, so no prefix narrows the candidates. The
  // function leaves them in COMPREPLY, printed one to a line. Skipping the startup files keeps the
  // machine's own completions out.
  RunResult words = bash.run({"--norc", "--noprofile", "-c",
                              "source \"$0\"; COMP_WORDS=(zv ''); COMP_CWORD=1; __zv_complete; "
                              "printf '%s\\n' \"${COMPREPLY[@]}\"",
                              file});
  ASSERT_TRUE(words.exited(0)) << words.describe();
  // The newline put in front lets the first candidate match too. Matching whole lines keeps a
  // longer word containing `gen` from counting as the command.
  EXPECT_TRUE(contains("\n" + words.out, "\nversion\n")) << words.out;
  EXPECT_TRUE(contains("\n" + words.out, "\nhelp\n")) << words.out;
  EXPECT_FALSE(contains("\n" + words.out, "\ngen\n")) << words.out;
}

// Writing through the link would overwrite whatever it points to. The victim's content must
// survive, and the link itself must have become a regular file holding the script.
TEST_F(GenTest, CompletionReplacesALinkInsteadOfFollowingIt) {
  sandbox_.writeFile("victim", "keep");
  fs::create_symlink(sandbox_.path("victim"), sandbox_.path("link"));
  RunResult r = sandbox_.run({"gen", "completion", "--completionfile", sandbox_.path("link")});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(sandbox_.readFile("victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(sandbox_.path("link")));
  EXPECT_TRUE(startsWith(sandbox_.readFile("link"), "# bash completion for zv\n"));
}

// Each error is expected at the start of standard output and again, behind `Error: `, on standard
// error.
TEST_F(GenTest, CompletionFailuresEndThroughTheCommandTree) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of the error's text
  };
  const std::string target = sandbox_.path("y");
  // Neither parent folder exists, and completion does not create them, unlike `gen man`, which
  // makes its folder.
  const std::string unwritable = sandbox_.path("missing/folder/z");
  const std::vector<Case> cases{
      {{"gen", "completion", "--type", "zsh", "--completionfile", target}, "Only Bash is supported for now"},
      {{"gen", "completion", "--type", "", "--completionfile", target}, "Only Bash is supported for now"},
      {{"gen", "completion", "--completionfile", unwritable}, unwritable + ": "},
  };
  for (const auto& c : cases) {
    RunResult r = sandbox_.run(c.args);
    ASSERT_TRUE(r.exited(255)) << r.describe();
    EXPECT_TRUE(startsWith(r.out, c.error)) << r.describe();
    EXPECT_TRUE(startsWith(r.err, "Error: " + c.error)) << r.describe();
    // The usage text follows, without the help's discussion or global flags.
    EXPECT_TRUE(contains(r.err, "\nUsage:\n  zv gen completion [flags]\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "Discussion:")) << r.err;
    EXPECT_FALSE(contains(r.err, "Global Flags:")) << r.err;
  }
  // The refused types were both given this path, so the type is checked before the file is
  // created. An explicitly empty type is refused as well and does not fall back to the default.
  EXPECT_FALSE(sandbox_.exists("y"));
}

TEST_F(GenTest, ManCreatesTheFolderAndWritesOnePagePerAvailableCommand) {
  // The placeholder file brings the work folder into being, so that zv can be started in it and
  // `out` resolves to work/out.
  sandbox_.writeFile("work/.keep", "");
  sandbox_.workDir = sandbox_.path("work");
  RunResult r = sandbox_.run({"gen", "man", "--dir", "out"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // The folder is given as `out` and reported as `out/`. The second run passes `out/` and prints
  // the same, so a slash is added only where it is missing.
  EXPECT_EQ(r.out, "Directory out/ does not exist, creating...\nGenerating ZV man pages in out/ ...\nDone.\n");
  EXPECT_EQ(r.err, "");

  std::vector<std::string> pages;
  for (const auto& e : fs::directory_iterator(sandbox_.path("work/out"))) pages.push_back(e.path().filename().string());
  EXPECT_NE(std::find(pages.begin(), pages.end(), "zv.1"), pages.end());
  EXPECT_NE(std::find(pages.begin(), pages.end(), "zv-version.1"), pages.end());
  // Gen and its subcommands are hidden and get no page, and neither does help. The prefix check
  // covers pages such as zv-gen-man.1 too.
  for (const auto& p : pages) {
    EXPECT_FALSE(startsWith(p, "zv-gen")) << p;
    EXPECT_NE(p, "zv-help.1");
  }
  // The hyphen in the title is escaped for roff, which would otherwise be free to typeset it as a
  // typographic hyphen.
  EXPECT_TRUE(startsWith(sandbox_.readFile("work/out/zv-version.1"), ".TH \"ZV\\-VERSION\" \"1\" "));
  EXPECT_TRUE(contains(sandbox_.readFile("work/out/zv.1"), "\"ZV 0.25.2\" \"ZV Manual\"\n"));
  EXPECT_EQ(sandbox_.fileMode("work/out/zv.1"), 0644u);

  // An existing folder is used as it is.
  r = sandbox_.run({"gen", "man", "--dir", "out/"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "Generating ZV man pages in out/ ...\nDone.\n");
}

TEST_F(GenTest, ManReportsAFolderThatCannotBeCreated) {
  // A regular file stands where a parent folder is needed, so creation fails whatever the user's
  // permissions are, even for root.
  sandbox_.writeFile("file", "");
  RunResult r = sandbox_.run({"gen", "man", "--dir", sandbox_.path("file/sub")});
  ASSERT_TRUE(r.exited(255)) << r.describe();
  EXPECT_TRUE(startsWith(r.err, "Error: ")) << r.describe();
  EXPECT_TRUE(contains(r.err, "\nUsage:\n  zv gen man [flags]\n")) << r.err;
  EXPECT_FALSE(contains(r.out, "Done.")) << r.out;
}

TEST_F(GenTest, QuietPrintsNothing) {
  // The relative folder is resolved from the home, where the sandbox then looks for the page.
  sandbox_.workDir = sandbox_.home();
  RunResult man = sandbox_.run({"gen", "man", "--dir", "quiet-man", "--quiet"});
  ASSERT_TRUE(man.exited(0)) << man.describe();
  // Joining the streams checks both at once: the sum is empty only when each of them is.
  EXPECT_EQ(man.out + man.err, "");
  EXPECT_TRUE(sandbox_.exists("quiet-man/zv.1"));

  RunResult completion = sandbox_.run({"gen", "completion", "--quiet", "--completionfile", sandbox_.path("c")});
  ASSERT_TRUE(completion.exited(0)) << completion.describe();
  EXPECT_EQ(completion.out + completion.err, "");
  EXPECT_TRUE(sandbox_.exists("c"));
}

// The extra word is refused before any work is done, so the output path given beside it must not
// come into being. This ends with 1 and a pointer to the help, not with 255 and the usage text.
TEST_F(GenTest, PositionalArgumentsAreAnInvalidCall) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
  };
  const std::vector<Case> cases{
      {{"gen", "completion", "extra", "--completionfile", sandbox_.path("w")}, "gen completion"},
      {{"gen", "man", "extra", "--dir", sandbox_.path("w")}, "gen man"},
  };
  for (const auto& c : cases) {
    RunResult r = sandbox_.run(c.args);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_TRUE(contains(r.err, "Invalid command call.")) << r.describe();
    EXPECT_TRUE(contains(r.err, "Run 'zv help " + c.path + "' for usage.")) << r.describe();
    EXPECT_FALSE(sandbox_.exists("w"));
  }
}

TEST_F(GenTest, GenIsHiddenButHasItsOwnHelp) {
  // The two leading spaces match the layout of a command listing, so the word gen elsewhere in the
  // help does not count.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"help"}}) {
    RunResult r = sandbox_.run(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_TRUE(contains(r.out, "\n  version ")) << r.out;
    EXPECT_FALSE(contains(r.out, "\n  gen ")) << r.out;
  }

  const std::string genHelp =
      "A collection of several useful generators.\n"
      "\n"
      "Usage:\n"
      "  zv gen [flags]\n"
      "  zv gen [command]\n"
      "\n"
      "Available Commands:\n"
      "  completion Generate completion scripts for your shell.\n"
      "  man        Generate man pages for the ZV CLI.\n"
      "\n"
      "Flags:\n";
  // gen prints its help whatever follows it, because it has no pre-run hook.
  for (const auto& args : std::vector<std::vector<std::string>>{{"gen", "--help"}, {"gen"}, {"gen", "anything"},
                                                                {"help", "gen"}}) {
    // Even an unknown word after gen gives the help and status 0, in contrast to its subcommands,
    // which reject extra words.
    RunResult r = sandbox_.run(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_TRUE(startsWith(r.out, genHelp)) << r.out;
    EXPECT_TRUE(contains(r.out, "help for gen")) << r.out;
    EXPECT_FALSE(contains(r.out, "Global Flags:")) << r.out;
  }

  RunResult man = sandbox_.run({"gen", "man", "--help"});
  ASSERT_TRUE(man.exited(0)) << man.describe();
  EXPECT_TRUE(startsWith(man.out,
                         "This command automatically generates up-to-date man pages of ZV's\n"
                         "command-line interface.  By default, it creates the man page files\n"
                         "in the \"man\" directory under the current directory.\n\nUsage:\n  zv gen man [flags]\n\nFlags:\n"))
      << man.out;
  EXPECT_TRUE(contains(man.out, "--dir string")) << man.out;
  EXPECT_FALSE(contains(man.out, "Global Flags:")) << man.out;
}

TEST_F(GenTest, CompletionHelpEndsWithTheDiscussion) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"gen", "completion", "--help"},
                                                                {"help", "gen", "completion"}}) {
    RunResult r = sandbox_.run(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_TRUE(startsWith(r.out, "Generates a shell completion script for ZV.\n\nNOTE: ")) << r.out;
    const std::string usage = "  $ . /etc/bash_completion\n\nUsage:\n  zv gen completion [flags]\n\nFlags:\n";
    ASSERT_TRUE(contains(r.out, usage)) << r.out;
    EXPECT_TRUE(contains(r.out, "--completionfile string")) << r.out;
    EXPECT_TRUE(contains(r.out, "--type string")) << r.out;
    // The flag listing, an empty line, then the discussion to the end.
    std::size_t discussion = r.out.find("\n\nDiscussion:\n    One can generate a completion script for `zv`");
    ASSERT_NE(discussion, std::string::npos) << r.out;
    // The usage text was asserted above, so this find returns a real position and the comparison
    // proves the order.
    EXPECT_GT(discussion, r.out.find(usage));
    EXPECT_TRUE(contains(r.out,
                         "\n    `zv gen completion --type bash --completionfile "
                         "$(brew --prefix)/etc/bash_completion.d/zv.bash-completion`\n"));
    const std::string end = "    inside your login script. Consult your shells documentation for\n"
                            "    how to add such directives.\n";
    // The two pieces asserted above are together longer than this ending, so the subtraction
    // cannot wrap around.
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_FALSE(contains(r.out, "Global Flags:")) << r.out;
  }
}

}  // namespace
}  // namespace zv::testing
