// Bound-based reduction tests on a Steiner tree working graph.
//
// Given a lower bound LB and non-negative arc reduced costs rc left by dual ascent, every tree
// costs at least LB plus the reduced cost of its arcs. With a known upper bound UB:
//   - a non-terminal v is in no tree cheaper than UB when LB + db(v) + df(v) > UB, where df(v)
//     is the rc-distance from the nearest terminal (the root included) to v and db(v) the
//     rc-distance from v to the nearest terminal other than the root;
//   - an edge is in no such tree when LB + rc > UB holds for both of its arcs; with
//     `arcPaths` set, when LB + df(u) + rc(u, v) + db(v) > UB holds for both arcs (u, v).
// Why the tests with paths are sound: take a tree of cost at most UB without non-terminal
// leaves (deleting such leaves costs nothing, so a minimum tree of that kind exists whatever the
// ties) and direct it away from the root. The path from the root to u holds a terminal (the
// root), so its part after the last terminal costs at least df(u) in reduced cost; below a
// non-terminal v hangs a leaf, a terminal other than the root, so a path from v costs at least
// db(v) (0 when v is such a terminal). The part above u, the arc (u, v) and the part below v
// share no arc, and all reduced costs are non-negative: the tree costs at least
// LB + df(u) + rc(u, v) + db(v). The node test is the case of a node alone.
// reduce only lists what the tests find; the caller hides and fixes. All tests are strict, with
// no tolerance. The DiGraph must keep its nodes and arcs (hidden ones included) while the object
// lives: the arrays are bound to its graph and sized at construction.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/List.h"

class DiGraph;

class STPReduction {
 public:
  explicit STPReduction(const DiGraph* g);
  STPReduction(const STPReduction&) = delete;
  STPReduction& operator=(const STPReduction&) = delete;
  virtual ~STPReduction();

  // Fills both lists anew. reducedCost must be defined on every arc of the DiGraph's graph and
  // be non-negative; a null root means the DiGraph's root.
  void reduce(const vgraph::EdgeArray<double>& reducedCost, vgraph::node root,
              double lowerBound, double upperBound);

  // Copies of the last call's lists: removable non-terminals in node-list order, and the arcs of
  // removable edges (both arcs of each) in arc-list order.
  vgraph::List<vgraph::node> reducedNodes() const { return reducedNodeList; }
  vgraph::List<vgraph::edge> reducedEdges() const { return reducedArcList; }

  // Arcs are judged with the paths to them and from them (above); off, by their reduced cost
  // alone.
  bool arcPaths = false;
  // With `arcPaths`: an arc (u, v) that passes is judged again with the arcs a tree through it
  // must also hold, and goes when it fails with every choice of them: at a non-terminal u an
  // arc (p, u) with p != v (df(p) + rc(p, u) in place of df(u)), at a non-terminal v an arc
  // (v, w) with w != u (rc(v, w) + db(w) in place of db(v)); none to choose: it goes. Sound as
  // the path test: in a tree without non-terminal leaves directed from the root, a
  // non-terminal u is not the root and has a parent p, which is not its child v; a
  // non-terminal v has a child w, which is not its parent u; p != w, as a tree has no cycle;
  // the part above p, the arcs (p, u), (u, v), (v, w) and the part below w share no arc.
  bool arcExtensions = false;
  // With `arcPaths`, on a Steiner tree digraph (every arc has its reverse of the same weight,
  // the weights are the edges' own, the root a terminal): an arc that passes the tests above
  // is judged with the paths a tree through it must hold, grown at both ends to
  // `extensionArcs` arcs; a non-terminal that passes the node test goes when every arc into
  // it, or every arc out of it, fails. The proof is at class ExtendedTest in the source.
  // `extensionSteps` steps at most per arc (a path judged or an adjacency entry looked at), and
  // `extensionShare` times the arcs in all, keep the cost linear. Not for graphs of degree
  // bounds or prizes: its shortcuts trade edges.
  bool extendedTests = false;
  int extensionArcs = 4;
  long extensionSteps = 2000;
  double extensionShare = 600.0;
  // What the extended tests found beyond the other tests in the last call, and the processor
  // seconds they took in all calls.
  int extendedArcCount = 0;
  int extendedNodeCount = 0;
  double extendedSeconds = 0.0;

  const DiGraph* digraph;
  int numNodes = 0;
  int numArcs = 0;
  vgraph::List<vgraph::node> reducedNodeList;
  vgraph::List<vgraph::edge> reducedArcList;
  vgraph::NodeArray<vgraph::node> nearestTerminal;  // the terminal the backward search came from
  vgraph::NodeArray<vgraph::edge> predBackward;
  vgraph::NodeArray<double> distBackward;
  vgraph::NodeArray<vgraph::edge> predForward;
  vgraph::NodeArray<double> distForward;
  vgraph::NodeArray<int> heapSlot;  // insertion number in the current search
};
