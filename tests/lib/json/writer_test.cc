#include "lib/json/writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace zv::json {
namespace {

// What the output must equal: nlohmann's text with the five characters
// escaped afterwards.
std::string reference(const nlohmann::ordered_json& value, bool indent) {
  const std::string raw = value.dump(indent ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(EncodeJSONTest, SameTextAsNlohmannWithHTMLCharactersEscaped) {
  const std::vector<nlohmann::ordered_json> values = {
      nlohmann::ordered_json::parse(R"({"id":"rf/p","name":"<b>&</b>","n":1,"f":1.0,"e":1e300,"neg":-0.0,
                                       "u":18446744073709551615,"i":-9223372036854775808,"t":true,"z":null,
                                       "list":[],"map":{},"deep":[[1,{"a":[]}],{"b":{}}]})"),
      {{"controls", std::string("\x01\b\f\n\r\t\x1f\x7f\"\\/", 12)}, {"text", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8\xE2\x80\xA9\xE2\x82\xAC"}},
      {{"broken", "a\xC3(\xFF\xE2\x80z"}, {"bad key \xC0", 1}, {"\xE2\x80\xA8<&>", "k"}},
      nlohmann::ordered_json::array({"x", 2.5, nlohmann::ordered_json::object({{"k", "v"}})}),
      "plain", 42, 0.1, nullptr, nlohmann::ordered_json::object(), nlohmann::ordered_json::array(),
  };
  for (const auto& value : values) {
    for (bool indent : {false, true}) {
      EXPECT_EQ(encodeJSON(value, indent), reference(value, indent)) << value.dump();
      // With markup kept, nlohmann's own text, as the job files have it.
      EXPECT_EQ(encodeJSON(value, indent, Markup::Kept),
                value.dump(indent ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
          << value.dump();
    }
  }
}

TEST(EncodeJSONTest, StringFieldsAsTheirObject) {
  for (bool indent : {false, true}) {
    EXPECT_EQ(encodeStringFields({}, indent), "{}");
    EXPECT_EQ(encodeStringFields({{"id", "rf/p"}, {"name", "<b>"}}, indent),
              reference({{"id", "rf/p"}, {"name", "<b>"}}, indent));
  }
}

TEST(EncodeJSONTest, SameTextForRandomStrings) {
  const std::string alphabet = "ab<>&\"\\\n\x01\x7f\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\xFF";
  std::mt19937 random(1215);
  for (int round = 0; round < 2000; ++round) {
    // A plain run first, of any length.
    std::string text(random() % 40, 'p');
    for (int n = static_cast<int>(random() % 12); n > 0; --n) text += alphabet[random() % alphabet.size()];
    const nlohmann::ordered_json value = {{text, text}, {"list", {text, text}}};
    ASSERT_EQ(encodeJSON(value, round % 2 == 0), reference(value, round % 2 == 0)) << round;
    ASSERT_EQ(encodeJSON(value, false, Markup::Kept),
              value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << round;
    const std::string other = "#" + text;
    const nlohmann::ordered_json fields = {{text, other}, {other, text}};
    ASSERT_EQ(encodeStringFields({{text, other}, {other, text}}, round % 2 == 0), reference(fields, round % 2 == 0))
        << round;
  }
}

// A text that needs an escape, or none, wherever it falls: at the start, at
// the end, in the middle.
TEST(EncodeJSONTest, StringFieldsOfEveryLengthAndEscapePlace) {
  const std::vector<std::string> specials = {"\"", "\\", "<", "&", "\x1f", "\x7f", "\xC3\xA9", "\xE2\x80\xA8", "\xFF"};
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'x');
    ASSERT_EQ(encodeStringFields({{"id", plain}, {plain, "v"}}, false),
              reference({{"id", plain}, {plain, "v"}}, false))
        << length;
    for (const auto& special : specials) {
      for (std::size_t at : {std::size_t{0}, length / 2, std::size_t{15}, std::size_t{16}, length}) {
        if (at > length) continue;
        const std::string text = plain.substr(0, at) + special + plain.substr(at);
        const nlohmann::ordered_json object = {{"id", "p"}, {"name", text}};
        ASSERT_EQ(encodeStringFields({{"id", "p"}, {"name", text}}, false), reference(object, false))
            << length << " " << at;
        ASSERT_EQ(encodeStringFields({{text, "p"}}, false), reference({{text, "p"}}, false)) << length << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace zv::json
