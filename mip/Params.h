// Solver parameters. They are set and held: every solve reads them as they stand.
#pragma once

#include <climits>
#include <map>

#include "mip/Types.h"

namespace mip {

// Feasibility: depth-first search; Optimality: best-bound order; Balanced: dives below a node,
// then takes the best open node.
enum class Emphasis { Balanced, Feasibility, Optimality };

// LP algorithm for the root and for the nodes. Network and Concurrent run the dual simplex.
enum class LpAlgo { Auto, Primal, Dual, Network, Barrier, Sifting, Concurrent };

// Cut classes counted by Solver::cuts. The engine generates none of the generic classes; their
// counts read 0. User: rows from cut handlers; Lazy: rows from candidate handlers.
enum class CutClass { Cover, GubCover, Gomory, ZeroHalf, LiftProject, Mir, FlowCover,
                      ImpliedBound, Disjunctive, MultiCommodity, FlowPath, User, Lazy };

struct Params {
  int threads = 1;             // worker threads T >= 1 (0 = hardware count)
  bool deterministic = true;   // honoured with one thread; several threads run opportunistically
  unsigned seed = 0;           // tie-breaking among equal branching candidates

  double cutoff = kInf;        // only solutions of value < cutoff are accepted; nodes at or above are pruned
  double absGap = 1e-6;        // stop when incumbent - bound <= absGap ...
  double relGap = 1e-4;        // ... or <= relGap * |incumbent|
  double objDifference = 0.0;  // a new incumbent must improve by more than this (and by > 1e-9)
  // > 0: the caller's word that two solutions of different value differ by at least this
  // (costs that are whole multiples of a decimal grain, such as 0.001, up to the rounding of
  // their reading). Where the costs have no integral step, ties then stay below a quarter of
  // it whatever the magnitude of the values, and a solve whose own rounding is coarser than
  // half of it ends Feasible in place of Optimal. 0: no such word.
  double objGrain = 0.0;

  double timeLimit = kInf;     // wall seconds from the start of solve(); 0 allowed
  double workLimit = kInf;     // work ticks (see Solver::work)
  double lpWorkLimit = kInf;  // simplex pivots times their LP's size (see Solver::lpWork)
  double ticksPerSecond = 1000;  // for callers converting seconds into work ticks; not read by the engine
  long long nodeLimit = LLONG_MAX;      // nodes processed; 0 and 1 both mean the root only
  long long solutionLimit = LLONG_MAX;  // accepted incumbents in this solve; < 1 counts as 1

  Emphasis emphasis = Emphasis::Balanced;
  LpAlgo rootAlgo = LpAlgo::Auto;
  LpAlgo nodeAlgo = LpAlgo::Auto;
  // > 0: after a warm dual re-solve of the root that takes at least this many pivots, the root's
  // next cut rounds separate at interior points of the LP's optimal face (barrier without
  // crossover) for as long as rows cut them (and the barrier keeps within
  // rootInteriorCostRatio); the root ends at an optimal vertex all the same. 0: off.
  long long rootInteriorPivots = 0;
  // Interior rounds pay only while a barrier solve costs little against the dual re-solves it
  // replaces: until one has found its point, each gets at most this many times the wall seconds
  // of the root's last warm dual re-solve, and one that needs more ends the root's interior
  // rounds (the simplex re-solves the round instead). Once one has, the later ones of the root
  // have no such limit: the simplex that would take over re-solves from the vertex before the
  // interior rounds with every row they added. Infinite: no limit.
  double rootInteriorCostRatio = 2.0;
  // > 0: no interior rounds on a root LP of more rows than this (model and pool rows it holds):
  // there a barrier solve's factorization costs several times the dual re-solve it would
  // replace, and the cost ratio above stops it only after twice that re-solve's time. 0: none.
  long long rootInteriorMaxRows = 0;
  // > 0: each root barrier round stops after this many barrier iterations (below 1,000) and
  // separates at the point it reached: a point near the centre of the LP's feasible region a
  // little above its optimum, whose prices bound the node as an optimal point's do. The last
  // iterations of a barrier solve on a large degenerate root LP only close its gap to the
  // optimal face (two-weight grids with holes: about 38 iterations, the gap below 1 unit after
  // 25), each as dear as the first. 0: the barrier runs to its optimum.
  int rootInteriorIterations = 0;
  // > 0: the root barrier rounds factorize their normal equations with CLP's sparse Cholesky
  // until more than this share of the factor is dense, then densely (CLP's own barrier switches
  // at 0.7). On the large degenerate root LPs of grids with holes most of a round's time goes to
  // the factorization's dense trailing block, which the later switch makes cheaper. 0: CLP's
  // barrier as it is.
  double rootInteriorGoDense = 0.0;
  // LP solves a pool row may stay slack in the root's LP before it leaves it (it stays in the
  // pool and comes back when an LP point violates it); below the root the engine's own age
  // holds. A root of few long rounds keeps nearly every row at a larger age.
  int rootSlackAge = 8;
  // The dual simplex's steepest-edge weights carry over a change of rows (new cut rows, aged rows
  // leaving) instead of being computed afresh, one backward solve per row (LpRelaxation.cpp).
  bool carryPricingWeights = true;
  // Reduced-cost fixing below the root: a node that branches fixes for its subtree every binary
  // that its last LP's reduced costs show cannot move off its bound without a value the incumbent
  // prunes (as the root does for the whole search; see refreshRootFixing).
  bool nodeReducedCostFixing = true;
  long memoryLimitMB = 0;      // 0 = none; limits the stored open nodes (approximate)

  std::map<CutClass, int> genericCuts;  // -1 off, 0 auto, > 0 aggressive; accepted, none generated
  int builtinHeuristicFreq = 0;         // -1 off, 0 auto; accepted, no built-in heuristics
  bool presolve = true;                 // accepted; the engine does not presolve
  bool nodeFiles = false;               // accepted; open nodes stay in memory
  long treeLimitMB = 0;                 // accepted (a tree size limit for node files); open nodes
                                        // are limited by memoryLimitMB alone

  int logLevel = 0;            // 0 silent, 1 progress lines, 2 more
  long logInterval = 0;        // > 0: a progress line every this many nodes as well
  double logSeconds = 5.0;     // engine seconds between two progress lines of the root's cut
                               // rounds and of the search (the first after as long); 0: at every
                               // round and node
};

}  // namespace mip
