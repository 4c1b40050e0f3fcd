/*
 * Builds small graph test cases and the LP points used to check separation routines. makeCase lays
 * out the column vector with node columns first and arc columns after them. Every point generator
 * starts from Case::zero, so the root's node column is always 1. allTrees lists every feasible (or
 * optimal-looking) tree by brute force over edge subsets. randomPoint and randomIntegerPoint give
 * fractional and 0/1 samples, which isTree and terminalCutOff classify by root reachability over
 * arcs at 0.5 or more.
 */
#include "tests/bnc/SeparationFixture.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>
#include <sstream>

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace septest {

// Returns the arc from the node with index tail to the one with index head, via getArcByNodes.
edge Case::arc(int tail, int head) const { return g->getArcByNodes(node(tail), node(head)); }

// Every point generator starts here, so the root's node column is 1 even where no other code
// writes it.
std::vector<double> Case::zero() const {
  std::vector<double> p(static_cast<std::size_t>(numCols), 0.0);
  p[static_cast<std::size_t>(g->yVars[g->root])] = 1.0;
  return p;
}

Case makeCase(int n, const htest::Edges& edges, const std::vector<int>& terminals,
              const std::vector<double>& prizes, int root) {
  Case c;
  c.inst = htest::buildInstance(n, edges, terminals, prizes, root);
  c.g = &c.inst->digraph;
  c.solver = std::make_unique<PCSTPSolver>(c.inst.get());
  const int nodes = c.g->graph.numberOfNodes();
  // Both maps start at -1 so that any node or arc left unassigned is visible. The loops below then
  // fill every entry of the graph.
  c.g->yVars.init(c.g->graph, -1);
  c.g->xVars.init(c.g->graph, -1);
  for (node v : c.g->graph.nodes) c.g->yVars[v] = c.g->nodeVarIndex[v];
  // Arc columns follow all node columns. With 4 nodes and 6 arcs, arc columns are 4..9 and numCols
  // is 10.
  for (edge a : c.g->graph.edges) c.g->xVars[a] = nodes + c.g->arcVarIndex[a];
  c.numCols = nodes + c.g->graph.numberOfEdges();
  return c;
}

namespace {

// Terminals that may hang from the root of an unrooted prize-collecting graph, in list order.
std::vector<node> rootChildren(const Case& c) {
  std::vector<node> out;
  for (node t : c.g->terminalList) {
    // Only terminals with a direct root arc count.
    if (c.g->getArcByNodes(c.g->root, t) != nullptr) out.push_back(t);
  }
  return out;
}

// The node that the root arc of a rooted prize-collecting graph enters.
node fixedRoot(const Case& c) {
  for (adjEntry adj : c.g->root->adjEntries) {
    // Takes the first root arc. The result is null when the root has none.
    if (adj->theEdge()->source() == c.g->root) return adj->theEdge()->target();
  }
  return nullptr;
}

}  // namespace

// Enumerates connected acyclic edge subsets of the instance, plus single nodes. Each one is passed
// through emit, which fixes its root, checks it and orients it into a 0/1 point. optimalShape also
// drops trees that cannot be optimal.
std::vector<std::vector<double>> allTrees(const Case& c, bool optimalShape) {
  const DiGraph& g = *c.g;
  const node r = g.root;
  std::vector<edge> pairs;  // one arc per instance edge
  for (edge a : g.graph.edges) {
    edge o = g.getOppositeArc(a);
    // Keeps the lower-index arc of each opposite pair, so each undirected edge is tried once. Arcs
    // without an opposite are never enumerated.
    if (o != nullptr && a->index() < o->index()) pairs.push_back(a);
  }
  std::vector<node> instanceNodes;
  for (node v : g.graph.nodes) {
    // In a prize-collecting graph the root is artificial and is never part of an enumerated tree.
    if (!(g.prizeCollecting && v == r)) instanceNodes.push_back(v);
  }
  const std::vector<node> children = rootChildren(c);
  const node fixed = g.prizeCollecting && g.rooted ? fixedRoot(c) : nullptr;
  const int bound = g.graph.nodeIndexBound();
  std::vector<std::vector<double>> out;

  auto emit = [&](const std::vector<char>& in, const std::vector<edge>& chosen) {
    // The tree's own root.
    node top = nullptr;
    if (!g.prizeCollecting) {
      top = r;
    } else if (g.rooted) {
      top = fixed;
    } else {
      // An unrooted prize-collecting tree hangs from its first member in rootChildren order. The
      // other root arcs stay 0, so each tree gives exactly one point.
      for (node t : children) {
        if (in[static_cast<std::size_t>(t->index())]) {
          top = t;
          break;
        }
      }
    }
    // Drops subsets that do not contain the chosen root, including the case where no root child is
    // in the tree.
    if (top == nullptr || !in[static_cast<std::size_t>(top->index())]) return;
    if (!g.prizeCollecting) {
      // A Steiner tree must span every terminal.
      for (node t : g.terminalList) {
        if (!in[static_cast<std::size_t>(t->index())]) return;
      }
    }
    std::vector<double> p = c.zero();
    for (node v : instanceNodes) {
      if (in[static_cast<std::size_t>(v->index())]) p[static_cast<std::size_t>(g.yVars[v])] = 1.0;
    }
    if (g.prizeCollecting) p[static_cast<std::size_t>(g.xVars[g.getArcByNodes(r, top)])] = 1.0;
    // Orient away from top.
    std::vector<char> seen(static_cast<std::size_t>(bound), 0);
    std::deque<node> q{top};
    seen[static_cast<std::size_t>(top->index())] = 1;
    std::vector<int> degree(static_cast<std::size_t>(bound), 0);
    while (!q.empty()) {
      node u = q.front();
      q.pop_front();
      // Breadth-first search from top. Each tree edge is set on the arc pointing away from top,
      // and both endpoint degrees are counted for the leaf test below.
      for (edge e : chosen) {
        node w = nullptr;
        if (e->source() == u) w = e->target();
        if (e->target() == u) w = e->source();
        if (w == nullptr || seen[static_cast<std::size_t>(w->index())]) continue;
        seen[static_cast<std::size_t>(w->index())] = 1;
        p[static_cast<std::size_t>(g.xVars[g.getArcByNodes(u, w)])] = 1.0;
        ++degree[static_cast<std::size_t>(u->index())];
        ++degree[static_cast<std::size_t>(w->index())];
        q.push_back(w);
      }
    }
    if (optimalShape) {
      for (node v : instanceNodes) {
        if (!in[static_cast<std::size_t>(v->index())]) continue;
        // A non-terminal leaf (other than the tree's own root) is never optimal.
        if (!g.isTerminal[v] && v != top && degree[static_cast<std::size_t>(v->index())] <= 1) return;
      }
      for (edge a : g.graph.edges) {
        node w = a->source();
        node v = a->target();
        if (w == r || v == r) continue;
        // Drops the tree when an outside node's prize exceeds the connecting arc's weight, beyond
        // a 1e-5 tolerance, because attaching it would improve the tree.
        if (in[static_cast<std::size_t>(w->index())] && !in[static_cast<std::size_t>(v->index())] &&
            g.nodePrize[v] > 1e-5 + g.arcWeight[a]) {
          return;
        }
      }
    }
    out.push_back(std::move(p));
  };

  const std::size_t m = pairs.size();
  // Caps the work at 2^16 masks. Larger graphs yield an empty list.
  if (m > 16) return out;
  for (node v : instanceNodes) {
    std::vector<char> in(static_cast<std::size_t>(bound), 0);
    in[static_cast<std::size_t>(v->index())] = 1;
    // Single-node trees have no edge, so the masks below never produce them.
    emit(in, {});
  }
  for (unsigned mask = 1; mask < (1u << m); ++mask) {
    std::vector<edge> chosen;
    std::vector<int> parent(static_cast<std::size_t>(bound));
    std::iota(parent.begin(), parent.end(), 0);
    // Union-find without path compression, which is enough for at most 16 unions.
    auto find = [&](int x) {
      while (parent[static_cast<std::size_t>(x)] != x) x = parent[static_cast<std::size_t>(x)];
      return x;
    };
    bool acyclic = true;
    std::vector<char> in(static_cast<std::size_t>(bound), 0);
    for (std::size_t i = 0; i < m && acyclic; ++i) {
      if (!(mask >> i & 1u)) continue;
      edge e = pairs[i];
      chosen.push_back(e);
      in[static_cast<std::size_t>(e->source()->index())] = 1;
      in[static_cast<std::size_t>(e->target()->index())] = 1;
      const int a = find(e->source()->index());
      const int b = find(e->target()->index());
      // If both ends already share a component, the edge closes a cycle. The loop stops and the
      // mask is skipped.
      if (a == b) acyclic = false;
      parent[static_cast<std::size_t>(a)] = b;
    }
    if (!acyclic) continue;
    const int nodesIn = static_cast<int>(std::count(in.begin(), in.end(), 1));
    // An acyclic subset has nodes = edges + components. So 3 edges touching 4 nodes form one tree,
    // while 3 edges touching 5 nodes form two.
    if (nodesIn != static_cast<int>(chosen.size()) + 1) continue;  // not connected
    emit(in, chosen);
  }
  return out;
}

// Positive by the amount the range is missed, and zero or negative when satisfied. With lb 1 and
// activity 0.4, the result is 0.6.
double violation(const mip::Range& r, const std::vector<double>& p) {
  const double a = r.expr.evaluate(p);
  return std::max(r.lb - a, a - r.ub);
}

std::vector<double> randomPoint(const Case& c, std::mt19937& rng) {
  const DiGraph& g = *c.g;
  std::vector<double> p = c.zero();
  std::uniform_int_distribution<int> sixteenth(0, 16);
  std::uniform_int_distribution<int> coin(0, 2);
  double rootSum = 0.0;
  for (edge a : g.graph.edges) {
    if (a->target() == g.root) continue;
    // An arc value is 0 with chance 1/3, otherwise a multiple of 1/16. The second draw then forces
    // it to 1 with chance 1/3.
    double v = coin(rng) == 0 ? 0.0 : sixteenth(rng) / 16.0;
    if (coin(rng) == 0) v = 1.0;
    if (a->source() == g.root && g.prizeCollecting) {
      // Clamps prize-collecting root arcs so their running total never exceeds 1. Once the total
      // reaches 1, later root arcs get 0.
      v = std::min(v, 1.0 - rootSum);
      rootSum += v;
    }
    p[static_cast<std::size_t>(g.xVars[a])] = v;
  }
  for (node v : g.graph.nodes) {
    if (v == g.root) continue;
    double in = 0.0;
    for (adjEntry adj : v->adjEntries) {
      if (adj->theEdge()->target() == v) in += p[static_cast<std::size_t>(g.xVars[adj->theEdge()])];
    }
    // Each non-root node value is its in-flow capped at 1. The point therefore keeps y at least as
    // large as the incoming x only up to 1.
    p[static_cast<std::size_t>(g.yVars[v])] = std::min(1.0, in);
  }
  return p;
}

// Picks a random node set. Each chosen node takes one incoming arc from a chosen node, drawn at
// random. Nothing prevents these arcs from forming a cycle, so the result need not be a tree.
std::vector<double> randomIntegerPoint(const Case& c, std::mt19937& rng) {
  const DiGraph& g = *c.g;
  std::vector<double> p = c.zero();
  std::uniform_int_distribution<int> coin(0, 1);
  std::vector<char> chosen(static_cast<std::size_t>(g.graph.nodeIndexBound()), 0);
  chosen[static_cast<std::size_t>(g.root->index())] = 1;
  for (node v : g.graph.nodes) {
    if (v == g.root) continue;
    // Steiner terminals are always chosen. Every other node is chosen on a fair coin.
    if ((!g.prizeCollecting && g.isTerminal[v]) || coin(rng)) chosen[static_cast<std::size_t>(v->index())] = 1;
  }
  bool rootUsed = false;
  // A rooted graph's root arc is always used (root degree 1 in the model).
  const node fixed = g.prizeCollecting && g.rooted ? fixedRoot(c) : nullptr;
  if (fixed != nullptr) chosen[static_cast<std::size_t>(fixed->index())] = 1;
  for (node v : g.graph.nodes) {
    if (v == g.root || !chosen[static_cast<std::size_t>(v->index())]) continue;
    if (v == fixed) {
      p[static_cast<std::size_t>(g.xVars[g.getArcByNodes(g.root, v)])] = 1.0;
      p[static_cast<std::size_t>(g.yVars[v])] = 1.0;
      rootUsed = true;
      continue;
    }
    std::vector<edge> in;
    for (adjEntry adj : v->adjEntries) {
      edge a = adj->theEdge();
      if (a->target() != v || !chosen[static_cast<std::size_t>(a->source()->index())]) continue;
      // At most one prize-collecting root arc may be used.
      if (a->source() == g.root && g.prizeCollecting && rootUsed) continue;
      in.push_back(a);
    }
    if (in.empty()) {
      if (!g.prizeCollecting) continue;  // an STP terminal without a chosen neighbour: left open
      // A prize-collecting node with no usable parent is dropped. This only affects nodes visited
      // after it.
      chosen[static_cast<std::size_t>(v->index())] = 0;
      continue;
    }
    edge a = in[std::uniform_int_distribution<std::size_t>(0, in.size() - 1)(rng)];
    if (a->source() == g.root) rootUsed = true;
    p[static_cast<std::size_t>(g.xVars[a])] = 1.0;
    p[static_cast<std::size_t>(g.yVars[v])] = 1.0;
  }
  if (!g.prizeCollecting) {
    // Terminals get value 1 even when they got no incoming arc.
    for (node t : g.terminalList) p[static_cast<std::size_t>(g.yVars[t])] = 1.0;
  }
  return p;
}

namespace {
// Marks nodes reachable from the root over arcs valued at least 0.5.
std::vector<char> reachedFromRoot(const Case& c, const std::vector<double>& p) {
  const DiGraph& g = *c.g;
  std::vector<char> seen(static_cast<std::size_t>(g.graph.nodeIndexBound()), 0);
  std::deque<node> q{g.root};
  seen[static_cast<std::size_t>(g.root->index())] = 1;
  while (!q.empty()) {
    node u = q.front();
    q.pop_front();
    for (adjEntry adj : u->adjEntries) {
      edge a = adj->theEdge();
      if (a->source() != u || p[static_cast<std::size_t>(g.xVars[a])] < 0.5) continue;
      if (!seen[static_cast<std::size_t>(a->target()->index())]) {
        seen[static_cast<std::size_t>(a->target()->index())] = 1;
        q.push_back(a->target());
      }
    }
  }
  return seen;
}
}  // namespace

// True when every node valued above 0.5 is reachable from the root over arcs at 0.5 or more.
// Cycles among reachable nodes are not checked.
bool isTree(const Case& c, const std::vector<double>& p) {
  const std::vector<char> seen = reachedFromRoot(c, p);
  for (node v : c.g->graph.nodes) {
    if (p[static_cast<std::size_t>(c.g->yVars[v])] > 0.5 && !seen[static_cast<std::size_t>(v->index())]) return false;
  }
  return true;
}

// True when some terminal valued above 0.5 cannot be reached from the root.
bool terminalCutOff(const Case& c, const std::vector<double>& p) {
  const std::vector<char> seen = reachedFromRoot(c, p);
  for (node t : c.g->terminalSet.nodes()) {
    if (p[static_cast<std::size_t>(c.g->yVars[t])] > 0.5 && !seen[static_cast<std::size_t>(t->index())]) return true;
  }
  return false;
}

Case randomCase(std::mt19937& rng, int kind, int n, int m) {
  htest::Edges edges = htest::randomGraph(static_cast<unsigned>(rng()), n, m, 5);
  std::uniform_int_distribution<int> node(0, n - 1);
  // Kind 0 builds a Steiner case. Other kinds build prize-collecting cases, and only kind 2 is
  // rooted.
  if (kind == 0) {
    std::vector<int> terminals;
    for (int v = 0; v < n; ++v) {
      if (rng() % 3 == 0) terminals.push_back(v);
    }
    // Tops up to two distinct terminals, which needs n of at least 2 to terminate.
    while (terminals.size() < 2) {
      const int v = node(rng);
      if (std::find(terminals.begin(), terminals.end(), v) == terminals.end()) terminals.push_back(v);
    }
    std::sort(terminals.begin(), terminals.end());
    return makeCase(n, edges, terminals);
  }
  std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
  int count = 0;
  for (int v = 0; v < n; ++v) {
    if (rng() % 2 == 0) {
      // Roughly half the nodes get a prize from 6 to 15. If none do, node 0 gets 8 so the instance
      // has a prize.
      prizes[static_cast<std::size_t>(v)] = 6 + static_cast<double>(rng() % 10);
      ++count;
    }
  }
  if (count == 0) prizes[0] = 8;
  int root = -1;
  if (kind == 2) {
    root = node(rng);
    // A rooted case's root must carry a prize. It is given 7 when the draw left it at 0.
    if (prizes[static_cast<std::size_t>(root)] == 0.0) prizes[static_cast<std::size_t>(root)] = 7;
  }
  return makeCase(n, edges, {}, prizes, root);
}

// Renders a range as text such as "1 <= +1*c3 -0.5*c7 <= 2" for failure messages.
std::string describe(const mip::Range& r) {
  std::ostringstream out;
  out << r.lb << " <= ";
  for (auto [col, a] : r.expr.terms) out << (a >= 0 ? "+" : "") << a << "*c" << col << " ";
  out << "<= " << r.ub;
  return out.str();
}

}  // namespace septest
