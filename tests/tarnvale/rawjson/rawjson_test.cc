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

  json::ObjectWriter compact;
  compact.text("s", "<t>").boolean("f", false).number("n", "7.00").raw("absent", RawJSON()).raw("o", *raw);
  compact.array("list", std::vector<RawJSON>{RawJSON::null(), *RawJSON::parse("[]")});
  EXPECT_EQ(compact.finish(),
            R"({"s":"\u003ct\u003e","f":false,"n":7.00,"absent":null,"o":{"a":{},"b":[1,{"x":0.10}],"c":[]},)"
            R"("list":[null,[]]})");

  json::ObjectWriter indentedObject(2);
  indentedObject.text("id", "x")
      .array("errors", std::vector<RawJSON>{*RawJSON::parse(R"({"m":1})")})
      .array("none", std::vector<RawJSON>{});
  EXPECT_EQ(indentedObject.finish(), "{\n  \"id\": \"x\",\n  \"errors\": [\n    {\n      \"m\": 1\n    }\n  ],\n"
                                     "  \"none\": []\n}");
  EXPECT_EQ(json::ObjectWriter(2).finish(), "{}");

  // Objects written one after the other into one text, after what it held.
  std::string lines = "[";
  for (const char* id : {"a", "b"}) {
    json::ObjectWriter line(lines, 2);
    line.text("id", id).raw("o", *RawJSON::parse(R"({"k":[]})"));
    line.close();
    lines += '\n';
  }
  json::ObjectWriter(lines).close();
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
