// Local branching of the exact solver: a sequence of small searches, each restricted to the
// trees within distance k of the incumbent (bnc/LocalBranchingRows.h), under tight node,
// solution and time limits. An improvement resets the radius k to `locbra.k`, a failure widens
// it by `locbra.k.inc`; past `locbra.limit.k` the restart ends (after an optional recombination
// of the restart's best trees), the incumbent is perturbed (`locbra.ptype`) and the next restart
// begins, until `locbra.restarts`, `locbra.iterations`, `locbra.time` or the solver's time limit
// ends it. With `locbra.badn`, neighbourhoods whose bound exceeds the best value are excluded
// for good; with `locbra.reduce`, bound-based reduction follows each improvement.
//
// Bounds of these searches hold for their neighbourhood only and never reach the incumbent's
// bound. On every path out (normal end, time up, user stop, exception) the neighbourhood rows
// leave the model, the engine limits, the solver's flags and the changed options are restored,
// and the better of the best tree seen and the incumbent stays the incumbent.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bnc/RestrictedSearch.h"
#include "utility/ProgramOptions.h"

class PCSTPSolver;
class STPInstance;
class Solution;

// The options local branching works with: `locbra` on, two-node rows, no user cuts, ten start
// roots with local search (equal-cost exchanges when the weights span less than 10). The
// driver's filter 0 applies it under the configuration-file flag `localbranching`, and local
// branching itself (with its own limits on top) under the same flag.
void localBranchingPreset(const STPInstance& inst);

class LocalBranching {
 public:
  // What one restricted search gave: solved (a solution, or stopped by the user), the
  // search's own bound (valid inside its neighbourhood only), and whether it searched its
  // neighbourhood to the end (the engine proved its optimum there, or that it holds nothing
  // better).
  struct SearchResult {
    bool solved = false;
    double bound = 0.0;
    bool complete = false;
  };

  // Expects a built model with installed handlers and (ideally) a feasible incumbent.
  explicit LocalBranching(PCSTPSolver& solver);
  virtual ~LocalBranching();
  LocalBranching(const LocalBranching&) = delete;
  LocalBranching& operator=(const LocalBranching&) = delete;

  void run();

  // The current radius and restart number (for the search hooks).
  unsigned radius() const { return k_; }
  int restart() const { return restart_; }

 protected:
  PCSTPSolver& solver() { return s_; }
  // One search from the incumbent with the rows and limits in force.
  virtual SearchResult search();
  // The recombination of the restart's best trees; true when the incumbent improved.
  virtual bool recombineRestartBest();

 private:
  // A search without a tree to centre on: the whole model, with the exact search's
  // connectivity cuts at fractional points.
  SearchResult searchWholeModel();
  void setUp();
  // The restarts; returns when local branching is to finish.
  void restarts();
  // One restart's iterations; false when local branching is to finish at once (also when a
  // search went to the end of a neighbourhood that holds every tree: nothing can improve).
  bool iterations();
  // The radius limit was passed: recombine when due; false when the restart ends.
  bool radiusStop();
  // Perturbs the incumbent for the next restart; false when no time was left for it.
  bool perturb();
  // The incumbent becomes the start solution of this restart, or (without any) the best tree.
  void replaceByStartSolution(const char* label);
  void keepImprovement(bool collect);
  void finish();
  bool stopRequested() const;
  bool timeForLocalBranchingUsed(bool strictly) const;
  // The incumbent's value reaches the last dual-ascent bound (with the reductions' fixed cost):
  // no tree is better, local branching has nothing left to find.
  bool provenByDualAscent() const;

  PCSTPSolver& s_;
  EngineStateGuard engine_;
  std::optional<ProgramOptions::Parameters> savedRecord_;
  unsigned savedLimitSol_ = 0;
  int savedHeurcbfreq_ = 0;
  bool finished_ = false;

  unsigned k_ = 0;
  std::unique_ptr<Solution> best_;
  std::unique_ptr<Solution> centre_;
  double objBefore_ = 0.0;
  double objAfter_ = 0.0;
  int restart_ = 1;
  int iteration_ = 0;
  bool recombined_ = false;
  bool outOfTime_ = false;
  // With `locbra.badn`: copies of the incumbent after successful searches, each with the bound of
  // the neighbourhood later searched around it (NaN until then).
  std::vector<std::pair<std::unique_ptr<Solution>, double>> provenCentres_;
};
