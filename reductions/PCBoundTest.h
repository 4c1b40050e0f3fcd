// The bound-based test of prize-collecting instances (PCSTP, the rooted form, MWCS after its
// transformation), run on the instance in place.
//
// A pass builds the rooted digraph of the instance (below, in PCBoundTest.cpp, with the proof
// that its arborescences are the trees of the instance at the same value), runs dual ascent on
// it for a lower bound and non-negative reduced costs, builds a tree for an upper bound, and
// deletes every node and edge that no tree worth at most the upper bound can hold (the tests of
// STPReduction, with the paths to and from an arc). What goes is in no optimal tree: a deleted
// node's prize goes into `fixedCost`, as every tree of the reduced instance leaves it out.
// The root of a rooted instance stays; in an unrooted one a deleted start node is forgotten
// (the caller picks another). Nodes of positive prize go only while more than two are left (the
// root of a rooted instance counted), as in the other prize-collecting tests.
#pragma once

#include <limits>
#include <vector>

#include "graph/Graph.h"
#include "utility/Deadline.h"

class STPInstance;

class PCBoundTest {
 public:
  // Binds the instance (not owned; an undirected prize-collecting instance).
  explicit PCBoundTest(STPInstance& instance);

  // One pass; returns the nodes and edges deleted.
  unsigned run();

  // The dual ascent and the tree stop here with what they have.
  Deadline deadline;
  // Trees are built from this many starts (the nodes of the highest prizes; a rooted instance
  // builds one, from its root).
  int treeStarts = 3;
  // After the dual ascent, trees are also grown along its reduced costs, and the nodes of all
  // trees spanned and pruned as one (a better upper bound: more goes).
  bool guidedTrees = true;
  // The best tree then goes through up to this many passes of key-path exchange and key-node
  // removal (0: none): a lower upper bound, and more goes.
  int searchPasses = 3;
  // Nodes of a tree an earlier pass found (any of them may have been deleted since): those left
  // are spanned and pruned as one more tree, so that a pass keeps the upper bound the last one
  // reached where its own trees fall short.
  std::vector<vgraph::node> hint;
  // The value of a known tree, without the fixed cost (infinite: none): the pass tests with no
  // higher bound than it, even where its own trees are heavier.
  double knownUpper = std::numeric_limits<double>::infinity();
  // Whether the pass builds trees of its own (and spans `hint`). Without, `knownUpper` alone is
  // the upper bound: a probe of a known tree's value, which pays for the dual ascent and the
  // test only.
  bool ownTrees = true;
  // After a pass: the nodes of the tree whose value is `upper` (empty when there is none, or
  // when the known tree's value is lower than every tree the pass built).
  std::vector<vgraph::node> bestNodes;
  // Each step of the dual ascent looks at every terminal, and each node of positive prize makes
  // one: with more of them than this (0: no limit) the pass is left out (4096 nodes, 2048 of
  // them with prizes: about 3 s).
  int maxPrizeNodes = 3000;
  // On an unrooted instance, the trees are also split into classes by the first node of
  // positive prize they hold, in the order of falling prizes t1, t2, ...: the trees of class i
  // hold ti and none of t1 .. t(i-1), whose prizes they pay. Each of the first `rootedClasses`
  // classes gets a dual ascent on the rooted digraph with ti as its root (no root arcs to
  // price in), and the trees after them one ascent on the unrooted digraph of the instance less
  // t1 .. tk; a class whose paid prizes alone pass the upper bound needs none. What every
  // class's test deletes (or that class's bound leaves no tree of) goes too (0: off).
  int rootedClasses = 0;
  // Of the last pass: the classes that got an ascent.
  int classAscents = 0;
  // Of the last pass: the first node of positive prize t1 when the classes after the first hold
  // no tree worth at most the upper bound (every optimal tree holds t1), or none worth less
  // than it while the tree of that value holds t1; else null. Either way some optimal tree
  // holds t1 and avoids all that the pass deleted: the instance rooted at t1 keeps the optimum.
  vgraph::node heldByAll = nullptr;
  // Of the last pass: the nodes and edges the classes deleted beyond the unrooted test.
  unsigned classNodes = 0;
  unsigned classEdges = 0;
  double classSeconds = 0.0;  // the classes' ascents and tests, every pass
  // Of the last pass, without the fixed cost: the dual-ascent bound and the tree's value.
  double lower = 0.0;
  double upper = 0.0;
  unsigned nodes = 0;  // nodes deleted, every pass
  unsigned edges = 0;  // edges deleted (not counting those of deleted nodes), every pass
  double treeSeconds = 0.0;    // building the trees, every pass
  double ascentSeconds = 0.0;  // dual ascent, every pass

 private:
  STPInstance& instance_;
};
