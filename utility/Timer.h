// A stopwatch over wall, user and system time, and the run's clock Timer::total.
//
// "Seconds since the start" everywhere means Timer::total.elapsed().getSeconds(). Timer::total
// is started by static initialisation and never stopped, so reading it is safe from any
// thread; any other Timer belongs to one thread. Do not read Timer::total from another file's
// static initialiser.
#pragma once

#include "utility/CPUTime.h"
#include "utility/TimerRegistry.h"

class Timer {
 public:
  // Readings zero, not running; started at once when `start` is true.
  explicit Timer(bool start = false);
  virtual ~Timer() = default;

  // The current reading: user and system time from getrusage, wall time from CLOCK_MONOTONIC.
  static CPUTime getClocks();

  // Starts a new interval; does nothing when running.
  void start();
  // Ends the interval and returns it (it replaces the stored reading, it does not add to it);
  // when not running, returns the stored reading unchanged.
  CPUTime stop();
  // The running interval so far, or the stored reading when stopped.
  CPUTime elapsed() const;
  bool isRunning() const { return running; }
  // Adds what elapsed() returns to slot c of the registry.
  void registerTime(Components c) const;

  // The run's clock.
  static Timer total;

 private:
  CPUTime startReading;
  CPUTime stored;
  bool running = false;
};
