#include "reductions/STPReduction.h"

#include <algorithm>
#include <limits>
#include <queue>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "model/DiGraph.h"
#include "utility/Timer.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
constexpr double kLargest = std::numeric_limits<double>::max();

// The extended test on a Steiner tree digraph rooted at `root`, with the lower bound LB of a
// dual ascent and its non-negative reduced costs rc, and an upper bound UB no less than the
// optimum.
//
// Why what it rules out may go. Take a minimum tree T* without non-terminal leaves (pruning
// such leaves costs nothing, so one exists whatever the ties) and direct it away from the
// root: c(T*) >= LB + rc(T*). A path P = (p0, ..., pm) of arcs is "ruled out" when no such
// T* holds all its arcs; an arc or a node ruled out is in none of these trees, all at once
// (each claim is about every such tree), so deleting everything listed keeps one of them.
// P is ruled out when
//   - its bound exceeds UB. In T* the path from the root to p0 holds a terminal (the root);
//     let s be the last one on it (s = p0 when p0 is a terminal). Below pm hangs a terminal
//     t other than the root (t = pm when pm is a terminal; else pm is no leaf). s is above
//     p0 and t below pm, so neither is on P, and s != t. The part from s to p0, P and the
//     part from pm to t share no arc, so c(T*) >= LB + d(s, p0) + rc(P) + d(pm, t) with d
//     the reduced-cost distance; the bound is the least such sum over terminals s, t off P,
//     s != t (below). Greater than UB >= c(T*): no such T* holds P. Strict, no tolerance.
//   - two nodes x, y of P are joined by an edge not on P lighter than the heaviest edge of P
//     between them (the weights, not the reduced costs). In T* the path between x and y is
//     P's part; without its heaviest edge e, T* falls in two parts with x and y apart, and
//     the edge x-y joins them again: a tree of all terminals that costs less than T*, which
//     was minimum. Strict: an edge of the same weight rules nothing out. The same with two
//     edges x-z, z-y for a node z off P: a non-terminal z when their sum is lighter (both go
//     in: the parts are joined, z with them), a terminal z when the heavier of the two is (z
//     is in T*, in x's part or in y's: the edge from z to the other part joins them).
//   - its end pm is a non-terminal and every path P + (pm, w) over an arc with w not on P and
//     not the root is ruled out: pm is no leaf of T*, so it has a child w there; w is not
//     on P (T* has no cycle, and every node of P but p0 has its parent on P, p0 being above
//     pm) and not the root (it has no parent). None to choose: ruled out.
//   - its start p0 is not the root and every path (w, p0) + P with w not on P is ruled out:
//     p0 has a parent w in T* (a terminal too), not on P as T* has no cycle.
// An arc (u, v) is the path (u, v); one into the root is in no such tree. A non-terminal
// has a parent and a child in T*: when every arc into it, or every arc out of it, is ruled
// out, so is it.
//
// The distances: per node the nearest K terminals, each with a node's own search label
// (labels settle in rising order; a node takes at most K, one per terminal). Claim: for every
// node v and terminal t reachable, either v took t at exactly d(v, t), or v took K labels, all
// at most d(v, t). By induction along a shortest path v, x, ..., t (on distance, then arcs):
// when x took t at d(x, t), the label d(v, t) of t reaches v, and when it settles v either
// has t already (at no more, a path's length is no less: equal), or is full with labels of
// no more; when x is full, its K labels reach v at no more than d(v, t) and each either
// settles at v or finds v full, so v ends full with K labels of at most d(v, t). Hence the
// least d(v, t) over terminals t off P is at least the least label of v from a terminal off
// P, and at least v's K-th label when v is full; with neither, infinite (t unreachable).
class ExtendedTest {
 public:
  static constexpr int K = 3;
  static constexpr int kMaxArcs = 7;

  // `slots` numbers the nodes from 0 to below count.
  ExtendedTest(const DiGraph& D, const vgraph::EdgeArray<double>& rc, node root, double LB, double UB,
               int count, const vgraph::NodeArray<int>& slots)
      : D_(D), rc_(rc), root_(root), LB_(LB), UB_(UB), slots_(slots) {
    label(true, forward_, [&](node v) { return bool(D.isTerminal[v]); }, count);
    label(false, backward_, [&](node v) { return D.isTerminal[v] && v != root; }, count);
  }

  int maxArcs = 4;
  long perArc = 1000;
  long left = 0;  // steps the remaining calls may take, all arcs together

  bool arcOut(edge a) {
    const node u = a->source();
    const node v = a->target();
    if (u == v) return false;
    if (v == root_) return true;
    if (left <= 0) return false;
    Path P;
    P.n[0] = u;
    P.n[1] = v;
    P.w[0] = D_.arcWeight[a];
    P.len = 2;
    P.rc = rc_[a];
    // A step is a path judged or an adjacency entry looked at.
    long budget = std::min(perArc, left);
    const long start = budget;
    const bool out = ruledOut(P, budget);
    left -= start - budget;
    return out;
  }

 private:
  struct Labels {
    std::vector<node> terminal;  // K per node, by slot
    std::vector<double> dist;
    std::vector<int> taken;
  };
  struct Path {
    node n[kMaxArcs + 1];
    double w[kMaxArcs];  // w[k]: the weight of the arc from n[k] to n[k + 1]
    int len = 0;  // nodes
    double rc = 0.0;
    bool holds(node x) const {
      for (int i = 0; i < len; ++i) {
        if (n[i] == x) return true;
      }
      return false;
    }
    int at(node x) const {
      for (int i = 0; i < len; ++i) {
        if (n[i] == x) return i;
      }
      return -1;
    }
  };
  struct Choice {
    node terminal;  // null: any terminal, it fits every other
    double dist;
  };

  std::size_t slot(node v) const { return static_cast<std::size_t>(slots_[v]); }

  template <class IsSource>
  void label(bool forward, Labels& L, IsSource isSource, int count) {
    const std::size_t n = static_cast<std::size_t>(count);
    L.terminal.assign(n * K, nullptr);
    L.dist.assign(n * K, kLargest);
    L.taken.assign(n, 0);
    struct Entry {
      double d;
      node v;
      node t;
      bool operator<(const Entry& o) const { return d > o.d; }
    };
    std::priority_queue<Entry> heap;
    for (node v : D_.graph.nodes) {
      if (isSource(v)) heap.push({0.0, v, v});
    }
    while (!heap.empty()) {
      const Entry e = heap.top();
      heap.pop();
      const std::size_t s = slot(e.v);
      int& taken = L.taken[s];
      if (taken == K) continue;
      bool known = false;
      for (int i = 0; i < taken; ++i) known = known || L.terminal[s * K + static_cast<std::size_t>(i)] == e.t;
      if (known) continue;
      L.terminal[s * K + static_cast<std::size_t>(taken)] = e.t;
      L.dist[s * K + static_cast<std::size_t>(taken)] = e.d;
      ++taken;
      for (adjEntry adj : e.v->adjEntries) {
        const edge a = adj->theEdge();
        if ((forward ? a->source() : a->target()) != e.v) continue;
        const node w = forward ? a->target() : a->source();
        if (L.taken[slot(w)] < K) heap.push({e.d + rc_[a], w, e.t});
      }
    }
  }

  // The choices of terminal for one end of P: its labels from terminals off P, and any other
  // terminal at the K-th label when it is full.
  int choices(const Labels& L, node v, const Path& P, Choice* out) const {
    if (D_.isTerminal[v]) {
      out[0] = {nullptr, 0.0};
      return 1;
    }
    const std::size_t s = slot(v);
    int k = 0;
    for (int i = 0; i < L.taken[s]; ++i) {
      const node t = L.terminal[s * K + static_cast<std::size_t>(i)];
      if (!P.holds(t)) out[k++] = {t, L.dist[s * K + static_cast<std::size_t>(i)]};
    }
    if (L.taken[s] == K) out[k++] = {nullptr, L.dist[s * K + K - 1]};
    return k;
  }

  bool boundOut(const Path& P) const {
    Choice above[K + 1];
    Choice below[K + 1];
    const int na = choices(forward_, P.n[0], P, above);
    const int nb = choices(backward_, P.n[P.len - 1], P, below);
    double least = kLargest;
    for (int i = 0; i < na; ++i) {
      for (int j = 0; j < nb; ++j) {
        if (above[i].terminal != nullptr && above[i].terminal == below[j].terminal) continue;
        least = std::min(least, above[i].dist + below[j].dist);
      }
    }
    if (least >= kLargest) return true;
    return ((LB_ + least) + P.rc) > UB_;
  }

  // An edge from P's new end (first or last node) to another node of P, lighter than the
  // heaviest edge of P between them.
  // Past the budget it finds none.
  bool shortcut(const Path& P, bool atEnd, long& budget) const {
    const int end = atEnd ? P.len - 1 : 0;
    const node x = P.n[end];
    for (adjEntry adj : x->adjEntries) {
      if (--budget < 0) return false;
      const edge a = adj->theEdge();
      const int i = P.at(a->opposite(x));
      if (i < 0 || i == end || i == end + (atEnd ? -1 : 1)) continue;
      if (D_.arcWeight[a] < heaviest(P, i, end)) return true;
    }
    // Over a node z off P: the first edge from the new end, the second back to P.
    for (adjEntry adj : x->adjEntries) {
      if (--budget < 0) return false;
      const edge a = adj->theEdge();
      if (a->source() != x) continue;  // each neighbour once, by the arc leaving x
      const node z = a->target();
      if (z == x || P.holds(z)) continue;
      const double first = D_.arcWeight[a];
      for (adjEntry next : z->adjEntries) {
        if (--budget < 0) return false;
        const edge b = next->theEdge();
        if (b->source() != z) continue;
        const int i = P.at(b->target());
        if (i < 0 || i == end) continue;
        const double second = D_.arcWeight[b];
        const double join = D_.isTerminal[z] ? std::max(first, second) : first + second;
        if (join < heaviest(P, i, end)) return true;
      }
    }
    return false;
  }

  // The heaviest edge of P between its i-th and j-th nodes.
  static double heaviest(const Path& P, int i, int j) {
    double h = 0.0;
    for (int k = std::min(i, j); k < std::max(i, j); ++k) h = std::max(h, P.w[k]);
    return h;
  }

  bool ruledOut(const Path& P, long& budget) {
    if (budget <= 0) return false;
    --budget;
    if (boundOut(P)) return true;
    if (P.len - 1 >= maxArcs) return false;
    const node first = P.n[0];
    const node last = P.n[P.len - 1];
    const bool down = !D_.isTerminal[last];
    const bool up = first != root_;
    // The end of fewer arcs first: its paths are fewer to rule out.
    int sides[2];
    int nsides = 0;
    if (down && up) {
      const bool downFirst = last->degree() <= first->degree();
      sides[nsides++] = downFirst ? 1 : 0;
      sides[nsides++] = downFirst ? 0 : 1;
    } else if (down) {
      sides[nsides++] = 1;
    } else if (up) {
      sides[nsides++] = 0;
    }
    for (int k = 0; k < nsides; ++k) {
      const bool atEnd = sides[k] == 1;
      const node x = atEnd ? last : first;
      bool all = true;
      for (adjEntry adj : x->adjEntries) {
        if (--budget < 0) return false;
        const edge a = adj->theEdge();
        if ((atEnd ? a->source() : a->target()) != x) continue;
        const node w = a->opposite(x);
        if (w == x || P.holds(w) || (atEnd && w == root_)) continue;
        Path Q = grown(P, a, w, atEnd);
        if (shortcut(Q, atEnd, budget)) continue;
        if (budget <= 0) return false;
        if (!ruledOut(Q, budget)) {
          all = false;
          break;
        }
      }
      if (all) return true;
      if (budget <= 0) return false;
    }
    return false;
  }

  Path grown(const Path& P, edge a, node w, bool atEnd) const {
    Path Q;
    Q.len = P.len + 1;
    Q.rc = P.rc + rc_[a];
    if (atEnd) {
      for (int i = 0; i < P.len; ++i) Q.n[i] = P.n[i];
      for (int i = 0; i + 1 < P.len; ++i) Q.w[i] = P.w[i];
      Q.n[P.len] = w;
      Q.w[P.len - 1] = D_.arcWeight[a];
    } else {
      Q.n[0] = w;
      Q.w[0] = D_.arcWeight[a];
      for (int i = 0; i < P.len; ++i) Q.n[i + 1] = P.n[i];
      for (int i = 0; i + 1 < P.len; ++i) Q.w[i + 1] = P.w[i];
    }
    return Q;
  }

  const DiGraph& D_;
  const vgraph::EdgeArray<double>& rc_;
  node root_;
  double LB_;
  double UB_;
  const vgraph::NodeArray<int>& slots_;
  Labels forward_;
  Labels backward_;
};
}  // namespace

STPReduction::STPReduction(const DiGraph* g)
    : digraph(g),
      numNodes(g->graph.numberOfNodes()),
      numArcs(g->graph.numberOfEdges()),
      nearestTerminal(g->graph, nullptr),
      predBackward(g->graph, nullptr),
      distBackward(g->graph, kLargest),
      predForward(g->graph, nullptr),
      distForward(g->graph, kLargest),
      heapSlot(g->graph, -1) {}

STPReduction::~STPReduction() = default;

void STPReduction::reduce(const vgraph::EdgeArray<double>& rc, node root, double LB, double UB) {
  const DiGraph& D = *digraph;
  const vgraph::Graph& G = D.graph;
  reducedNodeList.clear();
  reducedArcList.clear();
  if (root == nullptr) root = D.root;

  const int count = std::max(numNodes, G.numberOfNodes());
  vgraph::BinaryHeap2<double, node> heap(count + 1);
  std::vector<int> position(static_cast<std::size_t>(count), 0);
  // An extracted node's position is stale; with non-negative costs it is never improved again,
  // the flag only guards against a cost that breaks that precondition.
  std::vector<char> extracted(static_cast<std::size_t>(count), 0);
  auto slotOf = [&](node v) { return static_cast<std::size_t>(heapSlot[v]); };

  // One Dijkstra search over the reduced costs from every node `isSource` accepts: along the
  // arcs when `forward`, against them otherwise. `nearest`, when given, records the source each
  // node was reached from.
  auto search = [&](bool forward, vgraph::NodeArray<double>& dist, vgraph::NodeArray<edge>& pred,
                    vgraph::NodeArray<node>* nearest, auto isSource) {
    int running = 0;
    for (node v : G.nodes) {
      heapSlot[v] = running++;
      const bool source = isSource(v);
      dist[v] = source ? 0.0 : kLargest;
      pred[v] = nullptr;
      if (nearest) (*nearest)[v] = source ? v : nullptr;
      extracted[slotOf(v)] = 0;
      heap.insert(v, dist[v], &position[slotOf(v)]);
    }
    while (!heap.empty()) {
      const node u = heap.extractMin();
      extracted[slotOf(u)] = 1;
      for (adjEntry adj : u->adjEntries) {
        const edge a = adj->theEdge();
        if ((forward ? a->source() : a->target()) != u) continue;
        const node w = forward ? a->target() : a->source();
        const double d = dist[u] + rc[a];
        if (dist[w] > d && !extracted[slotOf(w)]) {
          dist[w] = d;
          heap.decreaseKey(position[slotOf(w)], d);
          pred[w] = a;
          if (nearest) (*nearest)[w] = (*nearest)[u];
        }
      }
    }
  };
  // Forward: from every terminal, the root included, along the arcs.
  search(true, distForward, predForward, nullptr, [&](node v) { return bool(D.isTerminal[v]); });
  // Backward: towards every terminal other than the root, against the arcs.
  search(false, distBackward, predBackward, &nearestTerminal,
         [&](node v) { return D.isTerminal[v] && v != root; });

  for (node v : G.nodes) {
    if (D.isTerminal[v]) continue;
    if ((LB + distBackward[v]) + distForward[v] > UB) reducedNodeList.pushBack(v);
  }
  // With extensions, per non-terminal v: the least df(p) + rc(p, v) over its in-arcs and the
  // least over in-arcs from another tail than that one's; the same for rc(v, w) + db(w) over
  // its out-arcs.
  struct Extension {
    double first = kLargest;
    node end = nullptr;
    double second = kLargest;
    void offer(node w, double value) {
      if (w == end) {
        first = std::min(first, value);
      } else if (value < first) {
        // The old least has another end than the new one, and no value with another end than
        // the old one's was below it.
        second = first;
        first = value;
        end = w;
      } else {
        second = std::min(second, value);
      }
    }
    double without(node w) const { return w == end ? second : first; }
  };
  const auto sum = [](double x, double y) { return x >= kLargest || y >= kLargest ? kLargest : x + y; };
  std::vector<Extension> into;
  std::vector<Extension> outOf;
  if (arcPaths && arcExtensions) {
    into.resize(static_cast<std::size_t>(count));
    outOf.resize(static_cast<std::size_t>(count));
    for (edge a : G.edges) {
      const node u = a->source();
      const node v = a->target();
      if (u == v) continue;
      if (!D.isTerminal[v]) into[slotOf(v)].offer(u, sum(distForward[u], rc[a]));
      if (!D.isTerminal[u]) outOf[slotOf(u)].offer(v, sum(rc[a], distBackward[v]));
    }
  }
  // Distances of unreached nodes are kLargest: the sum becomes infinite or stays kLargest,
  // above any finite UB, as it should (no tree reaches them).
  const auto arcOut = [&](edge a) {
    if (!arcPaths) return LB + rc[a] > UB;
    const node u = a->source();
    const node v = a->target();
    if (((LB + distForward[u]) + rc[a]) + distBackward[v] > UB) return true;
    if (!arcExtensions) return false;
    const double above = D.isTerminal[u] ? distForward[u] : into[slotOf(u)].without(v);
    const double below = D.isTerminal[v] ? distBackward[v] : outOf[slotOf(v)].without(u);
    return ((LB + above) + rc[a]) + below > UB;
  };
  extendedArcCount = 0;
  extendedNodeCount = 0;
  if (!(arcPaths && extendedTests)) {
    for (edge a : G.edges) {
      if (!arcOut(a)) continue;
      const edge back = D.oppositeArc[a];
      // An arc without a reverse (an artificial root arc) is judged alone.
      if (back == nullptr || arcOut(back)) reducedArcList.pushBack(a);
    }
    return;
  }
  Timer watch(true);
  ExtendedTest extended(D, rc, root, LB, UB, count, heapSlot);
  extended.maxArcs = std::clamp(extensionArcs, 1, ExtendedTest::kMaxArcs);
  extended.perArc = std::max(1L, extensionSteps);
  extended.left = static_cast<long>(extensionShare * std::max(1, G.numberOfEdges()));
  // 0: not judged yet, 1: out, 2: stays.
  std::vector<char> state(static_cast<std::size_t>(std::max(numArcs, G.numberOfEdges()) + 1), 0);
  const auto out = [&](edge a) {
    if (arcOut(a)) return true;
    char& s = state[static_cast<std::size_t>(a->index())];
    if (s == 0) s = extended.arcOut(a) ? 1 : 2;
    return s == 1;
  };
  for (edge a : G.edges) {
    if (!out(a)) continue;
    const edge back = D.oppositeArc[a];
    if (back != nullptr && !out(back)) continue;
    reducedArcList.pushBack(a);
    if (!arcOut(a) || (back != nullptr && !arcOut(back))) ++extendedArcCount;
  }
  // A non-terminal has a parent and a child in every tree that counts (it is not the root and no
  // leaf): when every arc into it is out, or every arc out of it, so is it.
  vgraph::NodeArray<bool> listed(G, false);
  for (node v : reducedNodeList) listed[v] = true;
  vgraph::List<node> nodes;
  for (node v : G.nodes) {
    if (listed[v]) {
      nodes.pushBack(v);
      continue;
    }
    if (D.isTerminal[v] || v == root) continue;
    const auto allOut = [&](bool into) {
      for (adjEntry adj : v->adjEntries) {
        const edge a = adj->theEdge();
        if ((into ? a->target() : a->source()) == v && a->source() != a->target() && !out(a)) return false;
      }
      return true;
    };
    if (allOut(true) || allOut(false)) {
      nodes.pushBack(v);
      ++extendedNodeCount;
    }
  }
  reducedNodeList = nodes;
  const CPUTime t = watch.stop();
  extendedSeconds += static_cast<double>(t.user + t.system) / 1e9;
}
