// The reader's words for what it refuses, against nlohmann's parser as the
// oracle: the same place, the same reason, the same bytes last read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/nlohmann_words.h"
#include "lib/json/jsondoc.h"
#include "lib/config/value_json.h"

namespace zv::json {
namespace {

using namespace std::string_literals;

using testing::nlohmannRefusal;

// One case of a table. Both fields are std::string, so a body can carry a NUL if its literal has
// the s suffix: "\0"s is one byte long, while a plain "\0" would arrive empty. The kind is
// searched for as a substring, so an empty one would match everything and check nothing.
struct Refused {
  std::string body;
  // A part of the words that names the kind of failure meant, so that a
  // case cannot drift to another kind unnoticed.
  std::string kind;
};

// Runs each body through nlohmann first and then through JSONDocument, and compares the messages.
// The ASSERT checks need a void function and return from it, so the first fatal failure leaves the
// rest of the table unrun, while a mismatch in the words lets the next case go on.
void expectRefusedAsNlohmann(const std::vector<Refused>& cases) {
  for (const auto& c : cases) {
    // The expected words are computed at run time instead of being stored in the table, so the
    // tables hold fragments only and the full message is the one the linked nlohmann gives.
    const std::string want = nlohmannRefusal(c.body);
    // An empty string stands for acceptance. A body that nlohmann takes does not belong in these
    // tables, and there would be no words to compare with.
    ASSERT_FALSE(want.empty()) << "nlohmann accepts: " << c.body;
    const auto doc = JSONDocument::parse(c.body);
    // This has to be fatal, because the next check goes through doc.error(), which is of use only
    // when the parse failed.
    ASSERT_FALSE(doc) << "accepted: " << c.body;
    // The whole message is compared, so a wrong line, column or last-read text fails here even
    // when the reason is right.
    EXPECT_EQ(doc.error()->message(), want) << c.body;
    // The kind is looked up in nlohmann's words, not in the reader's: it checks the table itself.
    // A body edited so that it fails for another reason is caught here even though both parsers
    // still agree on it.
    EXPECT_NE(want.find(c.kind), std::string::npos) << c.body << ": " << want;
  }
}

// What the parser met where it wanted something else, in each of its places.
TEST(RefusalTest, EachPlaceOfTheParser) {
  // The groups follow what the parser was reading: a value, an object key, the separator after a
  // key, the rest of an object or array, and text after a complete value. "01" belongs to the last
  // group, since 0 is a whole number by itself and the 1 is then a second value. A byte order mark
  // is skipped, so one standing alone meets the end of input, and so does "[1,\0]", where the
  // bracket behind the NUL is not seen. In "[1] x" the last-read text is '1] x', without the first
  // bracket, because a number starts that text afresh.
  expectRefusedAsNlohmann({
      {"]", "while parsing value - unexpected ']'; expected '[', '{', or a literal"},
      {",", "while parsing value - unexpected ','"},
      {":", "while parsing value - unexpected ':'"},
      {"}", "while parsing value - unexpected '}'"},
      {"[1,]", "while parsing value - unexpected ']'"},
      {R"({"a":})", "while parsing value - unexpected '}'"},
      {R"({"a"::1})", "while parsing value - unexpected ':'"},
      {"[", "while parsing value - unexpected end of input"},
      {R"({"a":)", "while parsing value - unexpected end of input"},
      {"\xEF\xBB\xBF", "while parsing value - unexpected end of input"},
      {"\xEF\xBB\xBF  ", "while parsing value - unexpected end of input"},
      {"\0"s, "while parsing value - unexpected end of input"},
      {"[1,\0]"s, "while parsing value - unexpected end of input"},

      {"{1:2}", "while parsing object key - unexpected number literal; expected string literal"},
      {"{,}", "while parsing object key - unexpected ','"},
      {"{[", "while parsing object key - unexpected '['"},
      {"{null:1}", "while parsing object key - unexpected null literal"},
      {"{true:1}", "while parsing object key - unexpected true literal"},
      {"{false:1}", "while parsing object key - unexpected false literal"},
      {"{{", "while parsing object key - unexpected '{'"},
      {"{]", "while parsing object key - unexpected ']'"},
      {"{:", "while parsing object key - unexpected ':'"},
      {"{", "while parsing object key - unexpected end of input"},
      {R"({"a":1,})", "while parsing object key - unexpected '}'"},
      {R"({"a":1,)", "while parsing object key - unexpected end of input"},
      {R"({"a":1,2:3})", "while parsing object key - unexpected number literal"},
      {"{x", "while parsing object key - invalid literal; last read: '{x'; expected string literal"},

      {R"({"a" 1})", "while parsing object separator - unexpected number literal; expected ':'"},
      {R"({"a")", "while parsing object separator - unexpected end of input"},
      {R"({"a",1})", "while parsing object separator - unexpected ','"},
      {R"({"a":1,"b"})", "while parsing object separator - unexpected '}'"},
      {R"({"a"="b"})", "while parsing object separator - invalid literal"},

      {R"({"a":1 "b":2})", "while parsing object - unexpected string literal; expected '}'"},
      {R"({"a":1)", "while parsing object - unexpected end of input"},
      {R"({"a":1])", "while parsing object - unexpected ']'"},
      {R"({"a":1:)", "while parsing object - unexpected ':'"},
      {R"({"a":{}{)", "while parsing object - unexpected '{'"},
      {R"({"a":[] x)", "while parsing object - invalid literal"},

      {"[1 2]", "while parsing array - unexpected number literal; expected ']'"},
      {"[1", "while parsing array - unexpected end of input"},
      {"[1}", "while parsing array - unexpected '}'"},
      {"[[1]", "while parsing array - unexpected end of input"},
      {"[1:", "while parsing array - unexpected ':'"},
      {"[{}[", "while parsing array - unexpected '['"},
      {"[true false]", "while parsing array - unexpected false literal"},
      {"[1\0]"s, "while parsing array - unexpected end of input"},

      {"{} {}", "while parsing value - unexpected '{'; expected end of input"},
      {"1 2", "while parsing value - unexpected number literal; expected end of input"},
      {"01", "while parsing value - unexpected number literal; expected end of input"},
      {R"("a" "b")", "while parsing value - unexpected string literal; expected end of input"},
      {"null,", "while parsing value - unexpected ','; expected end of input"},
      {"[]]", "while parsing value - unexpected ']'; expected end of input"},
      {"{}}", "while parsing value - unexpected '}'; expected end of input"},
      {"true:", "while parsing value - unexpected ':'; expected end of input"},
      {"[1] x", "while parsing value - invalid literal; last read: '1] x'; expected end of input"},
      {"\"a\" \"b", "while parsing value - invalid string: missing closing quote"},
  });
}

// The lexer's own failures, in strings, numbers, literals and the rest.
TEST(RefusalTest, EachFailureOfTheLexer) {
  // The last-read text starts afresh at a string or number but not at a literal: "[true,true,x]"
  // reports all of '[true,true,x', while the object with key k reports from that key's opening
  // quote. It ends with the byte that failed, and control bytes in it are shown as <U+0009>. For
  // UTF-8 the second byte can already decide: E0 80 is overlong and ED A0 is a surrogate, so both
  // stop there. Numbers overflow when no finite double holds them, as 2e308 is above the largest,
  // about 1.8e308, and so do integers of 310 or 400 digits.
  expectRefusedAsNlohmann({
      {"<html>", "invalid literal; last read: '<'"},
      {"tru", "invalid literal; last read: 'tru'"},
      {"trUe", "invalid literal"},
      {"nul", "invalid literal"},
      {"fals", "invalid literal"},
      {"[t]", "invalid literal; last read: '[t]'"},
      {"NaN", "invalid literal"},
      {"Infinity", "invalid literal"},
      {"'a'", "invalid literal"},
      {"[+1]", "invalid literal"},
      {"[.5]", "invalid literal"},
      {"[true,true,x]", "invalid literal; last read: '[true,true,x'"},
      {R"({"k":[null, nul]})", "invalid literal; last read: '\"k\":[null, nul]'"},
      {"\xEF\xBB{}", "invalid BOM; must be 0xEF 0xBB 0xBF if given"},
      {"\xEF{}", "invalid BOM"},
      {"\xEF", "invalid BOM"},
      {" \xEF\xBB\xBF{}", "invalid literal"},

      {"-", "invalid number; expected digit after '-'; last read: '-'"},
      {"[-a]", "invalid number; expected digit after '-'; last read: '-a'"},
      {"--1", "invalid number; expected digit after '-'"},
      {"1.", "invalid number; expected digit after '.'; last read: '1.'"},
      {"[1.e5]", "invalid number; expected digit after '.'"},
      {"-0.]", "invalid number; expected digit after '.'"},
      {"1e", "invalid number; expected '+', '-', or digit after exponent; last read: '1e'"},
      {"[1E]", "invalid number; expected '+', '-', or digit after exponent"},
      {"0.5e.", "invalid number; expected '+', '-', or digit after exponent"},
      {"1e+", "invalid number; expected digit after exponent sign; last read: '1e+'"},
      {"[1E-x]", "invalid number; expected digit after exponent sign"},
      {"[1e999]", "number overflow parsing '1e999'"},
      {"-1e999", "number overflow parsing '-1e999'"},
      {"[0.1e400]", "number overflow parsing '0.1e400'"},
      {"[2e308]", "number overflow parsing '2e308'"},
      {"[" + std::string(400, '9') + "]", "number overflow parsing '999"},
      {"-" + std::string(310, '1'), "number overflow parsing '-111"},
      {"{\"a\":[1,\n2e999]}", "number overflow"},

      {R"("\x")", "invalid string: forbidden character after backslash; last read: '\"\\x'"},
      {R"(["\'"])", "invalid string: forbidden character after backslash"},
      {R"("\U0041")", "invalid string: forbidden character after backslash"},
      {"\"\\", "invalid string: forbidden character after backslash; last read: '\"\\'"},
      {"\"\\\t\"", "forbidden character after backslash; last read: '\"\\<U+0009>'"},
      {R"("\u12")", "invalid string: '\\u' must be followed by 4 hex digits; last read: '\"\\u12\"'"},
      {R"(["\u12G4"])", "invalid string: '\\u' must be followed by 4 hex digits; last read: '\"\\u12G'"},
      {"\"\\u00", "invalid string: '\\u' must be followed by 4 hex digits"},

      {R"("\ud800")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
      {R"("\ud800\u0041")",
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\\u0041'"},
      {R"("\uDBFF\uE000")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"("\ud800\ud800")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"("\ud800\x")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\\x'"},
      {R"("\ud800x")", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800x'"},
      {"\"\\ud800", "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"("\ud800\u00")", "invalid string: '\\u' must be followed by 4 hex digits"},
      {R"("\udc00")", "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\udc00'"},
      {R"(["\uDFFF\ud800"])", "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},

      {"\"a\tb\"", "control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"a<U+0009>'"},
      {"[\"\x1F\"]", "control character U+001F (US) must be escaped to \\u001F; last read: '\"<U+001F>'"},
      {"[\"a\0b\"]"s, "control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"},

      {"\"\xC0\xAF\"", "invalid string: ill-formed UTF-8 byte; last read: '\"\xC0'"},
      {"\"\xC1\xBF\"", "ill-formed UTF-8 byte"},
      {"\"\x80\"", "ill-formed UTF-8 byte"},
      {"\"\xFF\"", "ill-formed UTF-8 byte"},
      {"\"\xF5\x80\x80\x80\"", "ill-formed UTF-8 byte"},
      {"\"\xC3(\"", "ill-formed UTF-8 byte; last read: '\"\xC3('"},
      {"\"\xE0\x80\x80\"", "ill-formed UTF-8 byte; last read: '\"\xE0\x80'"},
      {"\"\xED\xA0\x80\"", "ill-formed UTF-8 byte; last read: '\"\xED\xA0'"},
      {"\"\xF0\x80\x80\x80\"", "ill-formed UTF-8 byte"},
      {"\"\xF4\x90\x80\x80\"", "ill-formed UTF-8 byte"},
      {"\"\xE2\x82\"", "ill-formed UTF-8 byte; last read: '\"\xE2\x82\"'"},
      {"\"\xF0\x9F\x98x\"", "ill-formed UTF-8 byte; last read: '\"\xF0\x9F\x98x'"},
      {"\"\xF0\x9F\x98", "ill-formed UTF-8 byte"},

      {"\"open", "invalid string: missing closing quote; last read: '\"open'"},
      {"[\"a", "invalid string: missing closing quote"},
      {"{\"a", "invalid string: missing closing quote"},
      {"{\"a\":\"caf\xC3\xA9", "invalid string: missing closing quote"},
  });
}

// nlohmann's names for every control character, each but the five with a
// short escape given one.
TEST(RefusalTest, EveryControlCharacterInAString) {
  // The bodies are generated, one for each byte from 0x00 to 0x1F, and share one general kind. The
  // name and the suggested escape of each character are checked by the comparison of whole
  // messages in the helper.
  std::vector<Refused> cases;
  // std::string(1, c) keeps the byte when c is 0, where a C string would end. Inside a string a
  // NUL is refused as a control character, not taken as the end of input. For c = 9 the body is an
  // array holding one string, an a followed by a tab.
  for (char c = 0; c < 0x20; ++c) cases.push_back({"[\"a" + std::string(1, c) + "\"]", "invalid string: control"});
  expectRefusedAsNlohmann(cases);
}

// Lines and columns as nlohmann counts them: bytes, and a newline starts a
// line at column 0, where a newline that fails a string is.
TEST(RefusalTest, LinesAndColumns) {
  expectRefusedAsNlohmann({
      {"[1,\n\n]", "at line 3, column 1:"},
      {"\n\n  x", "at line 3, column 3:"},
      {"[1,\r\n2,\n\"a\tb\"]", "at line 3, column 3:"},
      {"\"a\nb\"", "at line 2, column 0:"},
      {"[1\n", "at line 2, column 1:"},
      {"[1\n\n", "at line 3, column 1:"},
      {"{\"a\":1\n\n", "at line 3, column 1:"},
      {"[1,\n2\n", "at line 3, column 1:"},
      {"[12\nx", "at line 2, column 1:"},
      {"[\"caf\xC3\xA9\", x]", "at line 1, column 11:"},
      {"[1,\tx]", "last read: '1,<U+0009>x'"},
      {"\xEF\xBB\xBF\n[1,]", "at line 2, column 4:"},
  });
}

// A NUL ends the text for nlohmann, and so for the reader: what follows it
// is not read.
TEST(RefusalTest, ANulEndsTheText) {
  // The s suffix keeps the bytes behind the first NUL in each body. In the first two, the x and
  // the open brace would be refused if they were read, so acceptance shows that reading stopped.
  for (const std::string& body : {"1\0x"s, "{\"a\":[1]}\0{"s, " \"a\" \0\0"s}) {
    // Establishes that nlohmann accepts the body, which the parse in the last check depends on: by
    // default it throws on text it refuses.
    ASSERT_TRUE(nlohmannRefusal(body).empty()) << body;
    const auto doc = JSONDocument::parse(body);
    // Fatal, since the root is read next and exists only after a successful parse.
    ASSERT_TRUE(doc) << body << ": " << doc.error()->message();
    // Being accepted is not enough: the value has to be the one before the NUL, so "1\0x" must
    // give the number 1.
    EXPECT_EQ(config::valueOf(doc->root()), nlohmann::json::parse(body)) << body;
  }
}

}  // namespace
}  // namespace zv::json
