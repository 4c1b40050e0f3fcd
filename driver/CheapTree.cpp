#include "driver/CheapTree.h"

#include <algorithm>
#include <vector>

#include "heuristics/DegreeBoundedTree.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/ProblemType.h"
#include "model/STPInstance.h"
#include "model/Solution.h"

using vgraph::edge;
using vgraph::node;

namespace {

// The node the construction grows from: the fixed root of a rooted graph (the construction
// takes it itself), the terminal of largest prize of a prize-collecting graph (the terminals
// are the nodes the artificial root reaches), else a terminal (the working graph's root when
// it is one). Null when there is none.
node startNode(const DiGraph& g) {
  if (g.rooted) return nullptr;
  if (g.prizeCollecting) {
    node best = nullptr;
    for (node v : g.graph.nodes) {
      if (v == g.root || !g.isTerminal[v] || g.nodePrize[v] <= 0.0) continue;
      if (best == nullptr || g.nodePrize[v] > g.nodePrize[best]) best = v;
    }
    return best;
  }
  if (g.root != nullptr && g.isTerminal[g.root]) return g.root;
  for (node v : g.graph.nodes) {
    if (g.isTerminal[v]) return v;
  }
  return nullptr;
}

// The node of largest prize of a prize-collecting graph, the first among equals, whether the
// working graph keeps it as a terminal or not (a node whose prize pays for no edge is a tree
// alone all the same); null when the graph has no node but the artificial root.
node bestPrizeNode(const DiGraph& g) {
  node best = nullptr;
  for (node v : g.graph.nodes) {
    if (v == g.root) continue;
    if (best == nullptr || g.nodePrize[v] > g.nodePrize[best]) best = v;
  }
  return best;
}

}  // namespace

std::unique_ptr<Solution> cheapTree(DiGraph& graph) {
  graph.buildCompactVariableIndex();
  STPHeuristics heuristics(&graph);
  std::vector<double> allowed(graph.graph.numberOfNodes(), 1.0);
  auto tree = std::make_unique<Solution>(&graph);
  const node start = startNode(graph);
  if (graph.prizeCollecting) {
    // A prize-collecting tree grows along arcs whose weight its head's prize pays back, and
    // aims at the nodes worth reaching; one node alone (the fixed root of a rooted graph, else
    // the node of largest prize) is always a tree.
    vgraph::EdgeArray<double> cost(graph.graph, 0.0);
    for (edge a : graph.graph.edges) {
      cost[a] = std::max(0.0, graph.arcWeight[a] - graph.nodePrize[a->target()]);
    }
    heuristics.PrimIrestricted(allowed, start, tree.get(), 0.5, cost, graph.nodePrize, graph.realTerminal);
    const node alone = graph.rooted ? graph.fixedRoot : bestPrizeNode(graph);
    if (alone != nullptr) {
      Solution single(&graph);
      heuristics.buildSingleNodeSolution(alone, &single);
      if (single.valid && (!tree->valid || single.objective < tree->objective)) *tree = single;
    }
  } else {
    heuristics.PrimIrestricted(allowed, start, tree.get(), 0.5, graph.arcWeight, graph.nodePrize,
                               graph.isTerminal);
  }
  // The construction checks connectivity, terminals, the fixed root and the degree bounds.
  tree->computeObjective();
  if (!tree->valid && graph.instance->problemType == toInt(ProblemType::DCST)) {
    // The spanning tree over the nodes the shortest paths chose may need more places than the
    // bounds leave; a tree grown with the bounds in view often exists all the same. Where it
    // grows from matters (the places fill up on the way): up to kStarts terminals are tried
    // (each try grows by shortest paths, then arc by arc), the first tree found stays.
    // The edge-by-edge join goes first: it does not fill the places along one growing tree.
    // When no construction finds a tree, all of them try again passing over the steps that
    // close a tree off (terminals of bound 1 joined to each other or given the last place).
    constexpr int kStarts = 64;
    bool found = false;
    for (const bool passOver : {false, true}) {
      if (found) break;
      found = degreeBoundedKruskal(graph, graph.arcWeight, *tree, passOver);
      auto grow = [&](node from) {
        return degreeBoundedPaths(graph, from, graph.arcWeight, *tree, passOver) ||
               degreeBoundedPrim(graph, from, graph.arcWeight, *tree, passOver);
      };
      if (!found) found = grow(start);
      int tries = 1;
      for (node v : graph.graph.nodes) {
        if (found || tries >= kStarts) break;
        if (!graph.isTerminal[v] || v == start) continue;
        found = grow(v);
        ++tries;
      }
    }
  }
  if (!tree->valid) return nullptr;
  tree->bound = 0.0;
  tree->noBound = false;
  return tree;
}
