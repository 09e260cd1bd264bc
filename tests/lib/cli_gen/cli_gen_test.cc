/*
 * Builds a small command tree and checks what is generated from it: a bash completion script and
 * man pages. The fixtures write the generated text to a temporary folder and hand it to the real
 * bash, man and groff through runShell, so the expected values are what a user of those tools
 * would see. Escaping for roff is also checked directly on strings, and writing pages to disk is
 * checked for names, links, file mode and a missing folder. The tools have to be installed for the
 * tests that call them.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "lib/cli/command.h"
#include "lib/cli/completion.h"
#include "lib/cli/manpage.h"

namespace zv::cli {
namespace {

namespace fs = std::filesystem;

// zv with global flags, the help command, a group "projects" (get, list),
// the hidden group "gen" (completion, man) with file and folder flags.
struct Tree {
  // Root owns the other commands, which are handed over as unique_ptr; the pointers below only
  // refer into the tree.
  Command root;
  Command* projects = nullptr;
  Command* list = nullptr;
  Command* get = nullptr;
  Command* gen = nullptr;

  // Gives every command made here a run function that does nothing, the groups projects and gen
  // included.
  static std::unique_ptr<Command> make(const std::string& use, const std::string& shortDesc) {
    auto c = std::make_unique<Command>();
    c->use = use;
    c->shortDesc = shortDesc;
    c->run = [](Command&, const Args&) {};
    return c;
  }

  Tree() {
    root.use = "zv";
    root.shortDesc = "TarnVale command line client";
    root.longDesc = "A command-line client for the Tarnvale Platform";
    root.persistentFlags().addBool("quiet", false, "Suppress chatty console output.");
    root.persistentFlags().addString("output", "text", "The formatting style for command output.");
    root.setHelpCommand(make("help [command]", "Help about any command"));

    projects = &root.addCommand(make("projects", "Manage projects."));
    list = &projects->addCommand(make("list [--limit <limit_value>]", "List projects."));
    // The first two lines begin with a dot and a single quote, which roff takes for control lines
    // when they stand at the start of a line.
    list->longDesc = ".dot leading line\n'quote leading line\n\nback\\slash and --dashes";
    list->example = "zv projects list --limit 5";
    list->localFlags().addInt("limit", 50, "Maximum number of projects.");
    list->localFlags().addString("name", "", "Name filter.");
    get = &projects->addCommand(make("get <project_id>", "Get a project."));

    gen = &root.addCommand(make("gen", "Generators."));
    gen->hidden = true;
    auto& completion = gen->addCommand(make("completion", "Completion script."));
    // With this hint completion offers files and folders for the flag's value; the hint "dir"
    // below offers folders only.
    completion.persistentFlags().addString("completionfile", "/x", "Completion file.").completionHint = "file";
    auto& man = gen->addCommand(make("man", "Man pages."));
    man.persistentFlags().addString("dir", "man/", "Folder.").completionHint = "dir";

    // Has to come last, since it walks the commands that are already in the tree.
    initHelpFlags(root);
  }

  // What the describers of the whole tree have before they run.
  static void initHelpFlags(Command& c) {
    c.initDefaultHelpFlag();
    for (const auto& child : c.commands()) initHelpFlags(*child);
  }
};

struct Output {
  std::string text;
  int status = -1;
};

// Wraps a text as one shell word. Inside single quotes nothing is special but the quote itself, so
// each one closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads the command's standard output to its end before pclose, which waits for the process and
// gives its status. The status stays -1 when popen fails, and is -1 too when the shell ends by a
// signal.
Output runShell(const std::string& command) {
  Output o;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return o;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) o.text.append(buf.data(), n);
  int st = ::pclose(p);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string readText(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_ / "zv.bash";
    writeText(script_, bashCompletion(tree_.root));
    // Completion runs inside work, so the script file next to it does not turn up among the file
    // names.
    fs::create_directory(dir_ / "work");
    fs::create_directory(dir_ / "work/sub");
    writeText(dir_ / "work/a.txt", "");
  }

  // Sources the script in a real bash, sets the words (the last one is under
  // the cursor) and gives the candidates, one per line.
  std::string complete(const std::vector<std::string>& words) {
    // After -c, bash takes the first argument as $0 and the rest as $@: here the script's path and
    // the typed words. Three words give COMP_CWORD 2, the index of the last one.
    std::string cmd = "cd " + shellQuoted(dir_ / "work") +
                      " && bash --norc --noprofile -c 'source \"$0\"; COMP_WORDS=(\"$@\"); "
                      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
                      bashCompletionFunction(tree_.root) + "; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
                      shellQuoted(script_.string());
    for (const auto& w : words) cmd += " " + shellQuoted(w);
    // Error output joins the candidates, so a complaint from bash makes the comparison fail.
    Output o = runShell(cmd + " 2>&1");
    // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
    // that returns a string.
    EXPECT_EQ(o.status, 0) << o.text;
    // Readline sorts what it shows; compgen gives file names in folder order.
    std::vector<std::string> lines;
    std::istringstream in(o.text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& l : lines) sorted += l + "\n";
    // With an empty COMPREPLY, printf still prints its format once, so "no candidates" comes back
    // as a single newline.
    return sorted;
  }

  Tree tree_;
  zv::testing::TempDir dir_{"zv-cli-gen"};
  fs::path script_;
};

TEST_F(CompletionTest, RegistersTheFunctionForTheProgram) {
  Output o = runShell("bash --norc --noprofile -c 'source \"$0\" && complete -p zv' " + shellQuoted(script_.string()) +
                      " 2>&1");
  EXPECT_EQ(o.status, 0) << o.text;
  // complete -p prints the registration as a command. With -o default, bash falls back to its own
  // file name completion when the function gives no candidates.
  EXPECT_EQ(o.text, "complete -o default -F " + bashCompletionFunction(tree_.root) + " zv\n");
}

TEST_F(CompletionTest, Candidates) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  // The last word of each case is the one being completed, and "\n" means no candidates. Bash
  // splits a typed --output=json at "=" into three words, as COMP_WORDBREAKS holds that character
  // by default, hence the cases with "=" as a word of its own. In the case with "--output",
  // "projects", the name is taken as the flag's value, so the root's commands are offered again.
  const std::vector<Case> cases{
      // Sub-commands of groups: help is offered, the hidden gen is not.
      {{"zv", ""}, "help\nprojects\n"},
      {{"zv", "pro"}, "projects\n"},
      {{"zv", "g"}, "\n"},
      {{"zv", "projects", ""}, "get\nlist\n"},
      // A hidden group is still followed when typed.
      {{"zv", "gen", ""}, "completion\nman\n"},
      // Own and inherited long flags.
      {{"zv", "projects", "list", "--"}, "--help\n--limit\n--name\n--output\n--quiet\n"},
      {{"zv", "projects", "list", "--l"}, "--limit\n"},
      {{"zv", "projects", "--q"}, "--quiet\n"},
      // Flag values are stepped over, also in the --flag=value form.
      {{"zv", "--output", "json", "projects", "l"}, "list\n"},
      {{"zv", "--output", "projects", ""}, "help\nprojects\n"},
      {{"zv", "--output", "=", "json", "projects", "g"}, "get\n"},
      {{"zv", "--quiet", "projects", "g"}, "get\n"},
      // File and folder names for flags that ask for them.
      {{"zv", "gen", "completion", "--completionfile", ""}, "a.txt\nsub\n"},
      {{"zv", "gen", "completion", "--completionfile", "=", "a"}, "a.txt\n"},
      {{"zv", "gen", "completion", "--completionfile", "="}, "a.txt\nsub\n"},
      {{"zv", "gen", "completion", "--completionfile=a"}, "--completionfile=a.txt\n"},
      {{"zv", "gen", "man", "--dir", ""}, "sub\n"},
      // Nothing of the script's own: a value without a hint, a leaf's
      // positional argument, anything after "--".
      {{"zv", "projects", "list", "--name", ""}, "\n"},
      {{"zv", "projects", "get", ""}, "\n"},
      {{"zv", "--", "pro"}, "\n"},
  };
  for (const auto& c : cases) {
    std::string typed;
    for (const auto& w : c.words) typed += "[" + w + "]";
    EXPECT_EQ(complete(c.words), c.want) << "words: " << typed;
  }
}

TEST(CompletionScriptTest, NamesThatBashCannotTakeAreLeftOut) {
  Tree t;
  t.projects->addCommand(Tree::make("we$ird", "Odd.")).localFlags().addBool("it's", false, "");
  std::string script = bashCompletion(t.root);
  // The closing quote comes right after list, so the new command under projects was dropped from
  // the names, not escaped into them.
  EXPECT_NE(script.find("commands='get list'"), std::string::npos) << script;
  EXPECT_EQ(script.find("--it's"), std::string::npos);
  Output o = runShell("bash -n /dev/stdin <<'EOF'\n" + script + "EOF\n 2>&1");
  EXPECT_EQ(o.status, 0) << o.text;
}

TEST(RoffEscapeTest, Table) {
  struct Case {
    std::string in, want;
  };
  // Hyphen, backslash, single quote and backtick become roff escapes. A dot or quote at the start
  // of a line also gets \& in front, a zero-width mark that keeps roff from reading the line as a
  // request: ".two" on the second line becomes "\&.two", while the dot that ends "plain text."
  // stays as it is.
  const std::vector<Case> cases{
      {"plain text.", "plain text."},
      {"--limit", "\\-\\-limit"},
      {"a\\b", "a\\(rsb"},
      {".TH injected", "\\&.TH injected"},
      {"'quote", "\\&\\(aqquote"},
      {"one\n.two\n'three", "one\n\\&.two\n\\&\\(aqthree"},
      {"`zv`", "\\(gazv\\(ga"},
  };
  for (const auto& c : cases) EXPECT_EQ(roffEscape(c.in), c.want) << c.in;
}

class ManPageTest : public ::testing::Test {
 protected:
  ManHeader header() const {
    // A fixed date and version keep the page text the same on each run.
    ManHeader h;
    h.date = "2024-03-13";
    h.source = "ZV 0.25.2";
    h.manual = "ZV Manual";
    return h;
  }

  // The page as man shows it, and what groff warns about it.
  std::pair<std::string, std::string> render(const Command& cmd) {
    fs::path file = dir_ / (manPageName(cmd) + ".1");
    writeText(file, manPage(cmd, header()));
    // The width decides where man breaks lines, so it is fixed for the multi-line texts compared
    // below.
    Output shown = runShell("MANWIDTH=80 man -l " + shellQuoted(file.string()) + " 2>&1");
    EXPECT_EQ(shown.status, 0) << shown.text;
    // With -z groff formats the page but prints none of it, and -ww turns on all warnings, so the
    // second text returned holds just the complaints.
    Output warnings = runShell("groff -man -Tutf8 -ww -z " + shellQuoted(file.string()) + " 2>&1");
    return {shown.text, warnings.text};
  }

  Tree tree_;
  zv::testing::TempDir dir_{"zv-cli-gen"};
};

TEST_F(ManPageTest, HeaderLine) {
  std::string page = manPage(*tree_.list, header());
  // The title is the command's path in capitals, joined by hyphens. Those hyphens and the ones in
  // the date are escaped.
  EXPECT_EQ(page.substr(0, page.find('\n')), R"(.TH "ZV\-PROJECTS\-LIST" "1" "2024\-03\-13" "ZV 0.25.2" "ZV Manual")");
  EXPECT_EQ(page.find("auto generated"), std::string::npos);
}

TEST_F(ManPageTest, LeafPageShowsItsSectionsInOrder) {
  auto [text, warnings] = render(*tree_.list);
  EXPECT_EQ(warnings, "");
  // Texts as man lays them out. The first two lines of the description are joined by a space
  // because roff fills lines, and the blank line starts a new paragraph.
  const std::vector<std::string> parts{
      "ZV-PROJECTS-LIST(1)",
      "NAME\n       zv-projects-list - List projects.",
      "SYNOPSIS\n       zv projects list [--limit <limit_value>] [flags]",
      "DESCRIPTION\n       .dot leading line 'quote leading line\n\n       back\\slash and --dashes",
      "EXAMPLES\n              zv projects list --limit 5",
      "OPTIONS\n       -h, --help\n              help for list",
      "--limit int\n              Maximum number of projects. (default 50)",
      "--name string\n              Name filter.",
      "OPTIONS INHERITED FROM PARENT COMMANDS\n       --output string\n"
      "              The formatting style for command output. (default \"text\")",
      "--quiet\n              Suppress chatty console output.",
      "SEE ALSO\n       zv-projects(1)\n",
      "2024-03-13",
  };
  // Each search starts where the previous match ended, so a section that is present but too early
  // counts as missing.
  std::size_t at = 0;
  for (const auto& part : parts) {
    std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\nin:\n" << text;
    at = found + part.size();
  }
}

TEST_F(ManPageTest, GroupPageLinksParentAndAvailableChildren) {
  auto [rootText, rootWarnings] = render(tree_.root);
  EXPECT_EQ(rootWarnings, "");
  // From the root only projects is linked: the hidden gen and the help command are left out.
  EXPECT_NE(rootText.find("SEE ALSO\n       zv-projects(1)\n"), std::string::npos) << rootText;
  EXPECT_EQ(rootText.find("OPTIONS INHERITED"), std::string::npos);
  auto [text, warnings] = render(*tree_.projects);
  EXPECT_EQ(warnings, "");
  // The parent comes first, then the children by name: get stands before list although list was
  // added first.
  EXPECT_NE(text.find("SEE ALSO\n       zv(1), zv-projects-get(1), zv-projects-list(1)\n"), std::string::npos) << text;
}

TEST_F(ManPageTest, WritesOnePagePerAvailableCommand) {
  fs::path out = dir_ / "out";
  fs::create_directory(out);
  // A link at a page's place is replaced, never written through.
  writeText(dir_ / "victim", "keep");
  fs::create_symlink(dir_ / "victim", out / "zv-projects.1");

  ASSERT_EQ(writeManPages(tree_.root, header(), out), nullptr);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Neither gen with its children nor help gets a page.
  EXPECT_EQ(names, (std::vector<std::string>{"zv-projects-get.1", "zv-projects-list.1", "zv-projects.1", "zv.1"}));
  EXPECT_EQ(readText(dir_ / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(out / "zv-projects.1"));
  EXPECT_EQ(readText(out / "zv-projects.1"), manPage(*tree_.projects, header()));
  struct stat st {};
  ASSERT_EQ(::stat((out / "zv.1").c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits as well, so the mode has to be exactly
  // 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ManPageTest, MissingFolderIsReportedWithThePage) {
  // A folder that does not exist is not created on demand; the error names zv.1, the page of the
  // root command.
  errors::Error err = writeManPages(tree_.root, header(), dir_ / "absent");
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->message().find(dir_ / "absent/zv.1"), std::string::npos) << err->message();
}

}  // namespace
}  // namespace zv::cli
