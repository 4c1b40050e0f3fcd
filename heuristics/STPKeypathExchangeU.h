// Key-path exchange: replaces one key path of a tree by a cheaper boundary path found in the
// Voronoi diagram of the remaining tree (one bottom-up pass over the key nodes per call).
#pragma once

#include <utility>

#include "heuristics/AbstractSearch.h"
#include "heuristics/TreeVoronoiSearch.h"

class STPKeypathExchangeU : private AbstractSearch, public TreeVoronoiSearch {
 public:
  explicit STPKeypathExchangeU(const STPInstance& instance);
  ~STPKeypathExchangeU() override;

  // One pass over the key nodes; true when at least one exchange was made and the pass was not
  // ended by the rule on equal exchanges (more than 50 in a row).
  bool improve(STPSolution& solution) override;
  int getImprovementCounter() const override { return improvementCounter; }
  int getImprovementValue() const override { return improvementValue; }

 private:
  vgraph::edge repairVoronoiDiagram(vgraph::node v, NodeMap& region);
  std::pair<vgraph::edge, double> selectImprKP(vgraph::node v, vgraph::edge repairEdge,
                                               double removedLength, int innerSet);
  vgraph::edge cleanHeap(vgraph::node v, int innerSet);
  double countPathPrize(vgraph::edge e) const;

  int repairHops = 0;
  int heapHops = 0;
};
