#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/globals.h"
#include "cmd/kit/progress_bar.h"
#include "lib/console/console.h"
#include "lib/pbar/pbar.h"

namespace zv::cmd {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

TEST(FixateBarCaptionTest, Table) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  const std::string long25 = "abcdefghijklmnopqrstuvwxy";
  const std::vector<Case> cases{
      {long25, 20, "..." + long25.substr(8)},
      {"0123456789", 20, "0123456789          "},
      {long25, 3, long25},
      {long25, 0, long25},
      {long25, 4, "...y"},
      {"exact", 5, "exact"},
      {"", 4, "    "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixateBarCaption(c.text, c.width), c.want) << c.text << " / " << c.width;
  }
}

TEST(ByteUnitsTest, Table) {
  struct Case {
    std::int64_t bytes;
    std::string want;
  };
  const std::vector<Case> cases{
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {1048575, "1024.00 KiB"},
      {1048576, "1.00 MiB"},
      {1073741824, "1.00 GiB"},
      {1099511627776, "1.00 TiB"},
      {1125899906842624, "1024.00 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(pbar::formatBytes(c.bytes), c.want) << c.bytes;
}

TEST(DurationTest, Table) {
  EXPECT_EQ(pbar::formatDuration(0s), "0s");
  EXPECT_EQ(pbar::formatDuration(1499ms), "1s");
  EXPECT_EQ(pbar::formatDuration(125s), "2m05s");
  EXPECT_EQ(pbar::formatDuration(3725s), "1h02m05s");
}

// A bar with the program's settings, a clock that moves only when told and a
// print callback that keeps every line.
struct FakeBar {
  Time now{};
  std::mutex mutex;
  std::condition_variable printed;
  std::vector<std::string> lines;
  pbar::Bar bar;

  FakeBar(std::int64_t total, int width, std::chrono::milliseconds refresh = 125ms)
      : bar(options(total, width, refresh)) {}

  pbar::Options options(std::int64_t total, int width, std::chrono::milliseconds refresh) {
    pbar::Options o;
    o.total = total;
    o.width = width;
    o.refreshInterval = refresh;
    o.barFormat = "[=> ]";
    o.showSpeed = true;
    o.now = [this] { return now; };
    o.print = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
      printed.notify_all();
    };
    return o;
  }

  std::size_t count() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
};

TEST(BarLineTest, PartsInOrder) {
  struct Case {
    const char* name;
    std::int64_t total;
    std::int64_t current;
    std::chrono::seconds after;
    bool finish;
    int width;
    std::string want;
  };
  const std::vector<Case> cases{
      {"running", 1000, 250, 2s, false, 60, "cap 250 B / 1000 B [====>               ]  25.00% 125 B/s 6s"},
      {"nothing done yet", 1000, 0, 2s, false, 50, "cap 0 B / 1000 B [                       ]   0.00%"},
      {"finished shows the time taken", 2048, 2048, 4s, true, 60,
       "cap 2.00 KiB / 2.00 KiB [===============] 100.00% 512 B/s 4s"},
      {"unknown total", 0, 3072, 2s, false, 50, "cap 3.00 KiB / ? [            ]   0.00% 1.50 KiB/s"},
      {"no room for the bar", 1000, 500, 1s, false, 30, "cap 500 B / 1000 B   50.00% 500 B/s 1s"},
      {"padded to the width", 1000, 500, 1s, false, 40, "cap 500 B / 1000 B   50.00% 500 B/s 1s  "},
  };
  for (const auto& c : cases) {
    FakeBar f(c.total, c.width);
    f.bar.setPrefix("cap");
    f.bar.start();
    f.bar.set(c.current);
    f.now += c.after;
    if (c.finish) f.bar.finish();
    EXPECT_EQ(f.bar.line(), c.want) << c.name;
    if (static_cast<int>(c.want.size()) >= c.width) continue;
    EXPECT_EQ(static_cast<int>(f.bar.line().size()), c.width) << c.name;
  }
}

TEST(BarLifecycleTest, NothingIsPrintedUntilStarted) {
  FakeBar f(0, 60);
  f.bar.set(10);
  EXPECT_EQ(f.count(), 0u);
  f.bar.setTotal(100);
  f.bar.start();
  ASSERT_GE(f.count(), 1u);
  EXPECT_EQ(f.lines.front(), f.bar.line());
  f.now += 1s;
  f.bar.finish();
  std::lock_guard lock(f.mutex);
  EXPECT_NE(f.lines.back().find("  10.00% 10 B/s 1s"), std::string::npos) << f.lines.back();
}

TEST(BarLifecycleTest, FinishingABarNeverStartedPrintsNothing) {
  FakeBar f(100, 60);
  f.bar.finish();
  f.bar.start();
  EXPECT_EQ(f.count(), 0u);
  EXPECT_FALSE(f.bar.isStarted());
}

TEST(BarLifecycleTest, RefresherRendersUntilFinished) {
  FakeBar f(100, 60, 1ms);
  f.bar.start();
  {
    std::unique_lock lock(f.mutex);
    // The guard only stops a broken refresher from hanging the test.
    ASSERT_TRUE(f.printed.wait_for(lock, 30s, [&] { return f.lines.size() >= 3; }));
  }
  f.bar.set(100);
  f.bar.finish();
  // finish renders the final line once more.
  std::lock_guard lock(f.mutex);
  EXPECT_NE(f.lines.back().find("100.00%"), std::string::npos) << f.lines.back();
}

TEST(ProgressBarTest, SettingsOfTheProgram) {
  globals().termWidth = 100;
  auto waiting = newProgressBar(0);
  EXPECT_FALSE(waiting->isStarted());
  EXPECT_EQ(waiting->width(), 100);
  EXPECT_EQ(waiting->SetCaption("file.txt").prefix(), "file.txt          ");
  EXPECT_EQ(waiting->SetCaption("a/very/long/path/to/file.txt").prefix(), "...ath/to/file.txt");
  EXPECT_EQ(waiting->SetCaption("a/very/long/path/to/file.txt").prefix().size(), 18u);
  waiting->Set64(10).SetTotal(40);
  EXPECT_EQ(waiting->current(), 10);
  EXPECT_EQ(waiting->total(), 40);
  // The program's bar format, with the speed.
  waiting->setPrint({});
  waiting->start();
  const std::string line = waiting->line();
  EXPECT_EQ(line.size(), 100u) << line;
  // The speed shown depends on the real clock, and so does the bar's share of the line.
  EXPECT_NE(line.find(" 10 B / 40 B [==="), std::string::npos) << line;
  EXPECT_NE(line.find("=>  "), std::string::npos) << line;
  EXPECT_NE(line.find("]  25.00% "), std::string::npos) << line;
  waiting->finish();

  globals().termWidth = 0;
  EXPECT_EQ(newProgressBar(0)->width(), 80);
}

// Points standard output at fd until destroyed, with the console noticing.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(::dup(1)) {
    std::fflush(stdout);
    ::dup2(fd, 1);
    console::init("zv");
  }
  ~StdoutTo() {
    ::dup2(saved_, 1);
    ::close(saved_);
    console::init("zv");
  }

 private:
  int saved_;
};

std::string readAvailable(int fd) {
  std::string out;
  char buf[4096];
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(ProgressBarTest, DefaultPrintWithoutTerminalHasNoColour) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  {
    StdoutTo redirect(pipeFds[1]);
    console::SetColor("Bar", {32, 1});
    defaultBarPrint("line");
  }
  ::close(pipeFds[1]);
  EXPECT_EQ(readAvailable(pipeFds[0]), "\rline");
  ::close(pipeFds[0]);
}

TEST(ProgressBarTest, DefaultPrintOnATerminalIsColoured) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    StdoutTo redirect(slave);
    ASSERT_TRUE(console::stdoutIsTerminal());
    console::SetColor("Bar", {32, 1});
    defaultBarPrint("line");
  }
  ::close(slave);
  std::string seen = readAvailable(master);
  ::close(master);
  EXPECT_NE(seen.find("\r\x1b[32;1mline\x1b[0m"), std::string::npos) << seen;
}

}  // namespace
}  // namespace zv::cmd
