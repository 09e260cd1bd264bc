// The masking of known secrets: where several could match, in texts cut into
// pieces anywhere, and the process-wide set that every writer reads.
#include "lib/secrets/secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zv::secrets {
namespace {

const std::string kToken = "5c0ffee5a11ce0b0b00000fa4e7e57ed";
// The masked form is 20 characters against the token's 32, so masking changes the length of a text
// and offsets after a match move.
const std::string kMaskedToken = "****************57ed";

TEST(MaskTest, EveryOccurrenceOfEverySecret) {
  struct Case {
    const char* name;
    std::vector<Secret> list;
    std::string text;
    std::string want;
  };
  const std::vector<Secret> token = {{kToken, kMaskedToken}};
  // The earliest match wins, and the longer one where two start at the same place. In "abcdefgh"
  // the secret "abcdef" starts at 0 and "cdefgh" at 2, so the first is replaced and the scan goes
  // on at "gh". Replaced text is not scanned again: "********" holds "****" twice, and each
  // becomes five stars, ten in all.
  const std::vector<Case> cases = {
      {"none known", {}, "a " + kToken, "a " + kToken},
      {"none in the text", token, "nothing here", "nothing here"},
      {"the whole text", token, kToken, kMaskedToken},
      {"a server's message", token, "Invalid token " + kToken, "Invalid token " + kMaskedToken},
      {"twice, and back to back",
       {{kToken, kMaskedToken}, {"pr0xyPassw0rd", "*****"}, {"pw", "*****"}},
       "a " + kToken + " b " + kToken + " pr0xyPassw0rdpr0xyPassw0rd pw",
       "a " + kMaskedToken + " b " + kMaskedToken + " ********** pw"},
      {"a part of a secret is no secret", token, kToken.substr(1), kToken.substr(1)},
      // "abcd" inside "xabcdx" must not leave "x*****x" in place of the whole.
      {"the longer where two begin together", {{"abcd", "<1>"}, {"abcdef", "<2>"}}, "-abcdef-abcd-",
       "-<2>-<1>-"},
      {"the first where two overlap", {{"cdefgh", "<1>"}, {"abcdef", "<2>"}}, "abcdefgh", "<2>gh"},
      {"one inside another", {{"bcde", "<1>"}, {"abcdef", "<2>"}}, "abcdef bcde", "<2> <1>"},
      {"masked forms are not masked again", {{"****", "*****"}}, "********", "**********"},
      {"at both ends", token, kToken + " " + kToken, kMaskedToken + " " + kMaskedToken},
  };
  for (const auto& c : cases) EXPECT_EQ(mask(c.text, c.list), c.want) << c.name;
}

// The set of known secrets belongs to the process, so it is emptied on both sides of each test; a
// secret left behind would change what the next one masks.
class KnownSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
};

TEST_F(KnownSecretsTest, ShortEmptyAndRepeatedValuesAreLeftOut) {
  add("", "*****");
  // Three characters are too few to be kept, while the four of "abcd" below are enough.
  add("abc", "*****");
  add("abcd", "*****");
  add(kToken, kMaskedToken);
  // A value already known keeps its first masked form, so "other" must not show up.
  add(kToken, "other");
  const auto list = known();
  ASSERT_EQ(list.size(), 2u);
  // The token leads although "abcd" was added before it, so the list is not in the order of
  // adding.
  EXPECT_EQ(list[0].value, kToken);
  EXPECT_EQ(list[0].masked, kMaskedToken);
  EXPECT_EQ(list[1].value, "abcd");
  std::string text = "abc abcd " + kToken;
  maskInPlace(text);
  EXPECT_EQ(text, "abc ***** " + kMaskedToken);
}

TEST_F(KnownSecretsTest, AViewOfTheTextItselfWhenItHoldsNone) {
  const std::string text = "a clean line";
  std::string storage;
  // Equal data pointers prove that nothing was copied. The result then points into the text, which
  // must outlive it.
  EXPECT_EQ(masked(text, storage).data(), text.data());
  add(kToken, kMaskedToken);
  EXPECT_EQ(masked(text, storage).data(), text.data());
  const std::string dirty = "x" + kToken;
  EXPECT_EQ(masked(dirty, storage), "x" + kMaskedToken);
}

// Whatever the place of the cuts, the pieces together read as the whole text masked.
TEST_F(KnownSecretsTest, PiecesCutAnywhere) {
  add(kToken, kMaskedToken);
  add("s3cr3tPw", "*****");
  // Two tokens stand back to back, followed by near misses: 31 of the token's 32 characters, and
  // "s3cr3tP" without its last letter. Both look like the start of a secret, may be held back at a
  // cut, and must still come out unmasked.
  const std::string text = "head " + kToken + kToken + " mid s3cr3tPw " + kToken.substr(0, 31) + " s3cr3tP tail " + kToken;
  // Masking the whole text at once gives the reference for each way of cutting it.
  const std::string want = mask(text, known());
  for (std::size_t size = 1; size <= text.size(); ++size) {
    std::string out;
    PieceMasker masker([&out](std::string_view piece) { out.append(piece); });
    for (std::size_t at = 0; at < text.size(); at += size) masker.put(std::string_view(text).substr(at, size));
    masker.finish();
    ASSERT_EQ(out, want) << "pieces of " << size;
  }
  // Two cuts that move apart: every pair of places.
  for (std::size_t a = 0; a <= text.size(); ++a) {
    // The second cut starts at the first, so the middle piece is empty at first and then grows by
    // seven characters a round.
    for (std::size_t b = a; b <= text.size(); b += 7) {
      std::string out;
      PieceMasker masker([&out](std::string_view piece) { out.append(piece); });
      masker.put(std::string_view(text).substr(0, a));
      masker.put(std::string_view(text).substr(a, b - a));
      masker.put(std::string_view(text).substr(b));
      masker.finish();
      ASSERT_EQ(out, want) << a << " " << b;
    }
  }
}

// A live log must not lag: only an end that may begin a secret waits.
TEST_F(KnownSecretsTest, OnlyAnEndThatMayBeginASecretWaits) {
  add(kToken, kMaskedToken);
  std::vector<std::string> writes;
  // Each piece is copied into a string because it is compared after the callback has returned.
  PieceMasker masker([&writes](std::string_view piece) { writes.emplace_back(piece); });
  masker.put("line one\n");
  EXPECT_EQ(writes, (std::vector<std::string>{"line one\n"}));
  // The five characters "5c0ff" may begin the token, so they are held and only "token " is
  // written.
  masker.put("token " + kToken.substr(0, 5));
  EXPECT_EQ(writes.back(), "token ");
  // The other 27 characters complete the held token, which goes out masked together with the
  // blank. The new end "5c0f" is held in turn.
  masker.put(kToken.substr(5) + " 5c0f");
  EXPECT_EQ(writes.back(), kMaskedToken + " ");
  // The token goes on with "f" after "5c0f", not "a", so the held characters are released in one
  // write with the new ones.
  masker.put("ab\n");
  EXPECT_EQ(writes.back(), "5c0fab\n");
  // Nothing is held any more, so finishing adds no write and the count stays at four.
  masker.finish();
  EXPECT_EQ(writes.size(), 4u);
}

// With no secret known no end can begin one, so each put gives one write and the pieces keep their
// bounds.
TEST_F(KnownSecretsTest, PiecesPassAsTheyAreWhenNoneIsKnown) {
  std::vector<std::string> writes;
  PieceMasker masker([&writes](std::string_view piece) { writes.emplace_back(piece); });
  masker.put("ab");
  masker.put("cd");
  masker.finish();
  EXPECT_EQ(writes, (std::vector<std::string>{"ab", "cd"}));
}

// Writers read the set while it grows: each sees an old or a new set, whole.
TEST_F(KnownSecretsTest, AddedWhileOthersMask) {
  // The token is added before the writers start, so whichever set a writer sees holds it and the
  // expected line is the same throughout.
  add(kToken, kMaskedToken);
  const std::string line = "line " + kToken + "\n";
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&line] {
      for (int i = 0; i < 2000; ++i) {
        std::string text = line;
        maskInPlace(text);
        // A failed assertion here returns from this writer's function only; the other threads go
        // on.
        ASSERT_EQ(text, "line " + kMaskedToken + "\n");
      }
    });
  }
  for (int i = 0; i < 200; ++i) add("added-secret-" + std::to_string(i), "*****");
  // The writers hold a reference to the line, so they must be joined before it goes out of scope.
  for (auto& w : writers) w.join();
  // The 200 distinct values added above, and the token.
  EXPECT_EQ(known().size(), 201u);
}

}  // namespace
}  // namespace zv::secrets
