#include "reductions/STPVoronoiTests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "graph/GraphArrays.h"
#include "model/STPInstance.h"
#include "reductions/STPPreprocessing.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

// Notation: N(t) is the Voronoi region of terminal t (the nodes whose base is t), d(x) the
// distance of x to its base, reached along predecessor edges that all lie inside N(base(x));
// every terminal is its own base (distance 0, never improved with non-negative weights), so a
// region holds exactly one terminal. OPT is the value of a minimum tree.
//
// Nearest vertex. Let e1 = {t, v} be the lightest edge at terminal t, c2 the weight of the
// second lightest (infinite for one edge), and Q a path t - v - ... - z to another terminal z
// whose only edge at t is e1. If c(Q) <= c2, some minimum tree holds e1: take a minimum tree T
// without e1 and the first edge e of its path from t to z. e is at t and not e1, so c(e) >= c2,
// and e is not in Q. T - e falls into the part of t and the part of z, which Q joins again, so
// (T - e) + Q is connected, holds every terminal and costs at most c(T) - c2 + c(Q) <= c(T); a
// spanning tree of it through e1 is a minimum tree with e1. With c(Q) < c2 the new tree would
// be cheaper: every minimum tree holds e1. Q is found as e1 followed by the predecessor path
// from t's side: either v lies in another region (Q = e1 and v's path to its base), or v lies
// in N(t) and Q runs along the predecessor path from t through e1 to a node x of N(t), over an
// edge {x, y} leaving N(t) and along y's path to its base. Both parts are simple and lie in
// different regions, so Q is simple and touches t once.
//
// Short link. Let f1 = {x, y} be the lightest edge leaving N(t) (x in N(t)), c2 the weight of
// the second lightest, and P the path from t to x inside N(t), f1, and the path from y to its
// base s inside N(s); c(P) = d(x) + c(f1) + d(y). If c(P) <= c2, some minimum tree holds f1:
// a minimum tree T without f1 has a path from t to s, which leaves N(t) over some edge e other
// than f1, so c(e) >= c2; no edge of P leaves N(t) but f1, so e is not in P, and (T - e) + P is
// connected and costs at most c(T). With c(P) < c2 every minimum tree holds f1.
//
// Many edges at once. Each test alone gives an edge of some minimum tree; contracting several
// needs one minimum tree that holds all of them, which ties can deny. Let S be the edges that
// passed strictly (in every minimum tree) and E those that passed with equality, each with its
// pair of regions {t, s} (the regions of its path: t and the base at the path's far end); each
// edge of E has both ends in the regions of its pair, and E takes an edge only when neither
// region of its pair is taken by an earlier edge of E. Claim: some minimum tree holds S and E.
// Take a minimum tree T with the most edges of E (it holds S). If an edge f of E with pair
// {t, s} is not in T, the exchange above removes an edge e with an end in N(t): e is no edge of
// E (those of other pairs have no end in N(t)), and the new tree is minimum, so it still holds
// S (e is not in S). The edges of E that T had and f form a matching (no two share a node: a
// node lies in one region and a region in one pair), so the connected graph (T - e) + Q (or P)
// has a spanning tree through all of them; it is a minimum tree with more edges of E than T.
// Every part of S and E is covered by the same argument, so the contractions may stop
// anywhere. A contraction that drops a dearer parallel connection keeps such a tree (the
// cheaper connection, or on a tie the one kept, serves in its place).
//
// Sums are compared exactly when every weight is an integer and the total stays far below
// 2^53 (the sums are then exact); otherwise an edge passes only when the inequality holds by a
// relative margin that rounding cannot reach, and never on equality.

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Per terminal: the lightest edge at it, its path value through that edge, and the two
// lightest edges leaving its region.
struct TerminalData {
  edge lightest = nullptr;   // e1
  double second = kInf;      // weight of the second lightest edge at t
  double through = kInf;     // c(Q), the cheapest path through e1 to another terminal
  node throughFar = nullptr; // the terminal at its end
  edge leaving = nullptr;    // f1
  double leavingPath = kInf; // c(P) through f1
  node leavingFar = nullptr; // base of f1's outer end
  double leaving1 = kInf;    // c(f1)
  double leaving2 = kInf;    // weight of the second lightest leaving edge
};

}  // namespace

STPVoronoiTests::Result STPVoronoiTests::run() {
  Result result;
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  if (inst.terminals.size() < 2 || G.numberOfEdges() == 0 || deadline.reached()) return result;

  bool exact = true;
  double totalWeight = 0.0;
  for (edge e : G.edges) {
    const double w = inst.edgeWeight[e];
    if (!(w >= 0.0) || !std::isfinite(w)) return result;
    totalWeight += w;
    if (w != std::floor(w)) exact = false;
  }
  if (totalWeight > 1e15) exact = false;
  // a > b for sure; a >= b for sure (equal only where sums are exact).
  const auto above = [&](double a, double b) {
    return exact ? a > b : a > b + 1e-9 * std::max(1.0, std::abs(b));
  };
  const auto tied = [&](double a, double b) { return exact && a == b; };

  inst.calcVoronoiRegions();
  if (deadline.reached()) return result;

  // The edge at the base through which each node's predecessor path leaves its terminal (null
  // at terminals and unreached nodes), found by walking up to a node whose edge is known.
  vgraph::NodeArray<edge> branch(G, nullptr);
  vgraph::NodeArray<char> known(G, 0);
  std::vector<node> walk;
  for (node v : G.nodes) {
    node x = v;
    walk.clear();
    while (!known[x]) {
      const edge p = inst.voronoiPred[x];
      if (p == nullptr) {
        known[x] = 1;  // a terminal or unreached: no edge
        break;
      }
      const node parent = p->opposite(x);
      if (parent == inst.voronoiBase[x]) {
        branch[x] = p;
        known[x] = 1;
        break;
      }
      walk.push_back(x);
      x = parent;
    }
    const edge b = branch[x];
    for (node y : walk) {
      branch[y] = b;
      known[y] = 1;
    }
  }

  vgraph::NodeArray<TerminalData> data(G, TerminalData{});
  for (node t : inst.terminals.nodes()) {
    TerminalData& d = data[t];
    double first = kInf;
    for (adjEntry adj : t->adjEntries) {
      const edge e = adj->theEdge();
      if (e->isSelfLoop()) continue;
      const double w = inst.edgeWeight[e];
      if (d.lightest == nullptr || w < first) {
        d.second = first;
        first = w;
        d.lightest = e;
      } else if (w < d.second) {
        d.second = w;
      }
    }
  }

  for (edge f : G.edges) {
    const node a = f->source();
    const node b = f->target();
    const node ba = inst.voronoiBase[a];
    const node bb = inst.voronoiBase[b];
    if (ba == nullptr || bb == nullptr || ba == bb) continue;
    const double w = inst.edgeWeight[f];
    for (const auto& [x, y] : {std::pair<node, node>{a, b}, std::pair<node, node>{b, a}}) {
      const node t = inst.voronoiBase[x];
      TerminalData& d = data[t];
      const double path = (inst.voronoiDist[x] + w) + inst.voronoiDist[y];
      if (d.leaving == nullptr || w < d.leaving1) {
        d.leaving2 = d.leaving1;
        d.leaving1 = w;
        d.leaving = f;
        d.leavingPath = path;
        d.leavingFar = inst.voronoiBase[y];
      } else if (w < d.leaving2) {
        d.leaving2 = w;
      }
      const bool viaLightest = x == t ? f == d.lightest : branch[x] != nullptr && branch[x] == d.lightest;
      if (viaLightest && path < d.through) {
        d.through = path;
        d.throughFar = inst.voronoiBase[y];
      }
    }
  }
  if (deadline.reached()) return result;

  // Strict passes first (they need no pair), then the tied ones whose regions are still free.
  std::vector<edge> chosen;
  std::vector<char> fromNearest;
  vgraph::NodeArray<char> paired(G, 0);
  vgraph::EdgeArray<char> picked(G, 0);
  const auto take = [&](edge e, bool nearest) {
    if (picked[e]) return;
    picked[e] = 1;
    chosen.push_back(e);
    fromNearest.push_back(nearest ? 1 : 0);
  };
  for (node t : inst.terminals.nodes()) {
    const TerminalData& d = data[t];
    if (d.lightest != nullptr && d.throughFar != nullptr && above(d.second, d.through)) take(d.lightest, true);
    if (d.leaving != nullptr && above(d.leaving2, d.leavingPath)) take(d.leaving, false);
  }
  const auto takePaired = [&](edge e, node t, node s, bool nearest) {
    if (picked[e] || paired[t] || paired[s]) return;
    paired[t] = 1;
    paired[s] = 1;
    take(e, nearest);
  };
  for (node t : inst.terminals.nodes()) {
    const TerminalData& d = data[t];
    if (d.lightest != nullptr && d.throughFar != nullptr && tied(d.second, d.through)) {
      takePaired(d.lightest, t, d.throughFar, true);
    }
    if (d.leaving != nullptr && tied(d.leaving2, d.leavingPath)) takePaired(d.leaving, t, d.leavingFar, false);
  }

  STPPreprocessing contractor(&inst);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const edge e = chosen[i];
    // A dearer parallel connection an earlier contraction dropped; the tree kept the other.
    if (e->isDeleted() || e->isSelfLoop()) continue;
    // contract() removes the source end: the end of smaller degree goes (fewer edges move).
    if (e->source()->degree() > e->target()->degree()) G.reverseEdge(e);
    contractor.contractIntoTerminal(e);
    if (!e->isDeleted()) continue;
    if (fromNearest[i]) {
      ++result.nearest;
    } else {
      ++result.shortLink;
    }
  }
  return result;
}
