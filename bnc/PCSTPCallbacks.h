// The exact solver's engine handlers: the lazy connectivity check of integer candidates
// (PCSTPLazy) and the user cuts (PCSTPUser: at the root, and below it with `mip.nodecuts`).
//
// Installed objects are prototypes; the engine makes one copy per thread and solve with
// forThread, and each copy owns its own separators and candidate. Shared state lives in the
// solver and is touched under its locks: the incumbent (setIncumbent), the tail-off state
// (incumbentMutex), the dual-ascent pool (its read lock), the thread's own cut buffer.
#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "mip/Handlers.h"
#include "model/Solution.h"

class DiGraph;
class PCSTPSepCon;
class PCSTPSepFlow;
class PCSTPSolver;
class STPCut;

// Value arrays of a separator call, by compact index, read from an engine point.
struct PointValues {
  std::vector<double> x;  // by compact arc index (empty in the node-only model)
  std::vector<double> y;  // by compact node index
  void read(const PCSTPSolver& solver, const std::vector<double>& point);
};

class PCSTPLazy : public mip::CandidateHandler {
 public:
  // A prototype builds no separators; the per-thread copies (withSeparators) do.
  explicit PCSTPLazy(PCSTPSolver& solver, bool withSeparators = false);
  ~PCSTPLazy() override;

  void check(mip::CandidateContext& ctx) override;
  std::unique_ptr<mip::CandidateHandler> forThread(int thread) const override;

  // The candidate from rounded values (x and y at 0.5); its bound is the engine's best bound of
  // an unrestricted search (0 otherwise); returns its objective (NaN when it is no tree).
  double createSolXY(const PointValues& values, double bound);

  int numNodes;
  int numArcs;
  DiGraph* graph;
  PCSTPSolver* solver;
  // The last cut-free candidate of this copy (+inf objective before the first).
  Solution candidate;
  // Max-flow separator in its lazy form (arc-and-node model, `mip.component` off).
  std::unique_ptr<PCSTPSepFlow> sepFlow;
  // Component separator (both models).
  std::unique_ptr<PCSTPSepCon> sepCon;
};

// The value a root's LP values tend to when their gains keep shrinking at the rate they show:
// the gain g1 over the last three rounds against the gain g0 over the three before, the limit
// v + g1 q / (1 - q) with q = g1 / g0. Infinity while the gains do not shrink (g1 >= g0 or
// g0 <= 0), the last value when they stopped (g1 <= 0), NaN with fewer than seven values.
double rootValueLimit(const std::vector<double>& values);

class PCSTPUser : public mip::CutHandler {
 public:
  // A prototype builds no separator; the per-thread copies (withSeparator) do.
  explicit PCSTPUser(PCSTPSolver& solver, bool withSeparator = false);
  ~PCSTPUser() override;

  void separate(mip::CutContext& ctx) override;
  std::unique_ptr<mip::CutHandler> forThread(int thread) const override;

  // The tail-off rule on the engine's bound b (under the solver's incumbent lock): false when
  // this root round must not separate. With `mip.separation.tailoffgap` g > 0, a round whose LP
  // value (`value`) rose by at least g times what was left between the last round's value and
  // the value that closes the root at `incumbent` (the incumbent less one with integral
  // weights, whose bound rounds up) counts as progress too, whatever the bound did.
  // With `mip.separation.tailoffnear` k > 0 and integral weights, a round whose bound b is one
  // unit below the incumbent (the only move left to the bound closes the root) and whose LP values
  // do not extrapolate past b (rootValueLimit) leaves at most k more rounds unless the bound rises.
  bool tailoffAllows(double b, double value = std::numeric_limits<double>::quiet_NaN(),
                     double incumbent = std::numeric_limits<double>::infinity());

  // Below the root (`mip.nodecuts` n > 0, or -1 after a root stopped by the tail-off rule, with
  // n = 4): true when a node of this depth separates (depth a multiple of n) and its LP value
  // still rose by a relative `mip.nodecuts.tailoff` (1e-4 when negative) since the previous round
  // at the same node. `nodesProcessed` and `depth` tell this copy's nodes apart.
  bool nodeSeparationDue(long long nodesProcessed, int depth, double value);

  int numNodes;
  int numArcs;
  DiGraph* graph;
  PCSTPSolver* solver;
  // Max-flow separator in its user-cut form (arc-and-node model).
  std::unique_ptr<PCSTPSepFlow> sepFlow;

 private:
  static constexpr double kNodeTailoff = 1e-4;
  static constexpr int kAutoNodecutDepth = 4;
  // The node of this copy's last call below the root, its LP value, and whether it stalled.
  long long nodeKey_ = -1;
  int nodeDepth_ = -1;
  double nodeValue_ = 0.0;
  bool nodeStalled_ = false;
};

// Hands the records to the cut buffer of `thread` (they are owned by the buffer from then on);
// std::out_of_range for a thread without a buffer.
void appendToCutBuffer(PCSTPSolver& solver, int thread, const std::vector<STPCut*>& records);
