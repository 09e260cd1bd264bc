/*
 * Drives the logger through its global settings: a test picks a file output, thresholds or a start
 * time, writes lines, and compares what came out on captured standard output and in a recording or
 * real file. The settings outlive a test, so the fixture puts the output and thresholds back after
 * each one; the start-time tag stays as last set. Tests with a real file close the writer before
 * they read it, because the lines have to be on disk by then. The swappable logger is tested last,
 * with a thread that writes while its target changes.
 */
#include "lib/logging/logging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "lib/secrets/secrets.h"
#include "test_dir.h"

namespace zv::logging {
namespace {

using std::chrono::system_clock;

// Keeps what reaches the file output.
class RecordingWriter : public Writer {
 public:
  // Copies the bytes, since the view need not outlive the call, and locks because writes may come
  // from several threads.
  bool write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(bytes);
    return true;
  }
  void close() override {}
  std::vector<std::string> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> writes_;
};

class LoggerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs before file_ is destroyed, so the logger lets go of the recorder while it still exists.
    setFileOutput(nullptr);
    // These are the values the defaults test expects, so that test passes whatever ran before it
    // in the same process.
    setStdoutThreshold(static_cast<int>(Level::Fatal));
    setFileThreshold(static_cast<int>(Level::Info));
  }
  RecordingWriter file_;
};

TEST(ThresholdValueOf, MatchesNamesWithoutCaseAndFallsBackToInfo) {
  // Only the whole name counts, and nothing is trimmed: "fatal " gives 2 and not 6, and "warning"
  // gives 2 and not the 3 of "warn".
  struct Case {
    const char* name;
    int value;
  } cases[] = {
      {"trace", 0}, {"DEBUG", 1}, {"info", 2},     {"INFO", 2},     {"Info", 2},    {"warn", 3},
      {"Error", 4}, {"critical", 5}, {"FATAL", 6}, {"verbose", 2}, {"", 2},       {"warning", 2},
      {" info", 2}, {"fatal ", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(thresholdValueOf(c.name), c.value) << '"' << c.name << '"';
}

TEST(LevelName, NamesEveryLevel) {
  const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "FATAL"};
  for (int value = 0; value <= 6; ++value) EXPECT_STREQ(levelName(static_cast<Level>(value)), names[value]);
}

TEST_F(LoggerTest, DefaultsSendOnlyFatalToStdoutAndInfoUpToTheFile) {
  // With no file output only the standard output threshold counts, so Critical is off even though
  // the file threshold is at Info.
  EXPECT_FALSE(enabled(Level::Critical));
  EXPECT_TRUE(enabled(Level::Fatal));
  setFileOutput(&file_);
  EXPECT_FALSE(enabled(Level::Debug));
  EXPECT_TRUE(enabled(Level::Info));

  ::testing::internal::CaptureStdout();
  write(Level::Debug, "dropped");
  write(Level::Info, "to the file");
  write(Level::Critical, "to the file too");
  write(Level::Fatal, "to both");
  std::string out = ::testing::internal::GetCapturedStdout();

  auto lines = file_.writes();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" INFO "), std::string::npos);
  EXPECT_NE(lines[1].find(" CRITICAL "), std::string::npos);
  EXPECT_NE(lines[2].find(" FATAL "), std::string::npos);
  // Both destinations get the same bytes, tag and time included.
  EXPECT_EQ(out, lines[2]);
}

TEST_F(LoggerTest, EachThresholdDecidesItsOwnDestination) {
  // A line goes to a destination when its level is at or above that threshold. Warn is 3, so 4/2
  // sends it to the file only and 2/4 to standard output only.
  struct Case {
    int stdoutThreshold, fileThreshold;
    Level level;
    bool toStdout, toFile;
  } cases[] = {
      {0, 6, Level::Trace, true, false},
      {3, 3, Level::Warn, true, true},
      {4, 2, Level::Warn, false, true},
      {2, 4, Level::Warn, true, false},
      {5, 5, Level::Error, false, false},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so that its count starts at zero.
    RecordingWriter file;
    setFileOutput(&file);
    setStdoutThreshold(c.stdoutThreshold);
    setFileThreshold(c.fileThreshold);
    ::testing::internal::CaptureStdout();
    write(c.level, "message");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(!out.empty(), c.toStdout) << c.stdoutThreshold << "/" << c.fileThreshold;
    EXPECT_EQ(file.writes().size(), c.toFile ? 1u : 0u) << c.stdoutThreshold << "/" << c.fileThreshold;
    EXPECT_EQ(enabled(c.level), c.toStdout || c.toFile);
  }
}

std::string localStamp(system_clock::time_point t) {
  std::time_t secs = system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

// A zone far from UTC, so that a line written in UTC shows.
class FarTimeZone {
 public:
  // POSIX counts TZ offsets westwards, so -13:45 means 13 hours 45 minutes ahead of UTC. tzset has
  // to follow, as localtime_r need not read TZ by itself.
  FarTimeZone() {
    // Kept as a copy, because setenv may overwrite the text getenv points to.
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    ::setenv("TZ", "<+1345>-13:45", 1);
    ::tzset();
  }
  ~FarTimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(LoggerTest, FileLineHasTagLevelLocalDateTimeAndMessage) {
  // Declared first, so the zone is in force before any line is stamped and goes back only after
  // the writer is gone.
  FarTimeZone zone;
  logtest::TempDir dir;
  RotatingOptions options;
  options.path = dir / "zv.log";
  auto writer = newRotatingWriter(options);
  ASSERT_TRUE(writer);
  setFileOutput(writer.get());
  setPrefix(system_clock::now());

  auto before = system_clock::now();
  warnf("Running command '{}'", "zv projects list");
  auto after = system_clock::now();
  setFileOutput(nullptr);
  writer->close();

  std::string content = logtest::readFile(dir / "zv.log");
  std::smatch m;
  // The match covers the whole content, so the file must hold exactly this one line.
  ASSERT_TRUE(std::regex_match(content, m,
                               std::regex(R"(\[([0-9a-f]{10})\] WARN (\d{4}/\d\d/\d\d \d\d:\d\d:\d\d) )"
                                          R"(Running command 'zv projects list'\n)")))
      << content;
  EXPECT_EQ(m[1].str(), prefix());
  // The clock may pass to the next second between the two readings, so either stamp is right.
  EXPECT_TRUE(m[2].str() == localStamp(before) || m[2].str() == localStamp(after)) << m[2].str();
}

TEST_F(LoggerTest, FinalNewlineIsAddedOnlyWhenMissing) {
  setFileOutput(&file_);
  write(Level::Info, "one");
  write(Level::Info, "two\n");
  // An empty message still makes a line: the head, a space and the newline.
  write(Level::Info, "");
  auto lines = file_.writes();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" one\n"));
  EXPECT_TRUE(lines[1].ends_with(" two\n"));
  EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), '\n'), 1);
  EXPECT_TRUE(lines[2].ends_with(" \n"));
}

TEST_F(LoggerTest, TagIsStartTimeInHexLessItsFirstSixDigits) {
  setFileOutput(&file_);
  // The count has sixteen hex digits; without the first six, 17a1b2, the tag c3d4e5f607 is left.
  // The clock has to tick in nanoseconds for the last digits to survive the cast.
  auto start = system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::nanoseconds(0x17a1b2c3d4e5f607)));
  setPrefix(start);
  EXPECT_EQ(prefix(), "c3d4e5f607");
  infof("first");
  infof("second {}", 2);
  // One second is 0x3b9aca00 nanoseconds, which turns the tag into c41080c007.
  setPrefix(start + std::chrono::seconds(1));
  std::string later = prefix();
  infof("another run");

  auto lines = file_.writes();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("[c3d4e5f607] INFO "));
  EXPECT_TRUE(lines[1].starts_with("[c3d4e5f607] INFO "));
  EXPECT_NE(later, "c3d4e5f607");
  EXPECT_TRUE(lines[2].starts_with("[" + later + "] INFO "));
}

TEST_F(LoggerTest, StdoutLinesCarryTheFullLayout) {
  setStdoutThreshold(thresholdValueOf("trace"));
  ::testing::internal::CaptureStdout();
  tracef("t");
  debugf("d");
  errorf("e {}", 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string head = R"(\[[0-9a-f]{10}\] )";
  std::string when = R"( \d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
  EXPECT_TRUE(std::regex_match(out, std::regex(head + "TRACE" + when + "t\n" + head + "DEBUG" + when + "d\n" + head +
                                               "ERROR" + when + "e 1\n")))
      << out;
}

TEST_F(LoggerTest, FeedbackIsTheBareMessageOnStdoutOnly) {
  setFileOutput(&file_);
  // At 0 the file takes every level, so an empty recorder shows that feedback goes past the file
  // whatever the threshold.
  setFileThreshold(0);
  ::testing::internal::CaptureStdout();
  feedback("Completion file written");
  feedback("done\n");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Completion file written\ndone\n");
  EXPECT_TRUE(file_.writes().empty());
}

// A secret that comes back in a message (a server's words, a notice) is
// logged masked, on standard output and in the file alike.
TEST_F(LoggerTest, KnownSecretsAreMaskedOnEveryDestination) {
  const std::string token = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
  // The mask is registered together with the secret, and the log must show exactly this text in
  // its place.
  const std::string shown = "****************8f90";
  secrets::add(token, shown);
  setFileOutput(&file_);
  setStdoutThreshold(thresholdValueOf("info"));
  ::testing::internal::CaptureStdout();
  infof("Invalid token {}", token);
  feedback("token " + token + " is old");
  std::string out = ::testing::internal::GetCapturedStdout();
  // Cleared before the first check, so a failure cannot leave the token registered for later
  // tests.
  secrets::clear();
  EXPECT_EQ(out.find(token), std::string::npos) << out;
  EXPECT_TRUE(out.find("INFO ") != std::string::npos && out.find(" Invalid token " + shown + "\n") != std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("\ntoken " + shown + " is old\n")) << out;
  const auto writes = file_.writes();
  // Only the infof line is in the file; feedback never goes there.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].ends_with(" Invalid token " + shown + "\n")) << writes[0];
}

// A package's logger is swapped while its workers write: every line reaches
// the logger in place when it is written, none is lost or torn.
TEST(SwappableLoggerTest, LinesGoToTheLoggerInPlace) {
  SwappableLogger logger;
  logger(Level::Info, "before any");  // dropped

  std::mutex mx;
  std::vector<std::string> first, second;
  logger.set([&](Level, std::string_view line) {
    std::lock_guard lock(mx);
    first.emplace_back(line);
  });
  logger.set(nullptr);  // keeps the first
  logger(Level::Warn, "one");

  std::jthread writer([&] {
    for (int i = 0; i < 1000; ++i) logger(Level::Debug, "line");
  });
  logger.set([&](Level, std::string_view line) {
    std::lock_guard lock(mx);
    second.emplace_back(line);
  });
  // Joined here and not at the end of the scope, so that "last" follows every "line" and both
  // vectors can be read without the lock.
  writer.join();
  logger(Level::Error, "last");

  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "one");
  // "one", 1000 times "line" and "last" make 1002. How the 1000 split between the two loggers
  // changes from run to run, so only the sum is checked.
  EXPECT_EQ(first.size() + second.size(), 1002u);
  EXPECT_EQ(second.back(), "last");
}

}  // namespace
}  // namespace zv::logging
