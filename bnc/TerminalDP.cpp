// The dynamic program over terminal subsets (see the header): tables, the split step, the
// Dijkstra step, and the tree rebuilt from the back pointers.
#include "bnc/TerminalDP.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bnc/TerminalDPGraph.h"
#include "graph/Graph.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"

using vgraph::edge;
using vgraph::node;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Back pointers: an arc number (>= 0) is the arc the value came along; kBase marks the terminal
// of a one-terminal subset; kSplit a value that is the best split of the subset at the node.
constexpr std::int32_t kBase = -1;
constexpr std::int32_t kSplit = -2;


using terminaldp::Budget;
using terminaldp::Flat;

// One program run on the flat graph: terminal q (the last) is the root, the subsets are those of
// terminals 0..q-1.
class Program {
 public:
  Program(const Flat& f, const Deadline& deadline, double cpuSeconds)
      : f_(f), n_(static_cast<std::size_t>(f.n)), q_(static_cast<int>(f.terminals.size()) - 1),
        budget_(deadline, cpuSeconds) {}

  // False when the deadline or the processor-time budget came first.
  bool run() {
    const std::size_t subsets = std::size_t{1} << q_;
    // Rows are written before they are read (the first split, or the singleton's start), so
    // the tables need no filling.
    cost_.reset(new double[subsets * n_]);
    back_.reset(new std::int32_t[subsets * n_]);
    position_.assign(n_, -1);
    heap_.reserve(n_);
    const std::uint32_t all = static_cast<std::uint32_t>(subsets - 1);
    for (std::uint32_t S = 1; S <= all; ++S) {
      if (budget_.over()) return false;
      double* row = cost_.get() + S * n_;
      std::fill(back_.get() + S * n_, back_.get() + (S + 1) * n_, kSplit);
      if ((S & (S - 1)) == 0) {
        std::fill(row, row + n_, kInf);
        const int t = f_.terminals[static_cast<std::size_t>(__builtin_ctz(S))];
        row[t] = 0.0;
        back_[S * n_ + static_cast<std::size_t>(t)] = kBase;
      } else if (!split(S, row)) {
        return false;
      }
      const int stopAt = S == all ? f_.terminals.back() : -1;
      paths(S, row, stopAt);
    }
    return true;
  }

  // The optimum (reachable prizes only) and the tree that gives it: the one behind cost[S][at]
  // (S empty: the node `at` alone). A Steiner tree graph joins all terminals at the root. A
  // prize-collecting graph takes the least tree value over the subsets S with the prizes
  // outside S: trees with the root (cost[S][root]) and, on an unrooted graph, trees through
  // a least terminal t of theirs (cost[S][t], S above t; the root's prize then lost). A tree
  // that holds more prize nodes than its subset is priced too high there and right under its
  // own subset, so the least value is the optimum. The first choice of the least value wins.
  struct Choice {
    std::uint32_t subset = 0;
    int at = -1;
    double value = kInf;
  };
  Choice optimum() const {
    const std::uint32_t all = static_cast<std::uint32_t>((std::size_t{1} << q_) - 1);
    const int r = f_.terminals.back();
    if (!f_.prizeCollecting) return {all, r, cost_[all * n_ + static_cast<std::size_t>(r)]};
    // The prizes outside S (the root's not counted).
    auto lost = [this](std::uint32_t S) {
      double sum = 0.0;
      for (int t = 0; t < q_; ++t) {
        if (!(S >> t & 1u)) sum += f_.prize[static_cast<std::size_t>(t)];
      }
      return sum;
    };
    Choice best{0, r, lost(0)};  // the root alone: every other prize lost
    auto consider = [&best](std::uint32_t S, int at, double value) {
      if (value < best.value) best = {S, at, value};
    };
    for (std::uint32_t S = 1; S <= all; ++S) {
      const double cost = cost_[S * n_ + static_cast<std::size_t>(r)];
      if (cost < best.value) consider(S, r, cost + lost(S));
    }
    if (f_.rooted) return best;
    // Trees without the root terminal, through their lowest terminal t.
    for (std::uint32_t X = 1; X <= all; ++X) {
      const int low = __builtin_ctz(X);
      const std::uint32_t S = X ^ (1u << low);
      const int t = f_.terminals[static_cast<std::size_t>(low)];
      const double cost = S == 0 ? 0.0 : cost_[S * n_ + static_cast<std::size_t>(t)];
      if (cost < best.value) consider(S, t, cost + lost(X) + f_.rootPrize);
    }
    return best;
  }

  // The arcs (flat numbers) of the tree behind cost[subset][at] (none for the empty subset);
  // false when the back pointers do not lead back to the terminals (a fault of the program,
  // never expected).
  bool treeArcs(std::uint32_t subset, int at, std::vector<char>& chosen) const {
    chosen.assign(f_.head.size(), 0);
    std::vector<std::pair<std::uint32_t, int>> stack;
    if (subset != 0) stack.emplace_back(subset, at);
    while (!stack.empty()) {
      const auto [S, v] = stack.back();
      stack.pop_back();
      const std::size_t at = S * n_ + static_cast<std::size_t>(v);
      const std::int32_t b = back_[at];
      if (b == kBase) continue;
      if (b >= 0) {
        chosen[static_cast<std::size_t>(b)] = 1;
        stack.emplace_back(S, f_.tail[static_cast<std::size_t>(b)]);
        continue;
      }
      // A split: the same additions as in `split` give the same value again.
      const std::uint32_t low = S & (~S + 1);
      const std::uint32_t rest = S ^ low;
      bool found = false;
      for (std::uint32_t sub = (rest - 1) & rest;; sub = (sub - 1) & rest) {
        const std::uint32_t T = low | sub;
        if (cost_[T * n_ + static_cast<std::size_t>(v)] + cost_[(S ^ T) * n_ + static_cast<std::size_t>(v)] ==
            cost_[at]) {
          stack.emplace_back(T, v);
          stack.emplace_back(S ^ T, v);
          found = true;
          break;
        }
        if (sub == 0) break;
      }
      if (!found || (S & (S - 1)) == 0) return false;
    }
    return true;
  }

 private:
  // The best split of S at every node: T holds the lowest terminal of S, so each pair of
  // complementary subsets is looked at once. The pairs go over the row four at a time, so the
  // row is read and written once per four pairs (the step streams the tables from memory).
  bool split(std::uint32_t S, double* row) {
    const std::uint32_t low = S & (~S + 1);
    const std::uint32_t rest = S ^ low;
    unsigned count = 0;
    bool first = true;
    const double* a[4];
    const double* b[4];
    int pending = 0;
    for (std::uint32_t sub = (rest - 1) & rest;; sub = (sub - 1) & rest) {
      const std::uint32_t T = low | sub;
      a[pending] = cost_.get() + T * n_;
      b[pending] = cost_.get() + (S ^ T) * n_;
      if (++pending == 4) {
        mergeFour(a, b, row, first);
        first = false;
        pending = 0;
      }
      if ((++count & 63u) == 0 && budget_.over()) return false;
      if (sub == 0) break;
    }
    for (int j = 0; j < pending; ++j) {
      mergeOne(a[j], b[j], row, first);
      first = false;
    }
    return true;
  }

  // row := a + b (first) or min(row, a + b), elementwise.
  void mergeOne(const double* a, const double* b, double* row, bool first) const {
    if (first) {
      for (std::size_t v = 0; v < n_; ++v) row[v] = a[v] + b[v];
    } else {
      for (std::size_t v = 0; v < n_; ++v) row[v] = std::min(row[v], a[v] + b[v]);
    }
  }

  // The same for four pairs at once.
  void mergeFour(const double* const* a, const double* const* b, double* row, bool first) const {
    const double* a0 = a[0];
    const double* a1 = a[1];
    const double* a2 = a[2];
    const double* a3 = a[3];
    const double* b0 = b[0];
    const double* b1 = b[1];
    const double* b2 = b[2];
    const double* b3 = b[3];
    if (first) {
      for (std::size_t v = 0; v < n_; ++v) {
        row[v] = std::min(std::min(a0[v] + b0[v], a1[v] + b1[v]), std::min(a2[v] + b2[v], a3[v] + b3[v]));
      }
    } else {
      for (std::size_t v = 0; v < n_; ++v) {
        const double m = std::min(std::min(a0[v] + b0[v], a1[v] + b1[v]), std::min(a2[v] + b2[v], a3[v] + b3[v]));
        row[v] = std::min(row[v], m);
      }
    }
  }

  // Closes the row under shortest paths (Dijkstra seeded with every finite value); with stopAt
  // >= 0 it ends once that node's value is final. The heap holds each node at most once (a
  // 4-ary heap of node numbers keyed by the row, with their places in position_).
  void paths(std::uint32_t S, double* row, int stopAt) {
    std::int32_t* back = back_.get() + S * n_;
    heap_.clear();
    for (std::size_t v = 0; v < n_; ++v) {
      if (row[v] < kInf) {
        position_[v] = static_cast<int>(heap_.size());
        heap_.push_back(static_cast<int>(v));
      }
    }
    for (std::size_t i = heap_.size() / 4 + 1; i-- > 0;) down(i, row);
    while (!heap_.empty()) {
      const int u = heap_.front();
      position_[static_cast<std::size_t>(u)] = -1;
      const int last = heap_.back();
      heap_.pop_back();
      if (!heap_.empty()) {
        heap_.front() = last;
        position_[static_cast<std::size_t>(last)] = 0;
        down(0, row);
      }
      if (u == stopAt) break;
      const double d = row[u];
      for (int i = f_.first[static_cast<std::size_t>(u)]; i < f_.first[static_cast<std::size_t>(u) + 1]; ++i) {
        const int v = f_.head[static_cast<std::size_t>(i)];
        const double c = d + f_.weight[static_cast<std::size_t>(i)];
        if (c < row[v]) {
          row[v] = c;
          back[v] = i;
          int at = position_[static_cast<std::size_t>(v)];
          if (at < 0) {
            at = static_cast<int>(heap_.size());
            heap_.push_back(v);
          }
          up(static_cast<std::size_t>(at), row);
        }
      }
    }
    // Nodes left in the heap (after stopAt) get their places cleared for the next row.
    for (int v : heap_) position_[static_cast<std::size_t>(v)] = -1;
  }

  void up(std::size_t i, const double* row) {
    const int v = heap_[i];
    const double key = row[v];
    while (i > 0) {
      const std::size_t parent = (i - 1) / 4;
      const int p = heap_[parent];
      if (!(key < row[p])) break;
      heap_[i] = p;
      position_[static_cast<std::size_t>(p)] = static_cast<int>(i);
      i = parent;
    }
    heap_[i] = v;
    position_[static_cast<std::size_t>(v)] = static_cast<int>(i);
  }

  void down(std::size_t i, const double* row) {
    const std::size_t size = heap_.size();
    if (i >= size) return;
    const int v = heap_[i];
    const double key = row[v];
    for (;;) {
      const std::size_t child = 4 * i + 1;
      if (child >= size) break;
      std::size_t best = child;
      double bestKey = row[heap_[child]];
      const std::size_t end = std::min(child + 4, size);
      for (std::size_t c = child + 1; c < end; ++c) {
        const double k = row[heap_[c]];
        if (k < bestKey) {
          bestKey = k;
          best = c;
        }
      }
      if (!(bestKey < key)) break;
      heap_[i] = heap_[best];
      position_[static_cast<std::size_t>(heap_[i])] = static_cast<int>(i);
      i = best;
    }
    heap_[i] = v;
    position_[static_cast<std::size_t>(v)] = static_cast<int>(i);
  }

  const Flat& f_;
  std::size_t n_;
  int q_;
  Budget budget_;
  std::unique_ptr<double[]> cost_;
  std::unique_ptr<std::int32_t[]> back_;
  std::vector<int> heap_;
  std::vector<int> position_;
};

}  // namespace

double TerminalDP::Estimate::seconds() const {
  // Measured on the public instances (Release build, one core of this project's machine): an
  // addition of the split step costs about 0.4 ns while the tables stay in the caches and about
  // four times that once they are larger (the step then streams them from memory); an arc
  // relaxation about 3 ns, a heap step about 10 ns. Rounded up: on a loaded machine the measured
  // times were up to twice these.
  const double perAddition = bytes > 16.0 * 1024.0 * 1024.0 ? 1.6e-9 : 0.4e-9;
  return perAddition * splitWork + 3e-9 * pathWork + 10e-9 * heapWork;
}

TerminalDP::TerminalDP(const DiGraph& graph) : graph_(graph) {}

bool TerminalDP::applies(const DiGraph& g) {
  if (g.instance == nullptr || g.instance->directed) return false;
  if (g.prizeCollecting) {
    // A transformed MWCS instance has a prize on nearly every node: never few terminals.
    if (g.instance->problemType != toInt(ProblemType::PCSTP) || g.instance->transformedFromMWCS ||
        g.root == nullptr) {
      return false;
    }
    return !g.rooted || (g.fixedRoot != nullptr && g.root != g.fixedRoot);
  }
  return g.instance->problemType == toInt(ProblemType::STP);
}

TerminalDP::Estimate TerminalDP::estimate(const DiGraph& g) {
  Estimate e;
  e.nodes = g.graph.numberOfNodes();
  e.arcs = g.graph.numberOfEdges();
  if (g.prizeCollecting && applies(g)) {
    // Without the artificial root and its arcs; the terminals are the prize nodes (and the fixed
    // root of a rooted graph).
    --e.nodes;
    for (vgraph::adjEntry adj : g.root->adjEntries) {
      (void)adj;
      --e.arcs;
    }
    e.terminals = g.rooted ? 1 : 0;
    for (node v : g.graph.nodes) {
      if (v != g.root && (!g.rooted || v != g.fixedRoot) && g.nodePrize[v] > 0.0) ++e.terminals;
    }
  } else {
    for (node v : g.graph.nodes) {
      if (g.isTerminal[v]) ++e.terminals;
    }
  }
  const int q = std::max(0, e.terminals - 1);
  const double subsets = std::ldexp(1.0, q);
  e.bytes = subsets * static_cast<double>(e.nodes) * (sizeof(double) + sizeof(std::int32_t));
  // Each subset S of size s splits in 2^(s-1) - 1 ways: (3^q + 1) / 2 - 2^q in all.
  e.splitWork = ((std::pow(3.0, q) + 1.0) / 2.0 - subsets) * static_cast<double>(e.nodes);
  const double n = std::max(2.0, static_cast<double>(e.nodes));
  e.pathWork = subsets * static_cast<double>(e.arcs);
  e.heapWork = subsets * n * std::log2(n);
  return e;
}

TerminalDP::Outcome TerminalDP::solve(Solution& tree) {
  const DiGraph& g = graph_;
  if (!applies(g)) return Outcome::NotSteiner;
  const Estimate e = estimate(g);
  if (e.terminals < 2) return Outcome::NotSteiner;
  if (e.terminals > maxTerminals || e.terminals > 31 || e.bytes > maxBytes) return Outcome::TooLarge;
  Flat f;
  if (const Outcome ready = terminaldp::prepare(g, deadline, f); ready != Outcome::Solved) return ready;

  Program program(f, deadline, cpuSeconds);
  if (!program.run()) return Outcome::TimeUp;
  const auto choice = program.optimum();
  const double optimum = choice.value + f.unreachablePrize;
  std::vector<char> chosen;
  if (!program.treeArcs(choice.subset, choice.at, chosen)) {
    LOG(Warn) << "terminal dynamic program: no tree behind its value" << std::endl;
    return Outcome::Inconsistent;
  }
  const Outcome built =
      terminaldp::finishTree(g, f, chosen, choice.at, optimum, "terminal dynamic program", tree);
  if (built == Outcome::Solved) value_ = optimum;
  return built;
}

const char* name(TerminalDP::Outcome outcome) {
  switch (outcome) {
    case TerminalDP::Outcome::Solved: return "solved";
    case TerminalDP::Outcome::NotSteiner: return "not a Steiner tree instance";
    case TerminalDP::Outcome::TooLarge: return "too large";
    case TerminalDP::Outcome::Disconnected: return "terminals not connected";
    case TerminalDP::Outcome::TimeUp: return "time limit";
    case TerminalDP::Outcome::Inconsistent: return "inconsistent";
  }
  return "unknown";
}
