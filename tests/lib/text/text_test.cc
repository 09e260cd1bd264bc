#include "lib/text/text.h"

#include <gtest/gtest.h>

#include "lib/text/printable.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zv::text {
namespace {

TEST(TextCaseTest, OnlyASCIILettersChange) {
  struct Case {
    std::string_view in, lowered, uppered;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Content-Length", "content-length", "CONTENT-LENGTH"},
      {"az AZ @[`{ 09", "az az @[`{ 09", "AZ AZ @[`{ 09"},
      // The bytes of "É" and "é" are not ASCII letters: kept as they are.
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower(c.in), c.lowered) << c.in;
    EXPECT_EQ(upper(c.in), c.uppered) << c.in;
  }
}

TEST(TextCaseTest, EqualFold) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},          {"Host", "hOST", true},     {"Host", "Hosts", false},
      {"a-b", "A-B", true},    {"@", "`", false},          {"[", "{", false},
      {"\xC3\xA9", "\xC3\x89", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(TextTrimTest, Blanks) {
  struct Case {
    std::string_view in, blanks, trimmed, right;
  };
  const Case cases[] = {
      {"", kSpaces, "", ""},
      {" \t\n\v\f\r", kSpaces, "", ""},
      {" \t yes \r\n", kSpaces, "yes", " \t yes"},
      {"a b", kSpaces, "a b", "a b"},
      {"\t x y \n", " \t", "x y \n", "\t x y \n"},
      {"value\n\n  ", " \n", "value", "value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in, c.blanks), c.trimmed) << "[" << c.in << "]";
    EXPECT_EQ(trimRight(c.in, c.blanks), c.right) << "[" << c.in << "]";
  }
}

TEST(TextJoinSplitTest, JoinAndSplitAreInverse) {
  struct Case {
    std::string_view text;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b,c", {"a", "b", "c"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split(c.text, ','), c.parts) << c.text;
    const auto views = split<std::string_view>(c.text, ',');
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.parts) << c.text;
    EXPECT_EQ(join(c.parts, ","), c.text);
  }
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"a", "b"}, ", "), "a, b");
}

TEST(TextUtf8Test, SequenceLength) {
  struct Case {
    std::string_view text;
    std::size_t at, length;
  };
  const Case cases[] = {
      {"\xC3\xA9", 0, 2},
      {"x\xE2\x82\xAC", 1, 3},
      {"\xF0\x9F\x98\x80", 0, 4},
      {"\xF4\x8F\xBF\xBF", 0, 4},  // U+10FFFF
      {"\xED\x9F\xBF", 0, 3},      // U+D7FF, below the surrogates
      {"\xC0\xAF", 0, 0},          // overlong
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},          // cut short
      {"\xE2\x82x", 0, 0},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8SequenceLength(c.text, c.at), c.length) << testing::PrintToString(std::string(c.text));
  }
}

// A whole text, or its first bytes, where only the last character may be cut off.
TEST(TextUtf8Test, WholeTextAndPrefix) {
  struct Case {
    std::string_view text;
    bool whole, prefix;
  };
  const Case cases[] = {
      {"", true, true},
      {"plain ASCII", true, true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, true},
      {"ab\xC3", false, true},          // cut off after the lead byte
      {"ab\xF0\x9F\x98", false, true},  // cut off before the last byte
      {"\xC3(", false, false},          // not cut off: a wrong byte
      {"\xF0\x8F", false, false},       // an overlong form, though cut off
      {"\xED\xA0", false, false},       // a surrogate, though cut off
      {"\xC3x\xC3", false, false},      // a bad character before the cut
      {"\x80", false, false},
      {"\xFF", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(validUtf8(c.text), c.whole);
    EXPECT_EQ(validUtf8Prefix(c.text), c.prefix);
  }
}

TEST(TextUtf8Test, EncodeAndDecodeAtEveryLengthBoundary) {
  struct Case {
    char32_t code;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "<";
    appendUtf8(out, c.code);
    EXPECT_EQ(out, "<" + std::string(c.bytes)) << std::hex << static_cast<unsigned>(c.code);
    char buffer[4];
    ASSERT_EQ(encodeUtf8(c.code, buffer), c.bytes.size());
    EXPECT_EQ(std::string_view(buffer, c.bytes.size()), c.bytes);
    if (c.code >= 0x80) {
      EXPECT_EQ(utf8SequenceLength(c.bytes, 0), c.bytes.size());
    }
    EXPECT_EQ(decodeUtf8(c.bytes, 0, c.bytes.size()), c.code);
  }
}

// One byte that is not printable ASCII makes the text so, wherever it falls in
// the blocks the check reads.
TEST(TextPrintableTest, EveryByteAtEveryPlace) {
  EXPECT_TRUE(isPrintableASCII(""));
  EXPECT_TRUE(isPrintableASCII(" ~azAZ09!\"#'"));
  struct Case {
    char byte;
    bool printable;
  };
  const Case cases[] = {{' ', true},   {'~', true},  {'a', true},   {'\x1f', false}, {'\t', false}, {'\n', false},
                        {'\0', false}, {'\x7f', false}, {'\x80', false}, {'\xC2', false}, {'\xFF', false}};
  for (std::size_t length = 1; length <= 40; ++length) {
    for (const auto& c : cases) {
      for (std::size_t at : {std::size_t{0}, length / 2, std::size_t{15}, std::size_t{16}, length - 1}) {
        if (at >= length) continue;
        std::string text(length, 'x');
        text[at] = c.byte;
        EXPECT_EQ(isPrintableASCII(text), c.printable) << length << " " << at << " " << int(c.byte);
        // The copy that checks as it goes agrees, and copies the text whole.
        std::string copy(length, '?');
        EXPECT_EQ(copyPrintableASCII(copy.data(), text), c.printable) << length << " " << at << " " << int(c.byte);
        if (c.printable) {
          EXPECT_EQ(copy, text) << length << " " << at;
        }
      }
    }
  }
}

TEST(TextSingleLineTest, LineBreaksBecomeBlanks) {
  EXPECT_EQ(toSingleLineString("first\r\nsecond\nthird\r\n"), "first second third ");
  EXPECT_EQ(toSingleLineString("a\rb"), "a\rb");
  EXPECT_EQ(toSingleLineString("a\r\r\nb\n\nc"), "a\r b  c");
  EXPECT_EQ(toSingleLineString(""), "");
}

TEST(TextSlugifyTest, Cases) {
  struct Case {
    const char* text;
    bool lowerCase;
    const char* slug;
  };
  const std::vector<Case> cases = {
      {"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e 2024", true, "creme-brulee-2024"},
      {"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e 2024", false, "Creme-Brulee-2024"},
      {"\xC3\x91" "and\xC3\xBA", true, "nandu"},
      {"\xC3\x91" "and\xC3\xBA", false, "Nandu"},
      {"\xC3\x87" "a \xC3\xA7" "a", false, "ca-ca"},
      // One of each end of every replaced range: À Æ à æ È Ë è ë Ì Ï ì ï Ò Ö ò ö Ù Ü ù ü ñ.
      {"\xC3\x80\xC3\x86\xC3\xA0\xC3\xA6\xC3\x88\xC3\x8B\xC3\xA8\xC3\xAB\xC3\x8C\xC3\x8F\xC3\xAC\xC3\xAF"
       "\xC3\x92\xC3\x96\xC3\xB2\xC3\xB6\xC3\x99\xC3\x9C\xC3\xB9\xC3\xBC\xC3\xB1",
       false, "AAaaEEeeIIiiOOooUUuun"},
      // Ø, ß, Ý, × and letters of other scripts are not in the table and are dropped.
      {"\xC3\x98l \xC3\x9F\xC3\x9D\xC3\x97 \xCE\xB1\xD0\xB4x", true, "l-x"},
      {"  a  b  ", false, "-a-b-"},
      {"a\t\n\r\f b", false, "a-b"},
      {"a\vb", false, "ab"},
      {"a - b", false, "a-b"},
      {"a \x01 b", false, "a-b"},
      {"--x!!--y--", false, "-x-y-"},
      {"Project_Name.v2", false, "ProjectNamev2"},
      {"", true, ""},
      // Lower-casing reaches beyond ASCII where the lower case is an ASCII letter.
      {"\xC4\xB0z \xE2\x84\xAA", true, "iz-k"},
      {"\xC4\xB0z \xE2\x84\xAA", false, "z-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slugifySimple(c.text, c.lowerCase), c.slug) << "text: \"" << c.text << "\" lower: " << c.lowerCase;
  }
}

}  // namespace
}  // namespace zv::text
