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
#include <utility>
#include <vector>

#include "bnc/TerminalDPGraph.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"

using terminaldp::Budget;
using terminaldp::Flat;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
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

// Labels (node, subset) in a hash map with open addressing.
class LabelMap {
 public:
  LabelMap() { slots_.assign(1024, Slot{}); }
  // The label of (subset, v), or -1.
  int find(std::uint64_t subset, int v) const {
    for (std::size_t i = hash(subset, v) & mask();; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.label < 0) return -1;
      if (s.subset == subset && s.node == v) return s.label;
    }
  }
  void insert(std::uint64_t subset, int v, int label) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    place(subset, v, label);
    ++size_;
  }
  std::size_t bytes() const { return slots_.size() * sizeof(Slot); }

 private:
  struct Slot {
    std::uint64_t subset = 0;
    int node = 0;
    int label = -1;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  static std::size_t hash(std::uint64_t subset, int v) {
    std::uint64_t h = subset * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(v) * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }
  void place(std::uint64_t subset, int v, int label) {
    std::size_t i = hash(subset, v) & mask();
    while (slots_[i].label >= 0) i = (i + 1) & mask();
    slots_[i] = Slot{subset, v, label};
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.label >= 0) place(s.subset, s.node, s.label);
    }
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

class Program {
 public:
  enum class End { Optimum, TimeUp, Hopeless, Memory, NoTree };

  Program(const Flat& f, double upperBound, std::vector<double> distance, const Deadline& deadline,
          double cpuSeconds, double watchFrom, double maxBytes)
      : progress_(cpuSeconds, upperBound, watchFrom), watch_(cpuSeconds > 0.0), start_(terminaldp::threadSeconds()),
        f_(f), k_(f.terminals.size()), q_(k_ - 1), root_(f.terminals.back()),
        full_((std::uint64_t{1} << q_) - 1), distance_(std::move(distance)),
        tolerance_(1e-9 * std::max(1.0, std::fabs(upperBound))), limit_(upperBound + tolerance_), budget_(deadline, cpuSeconds),
        maxBytes_(maxBytes) {
    own_.assign(static_cast<std::size_t>(f.n), 0);
    for (std::size_t i = 0; i < q_; ++i) own_[static_cast<std::size_t>(f.terminals[i])] = std::uint64_t{1} << i;
    final_.resize(static_cast<std::size_t>(f.n));
    // The terminal distance network, for the spanning-tree part of the bound.
    between_.assign(k_ * k_, 0.0);
    for (std::size_t a = 0; a < k_; ++a) {
      for (std::size_t b = 0; b < k_; ++b) {
        between_[a * k_ + b] = distance_[static_cast<std::size_t>(f.terminals[b]) * k_ + a];
      }
    }
  }

  End run() {
    for (std::size_t i = 0; i < q_; ++i) offer(f_.terminals[i], std::uint64_t{1} << i, 0.0, -1, -1, -1);
    std::size_t pops = 0;
    while (!heap_.empty()) {
      const Queued top = heap_.top();
      heap_.pop();
      const double cost = top.cost;
      const int at = top.label;
      Label& label = labels_[static_cast<std::size_t>(at)];
      if (label.final || cost > label.cost) continue;
      label.final = true;
      const int v = label.node;
      const std::uint64_t S = label.subset;
      Subset& info = subset(S);
      info.inside = std::min(info.inside, cost);
      if (v == root_ && S == full_) {
        best_ = at;
        return End::Optimum;
      }
      if (budget_.over()) return End::TimeUp;
      if ((++pops & 255u) == 0 && bytes() > maxBytes_) return End::Memory;
      if (watch_ && (pops & 4095u) == 0 && progress_.hopeless(terminaldp::threadSeconds() - start_, top.key)) {
        return End::Hopeless;
      }
      // Along the arcs out of v.
      for (int i = f_.first[static_cast<std::size_t>(v)]; i < f_.first[static_cast<std::size_t>(v) + 1]; ++i) {
        offer(f_.head[static_cast<std::size_t>(i)], S, cost + f_.weight[static_cast<std::size_t>(i)], at, -1, i);
      }
      // Joined with the final labels at v of disjoint subsets (at a terminal both hold it).
      const std::uint64_t own = own_[static_cast<std::size_t>(v)];
      std::vector<Final>& here = final_[static_cast<std::size_t>(v)];
      const double room = limit_ - cost;
      for (std::size_t j = 0; j < here.size(); ++j) {
        const Final other = here[j];
        if ((other.subset & S & ~own) != 0 || other.cost > room) continue;
        const std::uint64_t joined = other.subset | S;
        if (joined == S || joined == other.subset) continue;
        offer(v, joined, cost + other.cost, at, other.label, -1);
      }
      here.push_back(Final{S, cost, at});
    }
    return End::NoTree;
  }

  double optimum() const { return labels_[static_cast<std::size_t>(best_)].cost; }
  std::size_t labels() const { return labels_.size(); }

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
    std::uint64_t subset;
    int node;
    int from;  // the label it grew from (extended along `arc`, or joined with `with`); -1: a terminal
    int with;
    int arc;
    bool final;
  };

  // A tree joining v and S at `cost`: a new label, a cheaper one, or nothing when it cannot
  // beat the limit or an existing label.
  void offer(int v, std::uint64_t S, double cost, int from, int with, int arc) {
    S |= own_[static_cast<std::size_t>(v)];
    const int at = map_.find(S, v);
    if (at >= 0) {
      Label& label = labels_[static_cast<std::size_t>(at)];
      if (label.final || !(cost < label.cost)) return;
      label.cost = cost;
      label.from = from;
      label.with = with;
      label.arc = arc;
      heap_.push(Queued{cost + bound(v, subset(S), S), cost, at});
      return;
    }
    // A tree whose part that joins S at v costs more than another tree joining S plus the
    // shortest way on from S is no optimum; so such parts are never needed.
    const Subset& info = subset(S);
    if (cost > info.inside + info.away + tolerance_) return;
    const double key = cost + bound(v, info, S);
    if (key > limit_) return;
    const int created = static_cast<int>(labels_.size());
    labels_.push_back(Label{cost, S, v, from, with, arc, false});
    map_.insert(S, v, created);
    heap_.push(Queued{key, cost, created});
  }

  // What the program keeps per subset S of the terminals other than the root.
  struct Subset {
    double outside = 0.0;   // the minimum spanning tree of the distance network on the rest
    double inside = kInf;   // the value of some tree that joins S
    double away = kInf;     // the distance from S to the nearest terminal outside it
  };

  Subset& subset(std::uint64_t S) {
    if (const int known = subsetAt_.find(S, -1); known >= 0) return subsets_[static_cast<std::size_t>(known)];
    std::vector<std::size_t> in;
    std::vector<std::size_t> out{q_};
    for (std::size_t i = 0; i < q_; ++i) ((S >> i) & 1u ? in : out).push_back(i);
    Subset info;
    info.outside = spanningTree(out);
    info.inside = spanningTree(in);
    for (std::size_t a : in) {
      for (std::size_t b : out) info.away = std::min(info.away, between_[a * k_ + b]);
    }
    subsetAt_.insert(S, -1, static_cast<int>(subsets_.size()));
    subsets_.push_back(info);
    return subsets_.back();
  }

  // A lower bound on a tree joining v to the terminals outside S (the root among them): the
  // largest distance from v to one of them, and half of a tour through them and v.
  double bound(int v, const Subset& info, std::uint64_t S) const {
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
                               labels_.size() * (sizeof(Final) - sizeof(int)));
  }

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
  // The final labels per node, with their subsets and costs at hand for the joins.
  struct Final {
    std::uint64_t subset;
    double cost;
    int label;
  };
  std::vector<std::vector<Final>> final_;
  std::vector<Subset> subsets_;
  LabelMap subsetAt_;  // subset -> its place in subsets_
  int best_ = -1;
};

}  // namespace

bool KeyProgress::hopeless(double seconds, double key) {
  samples_.push_back(Sample{seconds, key});
  if (seconds < watchFrom_) return false;
  const double half = 0.5 * seconds;
  const auto from = std::lower_bound(samples_.begin(), samples_.end(), half,
                                     [](const Sample& s, double t) { return s.seconds < t; });
  const double span = seconds - from->seconds;
  const double rise = key - from->key;
  if (!(span > 0.0) || !(rise > 0.0)) return false;
  return seconds + (limit_ - key) * span / rise > budget_;
}

TerminalDPPruned::TerminalDPPruned(const DiGraph& graph) : graph_(graph) {}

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

  const double left = cpuSeconds > 0.0 ? std::max(1e-3, cpuEnd - terminaldp::threadSeconds()) : 0.0;
  // The watch counts from here, like the budget left.
  const double watchFrom =
      watchFromSeconds < 0.0 ? -1.0 : std::max(0.0, watchFromSeconds - (cpuSeconds - left));
  Program program(f, upper, std::move(distance), deadline, left, watchFrom, maxBytes);
  const Program::End end = program.run();
  labels_ = program.labels();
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
