/*
 * Checks the flag catalogue at two stages: the definers and specs that catalogueFlags returns for
 * a command path, and the flags and use line that result once they are applied to a cli::Command.
 * DeclaredCommand carries out that second stage, and most tests build one and then inspect its
 * command. The last test instead starts from the raw records of flagCatalogue(), checks them one
 * by one, and then declares every command path it gathered from them. Each test builds its own
 * commands, so setting a flag in one does not affect another.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/flag_catalogue.h"
#include "cmd/kit/flags.h"
#include "lib/cli/command.h"

namespace zv::cmd {
namespace {

// A command with the catalogue's flags defined and its use line extended, as
// the start-up step of a command does it.
struct DeclaredCommand {
  cli::Command command;
  CommandFlags flags;

  DeclaredCommand(const std::string& path, const std::string& use) : flags(catalogueFlags(path)) {
    // The use text has to be in place before updateUseLine, which extends it: "copy <app_id>"
    // becomes "copy <app_id> --project <project_value> [--name <name_value>]".
    command.use = use;
    initFlags(flags.definers, flags.specs, command);
    updateUseLine(flags.specs, command);
  }
  const cli::Flag& flag(const std::string& name) const {
    const cli::Flag* f = command.localFlags().lookup(name);
    // A missing flag throws instead of dereferencing null; the test framework reports the
    // exception as a failure of that test, with the flag's name.
    if (!f) throw std::runtime_error("no flag " + name);
    return *f;
  }
};

// Keeps the order and any duplicates, so comparing the result with a vector also checks the order
// of the list.
std::vector<std::string> specNames(const FlagSpecs& specs) {
  std::vector<std::string> names;
  for (const auto& s : specs) names.push_back(s.name);
  return names;
}

TEST(FlagCatalogueTest, UseLineShowsListOrderMarksAndKinds) {
  // A required flag stands bare and an optional one in square brackets. The placeholder repeats
  // the flag's name unchanged, so access_mode gives <access_mode_value>.
  struct Case {
    const char* path;
    const char* use;
    const char* expected;
  } cases[] = {
      {"apps copy", "copy <app_id>", "copy <app_id> --project <project_value> [--name <name_value>]"},
      // A comma-separated list takes " ...", a boolean no value.
      {"download", "download", "download --file <file_value> ... [--destination <destination_value>] [--overwrite]"},
      {"members delete", "delete", "delete --project <project_value> --user <user_value>"},
      // A required flag listed after optional ones keeps its place.
      {"automations packages create", "create",
       "create --automation-id <automation-id_value> --version <version_value> [--memory-limit <memory-limit_value>] "
       "--file <file_value> [--python <python_value>]"},
      {"volumes update", "update <volume_id>",
       "update <volume_id> [--access_mode <access_mode_value>] --url <url_value> --credentials <credentials_value> "
       "[--description <description_value>]"},
  };
  for (const auto& c : cases) {
    DeclaredCommand declared(c.path, c.use);
    EXPECT_EQ(declared.command.use, c.expected) << c.path;
  }
}

TEST(FlagCatalogueTest, DefaultsAndKinds) {
  // The flags are read before anything is set, so valueText is the default as text; an empty list
  // reads "[]". One name can differ in kind between commands: project-based is a Bool for
  // "automations create" but a String holding "false" for "automations update", so a case needs
  // both path and flag.
  struct Case {
    const char* path;
    const char* flag;
    cli::FlagKind kind;
    const char* valueText;
  } cases[] = {
      {"automations runs list", "limit", cli::FlagKind::Int, "25"},
      {"automations runs list", "order-by", cli::FlagKind::String, "creation_time"},
      {"projects create", "locked", cli::FlagKind::String, "no"},
      {"automations update", "project-based", cli::FlagKind::String, "false"},
      {"automations create", "project-based", cli::FlagKind::Bool, "false"},
      {"automations create", "secret-settings", cli::FlagKind::String, "{}"},
      {"automations rerun", "merge", cli::FlagKind::Bool, "true"},
      {"members create", "read", cli::FlagKind::Bool, "true"},
      {"automations members update", "read", cli::FlagKind::Bool, "true"},
      {"upload start", "chunk-size", cli::FlagKind::Int64, "0"},
      {"upload start", "parallel", cli::FlagKind::Int, "0"},
      {"upload start", "tag", cli::FlagKind::StringArray, "[]"},
      {"exports start", "properties", cli::FlagKind::StringSlice, "[]"},
      {"imports list", "limit", cli::FlagKind::String, ""},
  };
  for (const auto& c : cases) {
    DeclaredCommand declared(c.path, "x");
    const cli::Flag& f = declared.flag(c.flag);
    EXPECT_EQ(f.kind(), c.kind) << c.path << " --" << c.flag;
    EXPECT_EQ(f.valueText(), c.valueText) << c.path << " --" << c.flag;
  }
}

TEST(FlagCatalogueTest, RepeatableAndCommaSeparatedLists) {
  DeclaredCommand files("files list", "list");
  // Looked up directly because flag() returns a const reference and set changes the flag. Here
  // each set adds one element and leaves commas alone, so "a" and "b,c" give two elements; the
  // file flag of download below splits a single "a,b" into two.
  cli::Flag& filenames = *files.command.localFlags().lookup("filenames");
  ASSERT_EQ(filenames.set("a"), nullptr);
  ASSERT_EQ(filenames.set("b,c"), nullptr);
  EXPECT_EQ(filenames.listValue(), (std::vector<std::string>{"a", "b,c"}));

  DeclaredCommand download("download", "download");
  cli::Flag& file = *download.command.localFlags().lookup("file");
  ASSERT_EQ(file.set("a,b"), nullptr);
  EXPECT_EQ(file.listValue(), (std::vector<std::string>{"a", "b"}));
}

TEST(FlagCatalogueTest, MetadataPutSharesTheDefinitionsOfEdit) {
  CommandFlags edit = catalogueFlags("files metadata edit");
  CommandFlags put = catalogueFlags("files metadata put");
  ASSERT_EQ(specNames(put.specs), std::vector<std::string>{"metadata"});
  EXPECT_TRUE(put.specs[0].required);
  EXPECT_FALSE(put.specs[0].keepDefault);

  DeclaredCommand editCommand("files metadata edit", "edit <file_id>");
  DeclaredCommand putCommand("files metadata put", "put <file_id>");
  EXPECT_EQ(putCommand.command.use, "put <file_id> --metadata <metadata_value>");
  EXPECT_EQ(putCommand.flag("metadata").usage(), editCommand.flag("metadata").usage());
  EXPECT_EQ(putCommand.flag("metadata").kind(), cli::FlagKind::StringArray);
}

TEST(FlagCatalogueTest, VolumeContentsCommandsDrawOnOneMap) {
  const std::set<std::string> all{"object", "prefix", "recursive", "human-readable", "summarize"};
  CommandFlags get = catalogueFlags("volumes contents get");
  CommandFlags list = catalogueFlags("volumes contents list");
  for (const auto* flags : {&get, &list}) {
    std::set<std::string> names;
    // Collected in a set, so the order of the definers does not matter here, while the spec lists
    // below are compared in order.
    for (const auto& [name, _] : flags->definers) names.insert(name);
    EXPECT_EQ(names, all);
  }
  EXPECT_EQ(specNames(get.specs), std::vector<std::string>{"object"});
  EXPECT_EQ(specNames(list.specs), (std::vector<std::string>{"prefix", "recursive", "human-readable", "summarize"}));

  // Only the listed flags are defined on the command.
  DeclaredCommand getCommand("volumes contents get", "get <volume_id>");
  EXPECT_EQ(getCommand.command.localFlags().all().size(), 1u);
  EXPECT_EQ(getCommand.command.use, "get <volume_id> --object <object_value>");
}

TEST(FlagCatalogueTest, PathsWithoutFlagsGiveNothing) {
  // The path must match exactly: the beginning of a longer path, an extra word or a different case
  // gives empty lists, not an error.
  for (const char* path : {"", "nope", "whoami", "files metadata", "apps copy extra", "Apps copy"}) {
    CommandFlags flags = catalogueFlags(path);
    EXPECT_TRUE(flags.definers.empty()) << path;
    EXPECT_TRUE(flags.specs.empty()) << path;
  }
}

// Guards the data itself: every command's records stand together (a command
// finds one run of records) and define cleanly, once each, with defaults its
// kind can hold.
TEST(FlagCatalogueTest, EveryCommandDefinesItsWholeList) {
  std::set<std::string> commands;
  std::string_view previous;
  for (const FlagDecl& decl : flagCatalogue()) {
    // A change of command starts a new run of records. If the name is already in the set, its
    // earlier run had ended: for a, a, b, a the fourth record is reported. The insert must come
    // after this check, or the first record of every command would fail it.
    if (decl.command != previous) {
      EXPECT_FALSE(commands.contains(std::string(decl.command))) << decl.command << " has records apart";
      previous = decl.command;
    }
    commands.insert(std::string(decl.command));
    const std::string_view value = decl.defaultValue;
    switch (decl.kind) {
      case cli::FlagKind::Bool:
        EXPECT_TRUE(value == "true" || value == "false") << decl.command << " --" << decl.name;
        break;
      case cli::FlagKind::Int:
      case cli::FlagKind::Int64: {
        long long n = 0;
        // from_chars stops at the first character that is not part of the number and still reports
        // success, so "25x" is caught only by comparing end with the end of the text.
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        EXPECT_TRUE(ec == std::errc() && end == value.data() + value.size() && !value.empty())
            << decl.command << " --" << decl.name;
        break;
      }
      case cli::FlagKind::StringArray:
      case cli::FlagKind::StringSlice:
        EXPECT_TRUE(value.empty()) << decl.command << " --" << decl.name;
        break;
      case cli::FlagKind::String:
        break;
    }
    EXPECT_NE(std::strlen(decl.help), 0u) << decl.command << " --" << decl.name;
  }
  // Added by hand because its definitions are shared with "files metadata edit"; the set absorbs
  // the path if a record already gave it.
  commands.insert("files metadata put");
  for (const auto& path : commands) {
    DeclaredCommand declared(path, "x");
    const auto& defined = declared.command.localFlags().all();
    // Fatal, because the loop below uses one index for both lists. Names are then compared
    // position by position, so the flags must be defined in the order of the specs.
    ASSERT_EQ(defined.size(), declared.flags.specs.size()) << path;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < defined.size(); ++i) {
      EXPECT_EQ(defined[i]->name(), declared.flags.specs[i].name) << path;
      EXPECT_TRUE(seen.insert(defined[i]->name()).second) << path << " defines --" << defined[i]->name() << " twice";
    }
  }
}

}  // namespace
}  // namespace zv::cmd
