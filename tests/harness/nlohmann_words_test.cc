/*
 * Runs nlohmannWords on exceptions the JSON library itself throws and on plain runtime errors
 * whose texts only resemble the library's. causeOfParsing turns each parse into a string, so the
 * table compares failures by their text alone. Parse failures, a number overflow and an index
 * error each pass through the same function.
 */
#include "harness/nlohmann_words.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zv::testing {
namespace {

// "accepted" stands for a parse that threw nothing, so a case that unexpectedly parses fails with
// a readable difference.
std::string causeOfParsing(const std::string& text) {
  try {
    [[maybe_unused]] const auto parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return nlohmannWords(e);
  }
  return "accepted";
}

// The library's tag goes, whatever kind of failure it names; the words after it stay.
TEST(NlohmannWordsTest, DropsTheLibrarysTag) {
  struct Case {
    std::string text;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"<html>", "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"},
      {"{", "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
            "expected string literal"},
      {"[1e999]", "number overflow parsing '1e999'"},
  };
  for (const auto& c : cases) EXPECT_EQ(causeOfParsing(c.text), c.cause) << c.text;

  try {
    // A one-element array has only index 0, so at(3) throws.
    [[maybe_unused]] const auto& element = nlohmann::json::parse("[1]").at(3);
    ADD_FAILURE() << "no element 3";
  } catch (const nlohmann::json::exception& e) {
    EXPECT_EQ(nlohmannWords(e), "array index 3 is out of range");
  }
}

// Only the library's own tag is taken for one.
TEST(NlohmannWordsTest, KeepsOtherTexts) {
  for (const std::string text : {"[json] not a tag] of the library", "no JSON here", "[json.exception.unfinished"}) {
    EXPECT_EQ(nlohmannWords(std::runtime_error(text)), text);
  }
}

}  // namespace
}  // namespace zv::testing
