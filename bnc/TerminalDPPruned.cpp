// The label-setting terminal dynamic program (see the header): distances from the terminals,
// the heuristic tree that bounds the labels, the labels in order of cost plus bound, the tree
// rebuilt from their back pointers.
#include "bnc/TerminalDPPruned.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bnc/TerminalDPGraph.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPDualAscent.h"
#include "utility/Log.h"

using terminaldp::Budget;
using terminaldp::Flat;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The near terminals per node that sort its final labels into buckets (2^6 buckets a node).
constexpr std::size_t kNearTerminals = 6;
using Entry = std::pair<double, int>;
using MinHeap = std::priority_queue<Entry, std::vector<Entry>, std::greater<>>;

// Shortest distances from `source` along the arcs (the working graph holds both directions of
// an edge at the same weight, so they are the distances to `source` as well).
void distancesFrom(const Flat& f, int source, std::vector<double>& dist) {
  dist.assign(static_cast<std::size_t>(f.n), kInf);
  MinHeap heap;
  dist[static_cast<std::size_t>(source)] = 0.0;
  heap.emplace(0.0, source);
  while (!heap.empty()) {
    const auto [d, u] = heap.top();
    heap.pop();
    if (d > dist[static_cast<std::size_t>(u)]) continue;
    for (int i = f.first[static_cast<std::size_t>(u)]; i < f.first[static_cast<std::size_t>(u) + 1]; ++i) {
      const int v = f.head[static_cast<std::size_t>(i)];
      const double c = d + f.weight[static_cast<std::size_t>(i)];
      if (c < dist[static_cast<std::size_t>(v)]) {
        dist[static_cast<std::size_t>(v)] = c;
        heap.emplace(c, v);
      }
    }
  }
}

// The value of a tree grown from terminal `start` by adding the nearest terminal not in it
// with its shortest path, until all are in; then the minimum spanning tree of the nodes it
// touches, with leaves that are no terminal cut off. kInf when the terminals are not joined.
double shortestPathTreeValue(const Flat& f, const std::vector<char>& isTerminal, int start) {
  const std::size_t n = static_cast<std::size_t>(f.n);
  std::vector<double> dist(n, kInf);
  std::vector<int> via(n, -1);
  std::vector<char> in(n, 0);
  MinHeap heap;
  in[static_cast<std::size_t>(start)] = 1;
  dist[static_cast<std::size_t>(start)] = 0.0;
  heap.emplace(0.0, start);
  std::size_t missing = f.terminals.size() - 1;
  while (missing > 0 && !heap.empty()) {
    const auto [d, u] = heap.top();
    heap.pop();
    if (d > dist[static_cast<std::size_t>(u)]) continue;
    if (isTerminal[static_cast<std::size_t>(u)] && !in[static_cast<std::size_t>(u)]) {
      // Its path joins the tree: the nodes on it are at distance 0 from now on, and the nodes
      // settled before may be nearer to them (they are looked at again).
      --missing;
      for (int v = u; !in[static_cast<std::size_t>(v)];) {
        in[static_cast<std::size_t>(v)] = 1;
        dist[static_cast<std::size_t>(v)] = 0.0;
        heap.emplace(0.0, v);
        v = f.tail[static_cast<std::size_t>(via[static_cast<std::size_t>(v)])];
      }
      continue;
    }
    for (int i = f.first[static_cast<std::size_t>(u)]; i < f.first[static_cast<std::size_t>(u) + 1]; ++i) {
      const int v = f.head[static_cast<std::size_t>(i)];
      const double c = d + f.weight[static_cast<std::size_t>(i)];
      if (c < dist[static_cast<std::size_t>(v)]) {
        dist[static_cast<std::size_t>(v)] = c;
        via[static_cast<std::size_t>(v)] = i;
        heap.emplace(c, v);
      }
    }
  }
  if (missing > 0) return kInf;

  // Prim's tree on the nodes in the tree; then, children after their parents in Prim's order,
  // a node stays when its subtree holds a terminal.
  std::vector<double> key(n, kInf);
  std::vector<int> parentArc(n, -1);
  std::vector<char> spanned(n, 0);
  std::vector<int> order;
  heap = MinHeap();
  key[static_cast<std::size_t>(start)] = 0.0;
  heap.emplace(0.0, start);
  while (!heap.empty()) {
    const auto [d, u] = heap.top();
    heap.pop();
    if (spanned[static_cast<std::size_t>(u)] || d > key[static_cast<std::size_t>(u)]) continue;
    spanned[static_cast<std::size_t>(u)] = 1;
    order.push_back(u);
    for (int i = f.first[static_cast<std::size_t>(u)]; i < f.first[static_cast<std::size_t>(u) + 1]; ++i) {
      const int v = f.head[static_cast<std::size_t>(i)];
      if (!in[static_cast<std::size_t>(v)] || spanned[static_cast<std::size_t>(v)]) continue;
      if (f.weight[static_cast<std::size_t>(i)] < key[static_cast<std::size_t>(v)]) {
        key[static_cast<std::size_t>(v)] = f.weight[static_cast<std::size_t>(i)];
        parentArc[static_cast<std::size_t>(v)] = i;
        heap.emplace(key[static_cast<std::size_t>(v)], v);
      }
    }
  }
  std::vector<char> needed(isTerminal);
  double value = 0.0;
  for (std::size_t j = order.size(); j-- > 1;) {
    const std::size_t v = static_cast<std::size_t>(order[j]);
    if (!needed[v]) continue;
    const std::size_t a = static_cast<std::size_t>(parentArc[v]);
    needed[static_cast<std::size_t>(f.tail[a])] = 1;
    value += f.weight[a];
  }
  return value;
}

// A dual ascent from the program's root on the working graph: its bound `lower` and reduced
// costs c' (non-negative; every arc set that holds an arborescence from the root to all
// terminals costs at least `lower` plus its reduced costs). A label's tree X joining v and S,
// its arcs taken away from v, and the rest Y of a tree of all terminals, its arcs taken away
// from the root, together hold such an arborescence (from the root along Y to v and every
// terminal outside S, on along X to S): c(X) + c(Y) >= lower + c'(X) + c'(Y), and Y holds a
// path from the root to v, so c'(Y) is at least the reduced-cost distance `fromRoot` of v.
// Costs are sums over the arcs a label's tree was built of, an arc twice where two joined trees
// share it; the inequality holds for such sums too (each arc's cost less its reduced cost is
// what the raised cuts that it enters gave it, and every cut the root must cross is entered by
// an arc of the sum). A label whose lower + fromRoot(v) + c'(X) exceeds the limit (the value of
// a tree of all terminals, with its margin) is then no part of a tree within it. The labels
// behind an optimum pass: the cheapest tree joining v and S with the rest of the optimum costs
// no more than the optimum. `reverse`: by flat arc u -> w the least reduced cost of an arc
// w -> u (a label grown along u -> w hangs from w); the least keeps the test a lower bound.
struct AscentBound {
  double lower = 0.0;
  std::vector<double> fromRoot;  // by dense node number
  std::vector<double> reverse;   // by flat arc
  bool on() const { return !reverse.empty(); }
};

// Labels (node, subset) in a hash map with open addressing. A slot holds a copy of the label's
// cost (minus infinity once final), so that an offer that does not beat it is turned away
// without reading the label.
class LabelMap {
 public:
  struct Slot {
    std::uint64_t subset = 0;
    int node = 0;
    int label = -1;
    double cost = 0.0;
  };
  LabelMap() { slots_.assign(1024, Slot{}); }
  // The slot of (subset, v), or null.
  Slot* find(std::uint64_t subset, int v) {
    for (std::size_t i = hash(subset, v) & mask();; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.label < 0) return nullptr;
      if (s.subset == subset && s.node == v) return &s;
    }
  }
  void insert(std::uint64_t subset, int v, int label, double cost) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    place(Slot{subset, v, label, cost});
    ++size_;
  }
  std::size_t bytes() const { return slots_.size() * sizeof(Slot); }

 private:
  std::size_t mask() const { return slots_.size() - 1; }
  static std::size_t hash(std::uint64_t subset, int v) {
    std::uint64_t h = subset * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(v) * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }
  void place(const Slot& slot) {
    std::size_t i = hash(slot.subset, slot.node) & mask();
    while (slots_[i].label >= 0) i = (i + 1) & mask();
    slots_[i] = slot;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.label >= 0) place(s);
    }
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

class Program {
 public:
  enum class End { Optimum, TimeUp, Hopeless, Memory, NoTree };

  Program(const Flat& f, double upperBound, std::vector<double> distance, const Deadline& deadline,
          double cpuSeconds, double watchFrom, double maxBytes, AscentBound ascent)
      : ascent_(std::move(ascent)), progress_(cpuSeconds, upperBound, watchFrom, maxBytes), watch_(cpuSeconds > 0.0), start_(terminaldp::threadSeconds()),
        f_(f), k_(f.terminals.size()), q_(k_ - 1), root_(f.terminals.back()),
        full_((std::uint64_t{1} << q_) - 1), distance_(std::move(distance)),
        tolerance_(1e-9 * std::max(1.0, std::fabs(upperBound))), limit_(upperBound + tolerance_), budget_(deadline, cpuSeconds),
        maxBytes_(maxBytes) {
    own_.assign(static_cast<std::size_t>(f.n), 0);
    for (std::size_t i = 0; i < q_; ++i) own_[static_cast<std::size_t>(f.terminals[i])] = std::uint64_t{1} << i;
    final_.resize(static_cast<std::size_t>(f.n));
    near_ = static_cast<unsigned>(std::min<std::size_t>(kNearTerminals, q_ > 0 ? q_ - 1 : 0));
    nearBits_.assign(static_cast<std::size_t>(f.n) * near_, 0);
    std::vector<std::size_t> order;
    for (std::size_t v = 0; v < static_cast<std::size_t>(f.n); ++v) {
      order.clear();
      for (std::size_t i = 0; i < q_; ++i) {
        if ((own_[v] >> i) & 1u) continue;
        order.push_back(i);
      }
      const double* d = distance_.data() + v * k_;
      std::partial_sort(order.begin(), order.begin() + near_, order.end(),
                        [d](std::size_t a, std::size_t b) { return d[a] < d[b] || (d[a] == d[b] && a < b); });
      for (unsigned i = 0; i < near_; ++i) nearBits_[v * near_ + i] = static_cast<std::uint8_t>(order[i]);
    }
    // The terminal distance network, for the spanning-tree part of the bound.
    between_.assign(k_ * k_, 0.0);
    for (std::size_t a = 0; a < k_; ++a) {
      for (std::size_t b = 0; b < k_; ++b) {
        between_[a * k_ + b] = distance_[static_cast<std::size_t>(f.terminals[b]) * k_ + a];
      }
    }
  }

  End run() {
    for (std::size_t i = 0; i < q_; ++i) offer(f_.terminals[i], std::uint64_t{1} << i, -1, 0.0, 0.0, -1, -1, -1);
    std::size_t pops = 0;
    while (!heap_.empty()) {
      const Queued top = heap_.top();
      heap_.pop();
      const double cost = top.cost;
      const int at = top.label;
      Label& label = labels_[static_cast<std::size_t>(at)];
      if (label.final || cost > label.cost) continue;
      const int v = label.node;
      const std::uint64_t S = label.subset;
      // The offers below may move the labels.
      const double reduced = label.reduced;
      const int si = subsetIndex(S);
      // Another tree joining S, with its way on to the rest, came in cheaper after this label
      // was queued: it is no part of an optimum (see offer).
      if (cost > subsets_[static_cast<std::size_t>(si)].upper + tolerance_) continue;
      label.final = true;
      map_.find(S, v)->cost = -kInf;
      ++pops_;
      if (v == root_ && S == full_) {
        best_ = at;
        return End::Optimum;
      }
      if (budget_.over()) return End::TimeUp;
      if ((++pops & 255u) == 0 && bytes() > maxBytes_) return End::Memory;
      if (watch_ && (pops & 4095u) == 0 && progress_.hopeless(terminaldp::threadSeconds() - start_, top.key,
                                                                    static_cast<double>(labels_.size()), bytes())) {
        return End::Hopeless;
      }
      // Along the arcs out of v.
      for (int i = f_.first[static_cast<std::size_t>(v)]; i < f_.first[static_cast<std::size_t>(v) + 1]; ++i) {
        const double along = ascent_.on() ? reduced + ascent_.reverse[static_cast<std::size_t>(i)] : 0.0;
        offer(f_.head[static_cast<std::size_t>(i)], S, si, cost + f_.weight[static_cast<std::size_t>(i)], along, at, -1,
              i);
      }
      // Joined with the final labels at v of disjoint subsets (at a terminal both hold it).
      const std::uint64_t own = own_[static_cast<std::size_t>(v)];
      Finals& here = final_[static_cast<std::size_t>(v)];
      if (here.buckets.empty()) here.buckets.resize(std::size_t{1} << near_);
      const double room = limit_ - cost;
      // Only the buckets of subsets that miss every near terminal in S can hold a disjoint one.
      const std::uint64_t clash = S & ~own;
      const unsigned taken = keyOf(v, clash);
      for (std::uint64_t filled = here.filled; filled != 0; filled &= filled - 1) {
        const unsigned key = static_cast<unsigned>(__builtin_ctzll(filled));
        if ((key & taken) != 0) continue;
        const std::vector<Final>& bucket = here.buckets[key];
        joinScans_ += bucket.size();
        for (const Final& other : bucket) {
          if ((other.subset & clash) != 0) continue;
          ++joinDisjoint_;
          if (other.cost > room) continue;
          const std::uint64_t joined = other.subset | S;
          if (joined == S || joined == other.subset) continue;
          ++joinOffers_;
          offer(v, joined, -1, cost + other.cost, reduced + other.reduced, at, other.label, -1);
        }
      }
      const unsigned key = keyOf(v, S);
      here.buckets[key].push_back(Final{S, cost, reduced, at});
      here.filled |= std::uint64_t{1} << key;
    }
    return End::NoTree;
  }

  double optimum() const { return labels_[static_cast<std::size_t>(best_)].cost; }
  std::size_t labels() const { return labels_.size(); }
  std::size_t pops() const { return pops_; }
  std::size_t offers() const { return offers_; }
  std::size_t joinScans() const { return joinScans_; }
  std::size_t joinDisjoint() const { return joinDisjoint_; }
  std::size_t joinOffers() const { return joinOffers_; }
  std::size_t ascentCuts() const { return ascentCuts_; }

  // The arcs (flat numbers) of the tree behind the optimum.
  void treeArcs(std::vector<char>& chosen) const {
    chosen.assign(f_.head.size(), 0);
    std::vector<int> stack{best_};
    while (!stack.empty()) {
      const Label& label = labels_[static_cast<std::size_t>(stack.back())];
      stack.pop_back();
      if (label.arc >= 0) chosen[static_cast<std::size_t>(label.arc)] = 1;
      if (label.from >= 0) stack.push_back(label.from);
      if (label.with >= 0) stack.push_back(label.with);
    }
  }

 private:
  struct Label {
    double cost;
    double reduced;  // the reduced costs of the ascent (AscentBound) over its tree, taken from its node
    std::uint64_t subset;
    int node;
    int from;  // the label it grew from (extended along `arc`, or joined with `with`); -1: a terminal
    int with;
    int arc;
    bool final;
  };

  // A tree joining v and S at `cost`: a new label, a cheaper one, or nothing when it cannot
  // beat the limit or an existing label. `si`: the place of S in subsets_ when known (-1: not),
  // for S before v's own terminal is added.
  void offer(int v, std::uint64_t S, int si, double cost, double reduced, int from, int with, int arc) {
    ++offers_;
    const std::uint64_t own = own_[static_cast<std::size_t>(v)];
    if (si < 0 || (own & ~S) != 0) {
      S |= own;
      si = subsetIndex(S);
    }
    // An existing label as cheap (or final) turns the offer away first: most offers end here.
    LabelMap::Slot* slot = map_.find(S, v);
    if (slot != nullptr && !(cost < slot->cost)) return;
    Subset& info = subsets_[static_cast<std::size_t>(si)];
    // A tree whose part that joins S at v costs more than another tree joining S plus the
    // shortest way on from it to a terminal outside S (or the root) is no optimum: the other
    // tree and that path would replace the part. So such parts are never needed.
    if (cost > info.upper + tolerance_) return;
    double nearest = kInf;
    const double key = cost + bound(v, info, S, nearest);
    if (key > limit_) return;
    // This tree with its way on is such a replacement for the labels of S to come; with the
    // spanning tree of the distance network on the rest it is a tree of all terminals.
    info.upper = std::min(info.upper, cost + std::min(nearest, info.away));
    limit_ = std::min(limit_, cost + nearest + info.outside + tolerance_);
    // The ascent's bound: no tree of all terminals within the limit holds this one (AscentBound).
    if (ascent_.on() && ascent_.lower + ascent_.fromRoot[static_cast<std::size_t>(v)] + reduced > limit_) {
      ++ascentCuts_;
      return;
    }
    if (slot != nullptr) {
      slot->cost = cost;
      Label& label = labels_[static_cast<std::size_t>(slot->label)];
      label.cost = cost;
      label.reduced = reduced;
      label.from = from;
      label.with = with;
      label.arc = arc;
      heap_.push(Queued{key, cost, slot->label});
      return;
    }
    const int created = static_cast<int>(labels_.size());
    labels_.push_back(Label{cost, reduced, S, v, from, with, arc, false});
    map_.insert(S, v, created, cost);
    heap_.push(Queued{key, cost, created});
  }

  // What the program keeps per subset S of the terminals other than the root.
  struct Subset {
    double outside = 0.0;   // the minimum spanning tree of the distance network on the rest
    // The value of some tree that joins S plus the distance from it to the nearest terminal
    // outside S or the root.
    double upper = kInf;
    double away = kInf;     // the distance from S to the nearest terminal outside it
  };

  // The place of S in subsets_, made on first use.
  int subsetIndex(std::uint64_t S) {
    if (const LabelMap::Slot* known = subsetAt_.find(S, -1); known != nullptr) return known->label;
    std::vector<std::size_t> in;
    std::vector<std::size_t> out{q_};
    for (std::size_t i = 0; i < q_; ++i) ((S >> i) & 1u ? in : out).push_back(i);
    Subset info;
    info.outside = spanningTree(out);
    // The spanning tree of the distance network on S and the shortest distance from S on.
    for (std::size_t a : in) {
      for (std::size_t b : out) info.away = std::min(info.away, between_[a * k_ + b]);
    }
    info.upper = spanningTree(in) + info.away;
    const int at = static_cast<int>(subsets_.size());
    subsetAt_.insert(S, -1, at, 0.0);
    subsets_.push_back(info);
    return at;
  }

  // A lower bound on a tree joining v to the terminals outside S (the root among them): the
  // largest distance from v to one of them, and half of a tour through them and v.
  // `nearest`: the least distance from v to one of them.
  double bound(int v, const Subset& info, std::uint64_t S, double& nearest) const {
    const double* d = distance_.data() + static_cast<std::size_t>(v) * k_;
    double farthest = d[q_];
    double first = d[q_];
    double second = kInf;
    for (std::uint64_t rest = full_ & ~S; rest != 0; rest &= rest - 1) {
      const double x = d[static_cast<std::size_t>(__builtin_ctzll(rest))];
      farthest = std::max(farthest, x);
      if (x < first) {
        second = first;
        first = x;
      } else if (x < second) {
        second = x;
      }
    }
    nearest = first;
    if (second == kInf) return farthest;
    return std::max(farthest, 0.5 * (info.outside + first + second));
  }

  // The minimum spanning tree of the distance network on these terminals.
  double spanningTree(const std::vector<std::size_t>& members) const {
    if (members.empty()) return 0.0;
    std::vector<double> key(members.size(), kInf);
    std::vector<char> done(members.size(), 0);
    key[0] = 0.0;
    double total = 0.0;
    for (std::size_t round = 0; round < members.size(); ++round) {
      std::size_t pick = 0;
      double best = kInf;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (!done[i] && key[i] <= best) {
          best = key[i];
          pick = i;
        }
      }
      done[pick] = 1;
      total += best;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (!done[i]) key[i] = std::min(key[i], between_[members[pick] * k_ + members[i]]);
      }
    }
    return total;
  }

  double bytes() const {
    return static_cast<double>(labels_.capacity() * sizeof(Label) + map_.bytes() +
                               heap_.size() * sizeof(Queued) * 2 + labels_.size() * sizeof(int) +
                               subsets_.capacity() * sizeof(Subset) + subsetAt_.bytes() +
                               labels_.size() * (sizeof(Final) - sizeof(int)) +
                               final_.size() * (std::size_t{1} << near_) * sizeof(std::vector<Final>));
  }

  AscentBound ascent_;
  KeyProgress progress_;  // its prediction of its end, from processor second start_ on
  bool watch_;            // with a processor-time budget only
  double start_;
  const Flat& f_;
  std::size_t k_;
  std::size_t q_;
  int root_;
  std::uint64_t full_;
  std::vector<double> distance_;  // node-major: distance_[v * k + terminal]
  std::vector<double> between_;   // the terminal distance network
  std::vector<std::uint64_t> own_;  // the bit of a terminal other than the root, 0 elsewhere
  double tolerance_;  // for sums of the same weights added in another order
  double limit_;
  Budget budget_;
  double maxBytes_;
  std::vector<Label> labels_;
  LabelMap map_;
  // Labels by cost plus bound, the larger cost first among equal keys (nearer to the end).
  struct Queued {
    double key;
    double cost;
    int label;
    bool operator>(const Queued& o) const { return key > o.key || (key == o.key && cost < o.cost); }
  };
  std::priority_queue<Queued, std::vector<Queued>, std::greater<>> heap_;
  // The final labels per node, with their subsets and costs at hand for the joins, in buckets
  // by which of the node's near terminals their subsets hold (see keyOf).
  struct Final {
    std::uint64_t subset;
    double cost;
    double reduced;
    int label;
  };
  struct Finals {
    std::vector<std::vector<Final>> buckets;
    std::uint64_t filled = 0;  // the buckets that hold a label
  };
  std::vector<Finals> final_;
  // Per node, the terminals (bits) nearest to it but its own and the root, near_ of them: most
  // subsets of the labels at a node hold some of them, so a subset's bucket key (which of them
  // it holds) tells most of the subsets that meet it apart without looking at them.
  unsigned near_ = 0;
  std::vector<std::uint8_t> nearBits_;  // node-major, near_ per node

  unsigned keyOf(int v, std::uint64_t S) const {
    const std::uint8_t* bits = nearBits_.data() + static_cast<std::size_t>(v) * near_;
    unsigned key = 0;
    for (unsigned i = 0; i < near_; ++i) key |= static_cast<unsigned>((S >> bits[i]) & 1u) << i;
    return key;
  }
  std::vector<Subset> subsets_;
  LabelMap subsetAt_;  // subset -> its place in subsets_
  int best_ = -1;
  std::size_t pops_ = 0;
  std::size_t offers_ = 0;
  std::size_t joinScans_ = 0;
  std::size_t joinDisjoint_ = 0;
  std::size_t joinOffers_ = 0;
  std::size_t ascentCuts_ = 0;
};

}  // namespace

bool KeyProgress::hopeless(double seconds, double key, double labels, double bytes) {
  samples_.push_back(Sample{seconds, key, labels});
  if (labels > 0.0 && bytes > 0.0 && (bytesPerLabel_ == 0.0 || bytes / labels < bytesPerLabel_)) {
    bytesPerLabel_ = bytes / labels;
  }
  if (seconds < watchFrom_) return false;
  const double half = 0.5 * seconds;
  const auto from = std::lower_bound(samples_.begin(), samples_.end(), half,
                                     [](const Sample& s, double t) { return s.seconds < t; });
  const double span = seconds - from->seconds;
  const double rise = key - from->key;
  if (!(span > 0.0) || !(rise > 0.0)) return false;
  if (seconds + (limit_ - key) * span / rise > budget_) return true;
  if (maxBytes_ > 0.0 && bytesPerLabel_ > 0.0 && labels > from->labels) {
    const double more = (limit_ - key) * (labels - from->labels) / rise;
    if ((labels + more) * bytesPerLabel_ > maxBytes_) return true;
  }
  return false;
}

namespace {

// The ascent from the program's root (the last terminal) and the reduced-cost distances from it;
// none (off) where the ascent stalls or stops at the deadline.
AscentBound ascentFrom(const DiGraph& g, const Flat& f, const Deadline& deadline) {
  AscentBound bound;
  const vgraph::node root = f.nodeAt[static_cast<std::size_t>(f.terminals.back())];
  // The ascent reads the graph only.
  STPDualAscent ascent(const_cast<DiGraph*>(&g));
  ascent.deadline = deadline;
  // The set with the fewest entering arcs first: on PACE Track 1 graphs of 6,000-7,000 nodes
  // and 24-36 terminals its reduced costs cut 4-40 % of the labels, against 3-25 % by the
  // other order.
  ascent.smallestCut = true;
  bound.lower = ascent.runNew(false, root);
  if (ascent.stalled || ascent.timedOut || !std::isfinite(bound.lower)) return bound;
  const std::size_t arcs = f.head.size();
  std::vector<double> reduced(arcs);
  for (std::size_t i = 0; i < arcs; ++i) reduced[i] = std::max(0.0, ascent.reducedCosts[f.arc[i]]);
  // The least reduced cost per ordered pair of nodes, for the reverse arcs.
  std::unordered_map<std::uint64_t, double> least;
  least.reserve(arcs);
  const auto pair = [](int u, int w) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) | static_cast<std::uint32_t>(w);
  };
  for (std::size_t i = 0; i < arcs; ++i) {
    const auto [at, fresh] = least.emplace(pair(f.tail[i], f.head[i]), reduced[i]);
    if (!fresh) at->second = std::min(at->second, reduced[i]);
  }
  std::vector<double> reverse(arcs, 0.0);
  for (std::size_t i = 0; i < arcs; ++i) {
    const auto at = least.find(pair(f.head[i], f.tail[i]));
    if (at != least.end()) reverse[i] = at->second;
  }
  // Reduced-cost distances from the root along the arcs.
  bound.fromRoot.assign(static_cast<std::size_t>(f.n), kInf);
  MinHeap heap;
  bound.fromRoot[static_cast<std::size_t>(f.terminals.back())] = 0.0;
  heap.emplace(0.0, f.terminals.back());
  while (!heap.empty()) {
    const auto [d, u] = heap.top();
    heap.pop();
    if (d > bound.fromRoot[static_cast<std::size_t>(u)]) continue;
    for (int i = f.first[static_cast<std::size_t>(u)]; i < f.first[static_cast<std::size_t>(u) + 1]; ++i) {
      const int v = f.head[static_cast<std::size_t>(i)];
      const double c = d + reduced[static_cast<std::size_t>(i)];
      if (c < bound.fromRoot[static_cast<std::size_t>(v)]) {
        bound.fromRoot[static_cast<std::size_t>(v)] = c;
        heap.emplace(c, v);
      }
    }
  }
  bound.reverse = std::move(reverse);
  return bound;
}

}  // namespace

TerminalDPPruned::TerminalDPPruned(const DiGraph& graph) : graph_(graph) {}

double TerminalDPPruned::terminalArcRatio(const DiGraph& graph) {
  double sum[2] = {0.0, 0.0};
  double count[2] = {0.0, 0.0};
  for (vgraph::edge a : graph.graph.edges) {
    const int k = graph.isTerminal[a->source()] || graph.isTerminal[a->target()] ? 1 : 0;
    sum[k] += graph.arcWeight[a];
    count[k] += 1.0;
  }
  if (count[0] == 0.0 || count[1] == 0.0) return 0.0;
  if (sum[0] == 0.0) return sum[1] > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
  return (sum[1] / count[1]) / (sum[0] / count[0]);
}

TerminalDP::Outcome TerminalDPPruned::solve(Solution& tree) {
  using Outcome = TerminalDP::Outcome;
  const DiGraph& g = graph_;
  if (g.prizeCollecting || g.instance == nullptr || g.instance->problemType != toInt(ProblemType::STP) ||
      g.instance->directed) {
    return Outcome::NotSteiner;
  }
  int terminals = 0;
  for (vgraph::node v : g.graph.nodes) {
    if (g.isTerminal[v]) ++terminals;
  }
  if (terminals < 2) return Outcome::NotSteiner;
  if (terminals > maxTerminals || terminals > 64) return Outcome::TooLarge;
  Flat f;
  if (const Outcome ready = terminaldp::prepare(g, deadline, f); ready != Outcome::Solved) return ready;
  const std::size_t k = f.terminals.size();
  const double distanceBytes = static_cast<double>(f.n) * static_cast<double>(k) * sizeof(double);
  if (distanceBytes > maxBytes) return Outcome::TooLarge;

  Budget budget(deadline, cpuSeconds);
  const double cpuEnd = cpuSeconds > 0.0 ? terminaldp::threadSeconds() + cpuSeconds : 0.0;
  std::vector<double> distance(static_cast<std::size_t>(f.n) * k);
  std::vector<double> from;
  for (std::size_t t = 0; t < k; ++t) {
    if (budget.over()) return Outcome::TimeUp;
    distancesFrom(f, f.terminals[t], from);
    for (std::size_t v = 0; v < static_cast<std::size_t>(f.n); ++v) distance[v * k + t] = from[v];
  }
  // The heuristic trees grown from every terminal (PACE 147: 1495 against 1500 from eight of
  // them, the program twice as fast).
  std::vector<char> isTerminal(static_cast<std::size_t>(f.n), 0);
  for (int t : f.terminals) isTerminal[static_cast<std::size_t>(t)] = 1;
  double upper = kInf;
  for (int start : f.terminals) {
    if (budget.over()) return Outcome::TimeUp;
    upper = std::min(upper, shortestPathTreeValue(f, isTerminal, start));
  }
  // A better tree found before bounds the labels more tightly (PACE 147: the reductions' tree
  // is optimal, the heuristic trees 0.5 % above it).
  upper = std::min(upper, knownTree);
  upperBound_ = upper;
  if (!(upper < kInf)) return Outcome::Inconsistent;

  // The ascent's time counts against the budget, as the distances' and the trees' do.
  AscentBound ascent;
  if (ascentBound) ascent = ascentFrom(g, f, deadline);
  if (budget.over()) return Outcome::TimeUp;
  const double left = cpuSeconds > 0.0 ? std::max(1e-3, cpuEnd - terminaldp::threadSeconds()) : 0.0;
  // The watch counts from here, like the budget left.
  const double watchFrom =
      watchFromSeconds < 0.0 ? -1.0 : std::max(0.0, watchFromSeconds - (cpuSeconds - left));
  Program program(f, upper, std::move(distance), deadline, left, watchFrom, maxBytes, std::move(ascent));
  const double runStart = terminaldp::threadSeconds();
  const Program::End end = program.run();
  labels_ = program.labels();
  LOG(Info) << "pruned terminal dynamic program: " << program.labels() << " labels, " << program.pops()
            << " made final, " << program.offers() << " offered, " << program.joinScans() << " join candidates, "
            << program.joinDisjoint() << " disjoint, " << program.joinOffers() << " joined, "
            << program.ascentCuts() << " cut by the ascent's bound, "
            << terminaldp::threadSeconds() - runStart << " processor s" << std::endl;
  switch (end) {
    case Program::End::TimeUp: return Outcome::TimeUp;
    case Program::End::Hopeless: gaveUp_ = true; return Outcome::TimeUp;
    case Program::End::Memory: return Outcome::TooLarge;
    case Program::End::NoTree:
      LOG(Warn) << "pruned terminal dynamic program: no tree within its heuristic tree's value " << upper
                << std::endl;
      return Outcome::Inconsistent;
    case Program::End::Optimum: break;
  }
  std::vector<char> chosen;
  program.treeArcs(chosen);
  const Outcome built =
      terminaldp::finishTree(g, f, chosen, f.terminals.back(), program.optimum(), "pruned terminal dynamic program", tree);
  if (built == Outcome::Solved) value_ = program.optimum();
  return built;
}
