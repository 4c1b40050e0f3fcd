// A time stamp of wall, user and system time, in nanoseconds.
#pragma once

#include <cstdint>
#include <iosfwd>

struct CPUTime {
  std::int64_t wall = 0;    // monotonic wall-clock time (CLOCK_MONOTONIC)
  std::int64_t user = 0;    // user CPU time of the process
  std::int64_t system = 0;  // system CPU time of the process

  constexpr CPUTime() = default;
  // Each argument in seconds, truncated to whole nanoseconds. Note the order: user, system, wall.
  CPUTime(double userSeconds, double systemSeconds, double wallSeconds);
  // A stamp that only knows seconds: wall and user := seconds, system := 0.
  explicit CPUTime(double seconds);

  CPUTime& operator+=(CPUTime const& other);
  friend CPUTime operator+(CPUTime a, CPUTime const& b) { return a += b; }
  friend CPUTime operator-(CPUTime a, CPUTime const& b)
  {
    a.wall -= b.wall;
    a.user -= b.user;
    a.system -= b.system;
    return a;
  }

  // Wall seconds.
  double getSeconds() const { return static_cast<double>(wall) / 1e9; }
  double getUserSeconds() const { return static_cast<double>(user) / 1e9; }
  double getSystemSeconds() const { return static_cast<double>(system) / 1e9; }
};

// Writes the wall seconds as a double in the stream's current format.
std::ostream& operator<<(std::ostream& out, CPUTime const& time);
