#include "cmd/kit/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::cmd {
namespace {

struct Pair {
  std::string first, second;
};

constexpr FieldList<Pair, 2> kPairFields{{{
    {"first_key", "First", "First header", [](const Pair& p) -> std::string_view { return p.first; }},
    {"second_key", "", "Second header", [](const Pair& p) -> std::string_view { return p.second; }},
}}};

// Each form takes its own name of a field and the fields' one order; text
// from the platform loses its control characters in text, and JSON escapes it.
TEST(FieldListTest, EveryFormShowsTheFieldsInTheirOrder) {
  struct Case {
    Pair item;
    std::string json, text;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, R"({"first_key":"a","second_key":"b"})", "'a'\t'b'"},
      {{"", ""}, R"({"first_key":"","second_key":""})", "''\t''"},
      {{"<x>", "red\x1b[31m"}, R"({"first_key":"\u003cx\u003e","second_key":"red\u001b[31m"})", "'<x>'\t'red[31m'"},
      // tabs, newlines and UTF-8 stay; DEL and the C1 control U+009B go from
      // the text, and JSON writes the C1 control as its escape
      {{"a\tb\nc", "caf\xC3\xA9\x7f\xC2\x9B!"}, "{\"first_key\":\"a\\tb\\nc\",\"second_key\":\"caf\xC3\xA9\x7f\\u009b!\"}",
       "'a\tb\nc'\t'caf\xC3\xA9!'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kPairFields.jsonText(c.item), c.json);
    json::ObjectWriter written;
    kPairFields.writeFields(written, c.item);
    EXPECT_EQ(written.finish(), c.json);
    EXPECT_EQ(kPairFields.text(c.item), c.text);
    EXPECT_EQ(kPairFields.row(c.item), (std::vector<std::string>{c.item.first, c.item.second}));
  }
  EXPECT_EQ(kPairFields.headers(), (std::vector<std::string>{"First header", "Second header"}));
}

}  // namespace
}  // namespace zv::cmd
