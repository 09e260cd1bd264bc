// The key=value pairs of a metadata flag.
#include <gtest/gtest.h>

#include "cmd/files/metadata_pairs.h"

namespace zv::cmd::files {
namespace {

// An entry must hold exactly one `=`. The key is the text before the first one, so `a=b=c` is
// reported under `a` and `==` under an empty key. Either side may be empty, and a repeated key
// keeps its last value. One bad entry fails the whole list: `ok=1` before `==` yields no pairs.
TEST(MetadataPairs, EachEntryIsExactlyAKeyAndAValue) {
  struct Case {
    std::vector<std::string> entries;
    MetadataPairs pairs;
    std::string error;  // empty when the entries parse
  };
  const std::vector<Case> cases = {
      {{}, {}, ""},
      {{"k=v"}, {{"k", "v"}}, ""},
      {{"disease_type=Acute Myeloid Leukemia"}, {{"disease_type", "Acute Myeloid Leukemia"}}, ""},
      {{"a=1", "a=2", "b=3"}, {{"a", "2"}, {"b", "3"}}, ""},
      {{"k="}, {{"k", ""}}, ""},
      {{"=v"}, {{"", "v"}}, ""},
      {{"k"}, {}, "metadata flag key `k` has no value"},
      {{"a=b=c"}, {}, "metadata flag key `a` has no value"},
      {{"ok=1", "=="}, {}, "metadata flag key `` has no value"},
      {{""}, {}, "metadata flag key `` has no value"},
  };
  for (const auto& c : cases) {
    auto got = parseMetadataPairs(c.entries);
    if (c.error.empty()) {
      // Assert rather than expect, since a failed result has no pairs to dereference.
      ASSERT_TRUE(got.ok()) << errors::message(got.error());
      EXPECT_EQ(*got, c.pairs);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(errors::message(got.error()), c.error);
    }
  }
}

}  // namespace
}  // namespace zv::cmd::files
