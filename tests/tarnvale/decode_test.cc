#include "tarnvale/decode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/config/value_json.h"
#include "tarnvale/rawjson.h"

namespace zv::tarnvale {
namespace {

struct inner {
  std::string name;
};
void decodeRecord(CaseBlindObjectReader& in, inner& r) { in.read("name", r.name); }

struct sample {
  std::string text = "keep";
  int number = -1;
  std::int64_t big = -1;
  bool flag = false;
  double real = 0;
  std::vector<inner> list;
  std::map<std::string, std::string> labels;
  RawJSON raw;
};
void decodeRecord(CaseBlindObjectReader& in, sample& r) {
  in.read("text", r.text);
  in.read("number", r.number);
  in.read("big", r.big);
  in.read("flag", r.flag);
  in.read("real", r.real);
  in.read("list", r.list);
  in.read("labels", r.labels);
  in.read("raw", r.raw);
}

TEST(DecodeTest, KeysMatchWithoutRegardToCaseAndExactFirst) {
  sample s;
  ASSERT_EQ(decodeBody(R"({"TEXT":"t","Number":7,"big":5000000000,"fLaG":true,"real":1.5,
                          "list":[{"NAME":"a"},{"name":"b"}],"labels":{"K":"v"},"raw":{"x":[1]},"other":1})",
                       s),
            nullptr);
  EXPECT_EQ(s.text, "t");
  EXPECT_EQ(s.number, 7);
  EXPECT_EQ(s.big, 5000000000);
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.real, 1.5);
  ASSERT_EQ(s.list.size(), 2u);
  EXPECT_EQ(s.list[0].name, "a");
  EXPECT_EQ(s.list[1].name, "b");
  EXPECT_EQ(s.labels, (std::map<std::string, std::string>{{"K", "v"}}));
  EXPECT_EQ(s.raw.text(), R"({"x":[1]})");

  sample exact;
  ASSERT_EQ(decodeBody(R"({"Text":"folded","text":"exact"})", exact), nullptr);
  EXPECT_EQ(exact.text, "exact");
}

// Of a key written twice the last value counts, at every level, as in a
// JSON tree of the body (exactly written keys still before folded ones).
TEST(DecodeTest, KeysWrittenTwiceGiveTheLastValue) {
  struct Case {
    std::string body;
    std::string text;
    std::string firstName;
    std::string raw;
  };
  const std::vector<Case> cases = {
      {R"({"text":"first","text":"second"})", "second", "", ""},
      {R"({"TEXT":"first","Text":"second"})", "second", "", ""},
      {R"({"text":"exact","Text":"folded","text":"exact again"})", "exact again", "", ""},
      {R"({"list":[{"name":"first","name":"second"}],"raw":{"k":"first","k":"second"}})", "keep", "second",
       R"({"k":"second"})"},
      {R"({"list":[{"name":"first"}],"list":[{"name":"second"}]})", "keep", "second", ""},
  };
  for (const auto& c : cases) {
    sample s;
    ASSERT_EQ(decodeBody(c.body, s), nullptr) << c.body;
    EXPECT_EQ(s.text, c.text) << c.body;
    EXPECT_EQ(s.list.empty() ? "" : s.list[0].name, c.firstName) << c.body;
    EXPECT_EQ(s.raw.text(), c.raw) << c.body;
  }
}

TEST(DecodeTest, WrongTypesLeaveTheirFieldAndFailTheDecoding) {
  sample s;
  errors::Error err = decodeBody(R"({"text":5,"number":"7","big":1.5,"flag":"yes","list":[{"name":"a"},"b"],"real":2})", s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->message(), "json: cannot unmarshal number into field text of type string");
  EXPECT_EQ(s.text, "keep");
  EXPECT_EQ(s.number, -1);
  EXPECT_EQ(s.big, -1);
  EXPECT_FALSE(s.flag);
  EXPECT_EQ(s.real, 2);  // the rest is still read
  ASSERT_EQ(s.list.size(), 2u);
  EXPECT_EQ(s.list[0].name, "a");

  sample overflow;
  EXPECT_NE(decodeBody(R"({"number":3000000000})", overflow), nullptr);
  EXPECT_EQ(overflow.number, -1);

  sample notObject;
  EXPECT_EQ(decodeBody("[1]", notObject)->message(), "json: cannot unmarshal array into value of type object");
}

TEST(DecodeTest, NullsAndAbsentKeysLeaveFields) {
  sample s;
  s.list = {inner{"old"}};
  ASSERT_EQ(decodeBody(R"({"text":null,"number":null,"list":null})", s), nullptr);
  EXPECT_EQ(s.text, "keep");
  EXPECT_EQ(s.number, -1);
  EXPECT_TRUE(s.list.empty());  // a null list is an empty one
  ASSERT_EQ(decodeBody("null", s), nullptr);
  EXPECT_EQ(s.text, "keep");
}

TEST(DecodeTest, BodiesThatAreNotJSON) {
  sample s;
  EXPECT_EQ(decodeBody("", s)->message(), "EOF");
  EXPECT_EQ(decodeBody(" \r\n", s)->message(), "EOF");
  EXPECT_TRUE(decodeBody("<html>", s)->message().starts_with("invalid JSON at line 1"));
  EXPECT_TRUE(decodeBody(R"({"text":"x")", s)->message().starts_with("invalid JSON at line 1"));
  EXPECT_EQ(s.text, "keep");
}

}  // namespace
}  // namespace zv::tarnvale

namespace zv::tarnvale {
namespace {

// The keys of a record found in one pass find what a search per key finds,
// whatever the order and the case of the object's keys; read one after the
// other with one decoder, as a listing reads its records, each record's keys
// are still its own when the layout of the one before it does not fit.
TEST(RecordMembersTest, FindWhatASearchPerKeyFinds) {
  static constexpr RecordKeys<4> kKeys(std::array<std::string_view, 4>{"id", "name", "lastModified", "size"});
  static constexpr RecordKeys<2> kOtherKeys(std::array<std::string_view, 2>{"size", "id"});
  const std::vector<std::string> objects = {
      R"({"size":1,"id":"a","name":"n","lastModified":2})",
      R"({"size":1,"id":"b","name":"m","lastModified":3})",
      R"({"id":"swapped","size":1,"lastModified":3,"name":"m"})",
      R"({"size":1,"id":"c"})",
      R"({"NAME":"folded","name":"exact","ID":"x"})",
      R"({"Name":"first","NAME":"second","LASTMODIFIED":3,"other":4})",
      R"({"id":"first","name":"n","id":"second","size":1,"id":"third"})",
      R"({"name":"exact","Name":"folded","name":"exact again","SIZE":1,"size":2,"Size":3})",
      R"({"lastmodified":5,"Size":6,"unknown":7})",
      R"({"ids":1,"nam":2,"sizes":3})",
      R"({"other":1,"size":2,"id":"after an unknown key"})",
      R"({"other":1,"name":2,"size":"after an unknown key"})",
      R"({})",
  };
  const auto check = [](const std::string& text, Decoder& d, const auto& keys) {
    auto doc = json::JSONDocument::parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    CaseBlindObjectReader in(doc->root(), d);
    RecordMembers members(in, keys);
    // A key written exactly so has the value a JSON tree keeps: the last.
    const auto tree = nlohmann::json::parse(text);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto searched = in.find(keys.name(i));
      const auto& found = members.find(i);
      ASSERT_EQ(found.has_value(), searched.has_value()) << text << " " << keys.name(i);
      if (found) {
        EXPECT_EQ(config::valueOf(*found), config::valueOf(*searched)) << text << " " << keys.name(i);
      }
      if (const std::string name(keys.name(i)); tree.contains(name)) {
        ASSERT_TRUE(found) << text << " " << name;
        EXPECT_EQ(config::valueOf(*found), tree[name]) << text << " " << name;
      }
    }
  };
  Decoder shared;
  for (const auto& text : objects) {
    Decoder own;
    check(text, own, kKeys);
    check(text, shared, kKeys);
    // Records of another kind in between.
    check(text, shared, kOtherKeys);
    check(text, shared, kKeys);
  }
}

// A key is found only when every byte of it matches, at any length: the
// comparison reads keys in words, and a byte no word covers would go unseen.
TEST(RecordKeysTest, EveryByteOfAKeyCounts) {
  for (std::size_t length = 0; length <= 24; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    const RecordKeys<1> keys(std::array<std::string_view, 1>{name});
    // Another buffer than the key's own, with bytes after it that would match.
    const std::string same = name + "zzzzzzzzzzzzzzzz";
    EXPECT_TRUE(keys.is(0, std::string_view(same).substr(0, length))) << name;
    EXPECT_EQ(keys.exact(std::string_view(same).substr(0, length)), 0) << name;
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = name;
      changed[at] = 'A';
      EXPECT_FALSE(keys.is(0, changed)) << name << " changed at " << at;
      EXPECT_EQ(keys.exact(changed), -1) << name << " changed at " << at;
    }
    EXPECT_FALSE(keys.is(0, name + "a")) << name;
    if (length > 0) {
      EXPECT_FALSE(keys.is(0, std::string_view(name).substr(1))) << name;
    }
  }
}

}  // namespace
}  // namespace zv::tarnvale
