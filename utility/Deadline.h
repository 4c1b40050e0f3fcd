// A point on the run's clock after which a long computation stops and keeps what it has.
//
// Reductions, dual ascent and the heuristic handler of the exact solver take one: they poll
// `reached()` between units of work (a step, a subtree, a heuristic run) and, once it is true,
// end with a result that is valid as far as it went. A first interrupt (SIGINT, SIGTERM) counts
// as reached, so that such a computation ends as a time-limited one would. The default
// deadline is never reached by the clock. Copies are independent; reading is thread-safe.
#pragma once

#include <chrono>

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // Never reached by the clock (an interrupt still counts).
  Deadline() = default;
  // `seconds` from now; a value that is not finite (or larger than ten years) means never.
  static Deadline in(double seconds);
  // At `seconds` on the run's clock (Timer::total), e.g. the time limit of the run.
  static Deadline atRunSecond(double seconds);

  // True once the clock has passed the deadline or an interrupt was requested.
  bool reached() const;
  // Seconds left (negative when past, a huge value when never).
  double secondsLeft() const;
  bool never() const { return never_; }

 private:
  Clock::time_point at_{};
  bool never_ = true;
};

// Polls a deadline once every `stride` calls of `reached()`, so that a tight loop pays for a
// clock reading only now and then; once reached it stays reached.
class DeadlinePoll {
 public:
  explicit DeadlinePoll(const Deadline& deadline, unsigned stride = 64)
      : deadline_(deadline), stride_(stride == 0 ? 1 : stride) {}
  bool reached() {
    if (reached_) return true;
    if (++calls_ % stride_ != 0) return false;
    reached_ = deadline_.reached();
    return reached_;
  }

 private:
  Deadline deadline_;
  unsigned stride_;
  unsigned calls_ = 0;
  bool reached_ = false;
};
