#include "reductions/PCReductionLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <queue>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "model/STPInstance.h"
#include "reductions/BottleneckSearch.h"
#include "reductions/PCBoundTest.h"
#include "reductions/STPReductionLoop.h"
#include "utility/Log.h"
#include "utility/Timer.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

// Notation of the proofs below: P is the sum of all prizes, p(x) the prize of x, c(e) the
// weight of e; a tree's value is c(T) plus the prizes outside T. A reduction of the instance
// keeps the optimal value when (a) every tree of the reduced instance is a tree of the
// instance before it with the same value (the prizes of deleted nodes are in `fixedCost`,
// paid by every tree, since none holds them), and (b) some optimal tree of the instance
// before it is, or has a counterpart that is, a tree of the reduced one. The degree and node
// tests change one node at a time on the current instance, so a test whose condition holds with
// equality is safe (the tree it gives up is no better than the one it keeps). The
// special-distance test decides many edges on one graph and deletes them together: it uses
// only strict inequalities, so that every optimal tree avoids each edge it deletes and no
// optimum is lost, whichever set goes.

PCReductionLoop::PCReductionLoop(STPInstance& instance)
    : instance_(instance), uniform_(instance.uniformWeights), uniformWeight_(0.0), exactSums_(false) {
  if (instance.graph.firstEdge() != nullptr) uniformWeight_ = instance.edgeWeight[instance.graph.firstEdge()];
  // The tests only merge, contract and delete: no sum they form exceeds the total of the
  // weights and prizes as they are now.
  double total = 0.0;
  for (vgraph::edge e : instance.graph.edges) total += std::fabs(instance.edgeWeight[e]);
  for (vgraph::node v : instance.graph.nodes) total += std::fabs(instance.nodePrize[v]);
  exactSums_ = instance.integerWeights && total < 1e15;
}

namespace {

// A node that leaves the instance: out of the terminals, and no longer the start node of an
// unrooted instance (the loop picks another at its end).
void forget(STPInstance& inst, node v) {
  inst.terminals.remove(v);
  if (inst.root == v) inst.root = nullptr;
}

// The nodes of positive prize, the root of a rooted instance counted whatever its prize.
// The largest prize of a node, and how many nodes hold it.
std::pair<double, int> largestPrize(const STPInstance& inst) {
  double largest = -std::numeric_limits<double>::infinity();
  int holders = 0;
  for (node v : inst.graph.nodes) {
    if (inst.nodePrize[v] > largest) {
      largest = inst.nodePrize[v];
      holders = 0;
    }
    if (inst.nodePrize[v] == largest) ++holders;
  }
  return {largest, holders};
}

int countPrizeNodes(const STPInstance& inst) {
  int count = inst.rooted ? 1 : 0;
  for (node v : inst.graph.nodes) {
    if (inst.nodePrize[v] > 0.0 && !(inst.rooted && v == inst.root)) ++count;
  }
  return count;
}

// Deletes v; its prize is paid by every tree from now on.
void drop(STPInstance& inst, node v) {
  inst.fixedCost += inst.nodePrize[v];
  forget(inst, v);
  inst.graph.delNode(v);
}

// Fills `join.sd` for the node test with prizes as NeighbourJoin::measure does, but each search
// stops once every neighbour still to be found is past the pair's threshold, and no search runs
// once a pair is known to fail; returns false then. The test asks a spanning tree on every set of
// two or more neighbours, so every pair {x_i, x_j} needs sd(i, j) <= c_i + c_j - p: a value above
// that fails the test whatever it is. A search settles nodes by b, which never falls along a path,
// so it stops only when b has passed the threshold of every target left: a node unsettled then
// can only be reached at more than its threshold, and a value at or below it is the same as a
// search without the stop gives (the order of settling and the budget are the same up to the
// stop). So when every pair passes, each sd(i, j) is the same as NeighbourJoin::measure gives (the
// least of the two searches, one of which is at or below the threshold), and when a pair fails
// here it fails there: everySetJoined decides alike.
bool measurePairs(NeighbourJoin& join, BottleneckSearch& search, node centre,
                  const std::vector<std::pair<node, double>>& around, double p, double limit, int budget,
                  bool exact) {
  const int d = static_cast<int>(around.size());
  const auto c = [&](int i) { return around[static_cast<std::size_t>(i)].second; };
  const auto threshold = [&](int i, int j) { return i < j ? c(i) + c(j) - p : c(j) + c(i) - p; };
  // As everySetJoined judges a set of two (star c_i + c_j, margin for rounding unless exact).
  const auto fails = [&](int i, int j) {
    const double star = i < j ? c(i) + c(j) : c(j) + c(i);
    const double margin = exact ? 0.0 : 1e-9 * std::max(1.0, std::fabs(star));
    return !(join.sd[i][j] + margin <= star - p);
  };
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) join.sd[i][j] = std::numeric_limits<double>::infinity();
  }
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) {
      if (j == i) continue;
      // A little above the threshold: a larger bound only lets the search go on longer.
      const double t = threshold(i, j);
      search.target(around[static_cast<std::size_t>(j)].first, t + 1e-9 * std::max(1.0, std::fabs(t)));
    }
    search.run(around[static_cast<std::size_t>(i)].first, centre, limit, false, budget);
    join.takeFrom(search, around, i);
    search.clear();
    // Pairs whose both searches have run are final.
    for (int j = 0; j < i; ++j) {
      if (fails(i, j)) return false;
    }
  }
  return true;
}

// A fingerprint of what the node test reads at v itself: v's prize and, for each edge at v in
// list order, the edge, its weight, and the other end with its prize. Never 0.
std::uint64_t neighbourhoodPrint(const STPInstance& inst, node v) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  const auto mix = [&h](std::uint64_t x) {
    h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
  };
  const auto bits = [](double x) {
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  mix(bits(inst.nodePrize[v]));
  for (adjEntry adj : v->adjEntries) {
    const node x = adj->twinNode();
    mix(static_cast<std::uint64_t>(adj->theEdge()->index()));
    mix(bits(inst.edgeWeight[adj->theEdge()]));
    mix(static_cast<std::uint64_t>(x->index()));
    mix(bits(inst.nodePrize[x]));
  }
  return h == 0 ? 1 : h;
}

}  // namespace

unsigned PCReductionLoop::degreeTests() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  const bool rooted = inst.rooted;
  const auto kept = [&](node v) { return rooted && v == inst.root; };
  const vgraph::NodeArray<double>& prize = inst.nodePrize;

  std::vector<node> stack;
  vgraph::NodeArray<bool> stacked(G, false);
  const auto push = [&](node v) {
    if (!v->isDeleted() && !stacked[v]) {
      stacked[v] = true;
      stack.push_back(v);
    }
  };
  for (node v : G.nodes) push(v);

  // Unrooted, a node alone is a tree; v alone is worth P - p(v), no better than another node
  // of prize at least p(v) alone. `mayGo(v)` says such a node is left: the largest prize
  // and how many nodes hold it are kept up to date (only nodes for which it holds go, so a
  // node of the largest prize always stays).
  auto [largest, holders] = largestPrize(inst);
  // Nor does a node of positive prize go when it would leave fewer than two prize nodes (the
  // root of a rooted instance counted): the dynamic program over the prize nodes, which
  // solves such an instance at once, takes two or more, and the searches would get it.
  int prizeNodes = countPrizeNodes(inst);
  const auto mayGo = [&](node v) {
    return (rooted || prize[v] < largest || holders >= 2) && (prize[v] <= 0.0 || prizeNodes > 2);
  };
  const auto leaving = [&](node v) {
    if (prize[v] == largest) --holders;
    if (prize[v] > 0.0) --prizeNodes;
  };

  unsigned changes = 0;
  DeadlinePoll clock(deadline, 1024);
  while (!stack.empty() && !clock.reached()) {
    const node v = stack.back();
    stack.pop_back();
    stacked[v] = false;
    if (v->isDeleted() || kept(v)) continue;
    const int degree = v->degree();
    const double p = prize[v];

    if (degree == 0) {
      // An isolated node is in no tree that holds the root. Unrooted, it is a tree alone,
      // and no other tree holds it: another node alone is as good.
      if (mayGo(v)) {
        leaving(v);
        drop(inst, v);
        ++counts.degree1;
        ++changes;
      }
      continue;
    }

    if (degree == 1) {
      // v is joined by one edge e to u. Let T be an optimal tree holding v. If T has further
      // nodes, v is a leaf of T, and T - v is worth c(e) - p(v) >= 0 less. If T is v alone
      // (unrooted only), another node of prize at least p(v) alone is as good. Either way a
      // tree without v is optimal too; with the condition met with equality it ties, which is
      // enough here.
      const edge e = v->firstAdj()->theEdge();
      const node u = e->opposite(v);
      if (p <= inst.edgeWeight[e] && mayGo(v)) {
        leaving(v);
        drop(inst, v);
        ++counts.degree1;
        ++changes;
        push(u);
      }
      continue;
    }
    if (degree != 2) continue;

    const edge toU = v->firstAdj()->theEdge();
    const edge toW = v->lastAdj()->theEdge();
    if (toU == toW) {
      // A loop is in no tree; v is then isolated and looked at again.
      G.delEdge(toU);
      ++counts.parallel;
      ++changes;
      push(v);
      continue;
    }
    const node u = toU->opposite(v);
    const node w = toW->opposite(v);
    if (u == w) {
      // Two edges to u: a tree holds at most one, and the lighter does what the heavier does.
      G.delEdge(inst.edgeWeight[toU] <= inst.edgeWeight[toW] ? toW : toU);
      ++counts.parallel;
      ++changes;
      push(v);
      continue;
    }
    const double c1 = inst.edgeWeight[toU];
    const double c2 = inst.edgeWeight[toW];
    // Let T be an optimal tree holding v. If v is a leaf of T (by the edge of weight c_i),
    // T - v is worth c_i - p(v) >= 0 less. If T is v alone (unrooted only), another node of
    // prize at least p(v) alone is as good. So some optimal tree either avoids
    // v or passes through it from u to w, using both edges. Those trees are exactly the trees
    // of the instance in which v and its edges are replaced by one edge u-w of weight
    // c1 + c2 - p(v) (>= 0) with p(v) paid by every tree, at the same value: a tree cannot
    // hold that path and another edge between u and w (a cycle), so parallel edges change
    // nothing. When an edge u-w of weight at most c1 + c2 - p(v) is there already, a tree
    // through v is worth no less than the tree with that edge in place of the path, and v
    // goes; edges u-w heavier than the new edge are beaten by it (a tree holds one of them).
    if (p > std::min(c1, c2)) continue;
    if (!mayGo(v)) continue;
    const double through = (c1 + c2) - p;
    const node from = u->degree() <= w->degree() ? u : w;
    const node to = from == u ? w : u;
    edge direct = nullptr;
    for (adjEntry adj : from->adjEntries) {
      if (adj->twinNode() != to) continue;
      const edge e = adj->theEdge();
      if (direct == nullptr || inst.edgeWeight[e] < inst.edgeWeight[direct]) direct = e;
    }
    const bool beaten = direct != nullptr && inst.edgeWeight[direct] <= through;
    // The solver's node-only model values every edge at the one weight of uniform instances.
    if (!beaten && uniform_ && through != uniformWeight_) continue;
    leaving(v);
    if (beaten) {
      drop(inst, v);
    } else {
      forget(inst, v);
      inst.fixedCost += p;
      const edge merged = inst.mergePath(toU, toW);
      inst.edgeWeight[merged] = through;
      std::vector<edge> heavier;
      for (adjEntry adj : from->adjEntries) {
        if (adj->twinNode() == to && adj->theEdge() != merged) heavier.push_back(adj->theEdge());
      }
      for (edge e : heavier) G.delEdge(e);
      counts.parallel += static_cast<unsigned>(heavier.size());
      changes += static_cast<unsigned>(heavier.size());
    }
    ++counts.degree2;
    ++changes;
    push(u);
    push(w);
  }
  return changes;
}

// The contraction of prize edges. Let e = {v, w} join two prize nodes (terminals) with
// c(e) <= p(v) and c(e) <= p(w), and let every other path between v and w have an edge of
// weight c(e) or more. Then some optimal tree holds either neither of v and w, or both and e:
// let T be optimal. If T holds v but not w, T + e is a tree worth c(e) - p(w) <= 0 more (the
// root of a rooted instance is in T, so T + e holds it too); so is T + e when T holds w but
// not v. If T holds both but not e, T + e has one cycle: e and the path of T between v and
// w, which has an edge f of weight c(e) or more; T + e - f spans the same nodes and is worth
// c(e) - c(f) <= 0 more. (A tree of v alone, unrooted, is the first case: {v, w} with e is
// no worse; the empty tree, where a run allows it, holds neither.) So the trees that hold
// neither or both with e keep an optimum, and they are exactly the trees of the instance in
// which e is contracted into one node u of prize p(v) + p(w) - c(e) (>= both, so no prize
// turns negative) with c(e) paid by every tree: a tree holding e is worth c(e) more than the
// tree of the contracted instance (its edges less e, the same prizes outside), and a tree
// holding neither pays p(v) + p(w) = p(u) + c(e). Every tree of the contracted instance is a
// tree of the instance before (u opened into v, w and e) at its value plus c(e). Of the edges
// that become parallel at u a tree uses one, so the lightest does all the others do; a second
// edge between v and w becomes a loop. When v is the root of a rooted instance, T always
// holds v, and only p(w) >= c(e) is used; u becomes the root.
// The condition on the other paths is checked by the components of the lighter edges:
// the edges go by weight, and with every edge lighter than c(e) joined (and the contractions
// of e's weight so far), v and w in two components means no path avoiding e has only
// lighter edges. The contracted edges count as joined, so the components describe the graph
// as it is after each contraction, which is what the next edge's condition is about: the
// contractions are applied one at a time, each on the instance the one before left. With
// uniform weights every edge qualifies: prize nodes joined by edges become one node per
// component of their subgraph.
unsigned PCReductionLoop::prizeEdgeContraction() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  vgraph::NodeArray<double>& prize = inst.nodePrize;
  const bool rooted = inst.rooted;
  // The dynamic program over the prize nodes takes two or more (see degreeTests).
  int prizeNodes = countPrizeNodes(inst);

  std::vector<edge> order;
  order.reserve(static_cast<std::size_t>(G.numberOfEdges()));
  for (edge e : G.edges) order.push_back(e);
  std::stable_sort(order.begin(), order.end(),
                   [&](edge a, edge b) { return inst.edgeWeight[a] < inst.edgeWeight[b]; });
  std::vector<int> parent(static_cast<std::size_t>(G.nodeIndexBound()));
  for (std::size_t k = 0; k < parent.size(); ++k) parent[k] = static_cast<int>(k);
  const auto find = [&](int x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
      const int up = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
      parent[static_cast<std::size_t>(x)] = up;
      x = up;
    }
    return x;
  };
  const auto join = [&](node a, node b) {
    const int x = find(a->index());
    const int y = find(b->index());
    if (x != y) parent[static_cast<std::size_t>(x)] = y;
  };
  std::vector<char> deleted(static_cast<std::size_t>(G.edgeIndexBound()), 0);
  const auto isPrizeNode = [&](node x) { return inst.terminals.isMember(x) || (rooted && x == inst.root); };

  unsigned contracted = 0;
  unsigned parallelGone = 0;
  std::vector<edge> removed;
  DeadlinePoll clock(deadline, 256);
  std::size_t first = 0;
  while (first < order.size() && !clock.reached()) {
    const double c = inst.edgeWeight[order[first]];
    std::size_t last = first;
    while (last < order.size() && inst.edgeWeight[order[last]] == c) ++last;
    for (std::size_t k = first; k < last; ++k) {
      const edge e = order[k];
      if (deleted[static_cast<std::size_t>(e->index())] || e->isSelfLoop()) continue;
      node v = e->source();
      node w = e->target();
      if (!isPrizeNode(v) || !isPrizeNode(w)) continue;
      if (find(v->index()) == find(w->index())) continue;
      if (rooted && w == inst.root) std::swap(v, w);
      const bool rootEnd = rooted && v == inst.root;
      if (!(c <= prize[w]) || !(rootEnd || c <= prize[v])) continue;
      if (prizeNodes <= 2) continue;
      // v stays and takes w's place; w leaves the instance.
      const double merged = prize[v] + prize[w] - c;
      removed.clear();
      for (adjEntry adj : w->adjEntries) removed.push_back(adj->theEdge());
      for (adjEntry adj : v->adjEntries) removed.push_back(adj->theEdge());
      if (inst.root == w) inst.root = v;
      inst.terminals.remove(w);
      parallelGone += static_cast<unsigned>(inst.contractIntoNode(e, v));
      for (edge f : removed) {
        if (f->isDeleted()) deleted[static_cast<std::size_t>(f->index())] = 1;
      }
      prize[v] = merged;
      inst.fixedCost += c;
      join(v, w);
      --prizeNodes;
      ++contracted;
    }
    for (std::size_t k = first; k < last; ++k) {
      const edge e = order[k];
      if (!deleted[static_cast<std::size_t>(e->index())]) join(e->source(), e->target());
    }
    first = last;
  }
  counts.merged += contracted;
  counts.parallel += parallelGone;
  return contracted + parallelGone;
}

// The special-distance test with prizes. For a path Q, let its prize-constrained length be
// c(Q) minus the prizes of its inner nodes, and for a path R from v to w let b(R) be the
// largest prize-constrained length of a subpath of R. An edge e = {v, w} with c(e) > b(R) for
// some path R from v to w other than e is in no optimal tree:
// let T hold e; T - e falls apart into a part with v and a part with w. Along R there are two
// nodes a (in v's part) and b (in w's part) such that the subpath Q of R between them has no
// inner node in T (take the last node of R in v's part before the first node of w's part that
// follows it, and that node). T - e + Q is a tree: Q joins the two parts and adds only nodes
// outside T. It is worth c(Q) - (prizes of Q's inner nodes) - c(e) <= b(R) - c(e) < 0 more
// than T, so T was not optimal. The root of a rooted instance stays in the tree. Every optimal
// tree avoids every edge the test deletes, so the edges go together.
unsigned PCReductionLoop::specialDistanceTest() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  BottleneckSearch search(G, inst.edgeWeight, inst.nodePrize);
  // The graph does not change until the doomed edges go at the end: the searches sweep a copy
  // of its adjacency (the same nodes in the same order, so they find the same paths).
  search.freeze(G);
  std::vector<char> doomedMark(static_cast<std::size_t>(G.edgeIndexBound()), 0);
  std::vector<edge> doomed;

  DeadlinePoll clock(deadline, 16);
  for (node v : G.nodes) {
    if (clock.reached()) {
      LOG(Info) << "prize-collecting special-distance test stopped at the time limit" << std::endl;
      break;
    }
    if (v->degree() < 2) continue;  // the only path from v to a neighbour starts with the edge
    double heaviest = -std::numeric_limits<double>::infinity();
    for (adjEntry adj : v->adjEntries) {
      const edge e = adj->theEdge();
      if (!doomedMark[static_cast<std::size_t>(e->index())] && !e->isSelfLoop()) {
        heaviest = std::max(heaviest, inst.edgeWeight[e]);
      }
    }
    if (!(heaviest > 0.0)) continue;  // no path beats an edge of weight 0 strictly

    // No path whose b has reached the heaviest edge at v helps (the test is strict).
    search.run(v, nullptr, heaviest, true, searchBudget);
    for (adjEntry adj : v->adjEntries) {
      const edge e = adj->theEdge();
      const std::size_t k = static_cast<std::size_t>(e->index());
      if (doomedMark[k] || e->isSelfLoop()) continue;
      const double c = inst.edgeWeight[e];
      // Strict with room for rounding: the sums along the path carry relative errors far
      // below this margin, so a tie in exact arithmetic never deletes.
      if (search.bottleneck(adj->twinNode()) + 1e-9 * std::max(1.0, c) < c) {
        doomedMark[k] = 1;
        doomed.push_back(e);
      }
    }
    search.clear();
  }
  for (edge e : doomed) G.delEdge(e);
  counts.sd += static_cast<unsigned>(doomed.size());
  return static_cast<unsigned>(doomed.size());
}

// The special-distance test with ties, for integral weights and prizes whose total stays far
// below 2^53 (the sums along a path are exact then). An edge e = {v, w} with c(e) >= b(R) for a path R from v to w other than e is
// in some optimal tree's complement: let T be an optimal tree holding e; as in the strict test,
// T - e + Q for a subpath Q of R with no inner node in T is a tree (the root of a rooted instance
// stays in it) worth c(Q) - (prizes of Q's inner nodes) - c(e) <= b(R) - c(e) <= 0 more, so it
// is optimal too and avoids e. Each deletion is decided on the graph as it is then: the path
// found must avoid the edges deleted before (a search sees the graph with the edges deleted
// before it ran gone, and its own deletions are checked along the path), so the deletions
// chain, each keeping an optimum of the graph it is made on. With uniform weights a path ties
// an edge where its inner prize nodes pay for its extra edges (on Hamming graphs with unit
// weights, two prize nodes next to both ends, or one merged node of prize 1 or more).
unsigned PCReductionLoop::tiedDistanceTest() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  BottleneckSearch search(G, inst.edgeWeight, inst.nodePrize);
  search.freeze(G);
  search.otherPaths = true;
  const EdgeSweep sweep = sweepEdges(G, inst.edgeWeight, search, true, searchBudget, deadline,
                                     "prize-collecting special-distance test with ties");
  counts.sd += sweep.deleted;
  counts.sdTies += sweep.tied;
  return sweep.deleted;
}

// The fixed prize nodes of a rooted instance. Let F be a set of nodes that every optimal tree
// holds (the root at first) and v a node with p(v) > c(P) for a path P from v to a node of F.
// Every optimal tree T holds v: T holds that node; if T misses v, take the part of P from v to
// its first node in T: T with it is a tree worth at most c(P) - p(v) < 0 more (its inner nodes
// only bring prizes). So v joins F; the labels of a search from F that lowers a node's label to
// 0 once its prize beats it (a label is always the length of a path to a node of F) find them.
//
// The nearest-edge contraction at a fixed node v (not the root): let e = {v, u} be its lightest
// edge, c2 the weight of its second lightest (infinite when it has no other), and P a path from
// u to a fixed node t other than v with c(e) + c(P) <= c2. Then some optimal tree holds e: let T
// be optimal without e (it holds v and t). If T holds u, T + e has a cycle through v with another
// edge f at v, c(f) >= c2 >= c(e), and T + e - f is no worse. Otherwise let f be the first edge on
// T's path from v to t (c(f) >= c2); T - f falls into A (with v) and B (with t). A + e holds u;
// the walk e, P from v to t leaves A + e for B somewhere after u: its part from the last node
// of A + e before the first node of B joins the two, its inner nodes outside T, and costs at
// most c(P). The tree A + e + that part + B holds every node of T and is worth at most
// c(e) + c(P) - c(f) <= 0 more. So e is contracted into u as the prize edges are: u gets
// p(u) + p(v) - c(e) (> p(u), as p(v) beats a path from v, which weighs c(e) or more), c(e)
// goes into `fixedCost`; a tree of the contracted instance through u is the tree through e at
// the same value, one without u the tree without both, which pays p(u) + p(v) in both. The
// contracted node is in every optimal tree of the new instance (they are optimal trees of the
// instance before, through v). A pass contracts a node's edge only when neither end took part in
// a contraction of the pass: the path P found before then is still a walk (contracted edges
// weigh 0 in it) to a fixed node other than v, and v's edges are read on the graph as it is.
unsigned PCReductionLoop::fixedNodeTest() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  vgraph::NodeArray<double>& prize = inst.nodePrize;
  if (!inst.rooted || inst.root == nullptr || inst.root->isDeleted()) return 0;
  const node root = inst.root;
  const bool exact = exactSums_;
  const auto beats = [&](double p, double d) { return exact ? p > d : p > d + 1e-9 * std::max(1.0, std::fabs(p)); };
  const auto at = [](node x) { return static_cast<std::size_t>(x->index()); };
  const std::size_t bound = static_cast<std::size_t>(G.nodeIndexBound());
  constexpr double kFar = std::numeric_limits<double>::infinity();

  // Labels from F, F growing as prizes beat labels; `base` the fixed node a label leads to.
  std::vector<double> dist(bound, kFar);
  std::vector<node> base(bound, nullptr);
  std::vector<char> fixed(bound, 0);
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  std::vector<node> nodeAt(bound, nullptr);
  for (node v : G.nodes) nodeAt[at(v)] = v;
  const auto fix = [&](node v) {
    fixed[at(v)] = 1;
    dist[at(v)] = 0.0;
    base[at(v)] = v;
    heap.emplace(0.0, v->index());
  };
  fix(root);
  DeadlinePoll clock(deadline, 256);
  unsigned found = 0;
  while (!heap.empty()) {
    if (clock.reached()) return 0;
    const auto [d, xi] = heap.top();
    heap.pop();
    const node x = nodeAt[static_cast<std::size_t>(xi)];
    if (d != dist[at(x)]) continue;
    if (!fixed[at(x)] && prize[x] > 0.0 && beats(prize[x], d)) {
      fix(x);
      ++found;
      continue;  // popped again at label 0
    }
    for (adjEntry adj : x->adjEntries) {
      const node y = adj->twinNode();
      const double dy = d + inst.edgeWeight[adj->theEdge()];
      if (dy < dist[at(y)]) {
        dist[at(y)] = dy;
        base[at(y)] = base[at(x)];
        heap.emplace(dy, y->index());
      }
    }
  }
  counts.fixedNodes = std::max(counts.fixedNodes, found);

  // Distances from the root alone, for a neighbour whose nearest fixed node is the node tested.
  std::vector<double> fromRoot(bound, kFar);
  bool rootRun = false;
  const auto rootDistances = [&]() {
    rootRun = true;
    fromRoot[at(root)] = 0.0;
    heap.emplace(0.0, root->index());
    while (!heap.empty()) {
      const auto [d, xi] = heap.top();
      heap.pop();
      const node x = nodeAt[static_cast<std::size_t>(xi)];
      if (d != fromRoot[at(x)]) continue;
      for (adjEntry adj : x->adjEntries) {
        const node y = adj->twinNode();
        const double dy = d + inst.edgeWeight[adj->theEdge()];
        if (dy < fromRoot[at(y)]) {
          fromRoot[at(y)] = dy;
          heap.emplace(dy, y->index());
        }
      }
    }
  };

  // The dynamic program over the prize nodes takes two or more (see degreeTests).
  int prizeNodes = countPrizeNodes(inst);
  std::vector<char> touched(bound, 0);
  std::vector<node> order;
  for (node v : G.nodes) {
    if (fixed[at(v)] && v != root) order.push_back(v);
  }
  unsigned contracted = 0;
  unsigned parallelGone = 0;
  for (node v : order) {
    if (clock.reached()) break;
    if (v->isDeleted() || touched[at(v)]) continue;
    edge lightest = nullptr;
    double second = kFar;
    for (adjEntry adj : v->adjEntries) {
      const edge f = adj->theEdge();
      if (f->isSelfLoop()) continue;
      if (lightest == nullptr || inst.edgeWeight[f] < inst.edgeWeight[lightest]) {
        if (lightest != nullptr) second = inst.edgeWeight[lightest];
        lightest = f;
      } else {
        second = std::min(second, inst.edgeWeight[f]);
      }
    }
    if (lightest == nullptr) continue;
    const node u = lightest->opposite(v);
    if (touched[at(u)]) continue;
    const double c = inst.edgeWeight[lightest];
    if (second < kFar) {
      double onward = kFar;
      if (fixed[at(u)]) {
        onward = 0.0;
      } else if (base[at(u)] != nullptr && base[at(u)] != v) {
        onward = dist[at(u)];
      } else {
        if (!rootRun) rootDistances();
        onward = fromRoot[at(u)];
      }
      if (!(c + onward <= second)) continue;
    }
    const bool uPrize = u == root || prize[u] > 0.0;
    if (uPrize && prizeNodes <= 2) continue;
    // u stays and takes v's place; v leaves the instance.
    const double merged = prize[u] + prize[v] - c;
    touched[at(u)] = 1;
    touched[at(v)] = 1;
    inst.terminals.remove(v);
    parallelGone += static_cast<unsigned>(inst.contractIntoNode(lightest, u));
    prize[u] = merged;
    inst.fixedCost += c;
    if (u != root && !inst.terminals.isMember(u)) {
      inst.terminals.insert(u);
      inst.prizeTerminals.push_back(u);
    }
    if (uPrize) --prizeNodes;
    ++contracted;
  }
  counts.fixedContracted += contracted;
  counts.parallel += parallelGone;
  return contracted + parallelGone;
}

// The node test with prizes. Let v (not the root) have the distinct neighbours x_1..x_d, c_i
// the lightest edge from v to x_i, with p(v) <= every c_i. For a set N of two or more of the
// neighbours, let M(N) be the weight of a minimum spanning tree on N where x_i and x_j are
// joined at b(R) of some path R between them that avoids v (the special distance above). If
// M(N) <= sum of c_i over N - p(v) for every such N, and (unrooted) another node of prize at
// least p(v) is left, some optimal tree avoids v:
// let T be an optimal tree holding v. If T is v alone, the other node alone is as good. If v
// is a leaf of T, T - v is worth c_i - p(v) >= 0 less. Otherwise let N be v's neighbours in
// T; T - v falls apart into |N| parts, one at each member of N, and is worth sum c(T's edges
// at v) - p(v) >= sum of c_i over N - p(v) less. Take the edges of the spanning tree on N in
// turn: an edge between x_i and x_j in different parts so far stands for a path R avoiding
// v, along which (as in the edge test) a subpath Q between two parts with no inner node in
// them joins them at a cost of at most b(R), its inner nodes bringing their prizes once;
// edges within one part are skipped. All parts are joined at a cost of at most M(N), so the
// tree found is no worse than T. Ties keep the value, and one node goes at a time (each on the
// graph as it is then), so the test may take them.
unsigned PCReductionLoop::nodeTest() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  const bool rooted = inst.rooted;
  const vgraph::NodeArray<double>& prize = inst.nodePrize;
  BottleneckSearch search(G, inst.edgeWeight, inst.nodePrize);
  // The searches sweep a copy of the adjacency, told of each node that goes (the same nodes in
  // the same order as on the graph, so they find the same paths).
  search.freeze(G);
  // As in the degree tests: nodes of the largest prize, so that a node alone stays matched.
  auto [largest, holders] = largestPrize(inst);
  int prizeNodes = countPrizeNodes(inst);
  // With integral weights and prizes of a moderate total the sums below are exact; otherwise a
  // margin for rounding keeps a tie in exact arithmetic from passing as one that rounding made.
  const bool exact = exactSums_;

  std::vector<node> order;
  for (node v : G.nodes) order.push_back(v);
  if (nodeFailed_.size() < static_cast<std::size_t>(G.nodeIndexBound())) {
    nodeFailed_.resize(static_cast<std::size_t>(G.nodeIndexBound()), 0);
  }
  std::vector<std::pair<node, double>> around;
  constexpr int kMost = NeighbourJoin::kMostNeighbours;
  NeighbourJoin join;
  unsigned deleted = 0;
  DeadlinePoll clock(deadline, 16);
  for (node v : order) {
    if (clock.reached()) {
      LOG(Info) << "prize-collecting node test stopped at the time limit" << std::endl;
      break;
    }
    if (v->isDeleted() || (rooted && v == inst.root)) continue;
    if (v->degree() < 2 || v->degree() > 2 * kMost) continue;
    if (!rooted && !(prize[v] < largest || holders >= 2)) continue;
    if (prize[v] > 0.0 && prizeNodes <= 2) continue;  // as in the degree tests
    around.clear();
    bool tooMany = false;
    for (adjEntry adj : v->adjEntries) {
      const node x = adj->twinNode();
      if (x == v) continue;
      const double c = inst.edgeWeight[adj->theEdge()];
      auto at = std::find_if(around.begin(), around.end(), [x](const auto& item) { return item.first == x; });
      if (at != around.end()) {
        at->second = std::min(at->second, c);
      } else if (around.size() == kMost) {
        tooMany = true;
        break;
      } else {
        around.emplace_back(x, c);
      }
    }
    const int d = static_cast<int>(around.size());
    if (tooMany || d < 2) continue;
    const double p = prize[v];
    double sum = 0.0;
    bool leafOk = true;
    for (const auto& [x, c] : around) {
      sum += c;
      leafOk = leafOk && p <= c;
    }
    if (!leafOk) continue;
    const double limit = sum - p;
    const std::size_t at = static_cast<std::size_t>(v->index());
    const std::uint64_t print = retestChangedOnly ? neighbourhoodPrint(inst, v) : 0;
    if (retestChangedOnly && nodeFailed_[at] == print) continue;
    if (!measurePairs(join, search, v, around, p, limit, searchBudget, exact) ||
        !join.everySetJoined(around, p, 2, exact)) {
      if (retestChangedOnly) nodeFailed_[at] = print;
      continue;
    }
    if (prize[v] == largest) --holders;
    if (prize[v] > 0.0) --prizeNodes;
    search.nodeGone(v);
    drop(inst, v);
    ++deleted;
  }
  counts.node += deleted;
  return deleted;
}

unsigned PCReductionLoop::capPrizes() {
  STPInstance& inst = instance_;
  const double reducedUpper = upper - inst.fixedCost;
  if (!std::isfinite(reducedUpper) || reducedUpper < 0.0) return 0;
  const double cap = exactSums_ ? std::floor(reducedUpper) + 1.0 : 2.0 * reducedUpper + 1.0;
  unsigned lowered = 0;
  for (node v : inst.graph.nodes) {
    if (inst.rooted && v == inst.root) continue;
    if (inst.nodePrize[v] > cap) {
      inst.prizeCapLowered += inst.nodePrize[v] - cap;
      inst.nodePrize[v] = cap;
      ++lowered;
    }
  }
  // The lowered prizes were the list's largest and are now equal; the root of a rooted
  // instance, kept, may stand among them.
  if (lowered > 0) {
    const vgraph::NodeArray<double>& prize = inst.nodePrize;
    auto& list = inst.prizeTerminals;
    std::stable_sort(list.begin(), list.end(), [&prize](node a, node b) { return prize[a] > prize[b]; });
  }
  counts.capped += lowered;
  return lowered;
}

unsigned PCReductionLoop::run() {
  STPInstance& inst = instance_;
  STPReductionLoop parallel(inst);
  bool boundAgain = boundShare >= 0.0;
  capPrizes();
  while (!deadline.reached()) {
    ++counts.rounds;
    Timer degreeTimer(true);
    unsigned changes = parallel.parallelEdges();
    counts.parallel += parallel.counts.parallel;
    parallel.counts.parallel = 0;
    changes += degreeTests();
    degreeSeconds += degreeTimer.stop().getSeconds();
    // After a test that merged or contracted nodes their neighbours may pass the degree tests.
    const auto withDegreeTests = [&](unsigned made) {
      if (made == 0) return 0u;
      Timer againTimer(true);
      const unsigned more = degreeTests();
      degreeSeconds += againTimer.stop().getSeconds();
      return made + more;
    };
    if (mergePrizeNodes && !deadline.reached()) {
      Timer mergeTimer(true);
      const unsigned merged = prizeEdgeContraction();
      mergeSeconds += mergeTimer.stop().getSeconds();
      changes += withDegreeTests(merged);
    }
    if (fixPrizeNodes && inst.rooted && !deadline.reached()) {
      Timer fixTimer(true);
      const unsigned fixedChanges = fixedNodeTest();
      fixSeconds += fixTimer.stop().getSeconds();
      changes += withDegreeTests(fixedChanges);
    }
    if (deadline.reached()) break;
    const int prizeNodes = countPrizeNodes(inst);
    if (!inst.transformedFromMWCS && prizeNodes <= fewPrizeNodes) {
      LOG(Info) << "prize-collecting reduction round " << counts.rounds << ": " << changes << " changes, "
                << prizeNodes << " prize nodes: no further tests" << std::endl;
      break;
    }
    // With uniform weights no path beats an edge strictly: every path has an edge that heavy.
    // With ties (integral weights and prizes) it does: a path whose inner prize nodes pay for
    // its extra edges.
    const bool ties = tiedDistances && exactSums_;
    if (ties || !uniform_) {
      Timer sdTimer(true);
      changes += ties ? tiedDistanceTest() : specialDistanceTest();
      sdSeconds += sdTimer.stop().getSeconds();
    }
    if (deadline.reached()) break;
    {
      Timer nodeTimer(true);
      changes += nodeTest();
      nodeSeconds += nodeTimer.stop().getSeconds();
    }
    if (boundAgain && !deadline.reached()) {
      Timer boundTimer(true);
      const int edgesBefore = inst.graph.numberOfEdges();
      PCBoundTest test(inst);
      test.deadline = deadline;
      test.hint = bestTree_;
      const double fixedBefore = inst.fixedCost;
      test.knownUpper = knownUpper_ - fixedBefore;
      test.rootedClasses = rootedClasses;
      const unsigned deleted = test.run();
      counts.boundClasses += test.classNodes + test.classEdges;
      const node held = test.heldByAll;
      if (rootAtHeldNode && held != nullptr && !held->isDeleted() && !inst.rooted && !inst.transformedFromMWCS) {
        inst.rooted = true;
        inst.rootedByReductions = true;
        inst.root = held;
        inst.nodePrize[held] = 0.0;
        inst.terminals.remove(held);
        auto& list = inst.prizeTerminals;
        list.erase(std::remove(list.begin(), list.end(), held), list.end());
        counts.rootedAt = static_cast<unsigned>(inst.origNodeId[held]);
        LOG(Info) << "prize-collecting reductions: an optimal tree holds node " << counts.rootedAt
                  << ": the instance is rooted there" << std::endl;
      }
      // A pass stopped before its ascent leaves 0, which every tree's value reaches too.
      lower = std::max(lower, test.lower + fixedBefore);
      if (!test.bestNodes.empty()) {
        bestTree_ = test.bestNodes;
        upper = std::min(upper, test.upper + fixedBefore);
      }
      ++counts.boundPasses;
      counts.bound += deleted;
      changes += deleted;
      boundSeconds += boundTimer.stop().getSeconds();
      // A pass that deletes little is not repeated: it costs a dual ascent and trees. Unless its
      // tree was the first to lower prizes where sums round: its margin for rounding, relative
      // to the largest sums, was then set by prizes the trees never pay.
      boundAgain = static_cast<double>(edgesBefore - inst.graph.numberOfEdges()) >= boundShare * edgesBefore;
      const bool firstCap = counts.capped == 0;
      const unsigned lowered = capPrizes();
      if (lowered > 0 && firstCap && !exactSums_ && boundShare >= 0.0) {
        boundAgain = true;
        changes += lowered;
      }
    }
    LOG(Info) << "prize-collecting reduction round " << counts.rounds << ": " << changes << " changes, "
              << inst.graph.numberOfNodes() << " nodes, " << inst.graph.numberOfEdges() << " edges left"
              << std::endl;
    if (changes == 0) break;
    if (static_cast<double>(changes) < tailShare * inst.graph.numberOfEdges()) break;
  }

  // Deleted nodes leave the prize list, which stays ordered by prize; an unrooted instance
  // whose start node went starts from the node of the highest prize left (or any node).
  auto& list = inst.prizeTerminals;
  list.erase(std::remove_if(list.begin(), list.end(), [](node v) { return v->isDeleted(); }), list.end());
  // Contracted nodes hold the prizes of two or more: the list is ordered by prize again (ties
  // in their order so far).
  if (counts.merged > 0 || counts.fixedContracted > 0) {
    const vgraph::NodeArray<double>& prize = inst.nodePrize;
    std::stable_sort(list.begin(), list.end(), [&prize](node a, node b) { return prize[a] > prize[b]; });
  }
  if (inst.root == nullptr && !inst.rooted) {
    if (!list.empty()) {
      inst.root = list.front();
    } else if (!inst.terminals.empty()) {
      inst.root = inst.terminals.nodes().front();
    } else if (inst.graph.firstNode() != nullptr) {
      inst.root = inst.graph.firstNode();
    }
  }
  return counts.total();
}

void PCReductionLoop::startFrom(const std::vector<node>& nodes, double value) {
  bestTree_ = nodes;
  upper = value;
  knownUpper_ = value;
}

std::vector<node> PCReductionLoop::bestTreeNodes() const {
  // The tests after the pass may have split the tree: of the nodes left, those joined by edges
  // among them to the root of a rooted instance, else to the one of the highest prize.
  const STPInstance& inst = instance_;
  std::vector<char> left(static_cast<std::size_t>(inst.graph.nodeIndexBound()), 0);
  node start = nullptr;
  for (node v : bestTree_) {
    if (v->isDeleted()) continue;
    left[static_cast<std::size_t>(v->index())] = 1;
    if (start == nullptr || inst.nodePrize[v] > inst.nodePrize[start]) start = v;
  }
  if (inst.rooted) {
    const bool held = inst.root != nullptr && left[static_cast<std::size_t>(inst.root->index())];
    start = held ? inst.root : nullptr;
  }
  std::vector<node> nodes;
  if (start == nullptr) return nodes;
  left[static_cast<std::size_t>(start->index())] = 0;
  nodes.push_back(start);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    for (adjEntry adj : nodes[k]->adjEntries) {
      const node w = adj->twinNode();
      if (!left[static_cast<std::size_t>(w->index())]) continue;
      left[static_cast<std::size_t>(w->index())] = 0;
      nodes.push_back(w);
    }
  }
  return nodes;
}

std::string PCReductionLoop::summary(double seconds) const {
  std::ostringstream line;
  line << "reductions: " << counts.rounds << " rounds, " << counts.total() << " changes (degree " << counts.degree1
       << "+" << counts.degree2 << ", merged " << counts.merged << ", fixed " << counts.fixedContracted << ", parallel " << counts.parallel << ", SD "
       << counts.sd << ", node " << counts.node << ", bound " << counts.bound << ") in "
       << std::setprecision(3) << seconds << " s";
  return line.str();
}

void PCReductionLoop::record(StatisticsTool::ptree& section) const {
  StatisticsTool::put(section, "rounds", counts.rounds);
  StatisticsTool::put(section, "degree1", counts.degree1);
  StatisticsTool::put(section, "degree2", counts.degree2);
  StatisticsTool::put(section, "parallel", counts.parallel);
  StatisticsTool::put(section, "sd", counts.sd);
  StatisticsTool::put(section, "sdties", counts.sdTies);
  StatisticsTool::put(section, "degreetime", degreeSeconds);
  StatisticsTool::put(section, "merged", counts.merged);
  StatisticsTool::put(section, "mergetime", mergeSeconds);
  StatisticsTool::put(section, "fixed", counts.fixedNodes);
  StatisticsTool::put(section, "fixedcontracted", counts.fixedContracted);
  StatisticsTool::put(section, "fixedtime", fixSeconds);
  StatisticsTool::put(section, "node", counts.node);
  StatisticsTool::put(section, "sdtime", sdSeconds);
  StatisticsTool::put(section, "nodetime", nodeSeconds);
  StatisticsTool::put(section, "bound", counts.bound);
  StatisticsTool::put(section, "boundpasses", counts.boundPasses);
  StatisticsTool::put(section, "boundclasses", counts.boundClasses);
  StatisticsTool::put(section, "rootedat", counts.rootedAt);
  StatisticsTool::put(section, "boundtime", boundSeconds);
  StatisticsTool::put(section, "capped", counts.capped);
}
