// Handler base classes. Installed objects are prototypes: at every solve the engine calls
// forThread(t) for t = 0 .. threads-1 and calls only those copies, which die when the solve
// ends. A prototype is never called itself.
#pragma once

#include <memory>
#include <vector>

#include "mip/Context.h"

namespace mip {

// Checks integer candidates (node LP points, heuristic proposals, starts): adds lazy rows or
// rejects. A candidate that received a row or a rejection is not accepted.
struct CandidateHandler {
  virtual ~CandidateHandler() = default;
  virtual void check(CandidateContext& ctx) = 0;
  virtual std::unique_ptr<CandidateHandler> forThread(int thread) const = 0;
};

// Separates fractional LP points in the cut loop of every node (the root included).
struct CutHandler {
  virtual ~CutHandler() = default;
  virtual void separate(CutContext& ctx) = 0;
  virtual std::unique_ptr<CutHandler> forThread(int thread) const = 0;
};

// Runs after node LPs: after every fractional LP of the root's cut loop, once per node below.
struct HeuristicHandler {
  virtual ~HeuristicHandler() = default;
  virtual void run(HeuristicContext& ctx) = 0;
  virtual std::unique_ptr<HeuristicHandler> forThread(int thread) const = 0;
};

// What the root LP proves, for RootFixingHandler: for every solution x in the box of the root
// (the model's bounds and the columns fixed at 0 so far), objective(x) >= bound - error +
// sum_j reduced[j] * x[j]. `reduced` holds the LP's reduced costs where they are positive on a
// column of lower bound 0, else 0; `bound` includes the objective constant.
struct RootReducedCosts {
  const std::vector<double>& reduced;
  double bound;
  double error;
  double incumbent;  // the incumbent's value or the cutoff, whichever is less (finite)
  int round;         // the root LP it comes from (1, 2, ...); 0: the root's last LP, after it
};

// Asked after root LPs (while the incumbent is finite and the bound or the incumbent has moved
// since the last call) and, once the root has branched, with the root's last LP whenever the
// incumbent improves. Returns binary columns that no solution better than `incumbent` sets to
// 1; the engine fixes them at 0 for the rest of the solve. One object serves every thread; the
// engine never calls it from two threads at once.
struct RootFixingHandler {
  virtual ~RootFixingHandler() = default;
  virtual std::vector<int> zeroColumns(const RootReducedCosts& in) = 0;
};

}  // namespace mip
