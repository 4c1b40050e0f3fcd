// The shortest-path heuristic directly on an undirected instance graph: grow a shortest-path
// tree from the root that joins the terminals one by one, re-span the chosen nodes by Prim,
// strip non-terminal leaves. Used to join the part trees of the partition heuristic.
//
// Nodes reached over zero-cost edges are not taken for tree nodes: an explicit on-tree flag
// (set for the root and for walked path nodes) decides, so every reachable terminal is joined;
// the root counts as joined only when it is a terminal, and it is never stripped.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/List.h"
#include "graph/NodeSet.h"

class STPInstance;
class STPSolution;

class ShortestPath {
 public:
  struct NodeInfo {
    int pos = 0;
    double hops = 2147483647.0;
    double dist = 1.7976931348623157e308;
    vgraph::edge pred = nullptr;
  };
  // Fills chosen (when given) with the nodes of the shortest-path tree and appends its path
  // edges to pathEdges (when given).
  void shorestPathHeuristic(vgraph::node root, const vgraph::Graph& g,
                            const vgraph::EdgeArray<double>& cost, const vgraph::NodeSet& terminals,
                            vgraph::NodeSet* chosen, vgraph::List<vgraph::edge>* pathEdges) const;
};

class HeurSP {
 public:
  struct NodeInfo {
    int pos = 0;
    int degree = 0;
    vgraph::edge pred = nullptr;
    bool inSet = false;
    bool done = false;
  };

  HeurSP() = default;
  virtual ~HeurSP() = default;

  // The tree over the instance's terminals from its root (the first terminal when it has none)
  // with its edge weights: the cost of sol (STPSolution::calculateCosts), or the largest double
  // when the chosen nodes do not form one tree.
  double construct(STPSolution& sol, const STPInstance& inst) const;
  double construct(STPSolution& sol, const STPInstance& inst, vgraph::node root) const;
  double construct(STPSolution& sol, const STPInstance& inst, const vgraph::EdgeArray<double>& cost,
                   vgraph::node root) const;
  double construct(STPSolution& sol, const vgraph::Graph& g, const vgraph::EdgeArray<double>& cost,
                   const vgraph::NodeSet& terminals, vgraph::node root) const;
  // Spans chosen from root (Prim), strips non-terminal leaves, writes the tree into sol.
  double mstPrune(const vgraph::Graph& g, vgraph::node root, STPSolution& sol,
                  const vgraph::EdgeArray<double>& cost, const vgraph::NodeSet& terminals,
                  const vgraph::NodeSet& chosen) const;

 private:
  ShortestPath shortestPath;
};
