#include "driver/CheapTree.h"

#include <algorithm>
#include <queue>
#include <tuple>
#include <vector>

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

// A tree under degree bounds grown from `start` one arc at a time: always the cheapest arc from
// a tree node with a free place of its bound to a node outside that may take an edge (a node
// that is no terminal needs two places to join others through it), until every terminal is in
// or no such arc is left; then leaves that are no terminal go. Unlike the spanning tree over a
// node set chosen without the bounds, every arc is judged with the places its ends have left.
void degreeBoundedTree(const DiGraph& g, node start, Solution& tree) {
  if (start == nullptr) return;
  vgraph::NodeArray<std::int64_t> places(g.graph, 0);
  vgraph::NodeArray<bool> in(g.graph, false);
  vgraph::NodeArray<edge> parentArc(g.graph, nullptr);
  for (node v : g.graph.nodes) places[v] = static_cast<std::int64_t>(g.maxDegree[v]);
  std::size_t missing = 0;
  for (node v : g.graph.nodes) {
    if (g.isTerminal[v] && v != start) ++missing;
  }
  using Offer = std::tuple<double, int, edge>;  // cost, arc order (ties), arc
  std::priority_queue<Offer, std::vector<Offer>, std::greater<>> heap;
  int order = 0;
  auto offer = [&](node u) {
    for (vgraph::adjEntry adj : u->adjEntries) {
      const edge a = adj->theEdge();
      if (a->source() != u || in[a->target()]) continue;
      const node w = a->target();
      if (places[w] < (g.isTerminal[w] ? 1 : 2)) continue;
      heap.emplace(g.arcWeight[a], order++, a);
    }
  };
  in[start] = true;
  offer(start);
  while (missing > 0 && !heap.empty()) {
    const edge a = std::get<2>(heap.top());
    heap.pop();
    const node u = a->source();
    const node w = a->target();
    if (in[w] || places[u] < 1) continue;
    in[w] = true;
    parentArc[w] = a;
    --places[u];
    --places[w];
    if (g.isTerminal[w]) --missing;
    if (places[w] > 0) offer(w);
  }
  if (missing > 0) return;
  // Leaves that are no terminal go, until none is left.
  vgraph::NodeArray<int> children(g.graph, 0);
  for (node v : g.graph.nodes) {
    if (in[v] && parentArc[v] != nullptr) ++children[parentArc[v]->source()];
  }
  std::vector<node> leaves;
  for (node v : g.graph.nodes) {
    if (in[v] && v != start && children[v] == 0 && !g.isTerminal[v]) leaves.push_back(v);
  }
  while (!leaves.empty()) {
    const node v = leaves.back();
    leaves.pop_back();
    in[v] = false;
    const node p = parentArc[v]->source();
    parentArc[v] = nullptr;
    if (--children[p] == 0 && p != start && !g.isTerminal[p]) leaves.push_back(p);
  }
  tree.x.fill(0.0);
  tree.y.fill(0.0);
  for (node v : g.graph.nodes) {
    if (!in[v]) continue;
    tree.y[v] = 1.0;
    if (parentArc[v] != nullptr) tree.x[parentArc[v]] = 1.0;
  }
  tree.root = g.root;
  tree.computeObjective();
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
    // (each try is one pass over the arcs), the first tree found stays.
    constexpr int kStarts = 64;
    degreeBoundedTree(graph, start, *tree);
    int tries = 1;
    for (node v : graph.graph.nodes) {
      if (tree->valid || tries >= kStarts) break;
      if (!graph.isTerminal[v] || v == start) continue;
      degreeBoundedTree(graph, v, *tree);
      ++tries;
    }
  }
  if (!tree->valid) return nullptr;
  tree->bound = 0.0;
  tree->noBound = false;
  return tree;
}
