/*
 * Checks sleeping on a clock that moves only when told to, and on the system clock.
 * waitForSleepers() holds the test back until the other thread is asleep, so advance() and
 * request_stop() cannot come too early.
 */
#include "lib/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zv::clock {
namespace {

TEST(ManualClock, SleepersWakeWhenTheClockReachesTheirMoment) {
  ManualClock c(TimePoint(std::chrono::seconds(100)));
  std::atomic<int> woke{0};
  std::jthread sleeper([&](std::stop_token stop) {
    if (c.sleepFor(std::chrono::seconds(2), stop)) ++woke;
  });
  // Advancing before the sleep began would count the two seconds from 101 and move the wake-up
  // from 102 to 103.
  c.waitForSleepers(1);
  c.advance(std::chrono::seconds(1));
  c.waitForSleepers(1);  // still ahead
  EXPECT_EQ(woke.load(), 0);
  c.advance(std::chrono::seconds(1));
  sleeper.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(c.now(), TimePoint(std::chrono::seconds(102)));
}

TEST(ManualClock, AStopEndsTheSleepEarly) {
  ManualClock c;
  // Starts as true, so only a returned false can pass; it is a plain bool and is read after
  // join().
  bool result = true;
  std::jthread sleeper([&](std::stop_token stop) { result = c.sleepFor(std::chrono::hours(1), stop); });
  c.waitForSleepers(1);
  sleeper.request_stop();
  sleeper.join();
  EXPECT_FALSE(result);
}

TEST(SystemClock, SleepsAndStops) {
  std::stop_source source;
  EXPECT_TRUE(system().sleepFor(std::chrono::milliseconds(1), source.get_token()));
  source.request_stop();
  EXPECT_FALSE(system().sleepFor(std::chrono::hours(1), source.get_token()));
}

}  // namespace
}  // namespace zv::clock
