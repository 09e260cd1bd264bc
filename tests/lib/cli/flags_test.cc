/*
 * Checks how command-line flags take text and show it again. A flag is added to a FlagSet, which
 * returns a reference to it; set() parses a text and returns nullptr or an error, and valueText(),
 * listValue() and changed() then tell what was kept. The CSV record functions are checked in both
 * directions, and the usage listing is compared as whole text, column widths included.
 */
#include <gtest/gtest.h>

#include "lib/cli/flags.h"

namespace zv::cli {
namespace {

TEST(FlagTest, ValueTextOfEveryKind) {
  FlagSet set;
  Flag& b = set.addBool("raw", false, "");
  Flag& s = set.addString("name", "", "");
  Flag& i = set.addInt("limit", 50, "");
  Flag& arr = set.addStringArray("tag", {}, "");
  Flag& slice = set.addStringSlice("fields", {}, "");

  EXPECT_EQ(b.valueText(), "false");
  EXPECT_EQ(i.valueText(), "50");
  EXPECT_EQ(arr.valueText(), "[]");

  ASSERT_EQ(b.set("true"), nullptr);
  ASSERT_EQ(s.set("a b"), nullptr);
  ASSERT_EQ(i.set("-7"), nullptr);
  // Each set() on the tag flag adds one whole element, so "x,y" stays together, while the fields
  // flag splits its text at commas: "p,q" and then "r" give three elements.
  ASSERT_EQ(arr.set("x,y"), nullptr);
  ASSERT_EQ(arr.set("z"), nullptr);
  ASSERT_EQ(slice.set("p,q"), nullptr);
  ASSERT_EQ(slice.set("r"), nullptr);

  EXPECT_EQ(b.valueText(), "true");
  EXPECT_EQ(s.valueText(), "a b");
  EXPECT_EQ(i.valueText(), "-7");
  // A repeatable element holding a comma is quoted in the record.
  EXPECT_EQ(arr.valueText(), "[\"x,y\",z]");
  EXPECT_EQ(slice.valueText(), "[p,q,r]");
  EXPECT_TRUE(slice.changed());
}

TEST(FlagTest, DefaultListIsReplacedByFirstOccurrence) {
  FlagSet set;
  Flag& slice = set.addStringSlice("fields", {"a"}, "");
  // The default "a" does not stay as a first element: the first set() drops it, and only later
  // ones append.
  ASSERT_EQ(slice.set("b"), nullptr);
  EXPECT_EQ(slice.listValue(), std::vector<std::string>{"b"});
}

TEST(FlagTest, BadValuesAreRejected) {
  struct Case {
    FlagKind kind;
    std::string value;
    std::string message;
  } cases[] = {
      {FlagKind::Int, "abc", "invalid argument \"abc\" for \"--f\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {FlagKind::Int, "", "invalid argument \"\" for \"--f\" flag: strconv.ParseInt: parsing \"\": invalid syntax"},
      {FlagKind::Int64, "99999999999999999999", "invalid argument \"99999999999999999999\" for \"--f\" flag: strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {FlagKind::Bool, "maybe", "invalid argument \"maybe\" for \"--f\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
  };
  for (const auto& c : cases) {
    // A new set for each case ties changed() to the one refused value.
    FlagSet set;
    Flag* f = nullptr;
    switch (c.kind) {
      case FlagKind::Int: f = &set.addInt("f", 0, ""); break;
      case FlagKind::Int64: f = &set.addInt64("f", 0, ""); break;
      default: f = &set.addBool("f", false, ""); break;
    }
    auto err = f->set(c.value);
    ASSERT_NE(err, nullptr) << c.value;
    EXPECT_EQ(err->message(), c.message);
    EXPECT_FALSE(f->changed());
  }
}

TEST(CSVTest, RecordRoundTrip) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,", {"a", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
  };
  for (const auto& c : cases) {
    auto parsed = parseCSVRecord(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.fields) << c.text;
    // The same table runs backwards: no fields give an empty text, and an empty last field keeps
    // its comma, as in "a,".
    EXPECT_EQ(csvRecord(c.fields), c.text);
  }
  // An unclosed quote and a quote inside an unquoted field are both refused.
  EXPECT_FALSE(parseCSVRecord("\"open").ok());
  EXPECT_FALSE(parseCSVRecord("a\"b").ok());
}

TEST(FlagUsagesTest, AlignsUsagesAndShowsDefaults) {
  FlagSet set;
  set.addString("output", "text", "The format.");
  set.addBool("quiet", false, "Be quiet.");
  set.addInt("limit", 0, "How many.");
  set.addBool("help", false, "help for x");
  std::vector<const Flag*> flags;
  for (const auto& f : set.all()) flags.push_back(f.get());
  // The longest left part, "--output string", sets the column where the usage texts start. The
  // default "text" is shown, while false and 0 are left out, and help gets its -h although no
  // short name was passed.
  EXPECT_EQ(flagUsages(flags, 0),
            "      --output string   The format. (default \"text\")\n"
            "      --quiet           Be quiet.\n"
            "      --limit int       How many.\n"
            "  -h, --help            help for x\n");
}

}  // namespace
}  // namespace zv::cli
