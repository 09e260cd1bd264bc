/*
 * Checks the readers that turn configuration text in JSON, TOML, YAML, HCL and properties syntax
 * into one kind of value tree. Tables pair a text with the tree or the error message it must give,
 * and run it through parseConfig or through one syntax's own parser. Further tests bound how deep
 * a text may nest and how many values it may unfold to, and compare the JSON reader with
 * nlohmann's parser on accepted and refused texts. A result carries a tree or an error, so ok() is
 * checked before either is read.
 */
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/config/configfile.h"
#include "lib/config/hcl.h"
#include "lib/config/properties.h"
#include "lib/config/tree.h"
#include "lib/config/typed_tree.h"
#include "lib/nesting/nesting.h"

namespace zv::config {
namespace {

struct ParseCase {
  const char* name;
  const char* text;
  // Written as nested braces: nlohmann makes an object of a list whose elements are all pairs
  // starting with a text, and an array of other lists. So {{"a", "1"}} is an object and {1, "two",
  // true} an array.
  Value want;
};

// When the text is refused, this records a failure and goes on with a null value, so the caller
// never reads a tree that is not there.
Value mustParse(Syntax syntax, const char* text) {
  auto tree = parseConfig(text, syntax);
  EXPECT_TRUE(tree.ok()) << errors::message(tree.error());
  return tree.ok() ? *tree : Value();
}

TEST(PropertiesTest, Syntax) {
  ParseCase cases[] = {
      {"separators", "a=1\nb: 2\nc 3\nd   =   4\ne\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", ""}}},
      {"comments and blank lines", "# one\n  ! two\n\n   \nk = v\n", {{"k", "v"}}},
      {"continuation drops leading blanks", "k = one, \\\n    two\\\n three\n", {{"k", "one, twothree"}}},
      {"even backslashes do not continue", "k = a\\\\\nj = b\n", {{"k", "a\\"}, {"j", "b"}}},
      {"escapes", R"(k = tab\tnl\nq\=\u00e9\u20AC\ud83d\ude00)", {{"k", "tab\tnl\nq=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}}},
      {"escaped separators in keys", "a\\ b\\=c = v\n", {{"a b=c", "v"}}},
      {"dotted keys nest, last wins", "g.o = 1\ng.p = 2\ng.o = 3\n", {{"g", {{"o", "3"}, {"p", "2"}}}}},
      {"crlf", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
  };
  for (const ParseCase& c : cases) {
    auto tree = parseProperties(c.text);
    ASSERT_TRUE(tree.ok()) << c.name << ": " << errors::message(tree.error());
    EXPECT_EQ(*tree, c.want) << c.name;
  }
}

TEST(HclTest, Syntax) {
  // Labels after a block's name become nested tables, so profile "work" "eu" gives
  // profile.work.eu. Repeated blocks are merged key by key: a = 1, b = 2 and then a = 3 leave a as
  // 3 and b as 2.
  ParseCase cases[] = {
      {"scalars", "s = \"a \\\"q\\\" \\u00e9\\n\"\ni = -12\nf = 2.5\nb = false\n",
       {{"s", "a \"q\" \xC3\xA9\n"}, {"i", -12}, {"f", 2.5}, {"b", false}}},
      {"lists", "l = [1, \"two\", true,]\ne = []\n", {{"l", {1, "two", true}}, {"e", Value::array()}}},
      {"blocks and labels", "global { output = \"table\" }\nprofile \"work\" \"eu\" {\n  api = \"x\"\n}\n",
       {{"global", {{"output", "table"}}}, {"profile", {{"work", {{"eu", {{"api", "x"}}}}}}}}},
      {"table value and quoted key", "\"args\" = { project = \"a/b\", n = 1 }\n", {{"args", {{"project", "a/b"}, {"n", 1}}}}},
      {"same block twice merges", "g { a = 1 }\ng { b = 2 }\ng { a = 3 }\n", {{"g", {{"a", 3}, {"b", 2}}}}},
      {"comments", "# one\n// two\n/* three\n four */ k = 1 # tail\n", {{"k", 1}}},
      {"dotted names nest", "global.output = \"json\"\n", {{"global", {{"output", "json"}}}}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(mustParse(Syntax::Hcl, c.text), c.want) << c.name;
  }
}

TEST(HclTest, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"a = 1\nb = \n", "line 3: expected a value, found end of file"},
      {"a = \"open\n", "line 1: text is not closed with '\"'"},
      {"a = [1 2]\n", "line 1: expected ',' or ']', found '2'"},
      {"\n\n/* never closed\n", "line 3: comment \"/*\" is not closed"},
      {"a \"l\" = 1\n", "line 1: expected '{', found '='"},
      {"a = 1.2.3\n", "line 1: invalid number '1.2.3'"},
      {"a = \"\\q\"\n", "line 1: invalid escape '\\q'"},
      {"}\n", "line 1: expected a key, found '}'"},
  };
  for (const auto& c : cases) {
    auto tree = parseHcl(c.text);
    ASSERT_FALSE(tree.ok()) << c.text;
    EXPECT_EQ(errors::message(tree.error()), c.message);
  }
}

TEST(YamlTest, PlainScalarsAreTypedQuotedOnesStayText) {
  Value tree = mustParse(Syntax::Yaml,
                         "b: true\nq: \"true\"\ni: 42\nh: 0x1F\nf: 1.5\nt: yes\nn: ~\ns: 'a: b'\nv: 1.2.3\nl: [1, x]\n");
  // Plain yes and 1.2.3 are not taken for a boolean or a number and stay text, 0x1F is read as 31
  // and ~ as null.
  Value want = {{"b", true}, {"q", "true"}, {"i", 42},           {"h", 31},        {"f", 1.5},
                {"t", "yes"}, {"n", nullptr}, {"s", "a: b"}, {"v", "1.2.3"}, {"l", {1, "x"}}};
  EXPECT_EQ(tree, want);
  // An empty document gives an empty table, not null.
  EXPECT_EQ(mustParse(Syntax::Yaml, ""), Value::object());
}

// yaml-cpp gives the escapes \N and \_ as single Latin-1 bytes; every text
// read must be UTF-8, since it may go out as JSON.
TEST(YamlTest, TextsComeOutAsUtf8) {
  const struct {
    const char* name;
    std::string yaml;
    Value want;  // null: refused
    const char* error;
  } cases[] = {
      {"non-breaking space escape in a value", "k: \"a\\_b\"\n", {{"k", "a\u00a0b"}}, ""},
      {"next-line escape in a key", "\"a\\Nb\": 1\n", {{"a\u0085b", 1}}, ""},
      {"a byte that is not UTF-8", "k: caf\xe9\n", nullptr, "line 1: text that is not UTF-8"},
  };
  for (const auto& c : cases) {
    auto tree = parseConfig(c.yaml, Syntax::Yaml);
    if (c.want.is_null()) {
      // Stops the test here if the text was accepted, since the next line reads the error.
      ASSERT_FALSE(tree.ok()) << c.name;
      EXPECT_EQ(errors::message(tree.error()), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(tree.ok()) << c.name << ": " << errors::message(tree.error());
    EXPECT_EQ(*tree, c.want) << c.name;
    // nlohmann's dump() throws on text that is not UTF-8, so this covers keys and values at once.
    EXPECT_NO_THROW((void)tree->dump()) << c.name;
  }
}

TEST(TomlTest, DatesStayText) {
  Value tree = mustParse(Syntax::Toml, "d = 2024-05-01\n[[jobs]]\nname = \"a\"\n[[jobs]]\nname = \"b\"\n");
  // Each [[jobs]] header adds an element, so jobs is an array of two tables.
  Value want = {{"d", "2024-05-01"}, {"jobs", {{{"name", "a"}}, {{"name", "b"}}}}};
  EXPECT_EQ(tree, want);

  // Times and date-times in the library's own text: fractions lose their
  // trailing zeros, a zero offset is "Z".
  const struct {
    const char* toml;
    const char* text;
  } cases[] = {
      {"t = 07:32:00", "07:32:00"},
      {"t = 07:32:05.250", "07:32:05.25"},
      {"t = 00:00:00.000000001", "00:00:00.000000001"},
      {"t = 1979-05-27T07:32:00", "1979-05-27T07:32:00"},
      {"t = 1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
      {"t = 1979-05-27T07:32:00+00:00", "1979-05-27T07:32:00Z"},
      {"t = 1979-05-27T00:32:00.999-07:30", "1979-05-27T00:32:00.999-07:30"},
      {"t = 1979-05-27 07:32:00+05:00", "1979-05-27T07:32:00+05:00"},
      {"t = 0001-01-01", "0001-01-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(mustParse(Syntax::Toml, c.toml), (Value{{"t", c.text}})) << c.toml;
}

TEST(ParseConfigTest, KeysFoldAndDottedKeysNest) {
  Value want = {{"global", {{"output", "table"}, {"quiet", true}}}};
  // The dotted key and the plain table meet in one global table once both names are folded to
  // lower case.
  EXPECT_EQ(mustParse(Syntax::Json, R"({"GLOBAL.Output": "table", "Global": {"QUIET": true}})"), want);
  EXPECT_EQ(mustParse(Syntax::Yaml, "Global.OUTPUT: table\nglobal:\n  Quiet: true\n"), want);
}


// Gives piece written times over: repeated("a.", 3) is "a.a.a.".
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A configuration file nested past the bound is refused by every syntax's
// reader, before anything walks the tree recursively.
TEST(ParseConfigTest, RefusesNestingPastTheBound) {
  struct Case {
    const char* name;
    Syntax syntax;
    std::string text;
    std::string error;
  };
  const std::string tooDeep = "nesting deeper than 512 levels";
  // Some cases pass a bound with a short text. 600 times "a." plus "a" nests 601 tables, and the
  // self alias has no end at all. The alias rows multiply by 16 each, so e already stands for 16^5
  // = 1048576 numbers and f for 16777216. Inline TOML is stopped earlier by the library's own
  // limit of 256, hence its different message.
  const std::vector<Case> cases = {
      {"json arrays", Syntax::Json, "{\"a\":" + repeated("[", 30000) + repeated("]", 30000) + "}", tooDeep},
      {"json objects", Syntax::Json, repeated("{\"a\":", 30000) + "1" + repeated("}", 30000), tooDeep},
      {"json dotted keys", Syntax::Json, "{\"" + repeated("a.", 600) + "a\": 1}", tooDeep},
      {"toml inline", Syntax::Toml, "a = " + repeated("[", 30000) + repeated("]", 30000) + "\n",
       "line 1: Error while parsing value: exceeded maximum nested value depth of 256 (TOML_MAX_NESTED_VALUES)"},
      {"toml header", Syntax::Toml, "[" + repeated("a.", 30000) + "a]\nk = 1\n", tooDeep},
      {"yaml flow", Syntax::Yaml, "a: " + repeated("[", 30000) + repeated("]", 30000) + "\n", ""},
      {"yaml self alias", Syntax::Yaml, "a: &x [*x]\n", tooDeep},
      {"yaml aliases of aliases", Syntax::Yaml,
       "a: &a [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n"
       "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
       "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n"
       "f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n",
       "more than 1048576 values"},
      {"hcl lists", Syntax::Hcl, "a = " + repeated("[", 30000) + repeated("]", 30000) + "\n", "line 1: " + tooDeep},
      {"hcl blocks", Syntax::Hcl, repeated("a {\n", 30000) + repeated("}\n", 30000), "line 514: " + tooDeep},
      {"properties dotted key", Syntax::Properties, repeated("a.", 30000) + "a=1\n", tooDeep},
  };
  for (const auto& c : cases) {
    auto tree = parseConfig(c.text, c.syntax);
    ASSERT_FALSE(tree.ok()) << c.name;
    // yaml-cpp stops flow nesting with its own words before the bound is reached.
    if (!c.error.empty()) {
      EXPECT_EQ(errors::message(tree.error()), c.error) << c.name;
    }
  }
  // The other side of the bound: 500 arrays inside the object make 501 levels, still under 512,
  // and 500 blocks pass as well.
  EXPECT_TRUE(parseConfig("{\"a\":" + repeated("[", 500) + repeated("]", 500) + "}", Syntax::Json).ok());
  EXPECT_TRUE(parseConfig(repeated("a {\n", 500) + repeated("}\n", 500), Syntax::Hcl).ok());
}

// A JSON configuration file as it was read when nlohmann parsed it; "invalid
// JSON" for a text that nlohmann refused.
errors::Result<Value> nlohmannConfig(std::string_view text) {
  // The depth check works on the raw text, so a text nested too deep is refused before
  // Value::parse builds anything from it.
  if (auto err = nesting::checkJSONText(text)) return err;
  Value tree;
  try {
    // Value::exception is the base of nlohmann's exceptions, so the catch covers numbers out of
    // range as well as syntax errors.
    tree = Value::parse(text);
  } catch (const Value::exception&) {
    return errors::New("invalid JSON");
  }
  // Valid JSON with another root, such as [1, 2] or null, gets a message of its own, which the
  // test below compares word for word.
  if (!tree.is_object()) return errors::New("the file does not hold a table of keys");
  // The tree from parseConfig has folded and nested keys, so this one needs the same treatment
  // before the two can be compared.
  return normalizeTree(tree);
}

// The program's reader gives the tree that nlohmann did, refuses as invalid
// JSON what nlohmann refused, and refuses the rest with the same words.
TEST(ParseConfigTest, JsonReadsAsNlohmannReadIt) {
  // The second text sits at the edges of the number types: 18446744073709551615 is the largest
  // unsigned 64-bit integer, the next number no longer fits, and 1e-400 is too small for a double.
  // The third holds keys that are equal, or become equal when folded. The last is built with an
  // explicit length of 9, eight characters and a zero byte, because a plain literal would end
  // before that byte.
  const std::vector<std::string> texts = {
      R"({"Global": {"Output": "json", "Limit": 25, "Ratio": 0.5, "Debug": false}, "args.project": "a/b"})",
      R"({"n": [0, -0, 18446744073709551615, 18446744073709551616, -9223372036854775809, 1.0, 1e2, -0.0, 1e-400]})",
      R"({"a": 1, "A": 2, "b": {"x": 1}, "b": {"y": 2}, "c": [1], "c": null})",
      R"({"text": "\u00e9\ud83d\ude00 \"q\" \\ \/ \t <&>", "": {}})",
      "\xEF\xBB\xBF {\"bom\": true}\r\n",
      // Refused.
      "",
      "   ",
      "\n\n  \t",
      "{",
      "{\"a\": }",
      "{\"a\" 1}",
      "[1,]",
      "{\"a\": 1}x",
      "{\"a\": 1} {}",
      "{\"a\": tru}",
      "{\"a\": \"\\ud800\"}",
      "{\"a\": \"caf\xe9\"}",
      "{\"a\": \"line\nbreak\"}",
      "{\"a\": 01}",
      "{\"a\": 1e999}",
      "{\"a\": -1e999}",
      "// comment\n{}",
      "[1, 2]",
      "\"text\"",
      "null",
      std::string("{\"a\": 1}\0", 9),
  };
  for (const auto& text : texts) {
    const auto got = parseConfig(text, Syntax::Json);
    const auto want = nlohmannConfig(text);
    // Both readers have to agree on acceptance first, since the branches below read a tree or an
    // error from both on the strength of one.
    ASSERT_EQ(got.ok(), want.ok()) << text;
    if (want.ok()) {
      // nlohmann's == takes 1 and 1.0 as equal, so comparing the trees directly would miss a
      // changed number type.
      EXPECT_EQ(typedTree(*got), typedTree(*want)) << text;
    } else if (errors::message(want.error()) == "invalid JSON") {
      // nlohmannConfig keeps no position, so just the start of the message can be compared.
      EXPECT_TRUE(errors::message(got.error()).starts_with("invalid JSON at line ")) << text;
    } else {
      EXPECT_EQ(errors::message(got.error()), errors::message(want.error())) << text;
    }
  }
}

// A number too large for a double is refused as invalid JSON; it used to end
// the process.
TEST(ParseConfigTest, JsonNumberOutOfRangeIsAnError) {
  auto tree = parseConfig(R"({"a": 1e999})", Syntax::Json);
  ASSERT_FALSE(tree.ok());
  EXPECT_TRUE(errors::message(tree.error()).starts_with("invalid JSON at line 1")) << errors::message(tree.error());
}

// A bare key of a character outside ASCII reached an "unreachable" point of
// toml++'s character tables (undefined behaviour); it is a plain syntax error.
TEST(TomlTest, NonAsciiBareKeyIsASyntaxError) {
  // The character stands at the start of a line, inside a table header and after a dot, three
  // places where a bare key can begin.
  for (const char* text : {"\xC3\xA9 = 1\n", "[\xE3\x80\x81]\n", "a.\xC2\xA1 = 1\n"}) {
    auto tree = parseConfig(text, Syntax::Toml);
    EXPECT_FALSE(tree.ok()) << text;
  }
}

}  // namespace
}  // namespace zv::config
