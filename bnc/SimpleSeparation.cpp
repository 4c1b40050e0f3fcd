/*
 * Finds violated connectivity rows at integer points: componentCutsXY first marks what the root
 * reaches along chosen arcs, then grows each unreached weak component around a chosen node and
 * asks the inCut helper for its in-cut row; componentCutsY groups the chosen nodes into components
 * by adjacency and ties each to a chosen node elsewhere through its neighbour set. Chosen means a
 * value above 0.5.
 */
#include "bnc/SimpleSeparation.h"

#include <vector>

#include "model/DiGraph.h"

using mip::LinExpr;
using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace simplesep {

namespace {

// A model without that column reads 0, as in yv below.
double xv(const DiGraph& g, const std::vector<double>& p, edge a) {
  const int c = g.xVars[a];
  return c < 0 ? 0.0 : p[static_cast<std::size_t>(c)];
}
double yv(const DiGraph& g, const std::vector<double>& p, node v) {
  const int c = g.yVars[v];
  return c < 0 ? 0.0 : p[static_cast<std::size_t>(c)];
}

// Row "sum of x over the arcs from outside `inside` into it - y(v) >= 0".
mip::Range inCut(const DiGraph& g, const std::vector<char>& inside, node v, STPCut* record) {
  LinExpr e;
  // Scans every arc of the graph, so each row costs time in the arc count.
  for (edge a : g.graph.edges) {
    if (inside[static_cast<std::size_t>(a->target()->index())] &&
        !inside[static_cast<std::size_t>(a->source()->index())] && g.xVars[a] >= 0) {
      e.add(g.xVars[a]);
      if (record != nullptr) record->arcs.pushBack(a);
    }
  }
  e.add(g.yVars[v], -1.0);
  if (record != nullptr) record->heads.pushBack(v);
  return e >= 0.0;
}

}  // namespace

std::vector<mip::Range> componentCutsXY(const DiGraph& g, const std::vector<double>& point,
                                        std::vector<STPCut*>* records) {
  std::vector<mip::Range> rows;
  const auto n = static_cast<std::size_t>(g.graph.nodeIndexBound());
  std::vector<char> reached(n, 0);
  // Depth-first from the root, only forward along arcs above 0.5.
  std::vector<node> stack{g.root};
  reached[static_cast<std::size_t>(g.root->index())] = 1;
  while (!stack.empty()) {
    node u = stack.back();
    stack.pop_back();
    for (adjEntry adj : u->adjEntries) {
      edge a = adj->theEdge();
      // The adjacency lists in-arcs too; only arcs leaving u are followed.
      if (a->source() != u || xv(g, point, a) <= 0.5) continue;
      node w = a->target();
      if (!reached[static_cast<std::size_t>(w->index())]) {
        reached[static_cast<std::size_t>(w->index())] = 1;
        stack.push_back(w);
      }
    }
  }
  std::vector<int> comp(n, -1);
  int count = 0;
  for (node s : g.graph.nodes) {
    const auto si = static_cast<std::size_t>(s->index());
    if (reached[si] || comp[si] >= 0 || yv(g, point, s) <= 0.5) continue;
    // Weak component of s in the support, among the unreached nodes.
    std::vector<char> inside(n, 0);
    std::vector<node> members{s};
    comp[si] = count;
    inside[si] = 1;
    // Breadth-first over members as it grows; arcs above 0.5 in either direction join, which makes
    // the component weak.
    for (std::size_t k = 0; k < members.size(); ++k) {
      node u = members[k];
      for (adjEntry adj : u->adjEntries) {
        edge a = adj->theEdge();
        if (xv(g, point, a) <= 0.5) continue;
        node w = a->opposite(u);
        const auto wi = static_cast<std::size_t>(w->index());
        // Reached nodes stay out: the root already connects them.
        if (reached[wi] || comp[wi] >= 0) continue;
        comp[wi] = count;
        inside[wi] = 1;
        members.push_back(w);
      }
    }
    ++count;
    STPCut* record = records != nullptr ? new STPCut() : nullptr;
    // At an integer point the row is violated: an arc above 0.5 into the component would have made
    // its head reached or pulled its tail into the component, so every entering x is 0 and the row
    // reads 0 - 1 = -1 < 0.
    rows.push_back(inCut(g, inside, s, record));
    if (record != nullptr) records->push_back(record);
  }
  return rows;
}

std::vector<mip::Range> componentCutsY(const DiGraph& g, const std::vector<double>& point) {
  std::vector<mip::Range> rows;
  const auto n = static_cast<std::size_t>(g.graph.nodeIndexBound());
  const bool pc = g.prizeCollecting;
  // In the prize-collecting model the root never counts as selected, so it is in no component and
  // no neighbour set.
  auto selected = [&](node v) { return !(pc && v == g.root) && yv(g, point, v) > 0.5; };
  std::vector<int> comp(n, -1);
  std::vector<std::vector<node>> comps;
  for (node s : g.graph.nodes) {
    if (!selected(s) || comp[static_cast<std::size_t>(s->index())] >= 0) continue;
    const int id = static_cast<int>(comps.size());
    comps.push_back({s});
    comp[static_cast<std::size_t>(s->index())] = id;
    for (std::size_t k = 0; k < comps.back().size(); ++k) {
      node u = comps.back()[k];
      for (adjEntry adj : u->adjEntries) {
        node w = adj->twinNode();
        if (!selected(w) || comp[static_cast<std::size_t>(w->index())] >= 0) continue;
        comp[static_cast<std::size_t>(w->index())] = id;
        comps.back().push_back(w);
      }
    }
  }
  // A single component has no other selected node to pair with.
  if (comps.size() < 2) return rows;
  for (std::size_t c = 0; c < comps.size(); ++c) {
    std::vector<char> nb(n, 0);
    LinExpr e;
    for (node u : comps[c]) {
      for (adjEntry adj : u->adjEntries) {
        node w = adj->twinNode();
        const auto wi = static_cast<std::size_t>(w->index());
        if ((pc && w == g.root) || comp[wi] == static_cast<int>(c) || nb[wi]) continue;
        nb[wi] = 1;
        e.add(g.yVars[w]);
      }
    }
    // A selected node of another component, outside N(C): the root's component when it has one.
    node other = nullptr;
    for (std::size_t d = 0; d < comps.size() && other == nullptr; ++d) {
      if (d == c) continue;
      for (node w : comps[d]) {
        if (!nb[static_cast<std::size_t>(w->index())]) {
          other = w;
          break;
        }
      }
    }
    if (other == nullptr) continue;
    e.add(g.yVars[comps[c].front()], -1.0);
    e.add(g.yVars[other], -1.0);
    // At an integer point N(C) holds no selected node, so the row reads 0 - 1 - 1 = -2 < -1.
    rows.push_back(e >= -1.0);
  }
  return rows;
}

}  // namespace simplesep
