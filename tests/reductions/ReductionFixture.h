// Shared helpers of the reduction tests: instances built from edge lists, their working graphs,
// the independent optimum (Dreyfus-Wagner for few terminals, the CBC flow model otherwise), and
// the public instance sets.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "graph/Graph.h"
#include "model/STPInstance.h"
#include "reductions/STPPreprocessing.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "tests/support/StpFile.h"

namespace redtest {

using Edges = std::vector<std::tuple<int, int, double>>;

// SD then TDIST as the driver runs them (fresh objects, Voronoi regions from loading), with the
// console lines swallowed.
inline void reduceLikeTheDriver(STPInstance& inst) {
  ::testing::internal::CaptureStdout();
  {
    STPPreprocessing sd(&inst);
    sd.preprocessSD();
  }
  {
    STPPreprocessing td(&inst);
    td.preprocessTDIST();
  }
  ::testing::internal::GetCapturedStdout();
}

struct EdgeListInstance {
  int n = 0;
  Edges edges;
  std::vector<int> terminals;
};

// An STP instance with nodes 0..n-1 (file numbers 1..n), the edges in the given order and
// orientation, and the terminals inserted in the given order; Voronoi regions computed.
inline std::unique_ptr<STPInstance> makeInstance(const EdgeListInstance& src) {
  auto inst = std::make_unique<STPInstance>();
  std::vector<vgraph::node> nodes;
  for (int i = 0; i < src.n; ++i) {
    const vgraph::node v = inst->graph.newNode();
    inst->origNodeId[v] = static_cast<std::uint64_t>(i + 1);
    nodes.push_back(v);
  }
  for (const auto& [u, v, w] : src.edges) {
    const vgraph::edge e = inst->graph.newEdge(nodes[u], nodes[v]);
    inst->edgeWeight[e] = w;
    inst->origEdgeEnds[e] = {static_cast<std::uint64_t>(u + 1), static_cast<std::uint64_t>(v + 1)};
    if (w > inst->maxEdgeWeight) inst->maxEdgeWeight = w;
    if (w < inst->minEdgeWeight) inst->minEdgeWeight = w;
    if (w != std::floor(w)) inst->integerWeights = false;
  }
  for (int t : src.terminals) inst->terminals.insert(nodes[t]);
  inst->calcVoronoiRegions();
  inst->calcConnectedComponents();
  return inst;
}

// makeInstance with the bidirected digraph built (dual ascent and bound-based reductions
// work on it).
inline std::unique_ptr<STPInstance> withDiGraph(const EdgeListInstance& src) {
  auto inst = makeInstance(src);
  inst->createDiGraphs(nullptr);
  return inst;
}

// The instance's current graph as a compact edge list (nodes renumbered in list order).
inline EdgeListInstance toEdgeList(const STPInstance& inst) {
  EdgeListInstance out;
  vgraph::NodeArray<int> id(inst.graph, -1);
  for (vgraph::node v : inst.graph.nodes) id[v] = out.n++;
  for (vgraph::edge e : inst.graph.edges) {
    out.edges.emplace_back(id[e->source()], id[e->target()], inst.edgeWeight[e]);
  }
  for (vgraph::node t : inst.terminals.nodes()) out.terminals.push_back(id[t]);
  return out;
}

// Optimum of a Steiner instance given as an edge list (+inf when the terminals do not connect).
inline double optimum(const EdgeListInstance& g) {
  if (g.terminals.size() <= 12) return vtest::dreyfusWagner(g.n, g.edges, g.terminals);
  return vtest::cbcSteinerOptimum(g.n, g.edges, g.terminals);
}

inline double optimum(const STPInstance& inst) { return optimum(toEdgeList(inst)); }

// Sparse connected random graph: a random spanning tree plus extra edges, integer weights
// 1..maxWeight (often equal, to provoke ties); with `multi` also parallel edges and loops.
inline EdgeListInstance randomInstance(unsigned seed, int minNodes = 6, int maxNodes = 16,
                                       int maxWeight = 6, bool multi = false) {
  std::mt19937 rng(seed);
  EdgeListInstance g;
  g.n = minNodes + static_cast<int>(rng() % static_cast<unsigned>(maxNodes - minNodes + 1));
  std::vector<std::vector<char>> adjacent(static_cast<std::size_t>(g.n),
                                          std::vector<char>(static_cast<std::size_t>(g.n), 0));
  auto add = [&](int u, int v) {
    if (!multi && (u == v || adjacent[u][v])) return;
    adjacent[u][v] = adjacent[v][u] = 1;
    g.edges.emplace_back(u, v, 1.0 + static_cast<double>(rng() % static_cast<unsigned>(maxWeight)));
  };
  for (int v = 1; v < g.n; ++v) add(static_cast<int>(rng() % static_cast<unsigned>(v)), v);
  const int extra = static_cast<int>(rng() % static_cast<unsigned>(2 * g.n));
  for (int i = 0; i < extra; ++i) {
    add(static_cast<int>(rng() % static_cast<unsigned>(g.n)),
        static_cast<int>(rng() % static_cast<unsigned>(g.n)));
  }
  for (int v = 0; v < g.n; ++v) {
    if (rng() % 3 == 0) g.terminals.push_back(v);
  }
  if (g.terminals.size() < 2) {
    g.terminals = {0, g.n - 1};
  }
  return g;
}

inline EdgeListInstance fromFile(const vtest::StpInstance& f) {
  EdgeListInstance g;
  g.n = f.numNodes;
  g.edges = f.edges;
  g.terminals = f.terminals;
  return g;
}

inline std::string instanceDir() { return VORNHALT_INSTANCE_DIR; }

// Public STP instances of the given sets (e.g. "STP/B/") with their published optima.
inline std::vector<vtest::KnownOptimum> publicInstances(const std::string& set) {
  if (!std::filesystem::exists(instanceDir())) return {};
  return vtest::readOptima(instanceDir(), set);
}


// Union-find over file node numbers.
struct FileNodeJoins {
  std::map<std::uint64_t, std::uint64_t> parent;
  std::uint64_t find(std::uint64_t x) {
    auto it = parent.find(x);
    if (it == parent.end()) {
      parent[x] = x;
      return x;
    }
    if (it->second == x) return x;
    return it->second = find(it->second);
  }
  bool join(std::uint64_t a, std::uint64_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return false;
    parent[a] = b;
    return true;
  }
};

// A minimum spanning tree of the reduced graph (it joins the reduced terminals when they are
// connected; with `steinerTree` its leaves that are no terminals are pruned away, so that no node
// is kept for its own sake), written as file edges together with the fixed edges: every merged
// edge stands for file edges of its weight, every written edge is an edge of the graph as read
// with its weight, none closes a cycle, the terminals as read end up joined (with `steinerTree`
// every written edge with them), and the weights add up to the tree's weight plus the fixed cost.
inline void expectTreesMapBack(const EdgeListInstance& g, STPInstance& inst, bool steinerTree) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<double>> read;
  for (const auto& [u, v, w] : g.edges) {
    const std::uint64_t a = static_cast<std::uint64_t>(std::min(u, v)) + 1;
    const std::uint64_t b = static_cast<std::uint64_t>(std::max(u, v)) + 1;
    read[{a, b}].push_back(w);
  }
  std::vector<vgraph::edge> byWeight;
  for (vgraph::edge e : inst.graph.edges) byWeight.push_back(e);
  std::stable_sort(byWeight.begin(), byWeight.end(),
                   [&](vgraph::edge a, vgraph::edge b) { return inst.edgeWeight[a] < inst.edgeWeight[b]; });
  FileNodeJoins reduced;
  std::vector<vgraph::edge> tree;
  for (vgraph::edge e : byWeight) {
    if (reduced.join(inst.origNodeId[e->source()], inst.origNodeId[e->target()])) tree.push_back(e);
  }
  for (bool pruned = steinerTree; pruned;) {
    pruned = false;
    std::map<vgraph::node, int> degree;
    for (vgraph::edge e : tree) {
      ++degree[e->source()];
      ++degree[e->target()];
    }
    std::vector<vgraph::edge> kept;
    for (vgraph::edge e : tree) {
      const bool leaf = (degree[e->source()] == 1 && !inst.terminals.isMember(e->source())) ||
                        (degree[e->target()] == 1 && !inst.terminals.isMember(e->target()));
      if (leaf) {
        pruned = true;
      } else {
        kept.push_back(e);
      }
    }
    tree = kept;
  }
  std::vector<STPInstance::EdgeRecord> written(inst.fixedEdges.begin(), inst.fixedEdges.end());
  double treeWeight = 0.0;
  for (vgraph::edge e : tree) {
    treeWeight += inst.edgeWeight[e];
    std::vector<STPInstance::EdgeRecord> path;
    inst.appendFileEdges(e, path);
    double sum = 0.0;
    for (const auto& [a, b, w] : path) sum += w;
    EXPECT_DOUBLE_EQ(sum, inst.edgeWeight[e]);
    written.insert(written.end(), path.begin(), path.end());
  }
  FileNodeJoins original;
  double total = 0.0;
  for (const auto& [a, b, w] : written) {
    const auto it = read.find({std::min(a, b), std::max(a, b)});
    ASSERT_NE(it, read.end()) << "no edge " << a << "-" << b << " was read";
    EXPECT_NE(std::find(it->second.begin(), it->second.end(), w), it->second.end())
        << "edge " << a << "-" << b << " was read with another weight than " << w;
    EXPECT_TRUE(original.join(a, b)) << "edge " << a << "-" << b << " closes a cycle";
    total += w;
  }
  EXPECT_NEAR(total, treeWeight + inst.fixedCost, 1e-9 * std::max(1.0, std::fabs(total)));
  const std::uint64_t first = static_cast<std::uint64_t>(g.terminals.front()) + 1;
  for (int t : g.terminals) {
    EXPECT_EQ(original.find(static_cast<std::uint64_t>(t) + 1), original.find(first)) << "terminal " << t + 1 << " is not joined";
  }
  if (!steinerTree) return;
  for (const auto& [a, b, w] : written) {
    EXPECT_EQ(original.find(a), original.find(first)) << "edge " << a << "-" << b << " hangs apart";
  }
}

}  // namespace redtest
