/*
 * Builds test instances from 0-based edge lists and checks trees without using the heuristics' own
 * checks. buildInstance fills the instance tables, marks terminals, prizes and root, and then
 * prepares the working digraph the heuristics run on. checkTree measures a tree in instance form,
 * or a working-graph Solution after mapping its arcs back to edges. randomGraph supplies the edge
 * lists, and plainTree builds an unimproved tree on a prepared working graph.
 */
#include "tests/heuristics/InstanceBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/ProblemType.h"

using vgraph::edge;
using vgraph::node;

namespace htest {

std::unique_ptr<STPInstance> buildInstance(int n, const Edges& edges, const std::vector<int>& terminals,
                                           const std::vector<double>& prizes, int root) {
  auto inst = std::make_unique<STPInstance>();
  std::vector<node> nodes;
  for (int i = 0; i < n; ++i) {
    nodes.push_back(inst->graph.newNode());
    // Original ids are 1-based, so input node i is stored as i+1; edge ends are stored the same
    // way.
    inst->origNodeId[nodes.back()] = static_cast<std::uint64_t>(i + 1);
  }
  bool integral = true;
  double first = edges.empty() ? 0.0 : std::get<2>(edges.front());
  for (const auto& [u, v, w] : edges) {
    edge e = inst->graph.newEdge(nodes[static_cast<std::size_t>(u)], nodes[static_cast<std::size_t>(v)]);
    inst->edgeWeight[e] = w;
    inst->origEdgeEnds[e] = {static_cast<std::uint64_t>(u + 1), static_cast<std::uint64_t>(v + 1)};
    if (w != std::floor(w)) integral = false;
    // Any weight that differs from the first one clears uniformWeights; an empty edge list leaves
    // it at its default.
    if (w != first) inst->uniformWeights = false;
    inst->maxEdgeWeight = std::max(inst->maxEdgeWeight, w);
  }
  inst->integerWeights = integral;
  if (prizes.empty()) {
    for (int t : terminals) inst->terminals.insert(nodes[static_cast<std::size_t>(t)]);
    inst->problemType = toInt(ProblemType::STP);
  } else {
    for (int i = 0; i < n; ++i) {
      inst->nodePrize[nodes[static_cast<std::size_t>(i)]] = prizes[static_cast<std::size_t>(i)];
      // The root becomes a terminal even when its prize is zero.
      if (prizes[static_cast<std::size_t>(i)] > 0 || i == root) inst->terminals.insert(nodes[static_cast<std::size_t>(i)]);
    }
    inst->problemType = toInt(ProblemType::PCSTP);
    inst->prizeCollecting = true;
    if (root >= 0) {
      inst->rooted = true;
      inst->root = nodes[static_cast<std::size_t>(root)];
    }
  }
  inst->calcRealTerminals();
  inst->calcMetrics();
  // The digraph is built from inst->root, so the rooted case must set the root before this call;
  // an STP instance passes the root at its default.
  inst->createDiGraphs(inst->root);
  inst->digraph.buildCompactVariableIndex();
  return inst;
}

// Edge tuples are copied into Edges; the prize overload is used only when the file has prizes.
std::unique_ptr<STPInstance> buildInstance(const vtest::StpInstance& data) {
  Edges edges(data.edges.begin(), data.edges.end());
  if (data.hasPrizes) return buildInstance(data.numNodes, edges, data.terminals, data.prizes, data.root);
  return buildInstance(data.numNodes, edges, data.terminals);
}

TreeCheck checkTree(const STPInstance& inst, const STPSolution& t) {
  TreeCheck r;
  std::map<int, int> parent;
  std::set<int> touched;
  for (auto it = t.edges.begin(); it.valid(); ++it) {
    touched.insert(it.info()->source()->index());
    touched.insert(it.info()->target()->index());
  }
  for (int v : touched) parent[v] = v;
  auto find = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  bool acyclic = true;
  // Every touched node starts as its own component, and each union removes one. An edge-free tree
  // has zero components and still counts as a tree.
  int components = static_cast<int>(touched.size());
  for (auto it = t.edges.begin(); it.valid(); ++it) {
    edge e = it.info();
    const int a = find(e->source()->index());
    const int b = find(e->target()->index());
    if (a == b) {
      acyclic = false;
    } else {
      parent[a] = b;
      --components;
    }
    // Every selected edge's weight is counted, including an edge that closes a cycle.
    r.cost += inst.edgeWeight[e];
  }
  r.tree = acyclic && components <= 1;
  r.spansTerminals = true;
  for (node v : inst.terminals.nodes()) {
    // A single terminal with no edges counts as spanned.
    if (!touched.count(v->index()) && !(touched.empty() && inst.terminals.size() == 1)) {
      r.spansTerminals = false;
    }
  }
  for (node v : inst.graph.nodes) {
    // Nodes off the tree add their prize, which is the prize-collecting penalty; for STP the
    // prizes are zero.
    if (!touched.count(v->index())) r.cost += inst.nodePrize[v];
  }
  r.cost += inst.fixedCost;
  return r;
}

TreeCheck checkTree(const STPInstance& inst, const Solution& s) {
  STPSolution t(inst);
  const DiGraph& g = inst.digraph;
  for (edge a : g.graph.edges) {
    // Arcs leaving the working root in prize-collecting graphs are left out, so only real edges
    // remain.
    if (g.prizeCollecting && a->source() == g.root) continue;
    if (s.x[a] > 0.5) {
      edge e = g.arcToEdge.at(a);
      t.edges[e->index()] = e;
      t.nodes[e->source()->index()] = e->source();
      t.nodes[e->target()->index()] = e->target();
    }
  }
  TreeCheck r = checkTree(inst, t);
  // A single selected node without arcs (prize-collecting) is a tree too: count its prize in.
  if (t.edges.size() == 0) {
    for (node v : g.graph.nodes) {
      if (v != g.root && s.y[v] > 0.5) r.cost -= inst.nodePrize[g.nodeToInstanceNode.at(v)];
    }
  }
  return r;
}

bool holdsRoot(const STPInstance& inst, const Solution& s) {
  if (!inst.rooted || inst.root == nullptr) return true;
  const DiGraph& g = inst.digraph;
  bool anyEdge = false;
  for (edge a : g.graph.edges) {
    if (a->source() == g.root || !(s.x[a] > 0.5)) continue;
    anyEdge = true;
    const edge e = g.arcToEdge.at(a);
    // The check returns on the first selected edge that ends at the root.
    if (e->source() == inst.root || e->target() == inst.root) return true;
  }
  // With no edges, the root must be the selected node.
  return !anyEdge && s.y[g.instanceNodeToNode.at(inst.root)] > 0.5;
}

Edges randomGraph(unsigned seed, int n, int m, int maxWeight) {
  std::mt19937 rng(seed);
  Edges edges;
  std::set<std::pair<int, int>> seen;
  // Linking each v to a random earlier u builds a spanning tree first, so the graph is connected;
  // for example, v=1 always joins node 0.
  for (int v = 1; v < n; ++v) {
    const int u = static_cast<int>(rng() % static_cast<unsigned>(v));
    edges.emplace_back(u, v, 1 + static_cast<int>(rng() % static_cast<unsigned>(maxWeight)));
    seen.insert({u, v});
  }
  int guard = 0;
  // Extra edges are stored with u<v so duplicates are caught. After 100*m draws the loop gives up,
  // so the result can have fewer than m edges.
  while (static_cast<int>(edges.size()) < m && ++guard < 100 * m) {
    int u = static_cast<int>(rng() % static_cast<unsigned>(n));
    int v = static_cast<int>(rng() % static_cast<unsigned>(n));
    if (u == v) continue;
    if (u > v) std::swap(u, v);
    if (!seen.insert({u, v}).second) continue;
    edges.emplace_back(u, v, 1 + static_cast<int>(rng() % static_cast<unsigned>(maxWeight)));
  }
  return edges;
}

Solution plainTree(DiGraph& graph) {
  STPHeuristics heuristics(&graph);
  std::vector<double> ones(graph.nodes.size(), 1.0);
  Solution tree(&graph);
  // Passing all-ones LP values with the 0.5 threshold admits every node.
  heuristics.PrimIrestricted(ones, nullptr, &tree, 0.5, graph.arcWeight, graph.nodePrize, graph.isTerminal);
  return tree;
}

}  // namespace htest
