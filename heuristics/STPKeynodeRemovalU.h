// Key-node removal: takes a Steiner key node out of the tree together with every key path that
// meets at it, and joins the parts left behind by the cheapest set of boundary paths (a Kruskal
// tree over the parts). Candidates come from the boundary heaps of the child subtrees, from the
// edges filed at the key node as nearest common ancestor of their two bases (Tarjan's off-line
// ancestor search, once per pass) and from the repaired diagram.
#pragma once

#include <set>
#include <vector>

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

 private:
  void fileBoundaryEdge(vgraph::edge e) override;
  void removeBase(vgraph::node s, NodeMap& inner, NodeMap& region);
  void findNCAs(vgraph::node v);
  vgraph::edge cleanHeapKeynode(vgraph::node c, vgraph::node s, std::set<int>& removedPathSets,
                                std::set<int>& childSubtreeSets);
  void repairVoronoiDiagram(NodeMap& region, std::vector<vgraph::edge>& border,
                            std::set<int>& childSubtreeSets);
  void handleBorderEdge(vgraph::node u, vgraph::node v, vgraph::edge e,
                        std::vector<vgraph::edge>& border, std::set<int>& childSubtreeSets);
  double mstSubgraph(std::set<int>& childSubtreeSets, std::vector<vgraph::edge>& candidates,
                     std::vector<vgraph::edge>& chosen);
  double pathPrize(vgraph::node end) const;

  std::vector<std::vector<vgraph::node>> childKeyNodes;  // by node index
  std::vector<std::vector<vgraph::edge>> baseEdges;
  std::vector<std::vector<vgraph::edge>> ncaEdges;
  std::unique_ptr<vgraph::DisjointSets> ncaSets;
  vgraph::NodeArray<int> ncaIndex;
  vgraph::NodeArray<bool> ncaMarked;
  std::vector<vgraph::node> ncaAncestor;  // by ncaSets representative
  double newPrize = 0.0;
};
