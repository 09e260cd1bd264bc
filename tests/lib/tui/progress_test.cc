// The progress view against a screen double: what each refresh shows, how
// the view ends (cancelled context, Ctrl+C, a screen that cannot start) and
// that it always gives the screen back.
#include "lib/tui/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace zv::tui {
namespace {

TEST(ProgressLinesTest, StatusLineAndBar) {
  struct Case {
    const char* name;
    std::pair<std::int64_t, std::int64_t> files, bytes;
    int width;
    std::string info, bar;
  };
  // The total picks the unit for both counts, so 512 bytes of 2 MiB show as 0.00. The percentage
  // may pass 100, but the bar stops at its width. Both round down: 999 of 1000 is 99%, and 3.996
  // of 4 cells fills 3.
  const Case cases[] = {
      {"nothing to send", {0, 0}, {0, 0}, 60,
       "[blue]RUNNING[-][gray] - 0% - 0/0 files (0.00/0.00 B)[-]",
       "[:blue][:-][:white]" + std::string(60, ' ') + "[:-]"},
      {"one unit for both counts", {3, 10}, {512, 2097152}, 8,
       "[blue]RUNNING[-][gray] - 0% - 3/10 files (0.00/2.00 MiB)[-]",
       "[:blue][:-][:white]        [:-]"},
      {"done above total fills the bar", {1, 1}, {300, 200}, 4,
       "[blue]RUNNING[-][gray] - 150% - 1/1 files (300.00/200.00 B)[-]", "[:blue]    [:-][:white][:-]"},
      {"the bar floors", {2, 4}, {999, 1000}, 4,
       "[blue]RUNNING[-][gray] - 99% - 2/4 files (999.00/1000.00 B)[-]", "[:blue]   [:-][:white] [:-]"},
      {"half", {0, 4}, {1LL << 30, 2LL << 30}, 4,
       "[blue]RUNNING[-][gray] - 50% - 0/4 files (1.00/2.00 GiB)[-]", "[:blue]  [:-][:white]  [:-]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(infoLeft(c.files, c.bytes), c.info);
    EXPECT_EQ(barLine(c.bytes, c.width), c.bar);
  }
}

TEST(ProgressLinesTest, TheSpeedEndsAtTheRightEdgeOrOneBlankAway) {
  const std::string left = "[blue]RUNNING[-][gray] - 1%[-]";  // 12 columns
  // The speed in its parentheses takes 12 columns, as the left part does, so 30 leaves 6 blanks
  // between them. In 10 columns nothing fits, and one blank is kept without cutting either part.
  EXPECT_EQ(infoLine(left, "1.50 MiBps", 30), left + "      [white](1.50 MiBps)[-]");
  EXPECT_EQ(infoLine(left, "1.50 MiBps", 10), left + " [white](1.50 MiBps)[-]");
}

// A screen that records what was drawn; keys are written into a pipe.
class FakeScreen final : public Screen {
 public:
  // Held by both the test and the screen, so the test can still read it after the view has dropped
  // its screen. The mutex is needed because the view draws on another thread while the test polls.
  struct Shared {
    std::mutex mx;
    std::string drawn;
    int inits = 0, finis = 0;
    bool failInit = false;
    int keys[2] = {-1, -1};
    std::string text() {
      std::lock_guard lock(mx);
      return drawn;
    }
  };
  explicit FakeScreen(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  errors::Error Init() override {
    std::lock_guard lock(s_->mx);
    ++s_->inits;
    return s_->failInit ? errors::New("open /dev/tty: No such device or address") : nullptr;
  }
  void Fini() override {
    std::lock_guard lock(s_->mx);
    ++s_->finis;
  }
  // The view keeps one column free on each side, so 70 columns leave 68 for the lines expected
  // below.
  std::pair<int, int> Size() override { return {70, 10}; }
  void Write(std::string_view bytes) override {
    std::lock_guard lock(s_->mx);
    s_->drawn.append(bytes);
  }
  int InputFD() override { return s_->keys[0]; }

 private:
  std::shared_ptr<Shared> s_;
};

// 1024 of 4096 bytes is 25%, which fills 17 of the 68 bar columns.
class FixedSource final : public ProgressTracker {
 public:
  std::string AvgSpeed() override { return "1.00 KiBps"; }
  std::pair<std::int64_t, std::int64_t> Bar() override { return {1024, 4096}; }
  std::pair<std::int64_t, std::int64_t> Files() override { return {1, 3}; }
};

class ProgressViewTest : public ::testing::Test {
 protected:
  ProgressViewTest() : clock(clock::TimePoint{}) {
    screen = std::make_shared<FakeScreen::Shared>();
    EXPECT_EQ(::pipe(screen->keys), 0);
    view = std::make_unique<Progress>("Mon_14Dec2026_134041", std::make_unique<FakeScreen>(screen), clock);
  }
  ~ProgressViewTest() override {
    ::close(screen->keys[0]);
    ::close(screen->keys[1]);
  }
  // Start blocks until the view ends, so it runs on its own thread. The future's destructor waits
  // for it too: a test has to end the view by a stop request, Ctrl+C or a failed Init, or it
  // hangs.
  std::future<errors::Error> start() {
    return std::async(std::launch::async, [this] { return view->Start(ctx.get_token()); });
  }
  void press(unsigned char key) { ASSERT_EQ(::write(screen->keys[1], &key, 1), 1); }
  // Waits until the screen shows text (the loop draws on its own thread).
  bool shows(const std::string& text) {
    // Gives up after about 5 seconds. The drawn text only grows, so a match means the text was
    // drawn at some time, not that it is still on the screen.
    for (int i = 0; i < 500; ++i) {
      if (screen->text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  clock::ManualClock clock;
  std::shared_ptr<FakeScreen::Shared> screen;
  std::stop_source ctx;
  std::unique_ptr<Progress> view;
};

TEST_F(ProgressViewTest, InitialScreenThenProgressEveryTick) {
  auto done = start();
  EXPECT_TRUE(shows("\x1b[0;34mINITIALIZING\x1b[0m"));
  EXPECT_TRUE(shows("\x1b[0;90mupload job name: \x1b[0mMon_14Dec2026_134041"));
  // Ticks before a source do nothing.
  clock.waitForSleepers(1);
  // The clock moves only once the loop is asleep on it; advanced earlier, the step could pass
  // before the loop starts to wait, and the tick would not come.
  clock.advance(std::chrono::milliseconds(300));
  view->ProgressView(std::make_shared<FixedSource>());
  clock.waitForSleepers(1);
  clock.advance(std::chrono::milliseconds(300));
  // 68 inner columns: the speed at the right edge, the bar a quarter blue.
  EXPECT_TRUE(shows("\x1b[3;1H\x1b[2K \x1b[0;34mRUNNING\x1b[0;90m - 25% - 1/3 files (1.00/4.00 KiB)\x1b[0m" +
                    std::string(15, ' ') + "\x1b[0;37m(1.00 KiBps)\x1b[0m"))
      << screen->text();
  EXPECT_TRUE(shows("\x1b[4;1H\x1b[2K \x1b[0;44m" + std::string(17, ' ') + "\x1b[0;47m" + std::string(51, ' ') +
                    "\x1b[0m"));
  ctx.request_stop();
  // A stop request is a normal end, so there is no error. Waiting for the result first also makes
  // it sound to read finis without the lock.
  EXPECT_EQ(done.get(), nullptr);
  EXPECT_EQ(screen->finis, 1);
}

TEST_F(ProgressViewTest, CtrlCEndsWithInterruptedAlsoBeforeASource) {
  auto done = start();
  ASSERT_TRUE(shows("INITIALIZING"));
  press('q');  // other keys pass by
  // Byte 3 is what a terminal sends for Ctrl+C when it does not turn the key into a signal.
  press(3);
  EXPECT_EQ(done.get(), ErrInterrupted);
  EXPECT_EQ(screen->finis, 1);
  // An ended view ignores a late source and returns at once.
  view->ProgressView(std::make_shared<FixedSource>());
  EXPECT_EQ(screen->text().find("RUNNING"), std::string::npos);
}

TEST_F(ProgressViewTest, AScreenThatCannotStartIsReturnedAtOnce) {
  screen->failInit = true;
  auto done = start();
  errors::Error err = done.get();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::message(err), "open /dev/tty: No such device or address");
  // A screen whose Init failed was never taken over, so there is nothing to give back and Fini
  // must not run.
  EXPECT_EQ(screen->finis, 0);
  view->ProgressView(std::make_shared<FixedSource>());
}

TEST_F(ProgressViewTest, ACancelledContextBeforeTheLoopEndsItAtOnce) {
  ctx.request_stop();
  // The stop request comes before Start, yet the screen is still set up and given back, once each.
  EXPECT_EQ(start().get(), nullptr);
  EXPECT_EQ(screen->inits, 1);
  EXPECT_EQ(screen->finis, 1);
}

}  // namespace
}  // namespace zv::tui
