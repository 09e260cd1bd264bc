// The platform's version notice (header x-tvl-zv-info) as a `whoami` run
// shows it: the message it picks, the frame the terminal allows, the runs an
// ERROR notice ends and the one answer of a run that is read for it.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/whoami/whoami_fixture.h"

namespace zv::cmd::blackbox {
namespace {

using fakes::Answer;
using ordered_json = nlohmann::ordered_json;

// zv prints one of these three when the notice brings no text of its own that it can use: kSupport
// when the notice cannot be read, kNewer for a WARNING and kOutOfDate for an ERROR without a
// message.
constexpr const char* kSupport = "ZV CLI operation failed. Please contact support.";
constexpr const char* kNewer = "A newer version of ZV CLI is available, please consider upgrading it.";
constexpr const char* kOutOfDate = "Your version of ZV CLI is out of date, please upgrade it.";

// The notice as printed without a known terminal width: the line between
// empty lines, then Println's newline.
std::string unframed(const std::string& text) { return "\n " + text + " \n\n"; }

// The piece is a string because the box characters take three bytes each in UTF-8, so
// std::string(n, c) cannot repeat them. An n of 0 gives an empty string.
std::string repeated(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST_F(WhoamiTest, NoticeShowsItsMessageAndTheCommandGoesOn) {
  struct Case {
    std::string notice;
    std::vector<std::string> flags;
    std::string out;
  };
  // A notice is read as version/type/message. The version has to be exactly 1, so 01 and 2 fall
  // back to kSupport, as do the types INFO and ERRORS, while the case of the type does not matter.
  // Splitting 1/WARNING/Upgrade to 1/2 now at each slash leaves Upgrade to 1 as the third part.
  // The control-character case loses the bytes 0x1b, 0x07 and 0x7f but keeps the printable [31m.
  const std::vector<Case> cases = {
      {"1/WARNING/Please upgrade", {}, unframed("Please upgrade") + kDefaultUserText},
      {"1/warning/Please upgrade", {}, unframed("Please upgrade") + kDefaultUserText},
      {"1/WARNING", {}, unframed(kNewer) + kDefaultUserText},
      {"1/Warning/", {}, unframed(kNewer) + kDefaultUserText},
      // Text after a further "/" is not part of the message.
      {"1/WARNING/Upgrade to 1/2 now", {}, unframed("Upgrade to 1") + kDefaultUserText},
      {"1/INFO/Read this", {}, unframed(kSupport) + kDefaultUserText},
      {"1/ERRORS/Read this", {}, unframed(kSupport) + kDefaultUserText},
      {"2/WARNING/Please upgrade", {}, unframed(kSupport) + kDefaultUserText},
      {"1", {}, unframed(kSupport) + kDefaultUserText},
      {"01/WARNING/Please upgrade", {}, unframed(kSupport) + kDefaultUserText},
      {"WARNING/Please upgrade", {}, unframed(kSupport) + kDefaultUserText},
      {"1/WARNING/Please\x1b[31m upgrade\a\x7f", {}, unframed("Please[31m upgrade") + kDefaultUserText},
      // Only the text form shows a notice, and not when quiet.
      {"1/WARNING/Please upgrade", {"--quiet"}, kDefaultUserText},
      {"1/WARNING/Please upgrade", {"--output", "json"}, std::string(kDefaultUserJson) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.notice) + " " + ::testing::PrintToString(c.flags));
    // One fake serves every case, so without this the journal would add up and the count of one
    // request below would hold for the first case alone.
    fake.clearJournal();
    fake.setVersionNotice(c.notice, 1);
    RunResult r = whoami(c.flags);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fake.journal().size(), 1u);
  }
}

TEST_F(WhoamiTest, ErrorNoticeEndsTheRunBeforeTheUserIsPrinted) {
  struct Case {
    std::string notice;
    std::vector<std::string> flags;
    std::string out;
    std::string text;
  };
  // out is standard output and text the message in the failure line. The two differ because
  // --quiet and the table form drop the notice from standard output, yet the run still fails with
  // its message.
  const std::vector<Case> cases = {
      {"1/error", {}, unframed(kOutOfDate), kOutOfDate},
      {"1/ERROR/", {}, unframed(kOutOfDate), kOutOfDate},
      {"1/Error/Upgrade now/or later", {}, unframed("Upgrade now"), "Upgrade now"},
      {"1/error", {"--quiet"}, "", kOutOfDate},
      {"1/error", {"--output", "table"}, "", kOutOfDate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice + " " + ::testing::PrintToString(c.flags));
    fake.setVersionNotice(c.notice, 1);
    RunResult r = whoami(c.flags);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.out, c.out);
    // The blank before the newline separates the message from its cause, which is empty here;
    // NoticeOnARefusalIsShownBeforeTheFailure has a cause after it.
    EXPECT_EQ(r.err, "zv: <ERROR> " + c.text + " \n");
  }

  // In JSON the failure record alone, without a box.
  fake.setVersionNotice("1/error", 1);
  RunResult r = whoami({"--output", "json"});
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.err, "");
  ordered_json record = ordered_json::parse(r.out, nullptr, false);
  ASSERT_FALSE(record.is_discarded()) << r.out;
  // ordered_json keeps the keys in the order read, so writing the record again gives the same
  // bytes only if zv wrote it without spaces or line breaks and ended it with one newline.
  EXPECT_EQ(record.dump() + "\n", r.out) << "one compact line";
  EXPECT_EQ(record["status"], "error");
  EXPECT_EQ(record["error"]["message"], kOutOfDate);
  EXPECT_EQ(record["error"]["type"], "fatal");
  EXPECT_EQ(record["error"]["cause"]["message"], "");
  EXPECT_EQ(record["error"]["cause"]["error"], ordered_json::object());
}

TEST_F(WhoamiTest, NoticeOnATerminalIsFramedWhenTheLineFits) {
  // " Please upgrade " is 16 bytes wide; the border columns are not counted.
  const std::string line = " Please upgrade ";
  // One bar for each byte of the line, which is right because the line is ASCII: 1 + 14 + 1 = 16
  // bars, though bar itself is 48 bytes long.
  const std::string bar = repeated("━", line.size());
  const std::string box = "\n┏" + bar + "┓\n┃" + line + "┃\n┗" + bar + "┛\n";
  enum Colour { kNone, kBorders, kAny };
  struct Case {
    std::string notice;
    int columns;
    std::vector<std::string> flags;
    std::string out;  // colour left out
    Colour colour;
  };
  // The width is compared with the line alone: 16 columns still get the frame, although it is 18
  // wide with its borders, and 15 do not. Without the frame its top and bottom rows stay as empty
  // lines. In the escape case only the byte 0x1b is dropped, so the line grows by [0K to 19 bytes.
  // kOutOfDate with its blanks takes 59, too many for 40 columns.
  const std::vector<Case> cases = {
      {"1/WARNING/Please upgrade", 80, {}, box + "\n" + kDefaultUserText, kBorders},
      {"1/WARNING/Please upgrade", 16, {}, box + "\n" + kDefaultUserText, kBorders},
      {"1/WARNING/Please upgrade", 80, {"--no-color"}, box + "\n" + kDefaultUserText, kNone},
      {"1/WARNING/Please upgrade", 15, {}, "\n\n" + line + "\n\n\n" + kDefaultUserText, kAny},
      // The frame fits the text that is shown.
      {"1/WARNING/Please\x1b[0K upgrade", 80, {},
       "\n┏" + repeated("━", 19) + "┓\n┃ Please[0K upgrade ┃\n┗" + repeated("━", 19) + "┛\n\n" + kDefaultUserText, kAny},
      {"1/error", 40, {}, "\n\n " + std::string(kOutOfDate) + " \n\n\n", kAny},
  };
  const std::string yellow = "\x1b[33;1m", reset = "\x1b[0m";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.notice) + " in " + std::to_string(c.columns) + " columns " +
                 ::testing::PrintToString(c.flags));
    fake.setVersionNotice(c.notice, 1);
    RunResult r = whoamiInTerminal(c.columns, c.flags);
    ASSERT_TRUE(r.exited(c.notice == "1/error" ? 1 : 0)) << r.describe();
    EXPECT_EQ(withoutColour(r.out), c.out);
    if (c.colour == kNone) {
      EXPECT_FALSE(hasEscape(r.out)) << r.out;
    }
    if (c.colour == kBorders) {
      // Borders in bold yellow, the message itself plain.
      EXPECT_TRUE(contains(r.out, yellow + "┏" + bar + "┓" + reset)) << r.out;
      // The colour is reset before the message and set again for the right border; one yellow run
      // over the whole row would fail here.
      EXPECT_TRUE(contains(r.out, yellow + "┃" + reset + line + yellow + "┃" + reset)) << r.out;
      EXPECT_TRUE(contains(r.out, yellow + "┗" + bar + "┛" + reset)) << r.out;
    }
  }
}

TEST_F(WhoamiTest, OnlyTheFirstAnswerOfTheRunIsReadForANotice) {
  struct Case {
    std::string name;
    int hops;
    int answer;
    std::string out;
  };
  // A chain of n hops gives n + 1 answers, so with 3 hops answer 4 is the one that brings the
  // user. Its notice is ignored, as is one on answer 2 after a single hop.
  const std::vector<Case> cases = {
      // The redirect's own answer is the first of the run.
      {"on the redirect", 1, 1, unframed("Please upgrade") + kDefaultUserText},
      {"after the redirect", 1, 2, kDefaultUserText},
      {"at the end of a chain", 3, 4, kDefaultUserText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearFaults();
    fake.redirect("/v2/user", c.hops);
    fake.setVersionNotice("1/WARNING/Please upgrade", c.answer);
    RunResult r = whoami();
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }

  // An ERROR notice that comes too late ends nothing.
  fake.clearFaults();
  fake.redirect("/v2/user", 1);
  fake.setVersionNotice("1/error", 2);
  RunResult late = whoami();
  ASSERT_TRUE(late.exited(0)) << late.describe();
  EXPECT_EQ(late.out, kDefaultUserText);
}

TEST_F(WhoamiTest, NoticeOnARefusalIsShownBeforeTheFailure) {
  // The same answer carries the 401 and the notice. A WARNING does not end a run, so the exit
  // status 1 comes from the refusal; the notice goes to standard output and the failure to
  // standard error.
  fake.failRequest(1, Answer::error(401, 401, "Token revoked."), "/v2/user");
  fake.setVersionNotice("1/WARNING/Please upgrade", 1);
  RunResult r = whoami();
  ASSERT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, unframed("Please upgrade"));
  EXPECT_EQ(r.err, "zv: <ERROR> Unable to initialize Tarnvale client. Token revoked.\n");
}

}  // namespace
}  // namespace zv::cmd::blackbox
