// The run parameter file of `automations start` read on its own: the JSON
// objects it takes are the texts nlohmann's dump gave of the tree the file
// was read into, whether yaml-cpp read it or the JSON reader did (for JSON
// that is no YAML: yaml-cpp refuses escapes of surrogate pairs).
#include "cmd/automations/runs/params.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lib/config/configfile.h"

namespace zv::cmd::automations::runs {
namespace {

// The file's tree as it was read before: yaml-cpp first, else nlohmann.
nlohmann::json oldTree(const std::string& content) {
  if (auto yaml = config::parseYamlDocument(content)) return yaml->is_null() ? nlohmann::json::object() : *yaml;
  return nlohmann::json::parse(content);
}

// The object's text as it was sent before: nlohmann's dump, "{}" when absent.
std::string oldObject(const nlohmann::json& tree, const char* key) {
  auto it = tree.find(key);
  if (it == tree.end() || !(it->is_object() || it->is_null())) return "{}";
  return it->dump();
}

// A JSON object with a name that yaml-cpp refuses, and these members.
std::string noYaml(const std::string& members) { return "{\"name\": \"\\ud83d\\ude00\",\n\t" + members + "}"; }

TEST(RunParametersTest, ObjectsAreTheTextsTheyWere) {
  const struct {
    const char* name;
    std::string content;
    bool json;           // yaml-cpp refuses it, so the JSON reader reads it
    const char* inputs;  // the text sent
    std::optional<std::int64_t> memoryLimit;
  } cases[] = {
      {"YAML, keys sorted", "inputs:\n  z: 1\n  a: [x, 2.50, -0, 1e3, true, ~]\n  m: {k: \"<&>\"}\nmemory-limit: 64\n",
       false, R"({"a":["x",2.5,0,1000.0,true,null],"m":{"k":"<&>"},"z":1})", 64},
      {"YAML texts with escapes", "inputs:\n  t: \"tab\\t \\\" \\\\ \\u2028 caf\\u00e9 \\x01\"\n", false,
       "{\"t\":\"tab\\t \\\" \\\\ \xE2\x80\xA8 caf\xC3\xA9 \\u0001\"}", std::nullopt},
      {"YAML null inputs", "inputs: ~\nname: n\n", false, "null", std::nullopt},
      {"JSON that is YAML too", R"({"inputs": {"b": 1.0, "a": "x"}, "memory-limit": 0})", false, R"({"a":"x","b":1.0})",
       std::nullopt},
      {"JSON, numbers",
       noYaml(R"("inputs": {"n": 18446744073709551615, "i": -9223372036854775808, "f": 0.1, "e": 1e-05, )"
              R"("g": 1E+300, "z": -0.0}, "memory-limit": 512)"),
       true, R"({"e":1e-05,"f":0.1,"g":1e+300,"i":-9223372036854775808,"n":18446744073709551615,"z":-0.0})", 512},
      {"JSON, a key twice",
       noYaml(R"("inputs": {"k": 1, "k": {"deep": [1, 2.0]}}, "settings": {}, "memory-limit": 18446744073709551615)"),
       true, R"({"k":{"deep":[1,2.0]}})", std::nullopt},
      {"JSON, escapes", noYaml(R"("inputs": {"s": "\u003c\ud83d\ude00\/\b\f\n\r\u001f"}, "secret-settings": null)"),
       true, "{\"s\":\"<\xF0\x9F\x98\x80/\\b\\f\\n\\r\\u001f\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!config::parseYamlDocument(c.content).ok(), c.json) << c.name;
    const auto got = parseRunParameters(c.content, "run.json");
    ASSERT_TRUE(got.ok()) << c.name << ": " << errors::message(got.error());
    const nlohmann::json tree = oldTree(c.content);
    EXPECT_EQ(got->Inputs, oldObject(tree, "inputs")) << c.name;
    EXPECT_EQ(got->Settings, oldObject(tree, "settings")) << c.name;
    EXPECT_EQ(got->SecretSettings, oldObject(tree, "secret-settings")) << c.name;
    EXPECT_EQ(got->Inputs, c.inputs) << c.name;
    EXPECT_EQ(got->MemoryLimit, c.memoryLimit) << c.name;
  }
}

// The one difference from nlohmann's text: a double in the shortest digits
// that read back, where nlohmann's were at times longer (or as long and
// farther off).
TEST(RunParametersTest, DoublesInTheirShortestDigits) {
  for (const std::string& content : {std::string("inputs:\n  x: 2e23\n"), noYaml(R"("inputs": {"x": 2e23})")}) {
    const auto got = parseRunParameters(content, "run.json");
    ASSERT_TRUE(got.ok()) << content;
    EXPECT_EQ(got->Inputs, R"({"x":2e+23})") << content;
    EXPECT_EQ(oldObject(oldTree(content), "inputs"), R"({"x":1.9999999999999998e+23})") << content;
  }
}

TEST(RunParametersTest, JsonThatIsNoYamlIsRefusedAsBefore) {
  const std::string invalid = "run.json: not a valid YML or JSON file.";
  const struct {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"a number too large for a double", noYaml(R"("inputs": {"x": 1E+400})"), invalid},
      {"not closed", R"({"name": "\ud83d\ude00", "inputs": {"x": 1})", invalid},
      {"a lone surrogate", R"({"name": "\udc00"})", invalid},
      {"a list", R"(["\ud83d\ude00"])", invalid},
      {"an unknown key", noYaml(R"("colour": "blue")"), "run.json: colour: invalid argument"},
      {"nested past the bound", noYaml("\"inputs\": " + std::string(600, '[') + std::string(600, ']')),
       "run.json: nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(config::parseYamlDocument(c.content).ok()) << c.name;
    const auto got = parseRunParameters(c.content, "run.json");
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(errors::message(got.error()), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zv::cmd::automations::runs
