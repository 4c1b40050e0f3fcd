/*
 * Runs a Dijkstra-style search whose label at each node is a pair: B, the largest segment value on
 * the path so far, and S, the length of the current segment. Passing a node lowers the carried
 * length by its prize, never below zero. Targets with bounds, a limit, and a budget on scanned
 * edges (`most`) end the search early; clear() resets only the nodes a run touched, so searches
 * can run back to back. freeze() takes an array snapshot of the adjacency that
 * edgeGone/nodeGone/edgeAdded keep in step with later edits. NeighbourJoin builds pairwise
 * bottleneck tables among a node's neighbours, and sweepEdges deletes each edge for which the
 * search finds an alternative path no worse than the edge.
 */
#include "reductions/BottleneckSearch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "utility/Log.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

BottleneckSearch::BottleneckSearch(const vgraph::Graph& graph, const vgraph::EdgeArray<double>& weight,
                                   const vgraph::NodeArray<double>& prize)
    : weight_(weight),
      prize_(prize),
      nodeAt_(static_cast<std::size_t>(graph.nodeIndexBound()), nullptr),
      B_(nodeAt_.size(), kNone),
      S_(B_.size(), kNone),
      via_(B_.size(), nullptr),
      settled_(B_.size(), 0),
      wanted_(B_.size(), 0) {
  // nodeAt_ maps an index back to its node; slots of unused indices stay null.
  for (node v : graph.nodes) nodeAt_[idx(v)] = v;
}

// A node already wanted keeps its first bound; later calls for it are ignored.
void BottleneckSearch::target(node x, double bound) {
  if (wanted_[idx(x)]) return;
  wanted_[idx(x)] = 1;
  targets_.emplace_back(bound, x);
}

// Follows via_ from x toward the start, reading each entry's own node as the predecessor. The
// start's null entry ends the walk, so this tells whether y lies on x's current path.
bool BottleneckSearch::reachedThrough(int x, int y) const {
  for (adjEntry a = via_[static_cast<std::size_t>(x)]; a != nullptr; a = via_[idx(a->theNode())]) {
    if (a->theNode()->index() == y) return true;
  }
  return false;
}

// touched_ lists every node whose labels left kNone, so clear() can reset just these rather than
// the whole arrays.
void BottleneckSearch::set(int x, double b, double s, adjEntry from) {
  const auto i = static_cast<std::size_t>(x);
  if (B_[i] == kNone) touched_.push_back(x);
  B_[i] = b;
  S_[i] = s;
  via_[i] = from;
}

template <class Each>
void BottleneckSearch::search(node start, node avoid, double limit, bool strict, int most,
                              const std::function<bool(node, double)>& lowered, const Each& each) {
  const auto within = [&](double b) { return strict ? b < limit : b <= limit; };
  const int from = start->index();
  const int skip = avoid == nullptr ? -1 : avoid->index();
  set(from, 0.0, 0.0, nullptr);
  heap_.emplace(0.0, 0.0, from);
  // The targets by falling bound; `next` is the first one not settled.
  std::sort(targets_.begin(), targets_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t next = 0;
  int count = 0;
  bool stop = false;
  while (!heap_.empty() && !stop) {
    const auto [b, s, x] = heap_.top();
    heap_.pop();
    const auto xi = static_cast<std::size_t>(x);
    // A heap entry whose labels no longer match the node's current labels was superseded by a
    // better one and is dropped.
    if (settled_[xi] || b != B_[xi] || s != S_[xi]) continue;
    // count adds the degree of each settled node, so `most` limits the edges scanned, not the
    // nodes. Example: with most = 10, settling nodes of degree 4, 4 and 3 leaves count at 11, and
    // the next pop stops.
    if (!within(b) || count >= most) break;
    if (!targets_.empty()) {
      // With `otherPaths` a target settled by its edge from the start still waits for another path.
      const auto done = [&](node t) {
        const std::size_t ti = idx(t);
        return settled_[ti] && !(otherPaths && via_[ti] != nullptr && via_[ti]->theNode() == start);
      };
      while (next < targets_.size() && done(targets_[next].second)) ++next;
      if (next == targets_.size()) break;
      // Every target left is past its bound: no path it needs is still to come.
      const double bound = targets_[next].first;
      // Targets are sorted by falling bound, so targets_[next] has the largest bound of those
      // still open. Once b passes it, no open target can still be reached within its bound.
      if (strict ? !(b < bound) : !(b <= bound)) break;
    }
    settled_[xi] = 1;
    // An infinite prize (a terminal) gives max(0, -infinity) = 0: the part ends there.
    const double carried = x == from ? 0.0 : std::max(0.0, s - (frozen_ ? prizeAt_[xi] : prize_[nodeAt_[xi]]));
    count += each(x, [&](int y, double w, adjEntry adj) {
      const auto yi = static_cast<std::size_t>(y);
      if (y == from || y == skip) return false;
      const double sy = w + carried;
      const double by = std::max(b, sy);
      if (settled_[yi]) {
        // A node settled by its edge from the start takes another path of values no worse (the
        // values stay, an upper bound for the nodes reached through it), unless x was reached
        // through it: the paths stay a tree.
        if (otherPaths && x != from && via_[yi] != nullptr && via_[yi]->theNode() == start && by <= B_[yi] &&
            sy <= S_[yi] && !reachedThrough(x, y)) {
          via_[yi] = adj;
        }
        return false;
      }
      if (!within(by)) return false;
      // Of two labels with equal B, the one with the shorter segment wins, since it carries less
      // into later edges.
      if (by < B_[yi] || (by == B_[yi] && sy < S_[yi])) {
        const bool fell = by < B_[yi];
        set(y, by, sy, adj);
        heap_.emplace(by, sy, y);
        // The callback runs only for wanted nodes and only when B strictly fell. Returning true
        // sets stop and ends the adjacency scan at once.
        if (fell && lowered && wanted_[yi] && lowered(nodeAt_[yi], by)) {
          stop = true;
          return true;
        }
      } else if (by == B_[yi] && sy == S_[yi] && x != from && via_[yi]->theNode() == start) {
        // As good as the edge from the start, and another path: the edge test needs one that is
        // not the edge it tests (the values stay, so the search settles as before).
        via_[yi] = adj;
      }
      return false;
    });
  }
}

void BottleneckSearch::run(node start, node avoid, double limit, bool strict, int most,
                           const std::function<bool(node, double)>& lowered) {
  if (frozen_) {
    search(start, avoid, limit, strict, most, lowered, [this](int x, const auto& visit) {
      const auto xi = static_cast<std::size_t>(x);
      // Snapshot arcs of deleted edges are skipped through live_, then edges added since freeze()
      // are read from the extra lists. The returned live degree feeds the budget count.
      for (int a = first_[xi], end = first_[xi + 1]; a < end; ++a) {
        const Arc& arc = arcs_[static_cast<std::size_t>(a)];
        if (live_[static_cast<std::size_t>(arc.edge)] && visit(arc.to, arc.weight, arc.adj)) return degree_[xi];
      }
      for (int a = extraHead_[xi]; a >= 0; a = extraNext_[static_cast<std::size_t>(a)]) {
        const Arc& arc = extra_[static_cast<std::size_t>(a)];
        if (live_[static_cast<std::size_t>(arc.edge)] && visit(arc.to, arc.weight, arc.adj)) break;
      }
      return degree_[xi];
    });
  } else {
    search(start, avoid, limit, strict, most, lowered, [this](int x, const auto& visit) {
      const node v = nodeAt_[static_cast<std::size_t>(x)];
      for (adjEntry adj : v->adjEntries) {
        if (visit(adj->twinNode()->index(), weight_[adj->theEdge()], adj)) break;
      }
      return v->degree();
    });
  }
}

void BottleneckSearch::clear() {
  for (int x : touched_) {
    const auto i = static_cast<std::size_t>(x);
    B_[i] = kNone;
    S_[i] = kNone;
    via_[i] = nullptr;
    settled_[i] = 0;
  }
  touched_.clear();
  for (const auto& [bound, x] : targets_) wanted_[idx(x)] = 0;
  targets_.clear();
  heap_ = {};
}

// Lays the adjacency out as one array by prefix sums. Example: degrees 2, 1, 3 give first_ = 0, 2,
// 3, 6. Weights and prizes are read once here, so changes made to them later are not seen while
// frozen.
void BottleneckSearch::freeze(const vgraph::Graph& graph) {
  frozen_ = true;
  const std::size_t n = nodeAt_.size();
  first_.assign(n + 1, 0);
  degree_.assign(n, 0);
  prizeAt_.assign(n, 0.0);
  for (node v : graph.nodes) {
    first_[idx(v) + 1] = v->degree();
    degree_[idx(v)] = v->degree();
    prizeAt_[idx(v)] = prize_[v];
  }
  for (std::size_t i = 0; i < n; ++i) first_[i + 1] += first_[i];
  arcs_.resize(static_cast<std::size_t>(first_[n]));
  for (node v : graph.nodes) {
    std::size_t a = static_cast<std::size_t>(first_[idx(v)]);
    for (adjEntry adj : v->adjEntries) {
      const edge e = adj->theEdge();
      arcs_[a++] = {adj->twinNode()->index(), e->index(), weight_[e], adj};
    }
  }
  live_.assign(static_cast<std::size_t>(graph.edgeIndexBound()), 0);
  for (edge e : graph.edges) live_[static_cast<std::size_t>(e->index())] = 1;
  extra_.clear();
  extraNext_.clear();
  extraHead_.assign(n, -1);
  extraTail_.assign(n, -1);
}

void BottleneckSearch::edgeGone(edge e) {
  if (!frozen_) return;
  const auto i = static_cast<std::size_t>(e->index());
  // An edge already gone or unknown to live_ leaves the degrees alone, so repeated calls are
  // harmless.
  if (i >= live_.size() || !live_[i]) return;
  live_[i] = 0;
  --degree_[idx(e->source())];
  --degree_[idx(e->target())];
}

void BottleneckSearch::nodeGone(node v) {
  if (!frozen_) return;
  for (adjEntry adj : v->adjEntries) edgeGone(adj->theEdge());
}

// Each end gets its adjacency entry appended to its node's list in extra_. A tail index keeps the
// append order, so frozen scans see the entries in the graph's own order.
void BottleneckSearch::edgeAdded(edge e) {
  if (!frozen_) return;
  const auto i = static_cast<std::size_t>(e->index());
  if (i >= live_.size()) live_.resize(i + 1, 0);
  live_[i] = 1;
  // The source's entry first, as the graph appends them (a loop gets both at its node).
  for (const adjEntry adj : {e->adjSource(), e->adjTarget()}) {
    const int x = adj->theNode()->index();
    const auto xi = static_cast<std::size_t>(x);
    const int a = static_cast<int>(extra_.size());
    extra_.push_back({adj->twinNode()->index(), e->index(), weight_[e], adj});
    extraNext_.push_back(-1);
    if (extraTail_[xi] < 0) {
      extraHead_[xi] = a;
    } else {
      extraNext_[static_cast<std::size_t>(extraTail_[xi])] = a;
    }
    extraTail_[xi] = a;
    ++degree_[xi];
  }
}

// Each neighbour in turn is a start with the centre excluded, and all the other neighbours are its
// targets. takeFrom keeps the smaller value of the two directions, so sd ends symmetric; pairs
// never reached stay infinite.
void NeighbourJoin::measure(BottleneckSearch& search, node centre, const std::vector<std::pair<node, double>>& around,
                            double limit, int budget) {
  const int d = static_cast<int>(around.size());
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) sd[i][j] = std::numeric_limits<double>::infinity();
  }
  for (int i = 0; i < d; ++i) {
    // Settled values are final: the search may stop once every other neighbour is settled.
    for (int j = 0; j < d; ++j) {
      if (j != i) search.target(around[static_cast<std::size_t>(j)].first);
    }
    search.run(around[static_cast<std::size_t>(i)].first, centre, limit, false, budget);
    takeFrom(search, around, i);
    search.clear();
  }
}

void NeighbourJoin::takeFrom(const BottleneckSearch& search, const std::vector<std::pair<node, double>>& around,
                             int k) {
  const int d = static_cast<int>(around.size());
  for (int j = 0; j < d; ++j) {
    if (j == k) continue;
    const double b = search.bottleneck(around[static_cast<std::size_t>(j)].first);
    sd[k][j] = std::min(sd[k][j], b);
    sd[j][k] = std::min(sd[j][k], b);
  }
}

// Each bitmask over the d neighbours is one subset. For subsets of at least `smallest` members it
// builds a minimum tree on sd (Prim) and requires that tree to weigh no more than the summed
// weights to the centre, less p. Example: weights 4, 5, 6 and p = 2 allow 13, and a tree of 3 + 4
// = 7 passes.
bool NeighbourJoin::everySetJoined(const std::vector<std::pair<node, double>>& around, double p, int smallest,
                                   bool exact) const {
  const int d = static_cast<int>(around.size());
  for (int set = 1; set < (1 << d); ++set) {
    const int members = __builtin_popcount(static_cast<unsigned>(set));
    if (members < smallest) continue;
    // Prim's tree on the members of the set.
    double joined[kMostNeighbours];
    bool in[kMostNeighbours] = {};
    const int first = __builtin_ctz(static_cast<unsigned>(set));
    double star = 0.0;
    for (int i = 0; i < d; ++i) {
      joined[i] = sd[first][i];
      if (set >> i & 1) star += around[static_cast<std::size_t>(i)].second;
    }
    in[first] = true;
    double tree = 0.0;
    for (int step = 1; step < members; ++step) {
      int next = -1;
      for (int i = 0; i < d; ++i) {
        if ((set >> i & 1) && !in[i] && (next < 0 || joined[i] < joined[next])) next = i;
      }
      tree += joined[next];
      in[next] = true;
      for (int i = 0; i < d; ++i) joined[i] = std::min(joined[i], sd[next][i]);
    }
    const double allowed = star - p;
    const double margin = exact ? 0.0 : 1e-9 * std::max(1.0, std::fabs(star));
    // Written as a negation so that a NaN comparison counts as a failure; an infinite sd between
    // members fails too.
    if (!(tree + margin <= allowed)) return false;
  }
  return true;
}

// Visits each node with at least two non-loop edges. A search from it looks for paths to its
// neighbours that avoid the direct edge. Edges the test dooms are deleted only after the node's
// search has been cleared, and each goes through search.edgeGone too, so a frozen search stays in
// step with the graph.
EdgeSweep sweepEdges(vgraph::Graph& graph, const vgraph::EdgeArray<double>& weight, BottleneckSearch& search,
                     bool exact, int budget, const Deadline& deadline, const char* name) {
  EdgeSweep sweep;
  std::vector<char> gone(static_cast<std::size_t>(graph.edgeIndexBound()), 0);
  std::vector<adjEntry> at;
  std::vector<edge> doomed;
  std::vector<node> order;
  for (node v : graph.nodes) order.push_back(v);
  DeadlinePoll clock(deadline, 16);
  for (node v : order) {
    if (clock.reached()) {
      LOG(Info) << name << " stopped at the time limit" << std::endl;
      break;
    }
    if (v->degree() < 2) continue;  // the only path from v to a neighbour starts with the edge
    at.clear();
    for (adjEntry adj : v->adjEntries) {
      if (!adj->theEdge()->isSelfLoop()) at.push_back(adj);
    }
    if (at.size() < 2) continue;
    // The heaviest first: they are the likeliest to go and the least likely to be on a path.
    std::sort(at.begin(), at.end(), [&](adjEntry a, adjEntry b) {
      const double ca = weight[a->theEdge()];
      const double cb = weight[b->theEdge()];
      return ca != cb ? ca > cb : a->theEdge()->index() < b->theEdge()->index();
    });
    const double heaviest = weight[at.front()->theEdge()];
    // Non-positive (or NaN) heaviest weights leave nothing to beat, so the node is skipped.
    if (!(heaviest > 0.0)) continue;

    for (adjEntry adj : at) search.target(adj->twinNode(), weight[adj->theEdge()]);
    // The search is strict exactly when not exact, in step with the test below.
    search.run(v, nullptr, heaviest, !exact, budget);
    doomed.clear();
    for (adjEntry adj : at) {
      const edge e = adj->theEdge();
      const node w = adj->twinNode();
      const double c = weight[e];
      const double b = search.bottleneck(w);
      // In non-exact mode the path must beat c by a relative margin. Example: c = 10 needs b < 10
      // − 1e-8. Ties can therefore pass only in exact mode.
      if (!(exact ? b <= c : b + 1e-9 * std::max(1.0, c) < c)) continue;
      // The path found: not e itself, and none of the edges this sweep let go.
      bool usable = true;
      for (node x = w; x != v && usable;) {
        const adjEntry from = search.via(x);
        if (from == nullptr) {
          usable = false;  // not reached (cannot happen with a finite b)
          break;
        }
        const edge f = from->theEdge();
        // Rejecting paths through e or through edges already doomed stops two parallel edges, or
        // two edges on each other's detours, from both being deleted.
        usable = f != e && !gone[static_cast<std::size_t>(f->index())];
        x = from->theNode();
      }
      if (!usable) continue;
      gone[static_cast<std::size_t>(e->index())] = 1;
      doomed.push_back(e);
      if (b == c) ++sweep.tied;
    }
    search.clear();
    for (edge e : doomed) {
      search.edgeGone(e);
      graph.delEdge(e);
    }
    sweep.deleted += static_cast<unsigned>(doomed.size());
  }
  return sweep;
}
