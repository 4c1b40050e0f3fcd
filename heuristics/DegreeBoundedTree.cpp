#include "heuristics/DegreeBoundedTree.h"

#include <algorithm>
#include <cstdint>
#include <queue>
#include <tuple>
#include <vector>

#include "graph/DisjointSets.h"
#include "model/DiGraph.h"
#include "model/Solution.h"

using vgraph::edge;
using vgraph::node;

namespace {

// The places a node's bound leaves before the tree takes any edge.
std::int64_t bound(const DiGraph& g, node v) { return static_cast<std::int64_t>(g.maxDegree[v]); }

// Writes the tree of the chosen arcs (`chosen` marks one arc of each tree edge, in any
// direction) into `tree` when it is valid; the arcs are turned away from the root first.
bool writeTree(const DiGraph& g, const vgraph::NodeArray<bool>& in, const vgraph::EdgeArray<bool>& chosen,
               Solution& tree) {
  Solution candidate(&g);
  candidate.x.fill(0.0);
  candidate.y.fill(0.0);
  for (node v : g.graph.nodes) candidate.y[v] = in[v] ? 1.0 : 0.0;
  for (edge a : g.graph.edges) candidate.x[a] = chosen[a] ? 1.0 : 0.0;
  candidate.root = g.root;
  candidate.directEdges(false);
  candidate.computeObjective();
  if (!candidate.valid) return false;
  tree = candidate;
  return true;
}

// Drops leaves that are no terminal until none is left; `degree` counts each node's tree edges
// and `chosen` marks one arc of each (either direction).
void pruneLeaves(const DiGraph& g, vgraph::NodeArray<bool>& in, vgraph::NodeArray<int>& degree,
                 vgraph::EdgeArray<bool>& chosen) {
  std::vector<node> leaves;
  for (node v : g.graph.nodes) {
    if (in[v] && degree[v] <= 1 && !g.isTerminal[v]) leaves.push_back(v);
  }
  while (!leaves.empty()) {
    const node v = leaves.back();
    leaves.pop_back();
    if (!in[v]) continue;
    in[v] = false;
    for (vgraph::adjEntry adj : v->adjEntries) {
      const edge a = adj->theEdge();
      if (!chosen[a]) continue;
      chosen[a] = false;
      const node u = a->opposite(v);
      --degree[v];
      if (--degree[u] <= 1 && in[u] && !g.isTerminal[u]) leaves.push_back(u);
    }
  }
}

// A tree that has no free place left while terminals are still outside can never take them:
// a step that leaves it so (two terminals of bound 1 joined by their edge, a terminal of bound
// 1 taken by the only place left) is a dead end, never needed for a tree that exists. The
// constructions pass over such steps when asked to (`passOverDeadEnds`).
bool closesOff(std::int64_t freeAfter, std::size_t missingAfter) { return freeAfter <= 0 && missingAfter > 0; }

// A tree grown from one terminal under the bounds: the places each node has left (and their
// sum over the tree), the nodes and edges taken, and the terminals still outside.
struct Growth {
  const DiGraph& g;
  vgraph::NodeArray<std::int64_t> places;
  vgraph::NodeArray<bool> in;
  vgraph::NodeArray<int> degree;
  vgraph::EdgeArray<bool> chosen;
  std::size_t missing = 0;
  std::int64_t free = 0;

  Growth(const DiGraph& graph, node start)
      : g(graph), places(graph.graph, 0), in(graph.graph, false), degree(graph.graph, 0), chosen(graph.graph, false) {
    for (node v : g.graph.nodes) {
      places[v] = bound(g, v);
      if (g.isTerminal[v] && v != start) ++missing;
    }
    in[start] = true;
    free = places[start];
  }

  // Whether taking arc a = (u, w) of a tree node u leaves the tree closed off.
  bool closes(edge a) const {
    const node w = a->target();
    return closesOff(free - 2 + places[w], missing - (g.isTerminal[w] ? 1 : 0));
  }

  // Takes arc a = (u, w): w joins, both ends give up a place.
  void take(edge a) {
    const node u = a->source();
    const node w = a->target();
    chosen[a] = true;
    in[w] = true;
    free += places[w] - 2;
    --places[u];
    --places[w];
    ++degree[u];
    ++degree[w];
    if (g.isTerminal[w]) --missing;
  }

  bool finish(Solution& tree) {
    if (missing > 0) return false;
    pruneLeaves(g, in, degree, chosen);
    return writeTree(g, in, chosen, tree);
  }
};

}  // namespace

bool degreeBoundedPrim(const DiGraph& g, node start, const vgraph::EdgeArray<double>& cost, Solution& tree,
                       bool passOverDeadEnds) {
  if (start == nullptr) return false;
  Growth grown(g, start);
  auto& places = grown.places;
  auto& in = grown.in;
  using Offer = std::tuple<double, int, edge>;  // cost, arc order (ties), arc
  std::priority_queue<Offer, std::vector<Offer>, std::greater<>> heap;
  int order = 0;
  auto offer = [&](node u) {
    for (vgraph::adjEntry adj : u->adjEntries) {
      const edge a = adj->theEdge();
      if (a->source() != u || in[a->target()]) continue;
      const node w = a->target();
      if (places[w] < (g.isTerminal[w] ? 1 : 2)) continue;
      heap.emplace(cost[a], order++, a);
    }
  };
  offer(start);
  while (grown.missing > 0 && !heap.empty()) {
    const edge a = std::get<2>(heap.top());
    heap.pop();
    const node w = a->target();
    if (in[w] || places[a->source()] < 1 || (passOverDeadEnds && grown.closes(a))) continue;
    grown.take(a);
    if (places[w] > 0) offer(w);
  }
  return grown.finish(tree);
}

bool degreeBoundedPaths(const DiGraph& g, node start, const vgraph::EdgeArray<double>& cost, Solution& tree,
                        bool passOverDeadEnds) {
  if (start == nullptr) return false;
  Growth grown(g, start);
  const auto& places = grown.places;
  const auto& in = grown.in;
  vgraph::NodeArray<double> dist(g.graph, 0.0);
  vgraph::NodeArray<edge> pred(g.graph, nullptr);
  vgraph::NodeArray<int> round(g.graph, -1);  // the search that last reached a node
  using Entry = std::tuple<double, int, node>;  // distance, node index (ties), node
  for (int r = 0; grown.missing > 0; ++r) {
    // One search from every tree node with a free place at once, to the nearest terminal
    // outside; only nodes with two free places are passed through.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    for (node v : g.graph.nodes) {
      if (!in[v] || places[v] < 1) continue;
      dist[v] = 0.0;
      pred[v] = nullptr;
      round[v] = r;
      heap.emplace(0.0, v->index(), v);
    }
    node found = nullptr;
    while (!heap.empty()) {
      const auto [d, index, v] = heap.top();
      heap.pop();
      if (d > dist[v]) continue;
      if (!in[v] && g.isTerminal[v] && passOverDeadEnds) {
        // The places the tree keeps once the path joins: its end's but one, the inner nodes'
        // but two, the tree node's but one. A path that leaves none is passed over.
        std::int64_t freeAfter = grown.free - 1 + places[v] - 1;
        for (node x = pred[v]->source(); !in[x]; x = pred[x]->source()) freeAfter += places[x] - 2;
        if (closesOff(freeAfter, grown.missing - 1)) continue;
      }
      if (!in[v] && g.isTerminal[v]) {
        found = v;
        break;
      }
      if (!in[v] && places[v] < 2) continue;
      for (vgraph::adjEntry adj : v->adjEntries) {
        const edge a = adj->theEdge();
        if (a->source() != v) continue;
        const node w = a->target();
        if (in[w] || places[w] < 1 || (!g.isTerminal[w] && places[w] < 2)) continue;
        const double nd = d + cost[a];
        if (round[w] == r && nd >= dist[w]) continue;
        round[w] = r;
        dist[w] = nd;
        pred[w] = a;
        heap.emplace(nd, w->index(), w);
      }
    }
    if (found == nullptr) return false;
    // The path joins: its end takes one place, the nodes between two, the tree node one.
    for (node v = found; !in[v];) {
      const edge a = pred[v];
      grown.take(a);
      v = a->source();
    }
  }
  return grown.finish(tree);
}

namespace {

// The edge-by-edge join; without `bounded` every node has room for all its edges (a shortest
// join of the terminals whose tree may break the bounds), and `degree` tells the tree degrees.
bool kruskalJoin(const DiGraph& g, const vgraph::EdgeArray<double>& cost, bool bounded, Solution& tree,
                 vgraph::NodeArray<int>& degree, bool passOverDeadEnds) {
  auto bound = [&](node v) -> std::int64_t {
    return bounded ? static_cast<std::int64_t>(g.maxDegree[v]) : static_cast<std::int64_t>(v->degree());
  };
  // A node that is no terminal is worth taking only as an inner node: it needs two places.
  auto usable = [&](node v) { return bound(v) >= (g.isTerminal[v] ? 1 : 2); };
  std::vector<std::tuple<double, int, edge>> order;
  for (edge a : g.graph.edges) {
    const edge back = g.oppositeArc[a];
    if (back != nullptr && back->index() < a->index()) continue;  // one arc of each pair
    if (!usable(a->source()) || !usable(a->target())) continue;
    const double c = back != nullptr ? std::min(cost[a], cost[back]) : cost[a];
    order.emplace_back(c, a->index(), a);
  }
  std::sort(order.begin(), order.end(), [](const auto& l, const auto& r) {
    return std::get<0>(l) < std::get<0>(r) || (std::get<0>(l) == std::get<0>(r) && std::get<1>(l) < std::get<1>(r));
  });
  vgraph::DisjointSets parts(g.graph.maxNodeIndex() + 1);
  for (int i = 0; i <= g.graph.maxNodeIndex(); ++i) parts.makeSet();
  vgraph::NodeArray<std::int64_t> places(g.graph, 0);
  vgraph::NodeArray<bool> in(g.graph, false);
  degree.init(g.graph, 0);
  vgraph::EdgeArray<bool> chosen(g.graph, false);
  // Per part (at its representative): the free places of its nodes and its terminals. A join
  // that leaves a part without a free place and without every terminal is passed over: that
  // part could never join another.
  std::vector<std::int64_t> partFree(static_cast<std::size_t>(g.graph.maxNodeIndex() + 1), 0);
  std::vector<std::size_t> partTerminals(partFree.size(), 0);
  std::size_t terminals = 0;
  for (node v : g.graph.nodes) {
    places[v] = bound(v);
    partFree[static_cast<std::size_t>(v->index())] = places[v];
    partTerminals[static_cast<std::size_t>(v->index())] = g.isTerminal[v] ? 1 : 0;
    terminals += g.isTerminal[v] ? 1 : 0;
  }
  for (const auto& [c, index, a] : order) {
    const node u = a->source();
    const node w = a->target();
    if (places[u] < 1 || places[w] < 1) continue;
    const auto pu = static_cast<std::size_t>(parts.find(u->index()));
    const auto pw = static_cast<std::size_t>(parts.find(w->index()));
    if (pu == pw) continue;
    const std::int64_t freeAfter = partFree[pu] + partFree[pw] - 2;
    const std::size_t terminalsAfter = partTerminals[pu] + partTerminals[pw];
    if (bounded && passOverDeadEnds && closesOff(freeAfter, terminals - terminalsAfter)) continue;
    parts.quickUnion(u->index(), w->index());
    const auto joined = static_cast<std::size_t>(parts.find(u->index()));
    partFree[joined] = freeAfter;
    partTerminals[joined] = terminalsAfter;
    chosen[a] = true;
    in[u] = in[w] = true;
    --places[u];
    --places[w];
    ++degree[u];
    ++degree[w];
  }
  // The part of the root (a terminal) must hold every terminal; the other parts go.
  node anchor = g.root;
  if (anchor == nullptr || !g.isTerminal[anchor]) {
    anchor = nullptr;
    for (node v : g.graph.nodes) {
      if (g.isTerminal[v]) {
        anchor = v;
        break;
      }
    }
  }
  if (anchor == nullptr) return false;
  const int part = parts.find(anchor->index());
  bool joined = true;
  for (node v : g.graph.nodes) {
    if (g.isTerminal[v] && parts.find(v->index()) != part) joined = false;
  }
  in[anchor] = true;
  for (node v : g.graph.nodes) {
    if (!in[v] || parts.find(v->index()) == part) continue;
    in[v] = false;
    for (vgraph::adjEntry adj : v->adjEntries) chosen[adj->theEdge()] = false;
  }
  pruneLeaves(g, in, degree, chosen);
  if (!bounded) return joined;
  return joined && writeTree(g, in, chosen, tree);
}

}  // namespace

bool degreeBoundedKruskal(const DiGraph& g, const vgraph::EdgeArray<double>& cost, Solution& tree,
                          bool passOverDeadEnds) {
  vgraph::NodeArray<int> degree;
  return kruskalJoin(g, cost, true, tree, degree, passOverDeadEnds);
}
