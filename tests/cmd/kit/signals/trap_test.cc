// signalTrap inside the process: a trapped signal posts to the notifications
// of its traps, once each, and leaves the others waiting.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/signals.h"

namespace zv::cmd {
namespace {

// A guard against a hang, not a measure: posting takes microseconds.
bool postedSoon(const SignalNotification& n) {
  for (int i = 0; i < 10000 && !n.posted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return n.posted();
}

TEST(SignalTrapTest, PostsToTheTrapsOfTheSignalOnly) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> traps;
    int sent;
    std::vector<bool> posted;  // per trap
  };
  // Every case sends a signal that some trap holds, so the process lives on.
  const std::vector<Case> cases = {
      {"one of two signals", {{SIGINT, SIGTERM}}, SIGTERM, {true}},
      {"two traps of one signal", {{SIGHUP}, {SIGHUP}}, SIGHUP, {true, true}},
      {"a signal outside the watched ones", {{SIGUSR1}}, SIGUSR1, {true}},
      {"another trap's signal", {{SIGQUIT}, {SIGUSR2}}, SIGUSR2, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::shared_ptr<SignalNotification>> notifications;
    for (const auto& signals : c.traps) notifications.push_back(signalTrap(signals));
    ::kill(::getpid(), c.sent);
    for (std::size_t i = 0; i < notifications.size(); ++i) {
      if (c.posted[i]) {
        EXPECT_TRUE(postedSoon(*notifications[i])) << "trap " << i;
        notifications[i]->wait();
      }
    }
    // Posts go out in the order of the traps, so a wrong one came before the right ones.
    for (std::size_t i = 0; i < notifications.size(); ++i) {
      if (!c.posted[i]) {
        EXPECT_FALSE(notifications[i]->posted()) << "trap " << i;
      }
    }
    // The one left waiting takes its own.
    for (std::size_t i = 0; i < notifications.size(); ++i) {
      if (c.posted[i]) continue;
      ::kill(::getpid(), c.traps[i].front());
      EXPECT_TRUE(postedSoon(*notifications[i])) << "trap " << i;
    }
  }
}

// A command begins its clean-up on the first signal: while it holds the
// notification, later interrupts and terminates are taken by the trap too,
// instead of ending the process halfway through.
TEST(SignalTrapTest, LaterSignalsWaitWhileTheNotificationLives) {
  for (int first : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(first);
    auto trapped = signalTrap({SIGINT, SIGTERM});
    ::kill(::getpid(), first);
    ASSERT_TRUE(postedSoon(*trapped));
    ::kill(::getpid(), SIGINT);
    ::kill(::getpid(), SIGTERM);
    // Signals are posted in the order they came: once this one is, the two before it were taken.
    auto marker = signalTrap({SIGUSR1});
    ::kill(::getpid(), SIGUSR1);
    EXPECT_TRUE(postedSoon(*marker));
  }
}

// Once the command lets the notification go, its trap is gone: the signal
// ends the process as an untrapped one does.
TEST(SignalTrapTest, AReleasedNotificationTakesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto released = signalTrap({SIGUSR2});
        released.reset();
        auto marker = signalTrap({SIGUSR1});
        ::kill(::getpid(), SIGUSR2);
        ::kill(::getpid(), SIGUSR1);
        // Reached only when the released trap took the first.
        marker->wait();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGUSR2), "");
}

}  // namespace
}  // namespace zv::cmd
