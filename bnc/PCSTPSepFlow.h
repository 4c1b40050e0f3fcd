// PCSTPSepFlow: max-flow separation of the arc-and-node model.
//
// Finds rows that a point of the search violates: directed connectivity cuts between the root
// and the terminals by push-relabel maximum flow (bnc/Maxflow.h), nested forward and back, and
// four small families the model can leave to separation: root asymmetry (unrooted
// prize-collecting), two-node subtour (`mip.separategsec` 1), flow balance
// (`mip.separateflow` 1) and two-cycle rows (`mip.separatecycle` 1).
//
// Two roles, fixed at construction:
//   user-cut copy (lazy false): tolerance 0.001, creep `mip.creepflow` on every capacity,
//     capacity factor 0.0001; for fractional points at the root.
//     With a creep and a support of at most half the arcs, each terminal first gets a flow over
//     the support alone (`supportFirst`); only when that one falls short comes the flow over
//     every arc. The rows are the same either way.
//   lazy copy (lazy true): tolerance, creep and factor 0; for integer candidates when
//     `mip.component` is off. A cut is reported exactly when y(t) exceeds the maximum flow.
//
// How a handler calls it (one separator per handler copy, so per engine thread):
//   PCSTPSepFlow sep(solver, solver.graph, /*lazy=*/false);      // in forThread / constructor
//   auto rows = sep.separation(ctx.point(), U, solver.heuristicMode);
//   for (const mip::Range& r : rows) ctx.addCut(r);            // or ctx.addLazy(r)
//   for (STPCut* c : sep.getPoolCuts()) buffer.push_back(c);   // with mip.cutpool; caller owns
// - point: the whole point of the model, indexed by column (`ctx.point()`); the value of arc a
//   is point[graph->xVars[a]] and of node v point[graph->yVars[v]] (a column of -1 reads 0).
//   The graph's xVars / yVars must be set before the separator is built.
// - U: the incumbent's objective, NaN (or +inf) when there is none; only the ">= 1" form of
//   connectivity cuts (`pcstp.greateronecut`) depends on it.
// - localBranching: the solver's heuristic-mode flag; selects `locbra.separation` as the
//   terminal threshold instead of `mip.separation.threshold`.
// - rows come in the order found; every row is violated by the point (by more than the
//   tolerance). Records (STPCut) are kept for two-node rows and connectivity cuts only, in
//   the order made, when `mip.cutpool` is set; getPoolCuts hands them over (the caller owns
//   them from then on). Records that nobody took are deleted by the next call or the
//   destructor, so skipping getPoolCuts (e.g. during recombination) leaks nothing.
//
// Numbering: the max-flow graph has one arc per arc of the working graph that is visible and
// has a column when the separator is built, numbered in arc-list order (compact over arcs with
// columns), and one node per node id. Arcs hidden later are read through their columns only,
// so a point is never read out of bounds whatever was hidden.
//
// The flag arrays of the two-node, flow-balance and two-cycle rows persist: each such row is
// returned at most once per separator object. The terminal order is permuted from the
// process-wide std::rand (glibc's is locked, so concurrent separators are safe; the order of
// draws between threads is then not reproducible). Bookings on TIME_MAXFLOW are thread-safe.
#pragma once

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "bnc/Maxflow.h"
#include "bnc/SeparationRows.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/List.h"
#include "mip/LinExpr.h"
#include "reductions/STPCut.h"

class DiGraph;
class PCSTPSolver;

class PCSTPSepFlow {
 public:
  // Reads the options of its role now (`mip.creepflow`); the solver gives the time limit and
  // the solve stopwatch (`PCSTPSolver::timeLimit`, `PCSTPSolver::timer`).
  PCSTPSepFlow(PCSTPSolver& solver, const DiGraph* graph, bool lazy);
  // A fresh separator on other's solver, graph and role (no state copied).
  PCSTPSepFlow(const PCSTPSepFlow& other);
  PCSTPSepFlow& operator=(const PCSTPSepFlow&) = delete;
  virtual ~PCSTPSepFlow();

  // Rows violated by point (see above).
  std::vector<mip::Range> separation(const std::vector<double>& point, double upperBound,
                                     bool localBranching);
  // The records of the last call (empty without `mip.cutpool`); the caller owns them.
  std::vector<STPCut*> getPoolCuts() { return poolCuts.take(); }

  // Number of arcs of the max-flow graph.
  int flowArcCount() const { return arcIdCount; }

  // When set, separation looks for connectivity cuts alone and leaves the two-node,
  // flow-balance, two-cycle and root asymmetry rows for a later call (their flags stay unset).
  // For points that are not LP points: a point mixed with all ones violates nearly every
  // two-node row x(u,v) + x(v,u) <= y(v), none of which cuts the LP's point.
  bool connectivityOnly = false;

  // True once the solver's time is up or an interrupt (SIGINT, SIGTERM) was requested: the
  // terminal loop of separation polls it before each terminal's flow on graphs of 2,000 arcs
  // or more, every 100 terminals on smaller ones, and ends with the rows found.
  bool stopDue() const;

  PCSTPSolver* solver;
  const DiGraph* graph;
  int nodeCountRoot;                                // nodes of the max-flow graph (ids)
  int arcIdCount;                                   // arcs of the max-flow graph
  vgraph::List<vgraph::node> terminalOrder;         // order of examination, permuted by calls
  vgraph::NodeArray<bool> flowRowAdded;
  vgraph::EdgeArray<bool> gsecRowAdded;
  vgraph::EdgeArray<bool> cycleRowAdded;
  std::unique_ptr<Maxflow> maxflow;
  // The support pass of the user-cut copy (see separation): on by default; off, every terminal
  // gets the full flow at once (the rows are the same either way).
  bool supportFirst = true;
  std::unique_ptr<Maxflow> supportFlow;   // built at its first use
  std::vector<double> supportCapacity;    // per flow arc: x of this call
  bool supportLinked = false;             // supportFlow holds this call's capacities
  long supportServed = 0;                 // terminals the support pass settled, all calls
  std::list<std::pair<unsigned, unsigned>> arcEnds;  // (tail id, head id) per flow arc
  std::vector<vgraph::edge> flowArcs;               // flow arc -> arc of the working graph
  std::vector<int> flowCols;                        // flow arc -> column of its x
  std::vector<double> capacity;                     // per flow arc, this call
  std::vector<int> side;                            // per node id, written by min_cut
  bool lazy;
  // Most connectivity cuts of one call (-1: unlimited): `mip.maxcuts`, or with its -1
  // `mip.maxcuts.large` on a Steiner tree graph (not prize-collecting) whose max-flow graph has at
  // least kLargeArcs arcs (user-cut copy only).
  int maxCuts;
  static constexpr int kLargeArcs = 20000;
  double epsilon;
  double creep;
  double capFactor;
  separation::CutRecords poolCuts;  // records of the last call

  // Figures of the rows made, per call and over all calls (`mip.cutstats`, user-cut copy only).
  struct CutStats {
    long calls = 0;
    long cutRows = 0, cutArcs = 0, cutArcsMax = 0, gsecRows = 0, flowRows = 0;  // this call
    long allCutRows = 0;
    std::vector<int> colUse;  // per column: connectivity rows made that hold it
    void beginCall();
    void report();  // one line on standard output
  };
  std::unique_ptr<CutStats> stats;  // null unless `mip.cutstats`

 private:
  double xval(const std::vector<double>& p, vgraph::edge a) const;
  double yval(const std::vector<double>& p, vgraph::node v) const;
  // Marks in reached every node that v reaches along arcs with x >= 1 - epsilon (v included).
  // Returns the head of the last arc out of v that the search followed, or null.
  vgraph::node markIntegral(const std::vector<double>& p, vgraph::node v,
                            std::vector<char>& reached) const;
};
