#include "lib/ini/ini.h"

#include <map>

#include <gtest/gtest.h>

#include "harness/temp_dir.h"

namespace zv::ini {
namespace {

Document mustParse(std::string_view text, Options options = {}) {
  auto doc = parse(text, options);
  EXPECT_TRUE(doc.ok()) << errors::message(doc.error());
  return doc.ok() ? *doc : Document{};
}

TEST(IniTest, NewProfileUsesStandardLayout) {
  Document doc;
  auto section = doc.addSection("default");
  ASSERT_TRUE(section.ok());
  ASSERT_EQ((*section)->set("api_endpoint", "https://example/v2/"), nullptr);
  ASSERT_EQ((*section)->set("auth_token", "YOUR-AUTH-TOKEN-HERE"), nullptr);
  ASSERT_EQ((*section)->set("advance_access", "false"), nullptr);

  EXPECT_EQ(serialize(doc),
            "[default]\n"
            "api_endpoint   = https://example/v2/\n"
            "auth_token     = YOUR-AUTH-TOKEN-HERE\n"
            "advance_access = false\n"
            "\n");
}

TEST(IniTest, RewriteKeepsCommentsOtherSectionsAndKeys) {
  const char* text =
      "; written by hand\n"
      "[Work]\n"
      "# the old host\n"
      "api_endpoint=https://old/v2/\n"
      "  auth_token   =   abc  \r\n"
      "\n\n"
      "[work]\n"
      "auth_token = lower\n"
      "[default]\n"
      "auth_token = t\n"
      "extra = keep me\n"
      "# closing note\n";
  Document doc = mustParse(text);
  Section* work = doc.find("Work");
  ASSERT_NE(work, nullptr);
  ASSERT_EQ(work->set("api_endpoint", "https://new/v2/"), nullptr);
  ASSERT_EQ(work->set("advance_access", "true"), nullptr);

  EXPECT_EQ(serialize(doc),
            "; written by hand\n"
            "[Work]\n"
            "# the old host\n"
            "api_endpoint   = https://new/v2/\n"
            "auth_token     = abc\n"
            "advance_access = true\n"
            "\n"
            "[work]\n"
            "auth_token = lower\n"
            "\n"
            "[default]\n"
            "auth_token = t\n"
            "extra      = keep me\n"
            "\n"
            "# closing note\n");
}

TEST(IniTest, FoldingMergesSectionsLaterKeysOverride) {
  Document doc = mustParse(
      "[Work]\n"
      "API_Endpoint = https://first/\n"
      "auth_token = first\n"
      "[other]\n"
      "auth_token = o\n"
      "[WORK]\n"
      "Auth_Token = second\n"
      "advance_access = yes\n",
      Options{.foldNames = true});

  ASSERT_EQ(doc.sections().size(), 2u);
  auto work = doc.section("wOrK");
  ASSERT_TRUE(work.ok()) << errors::message(work.error());
  EXPECT_EQ((*work)->name(), "work");
  std::vector<std::pair<std::string, std::string>> keys;
  for (const Key& k : (*work)->keys()) keys.emplace_back(k.name, k.value);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                      {"api_endpoint", "https://first/"}, {"auth_token", "second"}, {"advance_access", "yes"}}));
}

TEST(IniTest, ExactNamesKeepCaseVariantsApart) {
  Document doc = mustParse("[Work]\na = 1\n[work]\na = 2\n");
  ASSERT_EQ(doc.sections().size(), 2u);
  EXPECT_EQ(doc.find("Work")->value("a"), "1");
  EXPECT_EQ(doc.find("work")->value("a"), "2");
  EXPECT_FALSE(doc.section("WORK").ok());
}

TEST(IniTest, MissingSectionNamesItInLowerCase) {
  for (bool fold : {true, false}) {
    Document doc = mustParse("[default]\na = 1\n", Options{.foldNames = fold});
    auto missing = doc.section("Work");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(errors::message(missing.error()), "section 'work' does not exist");
  }
}

TEST(IniTest, MalformedLinesNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[default]\napi_endpoint https://x\n", "line 2: expected \"name = value\""},
      {"# c\n[default\n", "line 2: section header without closing \"]\""},
      {"[ ]\n", "line 1: empty section name"},
      {"[a]\nb = 1\n\n = 2\n", "line 4: key without a name"},
      // A token written without its "=" is not echoed back.
      {"[default]\nauth_token 5c0ffee5a11ce0b0b00000fa4e7e57ed\n", "line 2: expected \"name = value\""},
  };
  for (const Case& c : cases) {
    auto doc = parse(c.text);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(errors::message(doc.error()), c.message);
  }
}

// The API client library's reading of the same file.
std::map<std::string, std::map<std::string, std::string>> plainSections(std::string_view text) {
  auto doc = parse(text, Options{.plain = true});
  EXPECT_TRUE(doc.ok()) << errors::message(doc.error());
  std::map<std::string, std::map<std::string, std::string>> out;
  if (!doc.ok()) return out;
  for (const Section& s : doc->sections()) {
    auto& keys = out[s.name()];
    for (const Key& k : s.keys()) keys[k.name] = k.value;
  }
  return out;
}

TEST(IniPlainTest, KeysComeBeforeHeadersAndValuesStayAsWritten) {
  const std::map<std::string, std::map<std::string, std::string>> want = {
      {"", {{"top", "level"}}},
      {"spaced", {{"key", "a = b"}, {"[a", "b]"}, {"quoted", "\" x \""}}},  // a line with "=" is a key before it is a header
      {"Default", {{"k", "v"}}},
  };
  EXPECT_EQ(plainSections("top = level\r\n"
                          "# comment\n"
                          "; comment\n"
                          "\n"
                          "[ spaced ]\n"
                          "  key  =  a = b  \n"
                          "[a=b]\n"
                          "quoted = \" x \"\n"
                          "[Default]\n"
                          "k=v"),
            want);
}

TEST(IniPlainTest, RefusesOtherLinesByNumberOnly) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"[default]\r\n=value\r\n", "line 2: invalid INI syntax"},
      {"just words", "line 1: invalid INI syntax"},
      {"\n\n[open\n", "line 3: invalid INI syntax"},
      {"[default]\nauth_token 5c0ffee5a11ce0b0b00000fa4e7e57ed\n", "line 2: invalid INI syntax"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text, Options{.plain = true});
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(errors::message(doc.error()), c.error);
  }
}

TEST(IniLoadTest, ParseErrorsNameTheFile) {
  zv::testing::TempDir dir("zv-ini");
  const std::string path = dir.write("credentials", "[default]\nauth_token 5c0ffee5a11ce0b0b00000fa4e7e57ed\n");
  for (bool plain : {false, true}) {
    auto doc = load(path, Options{.plain = plain});
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(errors::message(doc.error()), path + (plain ? ": line 2: invalid INI syntax" : ": line 2: expected \"name = value\""));
  }
  auto missing = load(dir / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(errors::message(missing.error()), "open " + dir.path() + "/none: No such file or directory");
}

TEST(IniTest, RefusesNamesAndValuesThatWouldNotReadBack) {
  Document doc;
  EXPECT_FALSE(doc.addSection("a]b").ok());
  EXPECT_FALSE(doc.addSection("").ok());
  Section* s = *doc.addSection("p");
  EXPECT_NE(s->set("auth_token", "x\n[evil]\nauth_token = y"), nullptr);
  EXPECT_NE(s->set("key=name", "v"), nullptr);
  EXPECT_FALSE(s->hasKey("auth_token"));
}

TEST(IniTest, AKeyNamedWithAByteOrderMarkReadsBack) {
  // The mark opens the name only because a blank came first in the file.
  const Document doc = mustParse(" \xEF\xBB\xBFkey = 1\n");
  const std::string written = serialize(doc);
  const Document again = mustParse(written);
  ASSERT_EQ(again.sections().size(), 1u);
  ASSERT_EQ(again.sections()[0].keys().size(), 1u);
  EXPECT_EQ(again.sections()[0].keys()[0].name, "\xEF\xBB\xBFkey");
  EXPECT_EQ(serialize(again), written);
}

TEST(IniTest, ValuesWithSurroundingBlanksOrQuotesReadBackUnchanged) {
  for (const std::string value : {" padded", "trailing ", "\"quoted\"", "plain"}) {
    Document doc;
    Section* s = *doc.addSection("p");
    ASSERT_EQ(s->set("auth_token", value), nullptr) << value;
    auto reread = parse(serialize(doc));
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ((*reread->section("p"))->value("auth_token"), value);
  }
}

}  // namespace
}  // namespace zv::ini
