#include "lib/console/console.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/secrets/secrets.h"

namespace zv::console {
namespace {

TEST(SanitizeTest, RemovesControlCharactersAsCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"newline and tab stay", "a\tb\nc", "a\tb\nc"},
      {"escape and bell", "a\x1b[31mred\x07", "a[31mred"},
      {"carriage return and DEL", "a\rb\x7f", "ab"},
      {"one-character CSI U+009B", "a\xC2\x9B" "31mred", "a31mred"},
      {"first and last C1", "\xC2\x80x\xC2\x9F", "x"},
      {"C1 next to other characters", "\xC3\xA9\xC2\x85\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"U+00A0 and U+00FF stay", "\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF"},
      // Continuation bytes 0x80..0x9F of other characters are not C1 controls.
      {"euro sign and CJK", "\xE2\x82\xAC \xE4\xB8\x80 \xF0\x9F\x98\x80", "\xE2\x82\xAC \xE4\xB8\x80 \xF0\x9F\x98\x80"},
      {"C2 at the very end", "a\xC2", "a\xC2"},
      // Not left behind by what goes between its two bytes.
      {"C1 pair joined by a removal", "a\xC2\x10\x9B" "31m", "a\xC2" "31m"},
      {"C1 pairs joined twice over", "\xC2\xC2\x01\x85\x85x\xC2\x1b\x7f\x80", "\xC2\xC2x\xC2"},
      {"8-bit CSI 0x9B alone", "a\x9B" "31mred", "a31mred"},
      {"first and last lone C1 byte", "\x80x\x9F", "x"},
      {"0x9B ending a whole character stays", "\xE2\x82\x9B", "\xE2\x82\x9B"},
      {"0x9B of a cut-off character goes", "\xE2\x9B" "1m", "\xE2" "1m"},
      {"lone C1 byte after a whole character", "\xC3\xA9\x9B", "\xC3\xA9"},
      // Other bytes of no character stay: a terminal reads none as a control.
      {"lone 0xA0 and 0xFF stay", "\xA0\xFF", "\xA0\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize(c.text), c.want) << c.name;
    std::string inPlace = c.text;
    sanitizeInPlace(inPlace);
    EXPECT_EQ(inPlace, c.want) << c.name;
  }
}

// Long texts are scanned in blocks: what must go is found at every place
// in and across a block, and a C1 pair split over two blocks still goes.
TEST(SanitizeTest, FindsWhatGoesAtEveryPlaceOfALongText) {
  struct Case {
    const char* name;
    std::string inserted;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"escape", "\x1b", ""},
      {"DEL", "\x7f", ""},
      {"C1 control", "\xC2\x85", ""},
      {"8-bit CSI", "\x9B", ""},
      {"euro sign stays", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"newline stays", "\n", "\n"},
      {"C2 of U+00A9 stays", "\xC2\xA9", "\xC2\xA9"},
  };
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= 40; ++at) {
      std::string text(40, 'a');
      text.insert(at, c.inserted);
      std::string want(40, 'a');
      want.insert(at, c.kept);
      EXPECT_EQ(sanitize(text), want) << c.name << " at " << at;
    }
  }
}

// A secret that comes back in any text (a server's message, a notice, a
// table cut into pieces) reaches neither stream in the clear.
TEST(ConsoleSecretsTest, EveryWriterMasksTheKnownSecrets) {
  const std::string token = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  const std::string shown = "****************8f90";
  secrets::add(token, shown);
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"Println", [&] { Println("token", token, "is old"); }, "token " + shown + " is old\n", ""},
      {"Printf", [&] { Printf("[{}]", token); }, "[" + shown + "]", ""},
      {"a long text", [&] { writeOut(std::string(5000, 'x') + token, true); },
       std::string(5000, 'x') + shown + "\n", ""},
      {"pieces cut inside the secret",
       [&] {
         PrintlnPieces([&](const std::function<void(std::string_view)>& write) {
           write("row " + token.substr(0, 10));
           write(token.substr(10, 1));
           write(token.substr(11) + " end");
         });
       },
       "row " + shown + " end\n", ""},
      {"rawOutEach", [&] { rawOutEach({"x" + token, "\n"}); }, "x" + shown + "\n", ""},
      {"rawErr", [&] { rawErr("Invalid token " + token + "\n"); }, "", "Invalid token " + shown + "\n"},
      {"Errorln", [&] { Errorln("Failed to list projects. Invalid token", token); }, "",
       programName() + ": <ERROR> Failed to list projects. Invalid token " + shown + "\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    c.write();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
  secrets::clear();
}

}  // namespace
}  // namespace zv::console
