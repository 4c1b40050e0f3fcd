// Deadlines on the run's clock.
#include "utility/Deadline.h"

#include <cmath>

#include "utility/Interrupt.h"
#include "utility/Timer.h"

namespace {
// Ten years in seconds; longer or non-finite spans mean never.
constexpr double kNeverSeconds = 10.0 * 365 * 24 * 3600;
}  // namespace

Deadline Deadline::in(double seconds) {
  Deadline d;
  if (!std::isfinite(seconds) || seconds > kNeverSeconds) return d;
  d.never_ = false;
  d.at_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(seconds));
  return d;
}

Deadline Deadline::atRunSecond(double seconds) {
  if (!std::isfinite(seconds) || seconds > kNeverSeconds) return Deadline();
  // Turns a run-clock second into time from now: a limit of 3600 with 100 seconds elapsed gives
  // in(3500), and a second already passed gives a negative span, reached at once.
  return in(seconds - Timer::total.elapsed().getSeconds());
}

bool Deadline::reached() const {
  // The interrupt is checked first, so even a never deadline ends.
  if (Interrupt::requested()) return true;
  return !never_ && Clock::now() >= at_;
}

double Deadline::secondsLeft() const {
  if (never_) return kNeverSeconds;
  return std::chrono::duration<double>(at_ - Clock::now()).count();
}
