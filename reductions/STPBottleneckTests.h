// The bottleneck Steiner distance tests of the Steiner tree reduction loop, run in place on an
// undirected STP instance:
//   - the edge test: an edge u-v is deleted when another path from u to v has no part between
//     two terminals (or its ends) heavier than the edge;
//   - the node test: a non-terminal of 3 or 4 neighbours goes when, for every set of three or
//     more of them, a minimum spanning tree on the set under those distances costs no more than
//     v's edges to the set, and those distances join every pair of them as cheaply as the two
//     edges through v but at most one pair, which gets a new edge of the two edges' summed
//     weight (standing for the file's edges of both, as a merged degree-2 path does).
// Both searches are bounded (BottleneckSearch, `searchBudget` adjacency entries a search), so the
// cost of a pass grows linearly with the graph. The proofs sit beside the code.
#pragma once

#include "utility/Deadline.h"

class STPInstance;

class STPBottleneckTests {
 public:
  // Binds the instance (not owned).
  explicit STPBottleneckTests(STPInstance& instance) : instance_(instance) {}

  // The edge test over every node, then the node test; returns the changes.
  unsigned run();
  // The edge test once over every node; returns the edges deleted.
  unsigned edgeTest();
  // The node test once over every non-terminal of 3 or 4 neighbours; returns the nodes deleted.
  unsigned nodeTest();

  // The work of one search: it settles no further node once the nodes it settled have this many
  // adjacency entries.
  int searchBudget = 1000;
  // A budget that lets a search settle about `reach` nodes of the average degree of a graph of
  // `nodes` nodes and `edges` edges, at least `least` entries and at most three times that. A
  // fixed budget reaches few nodes on a dense graph: on random graphs of 2,500 nodes and 62,500
  // edges (weights 1-10, 625 terminals) 1,000 entries are 20 nodes, and a pass deleted 5,333
  // edges; with 3,000 it deleted 8,882 (the graph left 4,638 edges instead of 7,035).
  static int budgetFor(int nodes, int edges, int reach, int least);
  // The node test takes nodes of up to this many neighbours (3 or 4).
  int mostNeighbours = 4;
  // The node test runs every search of a node to its end, and decides on all of them (what it
  // deletes is the same either way; for tests).
  bool fullSearches = false;
  Deadline deadline;
  unsigned edges = 0;     // edges deleted
  unsigned nodes = 0;     // nodes deleted
  unsigned newEdges = 0;  // edges the node test added for a pair of neighbours

 private:
  STPInstance& instance_;
};
