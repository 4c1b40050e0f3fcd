// SIGINT and SIGTERM. The first stops the search as the time limit does: the flag requested()
// turns true, every registered stop signal (a running MIP engine's) is raised, the steps still
// to come are skipped, and the run writes its results and ends as a time-limited run would.
// A second one ends the process at once: the registered temporary files (TempFiles) are
// removed, a registered child process (the drawing) is killed, the crash cleanup (terminal
// settings) runs, and the process ends by the signal itself (status 130 or 143 in a shell).
//
//   Interrupt::install();                    // once, in main
//   Interrupt::StopWatch watch(stopSignal);  // around a search that a stop signal ends
//   if (Interrupt::requested()) ...          // a step that would start a search
//
// Everything here is async-signal-safe on the handler's side (atomic stores, write, unlink,
// kill).
#pragma once

#include <sys/types.h>

namespace mip {
class StopSignal;
}

namespace Interrupt {

void install();
bool requested();
// The first signal's effect, for tests and for callers that stop a run themselves.
void request();

// Registers a stop signal raised by the first interrupt (and at once when one came already);
// at most 16 at a time. Forgets it at destruction.
class StopWatch {
 public:
  explicit StopWatch(mip::StopSignal* signal);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  int slot_ = -1;
};

// A child process killed (SIGKILL) when the process ends at a second interrupt; 0 for none.
void setChild(pid_t child);

}  // namespace Interrupt
