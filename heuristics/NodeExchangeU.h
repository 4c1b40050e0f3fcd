// Node exchange: removes a non-terminal node from the tree or adds one to it and re-spans the
// node set with Kruskal (a removal over the edges induced by the remaining nodes, an insertion
// over the tree edges plus the new node's edges to the tree), then strips non-terminal leaves.
// A move stands when the whole-number part of the tree cost goes down. Edges are sorted once
// per call and kept sorted by merging. Prizes play no part.
#pragma once

#include <random>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/HashArray.h"
#include "utility/Deadline.h"

class STPInstance;
class STPSolution;

// Orders edges by weight, strictly: equal weights are not ordered.
class EdgeWeightComparerU {
 public:
  explicit EdgeWeightComparerU(const STPInstance& instance) : instance(&instance) {}
  bool less(vgraph::edge a, vgraph::edge b) const;
  bool operator()(vgraph::edge a, vgraph::edge b) const { return less(a, b); }

 private:
  const STPInstance* instance;
};

class NodeExchangeU {
 public:
  using NodeTable = vgraph::HashArray<int, vgraph::node>;
  using EdgeTable = vgraph::HashArray<int, vgraph::edge>;

  explicit NodeExchangeU(const STPInstance& instance);
  virtual ~NodeExchangeU();

  // Passes of removal and insertion moves; the number of improving moves. The solution is
  // rewritten from the final tree. With a negative edge weight it is left unchanged (0).
  int improve(STPSolution& solution);
  // Spanning tree of nodes from the sorted edge list, pruned; its cost, or the largest double
  // when the nodes cannot be spanned.
  double mstPruneKruskal(NodeTable& nodes, const std::vector<vgraph::edge>& edges,
                         EdgeTable& treeEdges, vgraph::node v);
  double prune(NodeTable& nodes, EdgeTable& treeEdges, vgraph::node v);
  int getImprCnt() const { return improvementCounter; }
  int getImprVal() const { return 0; }

  std::mt19937* generator = nullptr;
  // Once reached, improve ends after the current move with the tree so far (a move leaves a
  // tree whether it stands or not). Never by default.
  Deadline deadline;

 private:
  void sortEdges(std::vector<vgraph::edge>& list) const;
  // out := list with the sorted edges of extra merged in, each before the first strictly
  // heavier edge.
  void mergeSorted(const std::vector<vgraph::edge>& list, const std::vector<vgraph::edge>& extra,
                   std::vector<vgraph::edge>& out) const;

  const STPInstance* instance;
  bool prunedNode = false;
  bool spanning = false;
  int improvementCounter = 0;

  // The node set of a run: marks by node index and their count. A spanning-tree run reads only
  // these; the table of the node set is kept besides them only where its order matters (see
  // evaluate).
  std::vector<char> inSet;
  int setSize = 0;
  void enter(int x);
  void leave(int x);
  void setNodes(const NodeTable& nodes);

  // Union-find and degrees of one spanning-tree run, by node index. A node's entries are valid
  // only when its stamp is the run's, so a run starts without touching the whole node set.
  std::vector<int> parent;
  std::vector<int> degree;
  std::vector<unsigned> stamp;
  unsigned run = 0;
  void newRun();
  void touch(int x);
  int find(int x);
  int degreeOf(vgraph::node x) const;

  // An edge as the runs read it: its end nodes' indices and its weight, side by side with the
  // edge lists (edge i of a list is arc i of its arcs).
  struct Arc {
    int source;
    int target;
    double weight;
  };
  void arcsOf(const std::vector<vgraph::edge>& list, std::vector<Arc>& out) const;

  // The spanning-tree run on edge marks instead of a table (a table is filled only for a move
  // that stands): kept = edges entered in order, stripped = edges pruned in order. The edges
  // are list with the sorted extra merged in as mergeSorted does. Leaves are stripped starting
  // from the order of the nodes table when one is given; without one, from the order of the
  // kept edges (the same edges go, only their order and so the rounding of their sum may
  // differ: used where every weight is a whole number).
  double evaluate(const NodeTable* order, const std::vector<vgraph::edge>& list,
                  const std::vector<Arc>& listArcs, const std::vector<vgraph::edge>* extra,
                  const std::vector<Arc>* extraArcs, vgraph::node v);
  double pruneMarked(const NodeTable* order, vgraph::node v);
  void mark(vgraph::edge e);
  void clearMarks();
  void fillTable(EdgeTable& treeEdges) const;
  std::vector<char> inTree;  // by edge index
  std::vector<vgraph::edge> kept;
  std::vector<vgraph::edge> stripped;

  // Buffers of improve and of the spanning-tree runs, kept between calls so that a move
  // allocates nothing once they have grown: the tree's nodes (as a table, kept only where its
  // order matters) and sorted edges, the sorted edges between tree nodes, the candidates, a new
  // node's edges to the tree and those of them new to the induced list, the table a standing
  // move is read from, and the leaf stack of pruning.
  NodeTable treeNodes;
  std::vector<vgraph::edge> treeEdgeList;
  std::vector<vgraph::edge> induced;
  std::vector<vgraph::node> candidates;
  std::vector<vgraph::edge> newEdges;
  std::vector<vgraph::edge> fresh;
  std::vector<vgraph::edge> scratch;
  std::vector<char> inList;  // by edge index: the edge is in the induced list
  // The arcs of the tree's, the induced and the new node's edges, and the tree's edges with
  // their arcs while they are sorted.
  struct TreeEdge {
    vgraph::edge e;
    Arc arc;
  };
  std::vector<TreeEdge> treeRecords;
  std::vector<Arc> treeArcs;
  std::vector<Arc> inducedArcs;
  std::vector<Arc> newArcs;
  EdgeTable standing{nullptr, 256};
  std::vector<vgraph::node> leaves;
};
