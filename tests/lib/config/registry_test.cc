/*
 * Checks how settings are found, read from files and shown. A Registry answers a key from several
 * layers, in this order: explicit values, changed flags, the environment, the configuration file
 * and flag defaults. The tests fill the layers through set(), bindFlag(), bindEnv() and
 * readConfigFile(), using temporary folders, fake flags and either a fake or the real environment,
 * and then read single keys or the whole tree. Lookups of variables that are not bound by name
 * need setEnvPrefix() and setAutomaticEnv() first. The printed form of a tree and the masking of
 * secrets are checked on their own.
 */
#include "lib/config/registry.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "lib/config/configfile.h"
#include "lib/config/settings.h"

namespace zv::config {
namespace {

namespace fs = std::filesystem;

// An environment that tests fill without touching the process's own.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  // An absent name gives nullopt, while an empty value is passed on as an empty text. The map is
  // searched at each call, so a test can change vars after the registry was built.
  EnvLookup lookup() {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
};

struct FakeFlag {
  bool changed = false;
  Value value;
  Value defaultValue;
  // The callbacks read the members when called, so a test can flip changed after binding and see
  // the registry follow. They point to this object, which has to live as long as the registry uses
  // them.
  BoundFlag bind() {
    return BoundFlag{[this] { return changed; }, [this] { return value; }, [this] { return defaultValue; }};
  }
};

struct SyntaxCase {
  const char* extension;
  const char* text;
  Value tags;  // properties has no lists: the text stays as written
};

class ConfigFileSyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(ConfigFileSyntaxTest, ReadsNestedKeys) {
  zv::testing::TempDir dir("zv-config");
  fs::path file = dir.write(std::string("config.") + GetParam().extension, GetParam().text);
  Registry reg(FakeEnv{}.lookup());

  ConfigFileStatus status = reg.readConfigFile(dir.path());

  ASSERT_EQ(status.error, nullptr) << errors::message(status.error);
  EXPECT_EQ(status.path, file);
  EXPECT_EQ(reg.getString("global.output"), "table");
  // The files spell this key in lower case; the lookup ignores the difference.
  EXPECT_EQ(reg.getString("ARGS.Project"), "a/b");
  // From the properties file this comes as the text "true", which getBool() takes like a real
  // boolean.
  EXPECT_TRUE(reg.getBool("global.quiet"));
  EXPECT_EQ(reg.get("global.tags"), std::optional<Value>(GetParam().tags));
  EXPECT_FALSE(reg.isSet("global.debug"));
}

// Runs ReadsNestedKeys once for each syntax, on files that hold the same settings. The function at
// the end names each run after its extension; GoogleTest needs these names to be unique and made
// of plain letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AllSyntaxes, ConfigFileSyntaxTest,
    ::testing::Values(
        SyntaxCase{"json", R"({"Global": {"output": "table", "quiet": true, "tags": ["a", "b"]}, "args": {"project": "a/b"}})",
                   Value{"a", "b"}},
        SyntaxCase{"toml", "[global]\noutput = \"table\"\nquiet = true\ntags = [\"a\", \"b\"]\n\n[args]\nproject = \"a/b\"\n",
                   Value{"a", "b"}},
        SyntaxCase{"yaml", "global:\n  output: table\n  quiet: true\n  tags:\n    - a\n    - b\nargs:\n  project: a/b\n",
                   Value{"a", "b"}},
        SyntaxCase{"properties", "# zv\nglobal.output = table\nglobal.quiet: true\nglobal.tags a,b\nargs.project=a/b\n",
                   Value("a,b")},
        SyntaxCase{"hcl", "global {\n  output = \"table\"\n  quiet = true\n  tags = [\"a\", \"b\"]\n}\nargs { project = \"a/b\" }\n",
                   Value{"a", "b"}}),
    [](const auto& info) { return std::string(info.param.extension); });

TEST(ConfigFileTest, FirstExtensionInOrderIsRead) {
  struct Case {
    std::vector<std::string> files;
    std::string chosen;  // empty: no file is read
  } cases[] = {
      {{"config.yaml", "config.json"}, "config.json"},
      {{"config.hcl", "config.yml", "config.properties"}, "config.yml"},
      {{"config.prop", "config.props"}, "config.props"},
      {{"config", "config.ini", "other.json"}, ""},
  };
  // Empty files are enough, as only their names matter here. The order of extensions decides, not
  // the order of writing: yml wins over properties and hcl, and props over prop. A file without an
  // extension, with an unknown one or with another base name does not count.
  for (const Case& c : cases) {
    zv::testing::TempDir dir("zv-config");
    for (const auto& name : c.files) dir.write(name, "");
    auto found = findConfigFile(dir.path());
    if (c.chosen.empty()) {
      // The part after << is evaluated only when the check fails, which is when found holds a
      // path.
      EXPECT_FALSE(found.has_value()) << *found;
    } else {
      EXPECT_EQ(found, dir / c.chosen);
    }
  }
}

TEST(ConfigFileTest, JsonBeatsYaml) {
  zv::testing::TempDir dir("zv-config");
  dir.write("config.yaml", "global:\n  output: yaml\n");
  dir.write("config.json", R"({"global": {"output": "json"}})");
  Registry reg(FakeEnv{}.lookup());
  EXPECT_EQ(reg.readConfigFile(dir.path()).error, nullptr);
  EXPECT_EQ(reg.getString("global.output"), "json");
}

TEST(ConfigFileTest, MissingFolderReadsNothing) {
  zv::testing::TempDir dir("zv-config");
  Registry reg(FakeEnv{}.lookup());
  // The folder zv was never created. The registry reports this with the error value
  // errNoConfigFile and an empty path, unlike a malformed file, whose path is given along with its
  // error.
  ConfigFileStatus status = reg.readConfigFile(dir / "zv");
  EXPECT_EQ(status.error, errNoConfigFile);
  EXPECT_TRUE(status.path.empty());
  EXPECT_EQ(reg.allSettings(), Value::object());
}

TEST(ConfigFileTest, MalformedFileGivesErrorAndNoSettings) {
  struct Case {
    const char* extension;
    const char* text;
    const char* message;  // part of the error's text
  } cases[] = {
      {"json", "{\"global\": {\"output\": }}", "line 1"},
      {"json", "[1, 2]", "does not hold a table"},
      {"toml", "[global]\noutput = \n", "line 2"},
      {"yaml", "global:\n  output: [a\n", "line 3"},
      {"properties", "global.output = \\u12", "line 1: invalid \\u escape"},
      {"hcl", "global {\n  output = \"table\"\n", "line 3: expected a key or '}', found end of file"},
  };
  for (const Case& c : cases) {
    zv::testing::TempDir dir("zv-config");
    Registry reg(FakeEnv{}.lookup());
    dir.write("config.toml", "[global]\noutput = \"table\"\n");
    // A good file is read first, so the last check shows that a failed read drops the older
    // settings and does not merely add none.
    ASSERT_EQ(reg.readConfigFile(dir.path()).error, nullptr);
    // Removed so that the broken file is the only candidate in the folder.
    fs::remove(dir / "config.toml");
    fs::path file = dir.write(std::string("config.") + c.extension, c.text);

    ConfigFileStatus status = reg.readConfigFile(dir.path());

    ASSERT_NE(status.error, nullptr) << c.extension;
    EXPECT_EQ(status.path, file);
    EXPECT_NE(errors::message(status.error).find(c.message), std::string::npos)
        << c.extension << ": " << errors::message(status.error);
    EXPECT_FALSE(reg.isSet("global.output")) << c.extension;
  }
}

TEST(RegistryTest, LayersInLookupOrder) {
  zv::testing::TempDir dir("zv-config");
  FakeEnv env;
  // With changed false the flag offers just its default, the lowest layer; its value "flag" counts
  // once changed is true.
  FakeFlag flag{false, "flag", "default"};
  Registry reg(env.lookup());
  reg.setEnvPrefix("zv");
  reg.setAutomaticEnv(true);
  reg.bindFlag("global.output", flag.bind());

  EXPECT_EQ(reg.getString("global.output"), "default");
  dir.write("config.json", R"({"global": {"output": "file"}})");
  ASSERT_EQ(reg.readConfigFile(dir.path()).error, nullptr);
  EXPECT_EQ(reg.getString("global.output"), "file");
  // The variable's name is the prefix, an underscore and the key, all in capitals, with the dot
  // kept.
  env.vars["ZV_GLOBAL.OUTPUT"] = "env";
  EXPECT_EQ(reg.getString("global.output"), "env");
  flag.changed = true;
  EXPECT_EQ(reg.getString("global.output"), "flag");
  reg.set("global.output", "explicit");
  EXPECT_EQ(reg.getString("global.output"), "explicit");

  // An explicit null steps aside for the layers below it.
  reg.set("global.output", nullptr);
  EXPECT_EQ(reg.getString("global.output"), "flag");
  // Taking away the flag and then the variable uncovers the file's value again, so nothing from
  // the earlier answers was kept.
  flag.changed = false;
  env.vars.erase("ZV_GLOBAL.OUTPUT");
  EXPECT_EQ(reg.getString("global.output"), "file");
}

TEST(RegistryTest, EnvironmentNamesAndEmptyValues) {
  // The real process environment, as the program reads it.
  ::setenv("ZV_GLOBAL.NO-COLOR", "true", 1);
  ::setenv("ZV_AUTH_TOKEN", "", 1);
  ::setenv("ZV_API_ENDPOINT", "https://env/v2/", 1);
  // Built without a lookup function, the registry reads the process environment, where the
  // variables above were set.
  Registry reg;
  reg.setEnvPrefix("zv");
  reg.bindEnv("api_endpoint", "ZV_API_ENDPOINT");
  reg.bindEnv("auth_token", "ZV_AUTH_TOKEN");

  EXPECT_FALSE(reg.isSet("global.no-color")) << "automatic lookup is off";
  reg.setAutomaticEnv(true);
  EXPECT_EQ(reg.envName("global.no-color"), "ZV_GLOBAL.NO-COLOR");
  EXPECT_TRUE(reg.getBool("global.no-color"));
  EXPECT_EQ(reg.getString("api_endpoint"), "https://env/v2/");
  // A variable that is set but empty counts as not set, even when it is bound by name.
  EXPECT_FALSE(reg.isSet("auth_token"));

  ::unsetenv("ZV_GLOBAL.NO-COLOR");
  ::unsetenv("ZV_AUTH_TOKEN");
  ::unsetenv("ZV_API_ENDPOINT");
}

TEST(RegistryTest, SettingListReadsTheProcessEnvironmentLikeLookups) {
  // The listing reads the variables once for every key; each value must be
  // the one a lookup of the key gives.
  ::setenv("ZVLIST_ARGS.PROJECT", "from/env", 1);
  ::setenv("ZVLIST_ARGS.NAME", "", 1);  // empty: the flag's default shows
  ::setenv("ZVLIST_GLOBAL.QUIET", "true", 1);
  ::setenv("ZVLIST_ARGS.LIMITS", "7", 1);  // a longer name: not the key args.limit
  // getenv("ZVLIST_ARGS.A=B") finds this one, with the value "c".
  static char withEquals[] = "ZVLIST_ARGS.A=B=c";
  ::putenv(withEquals);
  // None of these flags is changed, so a value that differs from the default can only come from
  // the environment.
  FakeFlag project{false, "", "none"}, name{false, "", "default name"}, quiet{false, false, false};
  FakeFlag limit{false, 0, 25}, equals{false, "", "none"};
  Registry reg;
  reg.setEnvPrefix("zvlist");
  reg.setAutomaticEnv(true);
  reg.bindFlag("args.project", project.bind());
  reg.bindFlag("args.name", name.bind());
  reg.bindFlag("args.limit", limit.bind());
  reg.bindFlag("global.quiet", quiet.bind());
  reg.bindFlag("args.a=b", equals.bind());

  const auto list = reg.settingList();
  std::map<std::string, Value> listed(list.begin(), list.end());
  // The five bound flags make the whole list; the variable ZVLIST_ARGS.LIMITS adds no key of its
  // own.
  EXPECT_EQ(listed.size(), 5u);
  for (const char* key : {"args.project", "args.name", "args.limit", "global.quiet", "args.a=b"}) {
    ASSERT_TRUE(listed.count(key)) << key;
    // Compares the listing with a separate lookup of the same key, which is the rule this test
    // guards.
    EXPECT_EQ(listed[key], reg.get(key).value()) << key;
  }
  EXPECT_EQ(listed["args.project"], "from/env");
  EXPECT_EQ(listed["args.name"], "default name");
  EXPECT_EQ(listed["args.limit"], 25);
  // Values from the environment stay text, so this is "true" and not the boolean; the conversion
  // is left to getBool().
  EXPECT_EQ(listed["global.quiet"], "true");
  // Split at its first "=", the entry would read as ZVLIST_ARGS.A with the value "B=c". Getting
  // "c" takes a match on the whole name of the bound key.
  EXPECT_EQ(listed["args.a=b"], "c");

  ::unsetenv("ZVLIST_ARGS.PROJECT");
  ::unsetenv("ZVLIST_ARGS.NAME");
  ::unsetenv("ZVLIST_GLOBAL.QUIET");
  ::unsetenv("ZVLIST_ARGS.LIMITS");
  ::unsetenv("ZVLIST_ARGS.A");
}

TEST(RegistryTest, KeysIgnoreCase) {
  zv::testing::TempDir dir("zv-config");
  FakeEnv env;
  // Already changed, so the value true must be found and not the default false.
  FakeFlag flag{true, true, false};
  dir.write("config.yaml", "GLOBAL:\n  Output: table\n");
  env.vars["ZV_ARGS.PROJECT"] = "a/b";
  Registry reg(env.lookup());
  reg.setEnvPrefix("zv");
  reg.setAutomaticEnv(true);
  ASSERT_EQ(reg.readConfigFile(dir.path()).error, nullptr);
  // Each layer gets its key in another spelling than the lookups below use: the file, the
  // environment, this flag and the explicit value.
  reg.bindFlag("Global.Quiet", flag.bind());
  reg.set("Args.Name", "n");

  EXPECT_EQ(reg.getString("global.output"), "table");
  EXPECT_EQ(reg.getString("Args.Project"), "a/b");
  EXPECT_TRUE(reg.getBool("GLOBAL.QUIET"));
  EXPECT_EQ(reg.getString("args.NAME"), "n");
}

TEST(RegistryTest, TextAndBooleanConversions) {
  struct Case {
    Value value;
    std::string text;
    bool boolean;
  } cases[] = {
      {"table", "table", false}, {true, "true", true},     {false, "false", false}, {42, "42", true},
      {0, "0", false},           {2.5, "2.5", true},       {"1", "1", true},        {"t", "t", true},
      {"T", "T", true},          {"TRUE", "TRUE", true},   {"True", "True", true},  {"yes", "yes", false},
      {"0", "0", false},         {"False", "False", false}, {"", "", false},        {Value{"a"}, "", false},
  };
  // Numbers are true unless they are zero. Of the texts, 1, t, T, TRUE and True are true, while
  // yes is not. The last case is a list holding one text; it gives an empty text and false instead
  // of an error.
  for (const Case& c : cases) {
    Registry reg(FakeEnv{}.lookup());
    reg.set("k", c.value);
    EXPECT_EQ(reg.getString("k"), c.text) << c.value;
    EXPECT_EQ(reg.getBool("k"), c.boolean) << c.value;
  }
  // A key that no layer holds gives the same answers as an empty text, so these two getters cannot
  // tell the cases apart.
  Registry empty(FakeEnv{}.lookup());
  EXPECT_EQ(empty.getString("absent"), "");
  EXPECT_FALSE(empty.getBool("absent"));
}

TEST(RegistryTest, AllSettingsNestsKeysFromEveryLayer) {
  zv::testing::TempDir dir("zv-config");
  FakeEnv env;
  // Not changed, so the listing must show the default false and not the value true. The next flag
  // is changed, so its "json" beats the "table" from the file.
  FakeFlag quiet{false, true, false};
  FakeFlag output{true, "json", "text"};
  dir.write("config.toml", "[global]\noutput = \"table\"\ntags = [\"a\", \"b\"]\n");
  env.vars["ZV_API_ENDPOINT"] = "https://env/v2/";
  env.vars["ZV_ARGS.PROJECT"] = "not listed: automatic lookups name no keys";
  Registry reg(env.lookup());
  reg.setEnvPrefix("zv");
  reg.setAutomaticEnv(true);
  reg.bindEnv("api_endpoint", "ZV_API_ENDPOINT");
  reg.bindEnv("auth_token", "ZV_AUTH_TOKEN");
  reg.bindFlag("global.quiet", quiet.bind());
  reg.bindFlag("global.output", output.bind());
  ASSERT_EQ(reg.readConfigFile(dir.path()).error, nullptr);
  reg.set("args.name", "n");
  // No other layer has this key, so after the null it must be missing from the listing.
  reg.set("args.removed", nullptr);

  // auth_token is missing as well: it is bound, but its variable is not set. The other keys are
  // split at their dots and merged, so global holds values from two flags and the file.
  EXPECT_EQ(formatSettings(reg.allSettings()),
            "map[api_endpoint:https://env/v2/ args:map[name:n] global:map[output:json quiet:false tags:[a b]]]");
}

TEST(SettingsTest, FormatSettingsWritesMapForm) {
  Value tree = {{"b", {{"z", 1}, {"a", {{"deep", true}}}}}, {"a", "text with spaces"}, {"c", Value::array()}, {"d", 0.25},
                {"e", Value::object()}};
  // Keys come out sorted at each level although the tree lists b before a. Texts are written
  // without quotes, and an empty list and an empty table stay visible as [] and map[].
  EXPECT_EQ(formatSettings(tree), "map[a:text with spaces b:map[a:map[deep:true] z:1] c:[] d:0.25 e:map[]]");
  EXPECT_EQ(formatSettings(Value::object()), "map[]");
}

TEST(SettingsTest, MaskSecret) {
  struct Case {
    std::string secret;
    std::string masked;
  } cases[] = {
      {"0123456789abcdef0123456789abWXYZ", "****************WXYZ"},
      {"abc", "*****"},
      {"abcd", "*****"},
      {"abcde", "****************bcde"},
      {"", "*****"},
  };
  // The last four characters are shown only when the secret has more than four; up to that length
  // the mask is five stars, so "abcd" is not given away whole. Longer secrets get sixteen stars in
  // front whatever their length: 32 characters and 5 characters both give a mask of 20.
  for (const Case& c : cases) EXPECT_EQ(maskSecret(c.secret), c.masked) << c.secret;
}

}  // namespace
}  // namespace zv::config
