// signalTrap inside the process: a trapped signal posts to the notifications
// of its traps, once each, and leaves the others waiting.
#include <signal.h>
#include <unistd.h>

#include <chrono>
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
    // A trap ends with its first signal: the one left waiting takes its own.
    for (std::size_t i = 0; i < notifications.size(); ++i) {
      if (c.posted[i]) continue;
      ::kill(::getpid(), c.traps[i].front());
      EXPECT_TRUE(postedSoon(*notifications[i])) << "trap " << i;
    }
  }
}

}  // namespace
}  // namespace zv::cmd
