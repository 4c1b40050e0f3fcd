// Reduction passes that shrink a Steiner tree instance in place before its working graph is
// built.
//
// Two live tests:
//   - the special-distance test (specialDistanceTest) deletes edges that no minimum Steiner tree
//     needs. It compares each edge with the longest edge of a minimum spanning tree of the
//     terminal distance graph (built from the instance's Voronoi regions), with the longest edge
//     of the tree path between its ends for edges between two terminals, and with the larger
//     Voronoi distance of its ends for edges inside one region; all comparisons strict, so no
//     optimum is lost when weights tie;
//   - the terminal-distance test (TDIST) contracts edges that some minimum Steiner tree contains.
//     It walks a minimum spanning tree from the leaves up: a tree edge (v, p) whose subtree S has
//     no other leaving edge cheaper than the tree edge plus the distances from v to the nearest
//     terminal inside S and from p to the nearest terminal outside S is contracted; its weight
//     goes into the instance's fixed cost and its ends into the presolve lists, so the solution
//     file still lists it.
// Each pass runs on a fresh object (the driver builds, runs and destroys one per pass); the
// counters describe that one pass. The class reads no option. NTD1, NTD2 and print are kept for
// experiments; the run sequence does not call them.
#pragma once

#include "graph/DisjointSets.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/HashArray2D.h"
#include "utility/Deadline.h"

#include <vector>

class STPInstance;

class STPPreprocessing {
 public:
  // Binds the instance (not owned) and records its node and edge counts.
  explicit STPPreprocessing(STPInstance* instance);
  STPPreprocessing(const STPPreprocessing&) = delete;
  STPPreprocessing& operator=(const STPPreprocessing&) = delete;
  virtual ~STPPreprocessing();

  // One special-distance pass with its console lines, booked on TIME_PREPROCESSING; returns the
  // number of deleted edges.
  unsigned preprocessSD();
  // The test alone. Needs current Voronoi data on the instance. Skipped with a warning (result
  // 0) when a node has no Voronoi base or the terminals lie in several components.
  unsigned specialDistanceTest();

  // One terminal-distance pass with its console lines, booked on TIME_PREPROCESSING; returns
  // the number of contracted edges.
  unsigned preprocessTDIST();
  // The test alone. Draws one rand() when the instance has terminals (none otherwise).
  unsigned TDIST();
  // Distance from v to the nearest terminal over nodes whose set is `set` only (the largest
  // double when none is reached).
  double tdistanceInside(vgraph::node v, vgraph::DisjointSets& sets,
                         const vgraph::NodeArray<int>& setOf, int set);
  // Distance from p to the nearest terminal over nodes whose set is not `set` only.
  double tdistanceOutside(vgraph::node p, vgraph::DisjointSets& sets,
                          const vgraph::NodeArray<int>& setOf, int set);
  // Contracts e into its target end: its source end disappears, the dearer of two connections to
  // a common neighbour goes, the weight moves into the fixed cost and the presolve lists get the
  // edge and the source end. Does nothing for an edge that is already deleted.
  void contract(vgraph::edge e);
  // contract() for an edge some minimum tree holds: the kept end becomes a terminal when neither
  // end was one. The fixed edge is written with every tree, so every tree of the reduced
  // instance has to reach it; left a non-terminal, a tree that avoids the kept end (a heuristic
  // one, or an optimal one where the edge weighs 0) would be written with the fixed edge apart.
  // Some minimum tree holds the kept end, so requiring it keeps the optimum.
  void contractIntoTerminal(vgraph::edge e);

  // Removes non-terminals of degree 1, repeatedly; returns how many.
  unsigned NTD1();
  // Replaces non-terminals of degree 2 and their two edges by one edge; returns how many.
  unsigned NTD2();
  // The counters and remaining fractions of this object.
  void print();

  vgraph::Graph distanceGraph;  // terminal distance graph of the special-distance test
  STPInstance* instance;
  int ntd1Count = 0;
  int ntd2Count = 0;
  int sdCount = 0;
  int iterations = 0;  // never raised: every pass prints "0: "
  int totalCount = 0;
  int initialNodes = 0;
  int initialEdges = 0;
  vgraph::NodeArray<vgraph::node> distToInstNode;  // distance-graph node -> its terminal
  vgraph::NodeArray<vgraph::node> instToDistNode;  // terminal -> its distance-graph node
  vgraph::HashArray2D<vgraph::node, vgraph::node, vgraph::edge> distEdgeOfPair;
  vgraph::EdgeArray<double> distWeight;
  // Both tests stop here and keep what they decided so far (a prefix of the terminal-distance
  // walk's contractions; the special-distance deletions decided so far). Never by default.
  Deadline deadline;

 private:
  // The frame both passes share: header lines, the label, the count, the time booking.
  template <class Test>
  unsigned runPass(const char* label, Test test);
  // The search behind tdistanceInside/Outside: Dijkstra from start over the nodes inside (or
  // outside) the set, stopping at the nearest terminal. A distance d with (offset + d) + extra
  // > limit is not pursued: the result is then exact when (offset + result) + extra <= limit,
  // and otherwise either exact or the largest double.
  double nearestTerminal(vgraph::node start, vgraph::DisjointSets& sets,
                         const vgraph::NodeArray<int>& setOf, int set, bool inside,
                         double offset, double extra, double limit);

  // Search scratch reused between calls: distances (largest double when untouched) and the
  // nodes whose distance was set.
  std::vector<double> searchDist_;
  std::vector<vgraph::node> touched_;
  std::vector<std::pair<double, vgraph::node>> heap_;  // the search's binary heap
  // contract's marks of edges to delete, by edge index (all 0 between calls).
  std::vector<char> doomedMark_;
};
