// Stopwatch, run clock and the registry of time per activity.
#include "utility/Timer.h"

#include <sys/resource.h>
#include <time.h>

#include <ostream>

// Each time is stored as whole nanoseconds, truncated toward zero: 1.5 s becomes 1500000000, and
// 2.9e-9 s becomes 2.
CPUTime::CPUTime(double userSeconds, double systemSeconds, double wallSeconds)
    : wall(static_cast<std::int64_t>(wallSeconds * 1e9)),
      user(static_cast<std::int64_t>(userSeconds * 1e9)),
      system(static_cast<std::int64_t>(systemSeconds * 1e9))
{
}

// One figure counts as both wall and user time, with no system time.
CPUTime::CPUTime(double seconds)
    : wall(static_cast<std::int64_t>(seconds * 1e9)), user(static_cast<std::int64_t>(seconds * 1e9)), system(0)
{
}

CPUTime& CPUTime::operator+=(CPUTime const& other)
{
  wall += other.wall;
  user += other.user;
  system += other.system;
  return *this;
}

// Prints getSeconds() at the stream's precision; classic() in StatisticsTool sets none, so six
// significant digits apply.
std::ostream& operator<<(std::ostream& out, CPUTime const& time)
{
  return out << time.getSeconds();
}

std::array<CPUTime, TimerRegistry::kSlots> TimerRegistry::storage{};
std::mutex TimerRegistry::atomic;

// at() throws std::out_of_range for a value of 25 or more instead of reading past the array.
CPUTime TimerRegistry::get(Components c)
{
  std::lock_guard<std::mutex> lock(atomic);
  return storage.at(static_cast<std::size_t>(c));
}

void TimerRegistry::append(Components c, CPUTime t)
{
  std::lock_guard<std::mutex> lock(atomic);
  storage.at(static_cast<std::size_t>(c)) += t;
}

Timer Timer::total(true);

Timer::Timer(bool startNow)
{
  if (startNow) start();
}

// The readings are absolute, so only the difference of two readings, as stop() and elapsed() take
// it, is an interval.
CPUTime Timer::getClocks()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  double user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
  double system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
  double wall = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  return CPUTime(user, system, wall);
}

void Timer::start()
{
  if (running) return;
  startReading = getClocks();
  running = true;
}

CPUTime Timer::stop()
{
  if (running) {
    stored = getClocks() - startReading;
    running = false;
  }
  return stored;
}

CPUTime Timer::elapsed() const
{
  return running ? getClocks() - startReading : stored;
}

// Books the interval so far without stopping; booking twice while running counts the shared part
// twice.
void Timer::registerTime(Components c) const
{
  TimerRegistry::append(c, elapsed());
}
