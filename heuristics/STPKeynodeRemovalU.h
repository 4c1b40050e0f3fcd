// Key-node removal: takes a Steiner key node out of the tree together with every key path that
// meets at it, and joins the parts left behind by the cheapest set of boundary paths (a Kruskal
// tree over the parts). Candidates come from the boundary heaps of the child subtrees, from the
// edges filed at the key node as nearest common ancestor of their two bases (Tarjan's off-line
// ancestor search, once per pass) and from the repaired diagram.
//
// Per-node lists (the child key nodes found so far, the boundary edges by base, the edges by
// nearest common ancestor) are flat: linked through node arrays, or one array of edges with a
// start offset per node index. Every buffer is kept between key nodes and calls.
#pragma once

#include <utility>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "graph/DisjointSets.h"
#include "heuristics/AbstractSearch.h"
#include "heuristics/TreeVoronoiSearch.h"

class STPKeynodeRemovalU : public AbstractSearch, public TreeVoronoiSearch {
 public:
  explicit STPKeynodeRemovalU(const STPInstance& instance);
  ~STPKeynodeRemovalU() override;

  // One pass over the key nodes; true when at least one removal was made.
  bool improve(STPSolution& solution) override;
  int getImprovementCounter() const override { return improvementCounter; }
  // Always 0: this search keeps no gain.
  int getImprovementValue() const override { return improvementValue; }

  // A small set of union-find representatives, iterated in ascending order.
  class IdSet {
   public:
    void clear() { ids.clear(); }
    void insert(int x);
    bool count(int x) const;
    bool empty() const { return ids.empty(); }
    std::size_t size() const { return ids.size(); }
    std::vector<int>::const_iterator begin() const { return ids.begin(); }
    std::vector<int>::const_iterator end() const { return ids.end(); }

   private:
    std::vector<int> ids;  // sorted, no repeats
  };

  // Edges listed by node index: the edges of node i are list[start[i] .. start[i + 1]).
  struct EdgeLists {
    std::vector<int> start;
    std::vector<vgraph::edge> list;
    // Fills the lists from (node index, edge) pairs, each list in the order of the pairs.
    void fill(int nodeIndexBound, const std::vector<std::pair<int, vgraph::edge>>& pairs);
    const vgraph::edge* begin(int i) const { return list.data() + start[static_cast<std::size_t>(i)]; }
    const vgraph::edge* end(int i) const { return list.data() + start[static_cast<std::size_t>(i) + 1]; }
  };

 private:
  void removeBase(vgraph::node s, NodeMap& inner, NodeMap& region);
  void findNCAs(vgraph::node v);
  vgraph::edge cleanHeapKeynode(vgraph::node c, vgraph::node s, const IdSet& removedPathSets,
                                const IdSet& childSubtreeSets);
  void repairVoronoiDiagram(NodeMap& region, std::vector<vgraph::edge>& border,
                            const IdSet& childSubtreeSets);
  void handleBorderEdge(vgraph::node u, vgraph::node v, vgraph::edge e,
                        std::vector<vgraph::edge>& border, const IdSet& childSubtreeSets);
  double mstSubgraph(const IdSet& childSubtreeSets, std::vector<vgraph::edge>& candidates,
                     std::vector<vgraph::edge>& chosen);
  double pathPrize(vgraph::node end) const;

  // Child key nodes of a key node, the last found first: a list through childNext from
  // childFirst.
  vgraph::NodeArray<vgraph::node> childFirst;
  vgraph::NodeArray<vgraph::node> childNext;
  EdgeLists baseEdges;  // boundary edges by the index of each of their two bases
  EdgeLists ncaEdges;   // boundary edges by the index of their bases' nearest common ancestor
  std::vector<std::pair<int, vgraph::edge>> pairs;
  vgraph::DisjointSets ncaSets;
  vgraph::NodeArray<int> ncaIndex;
  vgraph::NodeArray<bool> ncaMarked;
  std::vector<vgraph::node> ncaAncestor;  // by ncaSets representative
  struct Frame {
    vgraph::node v;
    vgraph::adjEntry next;
  };
  std::vector<Frame> frames;
  double newPrize = 0.0;

  // Per-call and per-key-node buffers.
  std::vector<vgraph::node> keyNodes;
  std::vector<vgraph::edge> boundary;
  std::vector<vgraph::node> children;
  IdSet removedPathSets;
  IdSet childPathSets;
  IdSet childSubtreeSets;
  std::vector<vgraph::edge> heapCandidates;
  std::vector<vgraph::edge> ncaKept;
  std::vector<vgraph::edge> border;
  std::vector<vgraph::edge> candidates;
  std::vector<vgraph::edge> chosen;
  // Of mstSubgraph: the bases of the candidates, their parts, the part of each child subtree,
  // and the candidate heap.
  NodeMap bases;
  vgraph::DisjointSets parts{16};
  vgraph::HashArray<int, int> element{-1, 256};
  vgraph::HashArray<int, int> partStart{-1, 256};
  vgraph::BinaryHeap2<double, vgraph::edge> candidateHeap;
};
