#include "cmd/kit/settings_line.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/config.h"
#include "cmd/kit/flag_catalogue.h"
#include "harness/temp_dir.h"
#include "lib/cli/flags.h"
#include "lib/config/registry.h"

namespace zv::cmd {
namespace {

using config::Value;

// A flag as the registry sees it: given or not, its value and its default.
config::BoundFlag flag(bool changed, Value value, Value defaultValue) {
  return config::BoundFlag{[changed] { return changed; }, [value] { return value; },
                           [defaultValue] { return defaultValue; }};
}

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  const char* configToml;  // nullptr: no configuration file
  std::function<void(config::Registry&)> fill;
  const char* expected;  // nullptr: only compared with the tree's text
};

const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"nothing set", {}, nullptr, [](config::Registry&) {}, "map[]"},
      {"the program's layers",
       {{"ZV_API_ENDPOINT", "https://api.example/v2/"}, {"ZV_AUTH_TOKEN", "0123456789abcdefWXYZ"}},
       nullptr,
       [](config::Registry& r) {
         r.bindFlag("global.quiet", flag(false, true, false));
         r.bindFlag("global.output", flag(true, "json", "text"));
         r.bindFlag("args.limit", flag(false, 0, 25));
         r.bindFlag("args.offset", flag(true, -3, 0));
         r.bindFlag("args.credentials", flag(false, Value(), "[]"));
         r.bindFlag("args.secret-settings", flag(false, Value(), "{}"));
         r.bindFlag("args.automation-run-id", flag(false, Value(), ""));
       },
       "map[api_endpoint:https://api.example/v2/ args:map[automation-run-id: credentials:***** limit:25 offset:-3 "
       "secret-settings:*****] auth_token:****************WXYZ global:map[output:json quiet:false]]"},
      {"texts are written as they are",
       {},
       nullptr,
       [](config::Registry& r) {
         r.set("args.name", "a b]c[d:e \"q\" \\ \t\nnext é \x01");
         r.set("args.empty", "");
         r.set("args.password", "ab");
         r.set("args.big", Value(std::uint64_t{18446744073709551615u}));
         r.set("args.share", 0.25);
         r.set("args.token", true);
       },
       nullptr},
      {"keys nest part by part, whatever bytes sort before the dot",
       {},
       nullptr,
       [](config::Registry& r) {
         for (const char* key : {"a.b", "a!b", "a b", "a-b", "a/b", "a_b", "ab.c", "a.c.d", "z", "\xc3\xa9", "A.Upper"}) {
           r.set(key, key);
         }
       },
       "map[a:map[b:a.b c:map[d:a.c.d] upper:A.Upper] a b:a b a!b:a!b a-b:a-b a/b:a/b a_b:a_b ab:map[c:ab.c] z:z "
       "\xc3\xa9:\xc3\xa9]"},
      {"a key below one that holds a value is dropped",
       {},
       nullptr,
       [](config::Registry& r) {
         r.set("p", "v");
         r.set("p.q", 1);
         r.set("p.q.r", 2);
         r.set("p-x", 3);
         r.set("q.r", 4);
         r.set("q.r.s", 5);
       },
       "map[p:v p-x:3 q:map[r:4]]"},
      {"secrets of any type and under any section",
       {},
       nullptr,
       [](config::Registry& r) {
         r.set("volumes.credentials", 123456);
         r.set("volumes.Password", false);
         r.set("x.auth_token", "abcd");
         r.set("secret_settings", "abcdef");
         r.set("y.password", 1e-05);
         r.set("z.password", 12345.0);
       },
       "map[secret_settings:****************cdef volumes:map[credentials:****************3456 password:****************alse] "
       "x:map[auth_token:*****] y:map[password:****************e-05] z:map[password:****************45.0]]"},
      {"URLs without their user information and password query values",
       {{"ZV_API_ENDPOINT", "https://u:pw@api.example/v2/?password=s3cr%26t&x=1"}},
       nullptr,
       [](config::Registry& r) { r.set("args.proxy", "http://pu:pp@proxy:3128/?a=1&password=q#f"); },
       "map[api_endpoint:https://*****:*****@api.example/v2/?password=*****&x=1 "
       "args:map[proxy:http://*****:*****@proxy:3128/?a=1&password=*****#f]]"},
      {"tables, lists and a secret table",
       {},
       "[global]\noutput = \"table\"\ntags = [\"a\", \"b\"]\nnothing = {}\n[password]\nx = 1\n[deep.er]\nlist = [1, {password = \"pw12345\"}]\n",
       [](config::Registry& r) {
         r.bindFlag("global.output", flag(false, Value(), "text"));
         r.set("args.list", Value::array({"x", 2}));
       },
       nullptr},
      {"empty parts",
       {},
       nullptr,
       [](config::Registry& r) {
         r.set("a..b", 1);
         r.set(".x", 2);
         r.set("y.", 3);
         r.set("", 4);
       },
       nullptr},
  };
  return list;
}

TEST(SettingsTextTest, WritesWhatTheTreeGives) {
  for (const Case& c : cases()) {
    zv::testing::TempDir dir("zv-settings");
    if (c.configToml) dir.write("config.toml", c.configToml);
    const auto env = c.env;
    config::Registry r([env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    r.setEnvPrefix("zv");
    r.setAutomaticEnv(true);
    r.bindEnv("api_endpoint", "ZV_API_ENDPOINT");
    r.bindEnv("auth_token", "ZV_AUTH_TOKEN");
    if (c.configToml) {
      ASSERT_EQ(r.readConfigFile(dir.path()).error, nullptr) << c.name;
    }
    c.fill(r);
    const std::string text = settingsText(r);
    EXPECT_EQ(text, settingsTextOfTree(r.allSettings())) << c.name;
    if (c.expected) {
      EXPECT_EQ(text, c.expected) << c.name;
    }
  }
}

TEST(SettingsTextTest, TheTreeOfATableMasksItWhole) {
  config::Registry r([](const std::string&) { return std::nullopt; });
  r.set("password.x", 1);
  r.set("a.password", Value::array({"p", 1}));
  r.set("b.credentials", Value::array({2.0}));
  EXPECT_EQ(settingsText(r),
            "map[a:map[password:****************\",1]] b:map[credentials:****************2.0]] "
            "password:****************\":1}]");
}

// A command not on the run's path binds its keys to its catalogue entries'
// defaults instead of defined flags: the settings must not tell them apart.
TEST(SettingsTextTest, CatalogueDefaultsMatchTheDefinedFlags) {
  for (const FlagDecl& decl : flagCatalogue()) {
    const std::string path(decl.command);
    const CommandFlags flags = catalogueFlags(path);
    const FlagDecl* own = catalogueFlag(path, decl.name);
    ASSERT_NE(own, nullptr) << path << " " << decl.name;
    cli::FlagSet set;
    flags.definers.at(decl.name)(set);
    const std::string tag = path + "/" + decl.name;
    bindConfigFlag("defined." + tag, set.lookup(decl.name));
    bindConfigDefault("standin." + tag, *own);
    const auto defined = registry().get("defined." + tag), standIn = registry().get("standin." + tag);
    ASSERT_TRUE(defined.has_value()) << tag;
    ASSERT_TRUE(standIn.has_value()) << tag;
    EXPECT_EQ(*standIn, *defined) << tag;
    EXPECT_EQ(standIn->type(), defined->type()) << tag;
  }
}

}  // namespace
}  // namespace zv::cmd
