// Time stamps, stopwatch semantics and concurrent bookings of the registry.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "utility/Timer.h"

namespace {

TEST(Time, CPUTimeConstruction)
{
  // One number sets wall and user time alike, stored in nanoseconds: 2.5 s is 2500000000, and
  // system stays zero.
  CPUTime seconds(2.5);
  EXPECT_EQ(seconds.wall, 2500000000);
  EXPECT_EQ(seconds.user, 2500000000);
  EXPECT_EQ(seconds.system, 0);
  EXPECT_DOUBLE_EQ(seconds.getSeconds(), 2.5);

  CPUTime full(1.0, 2.0, 3.0);  // user, system, wall
  EXPECT_EQ(full.user, 1000000000);
  EXPECT_EQ(full.system, 2000000000);
  EXPECT_EQ(full.wall, 3000000000);

  // Addition is per field: wall time of 3.0 s plus 2.5 s gives 5500000000.
  CPUTime sum = full + seconds;
  EXPECT_EQ(sum.wall, 5500000000);
  CPUTime difference = sum - full;
  EXPECT_EQ(difference.wall, seconds.wall);
  EXPECT_EQ(difference.user, seconds.user);
  EXPECT_EQ(difference.system, 0);

  std::ostringstream out;
  out << CPUTime(1.0 / 3.0);
  EXPECT_EQ(out.str(), "0.333333");
}

TEST(Time, StopReplacesAndStopTwiceReturnsTheSame)
{
  Timer timer(true);
  EXPECT_TRUE(timer.isRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CPUTime first = timer.stop();
  // The bound sits below the 20 ms sleep to allow for clock granularity.
  EXPECT_GE(first.getSeconds(), 0.015);
  // Stopping a stopped timer returns the stored interval again.
  CPUTime again = timer.stop();
  EXPECT_EQ(again.wall, first.wall);
  EXPECT_EQ(timer.elapsed().wall, first.wall);

  // A new interval replaces the stored one instead of adding to it.
  timer.start();
  CPUTime second = timer.stop();
  // The second interval is near zero, so it comes out shorter than the first only if it replaced
  // the first rather than adding to it.
  EXPECT_LT(second.wall, first.wall);
}

TEST(Time, StartOnRunningTimerKeepsItsStart)
{
  Timer timer(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // start on a running timer keeps the old start, so elapsed still covers the sleep.
  timer.start();
  EXPECT_GE(timer.elapsed().getSeconds(), 0.015);
}

TEST(Time, NotStartedTimerReadsZero)
{
  Timer timer(false);
  EXPECT_FALSE(timer.isRunning());
  EXPECT_EQ(timer.elapsed().wall, 0);
  EXPECT_EQ(timer.stop().wall, 0);
}

TEST(Time, RunClockRunsFromStartUp)
{
  // Timer::total is expected to be running before the test does anything.
  EXPECT_TRUE(Timer::total.isRunning());
  double a = Timer::total.elapsed().getSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(Timer::total.elapsed().getSeconds(), a);
}

TEST(Time, ConcurrentBookingsSumExactly)
{
  // The registry is process-wide, so only the growth since this reading is compared.
  const CPUTime before = TimerRegistry::get(TIME_MAXFLOW);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        // Bookings of 3, 5 and 7 ns from 8 threads, 20000 each, must add up to exactly 1120000 ns
        // of wall time. A booking lost under contention would show as a shortfall.
        TimerRegistry::append(TIME_MAXFLOW, CPUTime(1e-9 * 3, 1e-9 * 5, 1e-9 * 7));
        (void)Timer::total.elapsed();
      }
    });
  for (auto& th : threads) th.join();
  CPUTime after = TimerRegistry::get(TIME_MAXFLOW) - before;
  EXPECT_EQ(after.wall, 8 * 20000 * 7);
  EXPECT_EQ(after.user, 8 * 20000 * 3);
  EXPECT_EQ(after.system, 8 * 20000 * 5);
}

TEST(Time, RegisterTimeBooksTheElapsedTime)
{
  const CPUTime before = TimerRegistry::get(TIME_RECOMBINE);
  Timer timer(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CPUTime interval = timer.stop();
  // registerTime books the stopped timer's stored interval into the named slot.
  timer.registerTime(TIME_RECOMBINE);
  EXPECT_EQ((TimerRegistry::get(TIME_RECOMBINE) - before).wall, interval.wall);
  EXPECT_EQ(TimerRegistry::get(TIME_MODEL).wall, 0);
}

}  // namespace
