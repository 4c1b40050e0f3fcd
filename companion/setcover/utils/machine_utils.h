// Machine-level helpers of the set-covering toolbox: 16-byte aligned arrays for vector
// instructions, process and wall chronometers, and the companion solver's clock second().
#pragma once

#include <cstddef>
#include <string>

namespace zantrel {

// Allocates n bytes 16-byte aligned (null for n = 0). Throws std::bad_alloc when memory is out and
// std::logic_error when the system returns an unaligned address.
void* allocSSE2(std::size_t bytes);
// Releases memory of allocSSE2; null releases nothing. An unaligned pointer is a broken invariant:
// it is reported on the error stream and the process ends (std::terminate).
void freeSSE2(void* p);

// Typed helpers over allocSSE2 / freeSSE2.
template <class T>
T* allocAligned(std::size_t n) {
  return static_cast<T*>(allocSSE2(n * sizeof(T)));
}

// A chronometer of the process's CPU time (user and system) and of the monotonic wall clock.
// Only the start values and the wall flag are read; the other values are kept for symmetry.
struct Chrono {
  double userStart = 0, userLast = 0, userTotal = 0;
  double systemStart = 0, systemLast = 0, systemTotal = 0;
  double wallStart = 0, wallLast = 0, wallTotal = 0;
  int useWall = 0;  // the display reads wall time when set, CPU time otherwise

  // User and system CPU time of the process in seconds; returns the system call's error code and
  // leaves both unchanged on error.
  static int CpuTime(double& user, double& system);
  // The monotonic clock in seconds.
  static void WallTime(double& wall);

  void start();
  double getCPUElapsed() const;
  double getWallElapsed() const;
  // The elapsed time as the iteration display reads it.
  double elapsed() const { return useWall ? getWallElapsed() : getCPUElapsed(); }
};

// The process-wide chronometer, zeroed at first use and never started: its CPU elapsed time is the
// process's total CPU time.
Chrono& gChrono();

// Local date and time "%Y-%m-%d %X (%z)".
std::string currentDateTime();

// The monotonic steady clock in seconds.
double myWallTime();
// The companion solver's clock: every time limit of the companion solver and of the set-covering
// heuristic is measured on it.
inline double second() { return myWallTime(); }

}  // namespace zantrel
