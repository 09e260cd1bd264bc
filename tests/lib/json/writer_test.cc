/*
 * Holds the JSON writer to nlohmann's output byte for byte, apart from random doubles, which are
 * compared by value and layout. The expected text comes from dumping a tree and escaping the
 * result; the actual text comes from walking the same tree with nested object and array writers,
 * or from the one-call encoder for flat string fields. With markup kept, the plain dump is the
 * expected text. Trees are ordered_json throughout, because members must come out in the order
 * they were put in. A nested writer is closed before its parent is written to again, and finish()
 * comes last and yields the text.
 */
#include "lib/json/writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace zv::json {
namespace {

// What the output must equal: nlohmann's text with the five characters and
// the C1 controls escaped afterwards.
std::string reference(const nlohmann::ordered_json& value, bool indent) {
  // An indent of -1 means compact. The false leaves non-ASCII text as UTF-8, and the replace
  // handler puts U+FFFD where bytes are ill-formed; the default handler would throw on the broken
  // strings used below.
  const std::string raw = value.dump(indent ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  // Escaping the finished text is sound because these characters can occur in JSON only inside
  // strings, keys included. Done before the dump, the added backslashes would themselves be
  // escaped.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      // U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so the third byte picks the escape. Other
      // characters led by E2, such as the euro sign E2 82 AC, are copied byte by byte.
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      // Skips two bytes; the loop's own increment takes the third.
      i += 2;
    } else if (c == '\xc2' && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) <= 0x9f) {
      // Six characters and the terminator need seven bytes.
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(raw[i + 1]));
      out += code;
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

using Tree = nlohmann::ordered_json;

// Gives the JSON text of a value that is neither object nor array; those would fall to the default
// and come out as null, so the callers sort them out first. Markup matters for strings only.
// Integers have two cases because 18446744073709551615 does not fit a signed 64-bit integer and
// -9223372036854775808 does not fit an unsigned one.
std::string scalarText(const Tree& value, Markup markup) {
  std::string out;
  switch (value.type()) {
    case Tree::value_t::string: appendJSONString(out, value.get_ref<const std::string&>(), markup); break;
    case Tree::value_t::boolean: out = value.get<bool>() ? "true" : "false"; break;
    case Tree::value_t::number_integer: appendInteger(out, value.get<std::int64_t>()); break;
    case Tree::value_t::number_unsigned: appendUnsigned(out, value.get<std::uint64_t>()); break;
    case Tree::value_t::number_float: appendDouble(out, value.get<double>()); break;
    default: out = "null"; break;
  }
  return out;
}

// Declared ahead because members and elements call each other for nested values.
void writeElements(ArrayWriter& list, const Tree& array, Markup markup);

// The markup passed here reaches the values only. Keys are handed over raw and escaped by the
// writer in the mode it was built with, so both must be the same mode.
void writeMembers(ObjectWriter& object, const Tree& tree, Markup markup) {
  for (const auto& [key, member] : tree.items()) {
    if (member.is_object()) {
      auto inner = object.object(key);
      writeMembers(inner, member, markup);
      // Closing ends the nested value before the loop adds the next member to the parent.
      inner.close();
    } else if (member.is_array()) {
      auto inner = object.array(key);
      writeElements(inner, member, markup);
      inner.close();
    } else {
      // json() takes text that is already encoded, so a string must arrive with its quotes and
      // escapes in place.
      object.json(key, scalarText(member, markup));
    }
  }
}

void writeElements(ArrayWriter& list, const Tree& array, Markup markup) {
  for (const auto& element : array) {
    if (element.is_object()) {
      auto inner = list.object();
      writeMembers(inner, element, markup);
      inner.close();
    } else if (element.is_array()) {
      auto inner = list.array();
      writeElements(inner, element, markup);
      inner.close();
    } else {
      list.json(scalarText(element, markup));
    }
  }
}

// A tree written through the writer's calls, as the program's records are.
std::string encodeJSON(const Tree& value, bool indent, Markup markup = Markup::Escaped) {
  // An array at the root would come out as null here, so a caller wraps it in an object.
  if (!value.is_object()) return scalarText(value, markup);
  if (markup == Markup::Kept) {
    // A non-fatal check, as ASSERT cannot be used in a function that returns a value.
    EXPECT_FALSE(indent) << "the kept markup is written compact only";
    ObjectWriter w(Markup::Kept);
    writeMembers(w, value, markup);
    return w.finish();
  }
  ObjectWriter w(indent ? 2 : -1);
  writeMembers(w, value, markup);
  return w.finish();
}

TEST(EncodeJSONTest, SameTextAsNlohmannWithHTMLCharactersEscaped) {
  // The controls string is given a length of 12 for 11 written characters, so the literal's
  // terminating NUL is tested too. The literal with \x9B is split before 31m because a hex escape
  // would otherwise take the digits 3 and 1 as its own.
  const std::vector<nlohmann::ordered_json> values = {
      nlohmann::ordered_json::parse(R"({"id":"rf/p","name":"<b>&</b>","n":1,"f":1.0,"e":1e300,"neg":-0.0,
                                       "u":18446744073709551615,"i":-9223372036854775808,"t":true,"z":null,
                                       "list":[],"map":{},"deep":[[1,{"a":[]}],{"b":{}}]})"),
      {{"controls", std::string("\x01\b\f\n\r\t\x1f\x7f\"\\/", 12)}, {"text", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8\xE2\x80\xA9\xE2\x82\xAC"}},
      // C1 controls (CSI U+009B among them) beside their neighbours U+007F and U+00A0.
      {{"c1", "C1\xC2\x9B" "31m \xC2\x80\xC2\x9F\x7F\xC2\xA0"}, {"\xC2\x85key", "\xC2\x9Bx"}},
      {{"broken", "a\xC3(\xFF\xE2\x80z"}, {"bad key \xC0", 1}, {"\xE2\x80\xA8<&>", "k"}},
      nlohmann::ordered_json::array({"x", 2.5, nlohmann::ordered_json::object({{"k", "v"}})}),
      "plain", 42, 0.1, nullptr, nlohmann::ordered_json::object(), nlohmann::ordered_json::array(),
  };
  for (const auto& member : values) {
    // Wrapping puts scalars and arrays through the member calls as well, not only objects.
    const Tree value = {{"v", member}};
    for (bool indent : {false, true}) {
      EXPECT_EQ(encodeJSON(value, indent), reference(value, indent)) << value.dump();
    }
    // With markup kept, nlohmann's own text, as the job files have it.
    EXPECT_EQ(encodeJSON(value, false, Markup::Kept),
              value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << value.dump();
  }
}

TEST(EncodeJSONTest, StringFieldsAsTheirObject) {
  for (bool indent : {false, true}) {
    // No fields give "{}" in both layouts, with no line break between the braces.
    EXPECT_EQ(encodeStringFields({}, indent), "{}");
    EXPECT_EQ(encodeStringFields({{"id", "rf/p"}, {"name", "<b>"}}, indent),
              reference({{"id", "rf/p"}, {"name", "<b>"}}, indent));
  }
}

TEST(EncodeJSONTest, SameTextForRandomStrings) {
  const std::string alphabet = "ab<>&\"\\\n\x01\x7f\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\xFF\xC2\x9B\x80";
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round
  // number is enough to find the case again.
  std::mt19937 random(1215);
  for (int round = 0; round < 2000; ++round) {
    // A plain run first, of any length.
    std::string text(random() % 40, 'p');
    // Picks single bytes, so multi-byte characters are mostly cut apart or joined wrongly and the
    // replacement of bad bytes is exercised along with the escapes.
    for (int n = static_cast<int>(random() % 12); n > 0; --n) text += alphabet[random() % alphabet.size()];
    const nlohmann::ordered_json value = {{text, text}, {"list", {text, text}}};
    ASSERT_EQ(encodeJSON(value, round % 2 == 0), reference(value, round % 2 == 0)) << round;
    ASSERT_EQ(encodeJSON(value, false, Markup::Kept),
              value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << round;
    // The prefix makes the two keys differ whatever the text is, even when it is empty.
    const std::string other = "#" + text;
    const nlohmann::ordered_json fields = {{text, other}, {other, text}};
    ASSERT_EQ(encodeStringFields({{text, other}, {other, text}}, round % 2 == 0), reference(fields, round % 2 == 0))
        << round;
  }
}

// A text that needs an escape, or none, wherever it falls: at the start, at
// the end, in the middle.
TEST(EncodeJSONTest, StringFieldsOfEveryLengthAndEscapePlace) {
  const std::vector<std::string> specials = {"\"", "\\", "<", "&", "\x1f", "\x7f", "\xC3\xA9", "\xE2\x80\xA8", "\xC2\x9B", "\xFF"};
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'x');
    // Plain text is tried as value and as key; at length 0 the key is empty.
    ASSERT_EQ(encodeStringFields({{"id", plain}, {plain, "v"}}, false),
              reference({{"id", plain}, {plain, "v"}}, false))
        << length;
    for (const auto& special : specials) {
      for (std::size_t at : {std::size_t{0}, length / 2, std::size_t{15}, std::size_t{16}, length}) {
        // substr throws when the place lies beyond the end. A place equal to the length is allowed
        // and appends the special.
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

// Doubles of every magnitude and bytes that are not UTF-8, at random.
TEST(EncodeJSONTest, SameTextForRandomDoublesAndBrokenBytes) {
  std::mt19937_64 random(1217);
  for (int round = 0; round < 20000; ++round) {
    // Any bit pattern can come up, so infinities, NaNs and subnormal values do too.
    double value = std::bit_cast<double>(random());
    // Every third round uses a short decimal from -1000 to 1000 instead: a remainder of 1234567
    // gives 234.567. The cast comes before the subtraction, which would wrap in unsigned
    // arithmetic.
    if (round % 3 == 0) value = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 1000;
    std::string bytes;
    // Counting down to 0 inclusive gives one to six bytes, never none.
    for (int n = static_cast<int>(random() % 6); n >= 0; --n) {
      const char pick[] = {'a', '\x80', '\xBF', '\xC2', '\xE0', '\xED', '\xF0', '\xF4', '\xA0', '\x90', '\xFF'};
      bytes += pick[random() % sizeof pick];
    }
    const nlohmann::ordered_json tree = {{"b", bytes}};
    // The same layout; the digits are the shortest that read back, which
    // nlohmann's are nearly always (its are at times one longer).
    std::string written;
    appendDouble(written, value);
    const std::string theirs = nlohmann::ordered_json(value).dump();
    // nlohmann writes null for NaN and the infinities. They are split off first because NaN
    // compares unequal even to itself.
    if (theirs == "null") {
      ASSERT_EQ(written, "null") << round;
    } else {
      ASSERT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
      // Turns each digit into d, so that -1.5e+30 becomes -d.de+dd and only sign, point and
      // exponent form are compared.
      const auto shape = [](std::string text) {
        for (char& c : text) c = std::isdigit(static_cast<unsigned char>(c)) ? 'd' : c;
        return text;
      };
      // A text one digit shorter has another shape by nature, so shapes are compared at equal
      // length only.
      if (written.size() == theirs.size()) {
        ASSERT_EQ(shape(written), shape(theirs)) << round;
      }
      ASSERT_LE(written.size(), theirs.size()) << round;
    }
    ASSERT_EQ(encodeJSON(tree, false, Markup::Kept),
              tree.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << round;
  }
}

// Objects and arrays written into the object that holds them take its layout.
TEST(ObjectWriterTest, NestedValuesInTheLayoutOfTheirTree) {
  const std::vector<std::string> names = {"a", "<b>"};
  for (int indent : {-1, 2}) {
    ObjectWriter w(indent);
    // The calls chain, and members appear in the order of the calls. An empty list still writes
    // its key, with [] as the value.
    w.text("id", "x").integer("n", -3).floating("f", 2.0).null("z").texts("names", names).texts("none", {});
    {
      auto inner = w.object("inner");
      inner.boolean("t", true);
      auto list = inner.array("list");
      list.text("s").integer(7);
      auto element = list.object();
      // The raw text includes its own quotes, which is why the tree below holds the plain string
      // q.
      element.json("raw", R"("q")");
      element.close();
      list.close();
      // Opened and closed at once, this leaves {} under its key.
      inner.object("empty").close();
      // Closing runs from the inside out: element, list, inner, and only then the next member of
      // w.
      inner.close();
    }
    w.array("empty").close();
    const nlohmann::ordered_json tree = {
        {"id", "x"}, {"n", -3}, {"f", 2.0}, {"z", nullptr}, {"names", names}, {"none", nlohmann::ordered_json::array()},
        {"inner",
         {{"t", true},
          {"list", {"s", 7, {{"raw", "q"}}}},
          {"empty", nlohmann::ordered_json::object()}}},
        {"empty", nlohmann::ordered_json::array()}};
    // Maps the writer's indent to the flag of reference(): -1 is compact and 2 is indented.
    const std::string expected = reference(tree, indent > 0);
    EXPECT_EQ(w.finish(), expected) << indent << "\n" << reference(tree, indent > 0);
  }
}

}  // namespace
}  // namespace zv::json
