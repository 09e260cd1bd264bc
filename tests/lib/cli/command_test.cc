/*
 * Runs command lines against a small command tree and checks what was called, in which order, and
 * what was printed. Tree's hooks append to one list of calls, and its streams append to out and
 * err, so a test compares plain strings after exec. Errors to be returned by the leaf are set on
 * the Tree before the run. Since all of this accumulates, tests that try several command lines
 * build a new Tree for each.
 */
#include <gtest/gtest.h>

#include "lib/cli/command.h"

namespace zv::cli {
namespace {

// A small tree: root with a persistent flag and hook, a group "projects"
// with a leaf "list", and a leaf "version".
struct Tree {
  Command root;
  // These borrow commands that belong to the tree once addCommand has taken them, and they hold
  // only as long as root does.
  Command* projects = nullptr;
  Command* list = nullptr;
  Command* version = nullptr;
  std::vector<std::string> calls;
  std::string out, err;
  // Null means success. The hooks of "list" return these as they are when the run reaches them.
  errors::Error runError;
  errors::Error checkError;

  // The hooks capture this, so a Tree has to stay where it was built; a copy's hooks would write
  // to the first one's fields.
  Tree() {
    root.use = "zv";
    // Set on the root alone, yet the usage texts of "version" and "list" below come from it too.
    root.setRenderer([](const Command& c) { return "usage of " + c.commandPath() + "\n"; });
    root.persistentFlags().addString("output", "text", "");
    root.persistentFlags().addBool("quiet", false, "");
    // Logs the command it is given, which is the one found and not the root: "root-hook:list" for
    // a run of "list".
    root.persistentPreRun = [this](Command& c, const Args&) { calls.push_back("root-hook:" + c.name()); };

    auto p = std::make_unique<Command>();
    p->use = "projects";
    p->preRun = [this](Command&, const Args& a) { calls.push_back("projects-prerun:" + std::to_string(a.size())); };
    p->run = [this](Command&, const Args&) { calls.push_back("projects-run"); };
    projects = &root.addCommand(std::move(p));

    auto l = std::make_unique<Command>();
    l->use = "list";
    l->localFlags().addInt("limit", 10, "");
    l->preRunE = [this](Command&, const Args& a) {
      calls.push_back("list-check:" + std::to_string(a.size()));
      return checkError;
    };
    l->runE = [this](Command& c, const Args&) {
      // "limit" is the command's own flag and "output" a persistent one of the root; flag() finds
      // both.
      calls.push_back("list-run:" + c.flag("limit")->valueText() + ":" + c.flag("output")->valueText());
      return runError;
    };
    list = &projects->addCommand(std::move(l));

    auto v = std::make_unique<Command>();
    v->use = "version";
    v->persistentPreRun = [this](Command&, const Args&) { calls.push_back("version-hook"); };
    v->run = [this](Command&, const Args&) { calls.push_back("version-run"); };
    version = &root.addCommand(std::move(v));
  }

  errors::Error exec(const Args& words) {
    Streams s{[this](const std::string& t) { out += t; }, [this](const std::string& t) { err += t; }};
    return execute(root, words, s);
  }
};

TEST(ExecuteTest, HooksRunInOrderAndFlagsReachTheLeaf) {
  Tree t;
  // "json" is taken as the value of --output and not as a command name. The flags leave "a" as the
  // one positional word, hence list-check:1, and 5 takes the place of the default 10.
  ASSERT_EQ(t.exec({"--output", "json", "projects", "list", "--limit=5", "a"}), nullptr);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"root-hook:list", "list-check:1", "list-run:5:json"}));
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.err, "");
}

TEST(ExecuteTest, NearestPersistentHookAloneRuns) {
  Tree t;
  ASSERT_EQ(t.exec({"version"}), nullptr);
  // The persistent hook of "version" runs in place of the root's, not after it.
  EXPECT_EQ(t.calls, (std::vector<std::string>{"version-hook", "version-run"}));
}

TEST(ExecuteTest, WordsAfterAGroupArePositional) {
  Tree t;
  // "projects" can run by itself, so a word that names none of its children becomes its argument.
  // Below the root, the same kind of word is an error.
  ASSERT_EQ(t.exec({"projects", "nonsense"}), nullptr);
  EXPECT_EQ(t.calls, (std::vector<std::string>{"root-hook:projects", "projects-prerun:1", "projects-run"}));
}

TEST(ExecuteTest, HelpAndNonRunnableCommandsPrintHelpWithoutHooks) {
  // The empty command line stops at the root, which has no run function, so it prints help just as
  // --help does.
  for (const Args& words : {Args{}, Args{"--help"}, Args{"projects", "list", "-h"}, Args{"version", "--help"}}) {
    Tree t;
    ASSERT_EQ(t.exec(words), nullptr);
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(t.out.rfind("usage of ", 0), 0u);
    EXPECT_EQ(t.err, "");
  }
}

// A run's texts show the help flag of the found command and of its
// ancestors; the describers of the whole tree ask for it everywhere.
TEST(ExecuteTest, HelpFlagOnTheFoundPathAndOnRequestEverywhere) {
  Tree t;
  ASSERT_EQ(t.exec({"projects", "list"}), nullptr);
  for (const Command* c : std::vector<const Command*>{t.list, t.projects, &t.root}) {
    const Flag* help = c->localFlags().lookup("help");
    ASSERT_NE(help, nullptr) << c->name();
    EXPECT_EQ(help->usage(), "help for " + c->name());
  }
  t.root.initDefaultHelpFlags();
  EXPECT_NE(t.version->localFlags().lookup("help"), nullptr);
  // Asked again, no second flag.
  t.root.initDefaultHelpFlags();
  // "list" has had its help flag asked for three times by now, once by the run and twice from the
  // root.
  std::size_t helps = 0;
  for (const auto& f : t.list->localFlags().all()) helps += f->name() == "help" ? 1 : 0;
  EXPECT_EQ(helps, 1u);
}

TEST(ExecuteTest, UnknownFirstWordWithSuggestions) {
  // The suggestions cover a missing letter, a wrong letter in another case, and the beginning of a
  // name. A word close to nothing gets the bare message.
  struct Case {
    std::string word;
    std::string suggestions;
  } cases[] = {
      {"projcts", "\n\nDid you mean this?\n\tprojects\n"},
      {"PROJECTZ", "\n\nDid you mean this?\n\tprojects\n"},
      {"ver", "\n\nDid you mean this?\n\tversion\n"},
      {"zzzzzz", ""},
  };
  for (const auto& c : cases) {
    Tree t;
    auto err = t.exec({c.word});
    ASSERT_NE(err, nullptr);
    std::string text = "unknown command \"" + c.word + "\" for \"zv\"" + c.suggestions;
    EXPECT_EQ(err->message(), text);
    // An unknown command ends with a pointer to --help, where the flag errors below print the
    // whole usage.
    EXPECT_EQ(t.err, "Error: " + text + "\nRun 'zv --help' for usage.\n");
    EXPECT_TRUE(t.calls.empty());
  }
}

TEST(ExecuteTest, FlagErrorsPrintErrorAndUsage) {
  // The last case uses a flag that exists, but only on "list"; a local flag is unknown to other
  // commands.
  struct Case {
    Args words;
    std::string message;
  } cases[] = {
      {{"projects", "list", "--nope"}, "unknown flag: --nope"},
      {{"projects", "list", "--limit"}, "flag needs an argument: --limit"},
      {{"projects", "list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"version", "--limit=3"}, "unknown flag: --limit"},
  };
  for (const auto& c : cases) {
    Tree t;
    auto err = t.exec(c.words);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message(), c.message);
    std::string path = c.words[0] == "version" ? "zv version" : "zv projects list";
    // The renderer's text ends in one newline and execute adds another, hence the empty line at
    // the end.
    EXPECT_EQ(t.err, "Error: " + c.message + "\nusage of " + path + "\n\n");
    EXPECT_TRUE(t.calls.empty());
  }
}

TEST(ExecuteTest, CheckAndRunErrorsPrintErrorAndUsage) {
  {
    Tree t;
    t.checkError = errors::New("bad argument");
    ASSERT_NE(t.exec({"projects", "list"}), nullptr);
    // A failed check stops the run after the root's hook, so there is no list-run entry.
    EXPECT_EQ(t.calls, (std::vector<std::string>{"root-hook:list", "list-check:0"}));
    EXPECT_EQ(t.err, "Error: bad argument\nusage of zv projects list\n\n");
  }
  {
    Tree t;
    // An error with an empty text still counts as one: being non-null decides, not the message.
    t.runError = errors::New("");
    ASSERT_NE(t.exec({"projects", "list"}), nullptr);
    EXPECT_EQ(t.err, "Error: \nusage of zv projects list\n\n");
  }
}

TEST(ExecuteTest, DoubleDashEndsFlags) {
  Tree t;
  ASSERT_EQ(t.exec({"projects", "list", "--", "--limit"}), nullptr);
  // "--limit" counts as the one argument and "--" itself is dropped. Read as a flag, it would have
  // failed for want of a value. Entry 0 is the root's hook.
  EXPECT_EQ(t.calls[1], "list-check:1");
}

TEST(CommandTest, UseLineAndPaths) {
  Tree t;
  EXPECT_EQ(t.list->commandPath(), "zv projects list");
  EXPECT_EQ(t.list->pathBelowRoot(), "projects list");
  EXPECT_EQ(t.list->useLine(), "zv projects list [flags]");
  // "[flags]" is added only when the use text does not carry it already, so the line stays the
  // same.
  t.list->use = "list [flags]";
  EXPECT_EQ(t.list->useLine(), "zv projects list [flags]");
}

// Children made on first need: once, only for the commands looked at, and
// before any added later, so that the order is as if all were added at once.
TEST(CommandTest, ChildrenAreMadeOnceWhenFirstLookedAt) {
  Tree t;
  int made = 0;
  auto child = [](const std::string& use) {
    auto c = std::make_unique<Command>();
    c->use = use;
    c->run = [](Command&, const Args&) {};
    return c;
  };
  // The maker adds children through addCommand, which itself sets off the making, as the "later"
  // child shows. It therefore has to count as used before it is called, or it would call itself
  // without end.
  t.version->setChildMaker([&](Command& self) {
    ++made;
    self.addCommand(child("short"));
    self.addCommand(child("long"));
  });
  ASSERT_EQ(t.exec({"projects", "list"}), nullptr);
  EXPECT_EQ(made, 0) << "a run elsewhere in the tree made them";
  // Adding a child counts as looking at the command, so "short" and "long" are made first and
  // "later" comes after them.
  t.version->addCommand(child("later"));
  EXPECT_EQ(made, 1);
  ASSERT_NE(t.version->findChild("long"), nullptr);
  EXPECT_EQ(t.version->findChild("long")->commandPath(), "zv version long");
  EXPECT_TRUE(t.version->hasAvailableSubCommands());
  std::vector<std::string> names;
  for (const auto& c : t.version->commands()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"short", "long", "later"}));
  // The searches and the listing above found the children in place and did not make them again.
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace zv::cli
