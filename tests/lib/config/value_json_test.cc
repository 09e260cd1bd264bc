/*
 * Holds the JSON reader and writer to nlohmann's behaviour by giving both the same input and
 * comparing what comes out. Texts go through JSONDocument::parse and valueOf and are set against
 * Value::parse by way of typedTree, so a number that changed its type fails even where == would
 * pass. Values go through compactJSON and are set against dump(), with literal expectations for
 * escaped markup and for text that dump() refuses.
 */
#include "lib/config/value_json.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/config/typed_tree.h"

namespace zv::config {
namespace {

// Whatever nlohmann's parser reads, the program's reader gives the same tree.
TEST(ValueOfTest, BuildsTheTreeNlohmannBuilt) {
  // The integers sit on both sides of the 64-bit limits: 18446744073709551615 still fits an
  // unsigned value, while 18446744073709551616 and -9223372036854775809 fit no integer type and
  // become floats. Of a repeated key the last value counts, so "b" ends as [3] and not as the
  // object before it.
  const std::vector<std::string> texts = {
      R"({"a": 1, "b": "x", "c": true, "d": null, "e": [], "f": {}})",
      R"([0, -0, 1, -1, 18446744073709551615, 18446744073709551616, 9223372036854775807, 9223372036854775808])",
      R"([-9223372036854775808, -9223372036854775809, 1.0, 1e2, 1E+2, -0.0, 2.50, 1e-400, 0.1, 123456789012345678901])",
      R"({"a": 1, "a": 2, "b": {"x": 1}, "b": [3]})",
      R"({"z": 1, "a": 2, "m": {"y": [1, {"k": "v", "k": "w"}]}})",
      R"(["\u00e9\ud83d\ude00", "tab\there", "\"\\\/\b\f\n\r", "<&>", "\u2028"])",
      "\xEF\xBB\xBF{\"bom\": 1}",
      " \r\n\t\"text\"\n",
      "3.5",
  };
  for (const auto& text : texts) {
    auto doc = json::JSONDocument::parse(text);
    ASSERT_TRUE(doc.ok()) << text << ": " << errors::message(doc.error());
    EXPECT_EQ(typedTree(valueOf(doc->root())), typedTree(Value::parse(text))) << text;
  }
}

// The text of a tree is nlohmann's compact dump, byte for byte, with markup kept.
TEST(CompactJSONTest, WritesWhatDumpWrote) {
  const std::vector<Value> values = {
      Value(),
      Value::object(),
      Value::array(),
      Value(true),
      Value(2.0),
      Value(-0.0),
      Value(0.1),
      Value(1e-05),
      Value(1.5e300),
      Value(123456789012345.0),
      Value(1e15),
      Value(1e16),
      Value(std::numeric_limits<double>::quiet_NaN()),
      Value(std::numeric_limits<double>::infinity()),
      Value(std::numeric_limits<std::int64_t>::min()),
      Value(std::numeric_limits<std::uint64_t>::max()),
      Value("plain"),
      Value("\"quoted\" \\ / \b\f\n\r\t \x01\x1f\x7f"),
      Value("<a href=\"x\">&amp;</a> \u2028\u2029 caf\u00e9 \U0001F600"),
      Value{{"z", 1}, {"a", {{"nested", Value::array({1, "two", nullptr, 3.25})}}}, {"<k>", ""}},
      Value::array({Value::object(), Value::array(), Value::array({Value::array({false})})}),
  };
  for (const auto& value : values) {
    EXPECT_EQ(compactJSON(value, json::Markup::Kept), value.dump()) << value.dump();
  }
  EXPECT_EQ(compactJSON(Value{{"k", "<&> \u2028"}}, json::Markup::Escaped), R"({"k":"\u003c\u0026\u003e \u2028"})");
}

// nlohmann refused to write text that is not UTF-8 (it threw); the writer
// mends it.
TEST(CompactJSONTest, MendsTextThatIsNotUtf8) {
  // No UTF-8 sequence can begin with \xff, and \xe9 announces two more bytes that never come. Each
  // is replaced by one U+FFFD (EF BF BD), in the key as well as in the value.
  const Value value{{"k\xff", "caf\xe9"}};
  EXPECT_THROW((void)value.dump(), Value::type_error);
  EXPECT_EQ(compactJSON(value, json::Markup::Kept), "{\"k\xEF\xBF\xBD\":\"caf\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace zv::config
