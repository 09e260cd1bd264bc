#include "lib/md5/lanes.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/md5/md5.h"

namespace zv::md5 {
namespace {

// libcrypto's digest, which every lane must match.
std::string reference(const std::string& bytes) {
  auto h = Hasher::make();
  if (!h) return "error: " + errors::message(h.error());
  h->update(bytes);
  return hex(h->digest());
}

std::string bytesOf(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Feeds each message in chunks of chunk bytes, all lanes in the same calls;
// a lane whose message has ended gets empty chunks while the others go on.
std::vector<std::string> digestsInChunks(Lanes::Kernel kernel, const std::vector<std::string>& messages,
                                         std::size_t chunk) {
  Lanes lanes(messages.size(), kernel);
  for (std::size_t at = 0;; at += chunk) {
    std::vector<std::string_view> chunks;
    bool any = false;
    for (const std::string& m : messages) {
      chunks.push_back(at < m.size() ? std::string_view(m).substr(at, chunk) : std::string_view());
      any = any || at < m.size();
    }
    if (!any) break;
    lanes.update(chunks);
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < messages.size(); ++i) out.push_back(hex(lanes.digest(i)));
  return out;
}

class LanesTest : public ::testing::TestWithParam<Lanes::Kernel> {
 protected:
  void SetUp() override {
    if (!Lanes::supported(GetParam())) GTEST_SKIP() << "this CPU lacks the kernel's instructions";
  }
};

TEST(LanesKernels, ThePortableKernelIsAlwaysThereAndAnUnsupportedOneFallsBackToIt) {
  EXPECT_TRUE(Lanes::supported(Lanes::Kernel::Portable));
  EXPECT_TRUE(Lanes::supported(Lanes::best()));
  for (auto k : {Lanes::Kernel::Portable, Lanes::Kernel::Avx2, Lanes::Kernel::Avx512}) {
    EXPECT_EQ(Lanes(2, k).kernel(), Lanes::supported(k) ? k : Lanes::Kernel::Portable);
  }
}

TEST_P(LanesTest, KnownDigests) {
  const std::vector<std::string> messages = {
      "", "a", "abc", "message digest",
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
  const std::vector<std::string> want = {"d41d8cd98f00b204e9800998ecf8427e", "0cc175b9c0f1b6a831c399e269772661",
                                         "900150983cd24fb0d6963f7d28e17f72", "f96b697d7cb7938d525a2f31aaf161d0",
                                         "57edf4a22be3c955ac49da2e2107b67a"};
  EXPECT_EQ(digestsInChunks(GetParam(), messages, 1000), want);
}

// The lengths around the padding's edges and the block size, every one in a
// lane of its own beside the others in the same calls, fed whole, in chunks
// of one block, and in chunks that cut blocks.
TEST_P(LanesTest, LengthsAroundTheBlockEdgesMatchLibcrypto) {
  const std::size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 4159};
  std::mt19937 rng(17);
  std::vector<std::string> messages, want;
  for (std::size_t n : lengths) {
    messages.push_back(bytesOf(n, rng));
    want.push_back(reference(messages.back()));
  }
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{64}, std::size_t{1}, std::size_t{100}}) {
    EXPECT_EQ(digestsInChunks(GetParam(), messages, chunk), want) << "chunks of " << chunk;
  }
}

// More messages than lanes, one much longer than the rest (its lanes run on
// alone), one that ends in the first call, and equal lengths.
TEST_P(LanesTest, UnequalLanesAndLanesEndingEarly) {
  std::mt19937 rng(5);
  const std::size_t width = Lanes::widthOf(GetParam());
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
  };
  std::vector<Case> cases = {
      {"one long, the rest short", {64 * 300 + 7, 64, 3, 130, 64 * 9}},
      {"one ends at once", {0, 64 * 40, 64 * 40, 64 * 40 + 1}},
      {"equal", std::vector<std::size_t>(width, 64 * 33)},
      {"more than a kernel's lanes", std::vector<std::size_t>(2 * width + 3, 64 * 5 + 9)},
      {"a single message", {64 * 50 + 11}},
  };
  for (std::size_t i = 0; i < cases[3].lengths.size(); ++i) cases[3].lengths[i] += 64 * i;
  for (const Case& c : cases) {
    std::vector<std::string> messages, want;
    for (std::size_t n : c.lengths) {
      messages.push_back(bytesOf(n, rng));
      want.push_back(reference(messages.back()));
    }
    EXPECT_EQ(digestsInChunks(GetParam(), messages, 64 * 16), want) << c.name;
  }
}

TEST_P(LanesTest, ADigestStartsItsLaneAfresh) {
  Lanes lanes(2, GetParam());
  const std::vector<std::string_view> first = {"first message", "other"};
  lanes.update(first);
  EXPECT_EQ(hex(lanes.digest(0)), reference("first message"));
  const std::vector<std::string_view> second = {"abc", " lane"};
  lanes.update(second);
  EXPECT_EQ(hex(lanes.digest(0)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(lanes.digest(1)), reference("other lane"));
}

// A message taken midway out of its lanes, at a block's edge or inside one,
// ends in a lone lane with libcrypto's digest, and the lanes it left go on.
TEST_P(LanesTest, AMessageGoesOnInAnotherLanesFromWhereItWasLeft) {
  std::mt19937 rng(11);
  const std::string a = bytesOf(5000, rng), b = bytesOf(3000, rng), c = bytesOf(4100, rng);
  for (std::size_t cut : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{1000}, std::size_t{4097}}) {
    Lanes lanes(3, GetParam());
    const std::vector<std::string_view> firsts = {std::string_view(a).substr(0, 1000), std::string_view(b).substr(0, cut),
                                                  std::string_view(c).substr(0, 64)};
    lanes.update(firsts);
    Lanes alone(1, GetParam());
    alone.resume(0, lanes.stream(1));
    const std::vector<std::string_view> rest = {std::string_view(b).substr(std::min(cut, b.size()))};
    alone.update(rest);
    EXPECT_EQ(hex(alone.digest(0)), reference(b)) << "cut at " << cut;
    const std::vector<std::string_view> others = {std::string_view(a).substr(1000), {}, std::string_view(c).substr(64)};
    lanes.update(others);
    EXPECT_EQ(hex(lanes.digest(0)), reference(a)) << "cut at " << cut;
    EXPECT_EQ(hex(lanes.digest(2)), reference(c)) << "cut at " << cut;
  }
}

// Random lane counts, message lengths and chunk cuts against libcrypto; the
// seed is in every failure.
TEST_P(LanesTest, RandomMessagesAndCutsMatchLibcrypto) {
  const std::size_t width = Lanes::widthOf(GetParam());
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t count = 1 + rng() % (2 * width + 2);
    Lanes lanes(count, GetParam());
    std::vector<std::string> messages(count);
    const int calls = 1 + static_cast<int>(rng() % 6);
    for (int call = 0; call < calls; ++call) {
      std::vector<std::string> chunks(count);
      for (std::size_t i = 0; i < count; ++i) {
        // Mostly whole blocks, as reads give them, now and then a ragged cut.
        const std::size_t n = rng() % 4 == 0 ? rng() % 200 : 64 * (rng() % 40);
        chunks[i] = bytesOf(n, rng);
        messages[i] += chunks[i];
      }
      const std::vector<std::string_view> views(chunks.begin(), chunks.end());
      lanes.update(views);
    }
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(hex(lanes.digest(i)), reference(messages[i])) << "seed " << seed << ", lane " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LanesTest,
                         ::testing::Values(Lanes::Kernel::Portable, Lanes::Kernel::Avx2, Lanes::Kernel::Avx512),
                         [](const ::testing::TestParamInfo<Lanes::Kernel>& info) {
                           switch (info.param) {
                             case Lanes::Kernel::Avx2:
                               return std::string("Avx2");
                             case Lanes::Kernel::Avx512:
                               return std::string("Avx512");
                             default:
                               return std::string("Portable");
                           }
                         });

}  // namespace
}  // namespace zv::md5
