// Helpers of the restricted searches of the exact solver (local branching, recombination):
// the engine state they change, put back on every path out, and their time budget.
#pragma once

#include "mip/Params.h"
#include "mip/Status.h"

class PCSTPSolver;

// Saves the engine limits (nodes, solutions, time, work), the emphasis, the built-in heuristic
// frequency and the status of the last search, and puts them back by restore() or, at the
// latest, at destruction. A restricted search's status never stands for the whole problem.
class EngineStateGuard {
 public:
  explicit EngineStateGuard(PCSTPSolver& solver);
  ~EngineStateGuard();
  EngineStateGuard(const EngineStateGuard&) = delete;
  EngineStateGuard& operator=(const EngineStateGuard&) = delete;

  // Puts the saved state back (once; later calls do nothing).
  void restore();
  const mip::Params& saved() const { return saved_; }

 private:
  PCSTPSolver& solver_;
  mip::Params saved_;
  mip::Status status_;
  mip::Detail detail_;
  bool restored_ = false;
};

// Gives the next search of `solver` at most perSearchSeconds and at most what is left of the
// solver's time limit: wall seconds, or with `cplex.deterministic_time` work units at
// `cplex.ticks` per second (the wall limit then still stops it when the time is up). False, and
// nothing changed, when no time is left.
bool limitNextSearch(PCSTPSolver& solver, double perSearchSeconds);
