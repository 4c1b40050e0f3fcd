// PCSTPSepCon: component cuts for integer candidates of both models, without maximum flow.
//
// separationY (node-only model): the nodes with y above 0.1 start components (at 0.1 or more
//   they join one); for pairs of components (i, i+1 and the last with the first, or every
//   ordered pair with `mip.addallcuts`) a node separator S is gathered from the neighbours below
//   0.1 of component i towards those of component j, and the row
//   sum of y over S >= y_rep(i) + y_rep(j) - 1 is returned.
// separationXY (arc-and-node model, `mip.component`): two-node rows (`mip.separategsec` 1, each
//   returned once per solve by whichever thread finds it first), then the components of the
//   support (arcs at 0.5 or more, as an undirected graph); every component without the root
//   (two nodes or more, or one node with y above 0.5) gets x(arcs entering it) >= y_rep, or
//   x(arcs entering it) >= 1 when the prize inside exceeds the incumbent (`pcstp.greateronecut`).
// Rows are not tested against the candidate. With `mip.cutpool` every row gets one STPCut
// record, in row order.
//
// How the lazy handler calls it (one separator per handler copy, so per engine thread):
//   PCSTPSepCon sep(solver, solver.graph, &gsecFlags);        // gsecFlags: see GsecFlags
//   auto rows = ymodel ? sep.separationY(ctx.point()) : sep.separationXY(ctx.point(), U);
//   for (const mip::Range& r : rows) ctx.addLazy(r);
//   for (STPCut* c : sep.getPoolCuts()) buffer.push_back(c);  // with mip.cutpool; caller owns
// - point: the whole point of the model by column; y of node v is point[graph->yVars[v]], x of
//   arc a point[graph->xVars[a]] (a column of -1 reads 0). xVars / yVars must be set before
//   the separator is built (in the node-only model xVars may stay -1).
// - U: the incumbent's objective, NaN (or +inf) when there is none.
// - Records that nobody took with getPoolCuts are deleted by the next call or the destructor.
//
// Each separator draws its shuffle from its own std::mt19937 seeded with `seed` plus a
// process-wide atomic count of separators built so far, so copies built on several threads
// get different seeds and never share a generator.
//
// The support graph is a flat copy of the working graph's visible arcs taken at construction
// (tail, head, column, and each node's entering arcs in adjacency order); calls only read it, so
// the working graph is never touched. Components are numbered by their first node in node-list
// order, as connectedComponents numbers them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bnc/SeparationRows.h"
#include "graph/Graph.h"
#include "mip/LinExpr.h"
#include "reductions/STPCut.h"

class DiGraph;
class PCSTPSolver;

// The two-node flags of one solve, shared by the component separators of all threads: one per
// arc index (at least graph.edgeIndexBound() entries), all 0 at the start of the solve. Make it
// with `GsecFlags flags(graph.graph.edgeIndexBound());` (a vector of atomics is built with its
// size and never resized).
using GsecFlags = std::vector<std::atomic<unsigned char>>;

class PCSTPSepCon {
 public:
  // gsecSeparated: the solver's shared flags; null gives this object flags of its own.
  PCSTPSepCon(PCSTPSolver& solver, const DiGraph* graph, GsecFlags* gsecSeparated = nullptr);
  // A fresh separator on other's solver, graph and flags (draws the next seed).
  PCSTPSepCon(const PCSTPSepCon& other);
  PCSTPSepCon& operator=(const PCSTPSepCon&) = delete;
  virtual ~PCSTPSepCon();

  // Builds the neighbour lists and the flat support copy; called by the constructors.
  void initialize();
  std::vector<mip::Range> separationY(const std::vector<double>& point);
  std::vector<mip::Range> separationXY(const std::vector<double>& point, double upperBound);
  // The records of the last call (empty without `mip.cutpool`); the caller owns them.
  std::vector<STPCut*> getPoolCuts() { return poolCuts.take(); }

  // Separators built so far in this process (seeds the generators).
  static std::atomic<unsigned> instanceCount;

  PCSTPSolver* solver;
  const DiGraph* graph;
  GsecFlags* gsecSeparated;
  int numNodes;                                 // instance nodes: length of the neighbour sets
  std::vector<std::vector<int>> outNeighbours;  // by node id: heads of its out-arcs (no PC root)
  std::vector<vgraph::node> nodeById;           // by node id (null for the PC root)
  std::vector<vgraph::node> nodeOrder;          // every node, shuffled by separationY
  separation::CutRecords poolCuts;  // records of the last call, in row order
  std::mt19937 rng;

 private:
  double xval(const std::vector<double>& p, vgraph::edge a) const;
  double yval(const std::vector<double>& p, vgraph::node v) const;

  std::unique_ptr<GsecFlags> ownFlags_;
  // Flat support copy: arcs in list order.
  std::vector<vgraph::edge> arcs_;
  std::vector<int> arcTail_;
  std::vector<int> arcHead_;
  std::vector<int> arcCol_;
  std::vector<int> inStart_;  // entering arcs of node id v: inArcs_[inStart_[v] .. inStart_[v+1])
  std::vector<int> inArcs_;
  std::vector<vgraph::node> listOrder_;  // nodes in list order
};
