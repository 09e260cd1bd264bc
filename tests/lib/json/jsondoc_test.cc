#include "lib/json/jsondoc.h"
#include "lib/config/value_json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "lib/nesting/nesting.h"

namespace zv::json {
namespace {

using namespace std::string_literals;

// A body handed over must read as the same body viewed: the same values, or
// the same error text, whatever escapes were decoded before the refusal.
void expectTakenAsViewed(const std::string& body, const errors::Result<JSONDocument>& viewed) {
  JSONDocument taken;
  std::string handed = body;
  errors::Error err = taken.reparseOwned(std::move(handed));
  ASSERT_EQ(bool(err), !viewed) << body;
  if (err) {
    EXPECT_EQ(errors::message(err), errors::message(viewed.error())) << body;
    EXPECT_TRUE(taken.root().isNull()) << body;
    return;
  }
  EXPECT_EQ(config::valueOf(taken.root()), config::valueOf(viewed->root())) << body;
}

// The reader must agree with nlohmann's parser on every body: the same
// values where it accepts, a refusal in its own form where nlohmann refuses.
void expectSameAsNlohmann(const std::string& body) {
  auto doc = JSONDocument::parse(body);
  expectTakenAsViewed(body, doc);
  if (!nlohmann::json::accept(body)) {
    ASSERT_FALSE(doc) << "accepted: " << body;
    const std::string words = doc.error()->message();
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
      EXPECT_EQ(words, "EOF") << body;
    } else {
      EXPECT_TRUE(words.starts_with("invalid JSON at line ")) << body << ": " << words;
      EXPECT_EQ(whyRefused(body), words) << body;
    }
    return;
  }
  ASSERT_TRUE(doc) << "refused: " << body << ": " << doc.error()->message();
  EXPECT_EQ(config::valueOf(doc->root()), nlohmann::json::parse(body)) << body;
  EXPECT_EQ(whyRefused(body), "") << body;
}

// Each reason once, and the place counted on texts of several lines.
TEST(JSONDocumentTest, RefusalWords) {
  struct Case {
    std::string body, words;
  };
  const std::vector<Case> cases = {
      {"", "invalid JSON at line 1, column 1: empty text"},
      {" \r\n\t", "invalid JSON at line 2, column 2: empty text"},
      {"[1,", "invalid JSON at line 1, column 4: unexpected end of text"},
      {"\"open", "invalid JSON at line 1, column 6: unexpected end of text"},
      {"[1,\0]"s, "invalid JSON at line 1, column 4: unexpected end of text"},
      {"<html>", "invalid JSON at line 1, column 1: expected a value"},
      {"[tru]", "invalid JSON at line 1, column 5: invalid literal"},
      {"[-x]", "invalid JSON at line 1, column 3: expected a digit in a number"},
      {"[1, -1e999]", "invalid JSON at line 1, column 5: number beyond the range of a double"},
      {"{1:2}", "invalid JSON at line 1, column 2: expected a key or '}'"},
      {R"({"a":1,})", "invalid JSON at line 1, column 8: expected a key after ','"},
      {R"({"a" 1})", "invalid JSON at line 1, column 6: expected ':' after a key"},
      {R"({"a":1 "b":2})", "invalid JSON at line 1, column 8: expected ',' or '}' after an object member"},
      {"[1 2]", "invalid JSON at line 1, column 4: expected ',' or ']' after an array element"},
      {"[\"a\tb\"]", "invalid JSON at line 1, column 4: control character in a string"},
      {"[\"a\0\"]"s, "invalid JSON at line 1, column 4: control character in a string"},
      {"[\"a\xFF\"]", "invalid JSON at line 1, column 4: invalid UTF-8 in a string"},
      {"\"\xE2\x82", "invalid JSON at line 1, column 2: invalid UTF-8 in a string"},
      {R"(["caf\u00e9\x"])", "invalid JSON at line 1, column 12: invalid escape in a string"},
      {R"(["\ud800"])", "invalid JSON at line 1, column 3: invalid escape in a string"},
      {"\"\\u12", "invalid JSON at line 1, column 2: invalid escape in a string"},
      {std::string(513, '['), "invalid JSON at line 1, column 513: " + nesting::tooDeepText()},
      {"{} x", "invalid JSON at line 1, column 4: text after the value"},
      // Columns count bytes from 1, a byte order mark and a character of
      // two bytes included; a line ends at each LF, a CR is a byte before it.
      {"{\n  \"a\": 1,\n  \"b\": {\"c\": 2]\n}", "invalid JSON at line 3, column 15: expected ',' or '}' after an object member"},
      {"[1,\r\n2,\r\n]", "invalid JSON at line 3, column 1: expected a value"},
      {"\xEF\xBB\xBF[\"\xC3\xA9\", x]", "invalid JSON at line 1, column 11: expected a value"},
      {"[\n\"a\nb\"]", "invalid JSON at line 2, column 3: control character in a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whyRefused(c.body), c.words) << c.body;
    const auto doc = JSONDocument::parse(c.body);
    ASSERT_FALSE(doc) << c.body;
    // A document says "EOF" of an empty or blank text: the end of input.
    EXPECT_EQ(doc.error()->message(), c.words.ends_with(": empty text") ? "EOF" : c.words) << c.body;
  }
}

TEST(JSONDocumentTest, AgreesWithNlohmann) {
  const std::vector<std::string> bodies = {
      // accepted
      R"({"items":[{"id":"a/b","n":1},{"id":"c","n":-2,"x":null}],"size":2})",
      R"({"a":{"b":{"c":[[],{},[{}]]}}})",
      "  [ 1 , 2.5 , -0 , -0.0 , 1e3 , 1E-3 , 2e+2 , 0.5e1 ]  ",
      "[18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]",
      "[1e308, 1e-400, 123456789012345678901234567890]",
      R"(["\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20ac", "\ud83d\ude00", "x\u0000y", ""])",
      "[\"caf\xC3\xA9\", \"\xE2\x82\xAC\", \"\xF0\x9F\x98\x80\", \"\xEF\xBB\xBF\"]",
      "\xEF\xBB\xBF{\"bom\":true}",
      R"({"dup":1,"dup":2,"":"empty key","Dup":3})",
      "true", "false", "null", "\"text\"", "7",
      // refused
      "", " \r\n", "<html>", R"({"text":"x")", "[1,]", "{,}", R"({"a":1,})", R"({"a" 1})", R"({1:2})",
      "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]", "[1e999]", "[-1e999]", "[NaN]", "[tru]", "[nul]",
      "[\"\t\"]", "[\"\\x\"]", "[\"\\u12\"]", "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]",
      "[\"\xC0\xAF\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"\xE2\x82\"]", "[\"\xFF\"]",
      "{} {}", "[1] x", "\xEF\xBB{}", "{\"a\":1}}", "[[1]", "\"open",
  };
  for (const auto& body : bodies) expectSameAsNlohmann(body);
}

// Random edits of real answers, to find bodies that no table lists.
TEST(JSONDocumentTest, AgreesWithNlohmannOnEditedAnswers) {
  const std::vector<std::string> seeds = {
      R"({"href":"https://api/v2/projects/rf/p","id":"rf/p","tags":["a","b"],"settings":{"locked":false},"n":12.5e-1})",
      R"([{"username":"rf","permissions":{"read":true,"write":false}},null,"\u00e9\n",-3])",
  };
  const std::string alphabet = "{}[]\":,\\u0123456789.eE+-tfnlr \t\n\xC3\xA9\x80";
  std::mt19937 random(20261215);
  for (int round = 0; round < 4000; ++round) {
    std::string body = seeds[round % seeds.size()];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const std::size_t at = random() % (body.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: body.insert(at, 1, c); break;
        case 1: if (at < body.size()) body.erase(at, 1); break;
        default: if (at < body.size()) body[at] = c; break;
      }
    }
    expectSameAsNlohmann(body);
    if (::testing::Test::HasFailure()) return;
  }
}

// An answer cut short anywhere: whatever a step was reading, a string, a
// key, an escape, a number or a literal, it meets the end of the text there.
TEST(JSONDocumentTest, AgreesWithNlohmannOnEveryCut) {
  const std::vector<std::string> answers = {
      "\xEF\xBB\xBF{\"items\":[{\"id\":\"a\\\"b\\u00e9\",\"N\":-12.5e+3,\"ok\":true,\"x\":null,\"f\":false}],"
      "\"t\":\"caf\xC3\xA9\",\"e\":[],\"o\":{}} ",
      "[0,-0.25E-2,18446744073709551616,\"\\ud83d\\ude00\", \"0123456789abcdefghij\" ]",
  };
  for (const auto& answer : answers) {
    for (std::size_t size = 0; size <= answer.size(); ++size) {
      expectSameAsNlohmann(answer.substr(0, size));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Lookups in any order, through one hint as a record's reader uses it.
TEST(JSONDocumentTest, MembersExactBeforeFoldedInAnyOrder) {
  auto doc = JSONDocument::parse(R"({"b":1,"A":2,"a":3,"c":4})");
  ASSERT_TRUE(doc);
  struct Lookup {
    std::string key;
    std::string want;  // the value's text, empty when absent
  };
  const std::vector<Lookup> lookups = {{"c", "4"}, {"a", "3"}, {"A", "2"}, {"B", "1"}, {"d", ""}, {"b", "1"}, {"C", "4"}};
  std::uint32_t hint = 0;
  for (const auto& l : lookups) {
    auto value = doc->root().member(l.key, hint);
    EXPECT_EQ(value ? std::string(value->text()) : "", l.want) << l.key;
  }
  // A capital past the first block of a long key still counts.
  auto longKey = JSONDocument::parse(R"({"a_rather_long_key_Name":"x"})");
  ASSERT_TRUE(longKey);
  EXPECT_TRUE(longKey->root().member("a_rather_long_key_name"));
  EXPECT_TRUE(longKey->root().keysHaveCapitals());
  // Keys written with escapes, a capital among them, are found as decoded.
  auto escaped = JSONDocument::parse(R"({"n\u0061me":"x","\u0049d":"y","plain":"z"})");
  ASSERT_TRUE(escaped);
  EXPECT_TRUE(escaped->root().keysHaveCapitals());
  for (const auto& [key, want] : std::vector<std::pair<std::string, std::string>>{{"name", "x"}, {"id", "y"}, {"plain", "z"}}) {
    auto value = escaped->root().member(key);
    EXPECT_EQ(value ? std::string(value->text()) : "", want) << key;
  }
  auto lower = JSONDocument::parse(R"({"a":{"b_c":1},"d\u0065":2})");
  ASSERT_TRUE(lower);
  EXPECT_FALSE(lower->root().keysHaveCapitals());
}

// Of a key written twice the last value counts, as nlohmann keeps it, also
// for a key matched without regard to case, and wherever the hint of the
// lookup before left the search.
TEST(JSONDocumentTest, KeysWrittenTwiceGiveTheLastValue) {
  struct Case {
    std::string body;
    std::vector<std::pair<std::string, std::string>> lookups;  // key, the value's text ("" when absent), in order
  };
  const std::vector<Case> cases = {
      {R"({"id":"t2","name":"first","name":"second"})", {{"id", "t2"}, {"name", "second"}, {"id", "t2"}}},
      {R"({"name":"first","id":"t2","name":"second"})", {{"name", "second"}, {"id", "t2"}, {"name", "second"}}},
      {R"({"a":"1","b":"2","a":"3","b":"4","a":"5"})", {{"b", "4"}, {"a", "5"}, {"b", "4"}, {"c", ""}}},
      {R"({"Name":"first","NAME":"second","id":"1"})", {{"id", "1"}, {"name", "second"}}},
      {R"({"name":"exact","Name":"folded","name":"exact again"})", {{"name", "exact again"}, {"NAME", "exact again"}, {"Name", "folded"}}},
  };
  for (const auto& c : cases) {
    auto doc = JSONDocument::parse(c.body);
    ASSERT_TRUE(doc) << c.body;
    const auto oracle = nlohmann::json::parse(c.body);
    std::uint32_t hint = 0;
    for (const auto& [key, want] : c.lookups) {
      auto carried = doc->root().member(key, hint);
      auto fresh = doc->root().member(key);
      EXPECT_EQ(carried ? std::string(carried->text()) : "", want) << c.body << " " << key;
      EXPECT_EQ(fresh ? std::string(fresh->text()) : "", want) << c.body << " " << key;
      if (oracle.contains(key)) {
        EXPECT_EQ(oracle[key].get<std::string>(), want) << c.body << " " << key;
      }
    }
  }
}

// What ends a run of plain bytes in a string, and a capital in a key, count
// wherever they fall, up to the very end of the text.
TEST(JSONDocumentTest, ScansSeeEveryOffset) {
  const std::vector<std::string> stops = {"\\\"", "\\u00e9", "\xC3\xA9", "\t", "\"", "\xFF", "\x7F"};
  for (std::size_t offset = 0; offset < 40; ++offset) {
    for (const auto& stop : stops) {
      expectSameAsNlohmann("[\"" + std::string(offset, 'a') + stop + std::string(offset % 7, 'b') + "\"]");
    }
    expectSameAsNlohmann("\"" + std::string(offset, 'a'));
    std::string key(offset + 1, 'k');
    key[offset] = 'K';
    auto doc = JSONDocument::parse("{\"" + key + "\":1}");
    ASSERT_TRUE(doc) << key;
    EXPECT_TRUE(doc->root().member(std::string(offset + 1, 'k'))) << key;
    if (::testing::Test::HasFailure()) return;
  }
}

// Bodies with more values to a byte than a listing's pages: the values
// outgrow the room made for them at the start.
std::vector<std::string> denseBodies() {
  std::string numbers = "[0", empties = "[[]", members = "{\"\":0";
  for (int i = 0; i < 3000; ++i) {
    numbers += ",1";
    empties += i % 2 ? ",[]" : ",{}";
    members += ",\"" + std::string(1, static_cast<char>('a' + i % 26)) + "\":" + std::to_string(i % 10);
  }
  return {numbers + "]", empties + "]", members + "}", "[" + numbers + "]," + empties + "]," + members + "}]"};
}

TEST(JSONDocumentTest, DenseBodies) {
  for (const auto& body : denseBodies()) expectSameAsNlohmann(body);
}

// One document read again and again, as a listing reads its pages, holds
// the last body alone: nothing of a longer body before it, of a refused one,
// or of one whose keys had capitals.
TEST(JSONDocumentTest, ReadAgainHoldsTheLastBodyAlone) {
  std::vector<std::string> bodies = {
      R"({"items":[{"id":"a","Name":"first"},{"id":"b","name":"second"}],"size":2,"tail":"x"})",
      R"({"items":[{"id":"c"}]})",
      R"({"items":[{"id":"d"},)",
      "",
      R"({"ID":"e","escaped":"a\u00e9\n"})",
      R"({"id":"f"})",
      "[\"\xFF\"]",
      R"([1,2,3])",
  };
  for (const auto& dense : denseBodies()) bodies.insert(bodies.end(), {dense, R"({"items":[{"id":"after"}]})"});
  JSONDocument doc;
  EXPECT_TRUE(doc.root().isNull());
  for (const auto& body : bodies) {
    auto fresh = JSONDocument::parse(body);
    errors::Error err = doc.reparse(body);
    ASSERT_EQ(bool(err), !fresh) << body;
    if (err) {
      EXPECT_EQ(errors::message(err), errors::message(fresh.error())) << body;
      EXPECT_TRUE(doc.root().isNull()) << body;
      continue;
    }
    EXPECT_EQ(config::valueOf(doc.root()), config::valueOf(fresh->root())) << body;
  }
  // Keys are looked up in the last body, capitals and all.
  ASSERT_FALSE(doc.reparse(R"({"Id":"g"})"));
  auto id = doc.root().member("id");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->text(), "g");
  ASSERT_FALSE(doc.reparse(R"({"name":"h"})"));
  EXPECT_FALSE(doc.root().member("id"));
  EXPECT_FALSE(doc.root().member("Id"));
}

// Nesting up to the bound is read without using the stack; past it the
// document is refused, so that no later copy or print of it recurses deeper.
TEST(JSONDocumentTest, NestingIsBounded) {
  const auto nested = [](std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  const auto objects = [](std::size_t depth) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
  };
  auto doc = JSONDocument::parse(nested(512, "1"));
  ASSERT_TRUE(doc) << errors::message(doc.error());
  const nlohmann::json copy = config::valueOf(doc->root());
  std::size_t depth = 1;
  for (const nlohmann::json* inner = &copy; inner->front().is_array(); inner = &inner->front()) ++depth;
  EXPECT_EQ(depth, 512u);

  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> refused = {
      {"one past the bound", nested(513)},
      {"30,000 deep", nested(30000)},
      {"objects", objects(600)},
      {"deep and unfinished", std::string(200000, '[')},
      {"deep after an error the fallback reader would take", "\xEF\xBB\xBF" + nested(30000, "1,")},
  };
  for (const auto& c : refused) {
    auto deep = JSONDocument::parse(c.body);
    ASSERT_FALSE(deep) << c.name;
    EXPECT_TRUE(errors::message(deep.error()).ends_with(": " + nesting::tooDeepText())) << c.name;
  }
}

TEST(JSONDocumentTest, NumbersAsIntegersAndFloats) {
  struct Case {
    std::string literal;
    bool isInt64, isUint64;
    double real;
  };
  const std::vector<Case> cases = {
      {"0", true, true, 0},
      {"-7", true, false, -7},
      {"9223372036854775808", false, true, 9223372036854775808.0},
      {"18446744073709551616", false, false, 18446744073709551616.0},
      {"1.0", false, false, 1},
      {"5e2", false, false, 500},
      {"1e-400", false, false, 0},
  };
  for (const auto& c : cases) {
    auto doc = JSONDocument::parse(c.literal);
    ASSERT_TRUE(doc) << c.literal;
    std::int64_t i;
    std::uint64_t u;
    EXPECT_EQ(doc->root().toInt64(i), c.isInt64) << c.literal;
    EXPECT_EQ(doc->root().toUint64(u), c.isUint64) << c.literal;
    EXPECT_EQ(doc->root().toDouble(), c.real) << c.literal;
    EXPECT_EQ(doc->root().text(), c.literal);
  }
}

}  // namespace
}  // namespace zv::json
