// Dual ascent on the directed cut relaxation of a Steiner tree working graph.
//
// For a node set W that holds a terminal and not the root, every arborescence from the root
// uses an arc entering W. A step raises the dual value of one such cut by the smallest reduced
// cost delta among the arcs entering W, subtracts delta from each of them and adds it to the
// bound. Reduced costs stay non-negative, so the bound is valid whichever sets W are chosen.
// Two ways of choosing them:
//   - runNew keeps one component per terminal, always raises the smallest active one (fewest
//     nodes, or fewest entering arcs with `smallestCut`), and grows components over a
//     saturation graph of the arcs saturated so far;
//   - runQuickDA recomputes W from scratch by a backward search over zero-cost arcs and works on
//     one terminal while its score (arcs entering W minus |W| + 1) stays the best.
// Results: the bound (returned), the reduced cost per arc (reducedCosts) and one cut record per
// step (getPoolCuts). A terminal the root cannot reach stops the ascent with the bound reached
// so far, a warning and `stalled` set. Past `deadline` a run stops after its current step:
// every step taken kept the reduced costs non-negative, so the bound, the reduced costs and the
// records so far stay valid (`timedOut` is set). An object is used by one thread; the DiGraph
// must not change while it lives (the index arrays are built once).
#pragma once

#include <list>
#include <utility>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "reductions/STPCut.h"
#include "utility/Deadline.h"

class DiGraph;

class STPDualAscent {
 public:
  // Binds g and builds the arc index arrays and the entering arcs of every node.
  explicit STPDualAscent(DiGraph* g);
  STPDualAscent(const STPDualAscent&) = delete;
  STPDualAscent& operator=(const STPDualAscent&) = delete;
  virtual ~STPDualAscent();

  // Component-growing ascent; null root = the DiGraph's root. With gsecForm a record lists the
  // arcs inside W and W's nodes (reversed form) instead of the arcs entering W.
  double runNew(bool gsecForm, vgraph::node root);
  // Score-ordered ascent; null root = the DiGraph's root. Records a cut per step (rhs 1)
  // whatever storeCuts says.
  double runQuickDA(vgraph::node root);

  // New copies of the last run's records (arcs, nodes, heads, reversed; rhs and hash at their
  // defaults); the caller owns them.
  std::list<STPCut*> getPoolCuts() const;
  // The last run's records themselves, as getPoolCuts would copy them (rhs and hash reset);
  // the caller owns them and the object keeps none. Saves a copy of every record.
  std::list<STPCut*> takePoolCuts();
  // Copies of the last run's records, every field included.
  std::vector<STPCut> getCuts() const;

  DiGraph* digraph;
  bool storeCuts = false;                     // runNew records cuts only when set
  // runNew raises next the active set with the fewest entering arcs instead of the one with the
  // fewest nodes (the keys are refreshed lazily, when a set comes up).
  bool smallestCut = false;
  // When set, runNew keeps every raised set (whatever storeCuts says), for a caller that maps
  // them onto another graph: raisedSets lists them in the order raised as (terminal s, size of
  // W(s) then), and after the run setMembers[index of s] holds W(s)'s nodes in the order they
  // joined. A set only grows, so the one raised is the first `size` of them: one entry per step
  // where a list of nodes per step would take the square of a large set's size.
  bool recordSets = false;
  // runNew picks the next set from a heap of lazily refreshed keys and, where there are more
  // than 64 terminals and the copy takes at most 256 MiB, keeps a node-major copy of the sets
  // (which sets hold a node) to find the sets a step grows. With `scanSets` it asks every active
  // set instead, for both: the same steps, records and reduced costs, slower (for tests).
  bool scanSets = false;
  std::vector<std::pair<vgraph::node, int>> raisedSets;
  std::vector<std::vector<vgraph::node>> setMembers;
  std::list<STPCut*> poolCuts;                // the last run's records, owned
  std::vector<int> arcTail;                   // by arc index: index of the tail node
  std::vector<vgraph::edge> arcByIndex;       // by arc index
  std::vector<std::vector<int>> incomingArcs;  // by node index: entering arc indexes
  vgraph::EdgeArray<double> reducedCosts;     // after the last run
  bool stalled = false;  // the last run stopped at a terminal the root cannot reach
  Deadline deadline;     // runs stop here with what they have; never by default
  bool timedOut = false;  // the last run stopped at the deadline

 private:
  void clearPoolCuts();
  void resetReducedCosts();
};
