// Free-form JSON kept as text: numbers never pass through a double, keys
// come out in one order, and the layouts match the program's JSON output.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/json/writer.h"
#include "tarnvale/rawjson.h"

namespace zv::tarnvale {
namespace {

TEST(RawJSONTest, KeepsNumbersAndSortsKeys) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"12345678901234567890123", "12345678901234567890123"},
      {"0.1", "0.1"},
      {"[1.50, -0, 1E+300, 2e-3]", "[1.50,-0,1E+300,2e-3]"},
      {R"({"b": 1, "a": {"d": [], "c": {}}})", R"({"a":{"c":{},"d":[]},"b":1})"},
      // A key written twice keeps its last value.
      {R"({"k": 1, "j": 0, "k": 2})", R"({"j":0,"k":2})"},
      {R"(" <a&b> \u00e9 \n \u2028")", R"(" \u003ca\u0026b\u003e é \n \u2028")"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    auto raw = RawJSON::parse(c.in);
    ASSERT_TRUE(raw.ok()) << c.in;
    EXPECT_EQ(raw->text(), c.out) << c.in;
  }
}

// Read back, a value is written as the program always wrote one it had read
// into a JSON tree: the tree's own writer is the reference.
TEST(RawJSONTest, ReadBackWritesNumbersAsATreeWould) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"[1.50, -0, 0, 1E+300, 2e-3, 1e3, -7]", "[1.5,0,0,1e+300,0.002,1000.0,-7]"},
      {"[12345678901234567890123, -9223372036854775808, 18446744073709551615, -9223372036854775809]",
       "[1.2345678901234568e+22,-9223372036854775808,18446744073709551615,-9.223372036854776e+18]"},
      {R"({"size": 1.0, "b": {"y": 2, "x": "<&>"}, "size": 3})", R"({"b":{"x":"\u003c\u0026\u003e","y":2},"size":3})"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) {
    auto doc = JSONDocument::parse(c.in);
    ASSERT_TRUE(doc.ok()) << c.in;
    auto raw = RawJSON::readBack(doc->root());
    ASSERT_TRUE(raw.ok()) << c.in;
    EXPECT_EQ(raw->text(), c.out) << c.in;
    EXPECT_EQ(raw->text(), json::encodeJSON(nlohmann::ordered_json(nlohmann::json::parse(c.in)), false)) << c.in;
  }
}

// Given the text its document wrote, a value reads back to the same text as
// without it, whether that text is kept or the value is written anew.
TEST(RawJSONTest, ReadBackFromTheWrittenTextIsTheSame) {
  const std::vector<std::string> documents = {
      R"({"eTag":"\"9b2c\"","lastModified":1700000000000,"size":1048576,"storageClass":"STANDARD"})",
      R"({"a":[1,{"b":null,"c":true}],"d":false,"e":"é \\ x","f":[],"g":{}})",
      R"([-9223372036854775808,18446744073709551615,-9223372036854775809,18446744073709551616,123456789012345678])",
      R"({"a": 1})",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"([1.50,-0,1e3,0.1,-0.0])",
      R"(["\u0041","\/","\n","<&>","\u003c","\u2028",")" "\xE2\x80\xA8" R"(","\u00e9","€ é"])",
      "\"\"",
      "null",
      // As deep as a document may be.
      std::string(nesting::kMaxDepth, '[') + std::string(nesting::kMaxDepth, ']'),
  };
  for (const auto& text : documents) {
    auto doc = JSONDocument::parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    auto expected = RawJSON::readBack(doc->root());
    ASSERT_TRUE(expected.ok()) << text;
    for (const std::string& written : {text, text + R"(,"rest":1})", std::string(), std::string("{\"a\":2}")}) {
      auto got = RawJSON::readBack(doc->root(), written);
      ASSERT_TRUE(got.ok()) << text << " written as " << written;
      EXPECT_EQ(got->text(), expected->text()) << text << " written as " << written;
    }
  }
}

TEST(RawJSONTest, RefusesWhatIsNotOneDocumentOrTooDeep) {
  // A number beyond a double's range is refused, as the JSON reader refuses it, rather than changed.
  for (const std::string& bad :
       {std::string(""), std::string("{"), std::string("[1] [2]"), std::string("01"), std::string("1E400")}) {
    EXPECT_FALSE(RawJSON::parse(bad).ok()) << bad;
  }
  const int depth = RawJSON::kMaxDepth;
  EXPECT_TRUE(RawJSON::parse(std::string(depth, '[') + std::string(depth, ']')).ok());
  EXPECT_FALSE(RawJSON::parse(std::string(depth + 1, '[') + std::string(depth + 1, ']')).ok());
}

TEST(RawJSONTest, LaidOutAsTheProgramWritesJSON) {
  auto raw = RawJSON::parse(R"({"b": [1, {"x": 0.10}], "a": {}, "c": []})");
  ASSERT_TRUE(raw.ok());
  std::string indented;
  raw->appendTo(indented, 2, 1);
  EXPECT_EQ(indented, "{\n    \"a\": {},\n    \"b\": [\n      1,\n      {\n        \"x\": 0.10\n      }\n    ],\n"
                      "    \"c\": []\n  }");

  JSONObjectWriter compact;
  compact.text("s", "<t>").boolean("f", false).number("n", "7.00").raw("absent", RawJSON()).raw("o", *raw);
  compact.array("list", std::vector<RawJSON>{RawJSON::null(), *RawJSON::parse("[]")});
  EXPECT_EQ(compact.finish(),
            R"({"s":"\u003ct\u003e","f":false,"n":7.00,"absent":null,"o":{"a":{},"b":[1,{"x":0.10}],"c":[]},)"
            R"("list":[null,[]]})");

  JSONObjectWriter indentedObject(2);
  indentedObject.text("id", "x")
      .array("errors", std::vector<RawJSON>{*RawJSON::parse(R"({"m":1})")})
      .array("none", std::vector<RawJSON>{});
  EXPECT_EQ(indentedObject.finish(), "{\n  \"id\": \"x\",\n  \"errors\": [\n    {\n      \"m\": 1\n    }\n  ],\n"
                                     "  \"none\": []\n}");
  EXPECT_EQ(JSONObjectWriter(2).finish(), "{}");

  // Objects written one after the other into one text, after what it held.
  std::string lines = "[";
  for (const char* id : {"a", "b"}) {
    JSONObjectWriter line(lines, 2);
    line.text("id", id).raw("o", *RawJSON::parse(R"({"k":[]})"));
    line.close();
    lines += '\n';
  }
  JSONObjectWriter(lines).close();
  EXPECT_EQ(lines, "[{\n  \"id\": \"a\",\n  \"o\": {\n    \"k\": []\n  }\n}\n"
                   "{\n  \"id\": \"b\",\n  \"o\": {\n    \"k\": []\n  }\n}\n{}");
}

TEST(RawJSONTest, NumberLiterals) {
  for (const char* good : {"0", "-0", "12.50", "1e5", "1E+06", "-3.25e-2", "98765432109876543210"}) {
    EXPECT_TRUE(isJSONNumber(good)) << good;
  }
  for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "+1", " 1", "1 ", "0x10", "NaN", "12,5"}) {
    EXPECT_FALSE(isJSONNumber(bad)) << bad;
  }
}

}  // namespace
}  // namespace zv::tarnvale
