#include "reductions/BottleneckSearch.h"

#include <algorithm>
#include <cmath>

using vgraph::adjEntry;
using vgraph::node;

BottleneckSearch::BottleneckSearch(const vgraph::Graph& graph, const vgraph::EdgeArray<double>& weight,
                                   const vgraph::NodeArray<double>& prize)
    : weight_(weight),
      prize_(prize),
      B_(static_cast<std::size_t>(graph.nodeIndexBound()), kNone),
      S_(B_.size(), kNone),
      via_(B_.size(), nullptr),
      settled_(B_.size(), 0),
      wanted_(B_.size(), 0) {}

void BottleneckSearch::target(node x, double bound) {
  if (wanted_[idx(x)]) return;
  wanted_[idx(x)] = 1;
  targets_.emplace_back(bound, x);
}

void BottleneckSearch::set(node x, double b, double s, adjEntry from) {
  if (B_[idx(x)] == kNone) touched_.push_back(x);
  B_[idx(x)] = b;
  S_[idx(x)] = s;
  via_[idx(x)] = from;
}

void BottleneckSearch::run(node start, node avoid, double limit, bool strict, int most,
                           const std::function<bool(node, double)>& lowered) {
  const auto within = [&](double b) { return strict ? b < limit : b <= limit; };
  set(start, 0.0, 0.0, nullptr);
  heap_.emplace(0.0, 0.0, start->index(), start);
  // The targets by falling bound; `next` is the first one not settled.
  std::sort(targets_.begin(), targets_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t next = 0;
  int count = 0;
  while (!heap_.empty()) {
    const auto [b, s, order, x] = heap_.top();
    heap_.pop();
    if (settled_[idx(x)] || b != B_[idx(x)] || s != S_[idx(x)]) continue;
    if (!within(b) || count >= most) break;
    if (!targets_.empty()) {
      while (next < targets_.size() && settled_[idx(targets_[next].second)]) ++next;
      if (next == targets_.size()) break;
      // Every target left is past its bound: no path it needs is still to come.
      const double bound = targets_[next].first;
      if (strict ? !(b < bound) : !(b <= bound)) break;
    }
    count += x->degree();
    settled_[idx(x)] = 1;
    // An infinite prize (a terminal) gives max(0, -infinity) = 0: the part ends there.
    const double carried = x == start ? 0.0 : std::max(0.0, s - prize_[x]);
    for (adjEntry adj : x->adjEntries) {
      const node y = adj->twinNode();
      if (y == start || y == avoid || settled_[idx(y)]) continue;
      const double sy = weight_[adj->theEdge()] + carried;
      const double by = std::max(b, sy);
      if (!within(by)) continue;
      if (by < B_[idx(y)] || (by == B_[idx(y)] && sy < S_[idx(y)])) {
        const bool fell = by < B_[idx(y)];
        set(y, by, sy, adj);
        heap_.emplace(by, sy, y->index(), y);
        if (fell && lowered && wanted_[idx(y)] && lowered(y, by)) return;
      } else if (by == B_[idx(y)] && sy == S_[idx(y)] && x != start && via_[idx(y)]->theNode() == start) {
        // As good as the edge from the start, and another path: the edge test needs one that is
        // not the edge it tests (the values stay, so the search settles as before).
        via_[idx(y)] = adj;
      }
    }
  }
}

void BottleneckSearch::clear() {
  for (node x : touched_) {
    B_[idx(x)] = kNone;
    S_[idx(x)] = kNone;
    via_[idx(x)] = nullptr;
    settled_[idx(x)] = 0;
  }
  touched_.clear();
  for (const auto& [bound, x] : targets_) wanted_[idx(x)] = 0;
  targets_.clear();
  heap_ = {};
}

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
    if (!(tree + margin <= allowed)) return false;
  }
  return true;
}
