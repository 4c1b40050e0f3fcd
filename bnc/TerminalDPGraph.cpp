// The flat working graph, the budget and the rebuilt tree of the terminal dynamic programs.
#include "bnc/TerminalDPGraph.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"

using vgraph::edge;
using vgraph::node;

namespace terminaldp {

namespace {

// The nodes a tree of a rooted prize-collecting graph can hold: those the fixed root reaches
// over instance arcs (the artificial root and its arc stay out).
std::vector<char> reachedFromFixedRoot(const DiGraph& g) {
  std::vector<char> seen(static_cast<std::size_t>(std::max(1, g.graph.nodeIndexBound())), 0);
  std::vector<node> stack{g.fixedRoot};
  seen[static_cast<std::size_t>(g.fixedRoot->index())] = 1;
  while (!stack.empty()) {
    const node u = stack.back();
    stack.pop_back();
    for (vgraph::adjEntry adj : u->adjEntries) {
      const edge a = adj->theEdge();
      if (a->source() != u) continue;
      const node v = a->target();
      if (v == g.root || seen[static_cast<std::size_t>(v->index())]) continue;
      seen[static_cast<std::size_t>(v->index())] = 1;
      stack.push_back(v);
    }
  }
  return seen;
}

// The chosen arcs as a tree of the working graph: a spanning tree of their union grown from
// `root` (zero-weight arcs can close cycles or repeat an edge), arcs directed away from it,
// leaves that are no terminal cut off. A prize-collecting tree gets the artificial root and one
// arc of it: to the fixed root, or on an unrooted graph to `root` when that arc exists (else to
// the first tree node it reaches, the arcs then turned away from it).
void buildTree(const DiGraph& g, const Flat& f, const std::vector<char>& chosen, int root, Solution& tree) {
  std::vector<std::vector<std::pair<int, int>>> adjacent(static_cast<std::size_t>(f.n));
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!chosen[i]) continue;
    adjacent[static_cast<std::size_t>(f.tail[i])].emplace_back(f.head[i], static_cast<int>(i));
    adjacent[static_cast<std::size_t>(f.head[i])].emplace_back(f.tail[i], static_cast<int>(i));
  }
  std::vector<int> parentArc(static_cast<std::size_t>(f.n), -1);
  std::vector<int> parent(static_cast<std::size_t>(f.n), -1);
  std::vector<char> in(static_cast<std::size_t>(f.n), 0);
  std::vector<int> order{root};
  in[static_cast<std::size_t>(root)] = 1;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int u = order[k];
    for (const auto& [v, i] : adjacent[static_cast<std::size_t>(u)]) {
      if (in[static_cast<std::size_t>(v)]) continue;
      in[static_cast<std::size_t>(v)] = 1;
      parent[static_cast<std::size_t>(v)] = u;
      parentArc[static_cast<std::size_t>(v)] = i;
      order.push_back(v);
    }
  }
  // Leaves last in breadth-first order: a node whose subtree holds no terminal goes.
  std::vector<char> needed(static_cast<std::size_t>(f.n), 0);
  for (int t : f.terminals) needed[static_cast<std::size_t>(t)] = 1;
  for (std::size_t k = order.size(); k-- > 1;) {
    const int v = order[k];
    if (needed[static_cast<std::size_t>(v)]) needed[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])] = 1;
  }
  tree.clearFull();
  tree.root = nullptr;
  for (int v : order) {
    if (!needed[static_cast<std::size_t>(v)]) continue;
    tree.y[f.nodeAt[static_cast<std::size_t>(v)]] = 1.0;
    const int i = parentArc[static_cast<std::size_t>(v)];
    if (i < 0) continue;
    edge a = f.arc[static_cast<std::size_t>(i)];
    // The arc parent -> v: the chosen one when it points that way, else its reverse.
    if (f.head[static_cast<std::size_t>(i)] != v && g.oppositeArc[a] != nullptr) a = g.oppositeArc[a];
    tree.x[a] = 1.0;
  }
  if (!f.prizeCollecting) return;
  const node start = f.rooted ? g.fixedRoot : f.nodeAt[static_cast<std::size_t>(root)];
  edge rootArc = nullptr;
  for (vgraph::adjEntry adj : g.root->adjEntries) {
    const edge a = adj->theEdge();
    if (a->source() != g.root || !(tree.y[a->target()] > 0.5)) continue;
    if (a->target() == start) {
      rootArc = a;
      break;
    }
    if (rootArc == nullptr) rootArc = a;
  }
  tree.y[g.root] = 1.0;
  if (rootArc == nullptr) return;  // no tree: the caller's check rejects it
  tree.x[rootArc] = 1.0;
  if (rootArc->target() != start) tree.directEdges(false);
}

}  // namespace

Flat flatten(const DiGraph& g) {
  Flat f;
  f.prizeCollecting = g.prizeCollecting;
  f.rooted = g.prizeCollecting && g.rooted;
  f.numberOf.assign(static_cast<std::size_t>(std::max(1, g.graph.nodeIndexBound())), -1);
  std::vector<char> reached;
  if (f.rooted) reached = reachedFromFixedRoot(g);
  for (node v : g.graph.nodes) {
    if (f.prizeCollecting) {
      if (v == g.root) continue;
      const double p = g.nodePrize[v];
      if (!(p >= 0.0)) f.negative = true;
      if (f.rooted && !reached[static_cast<std::size_t>(v->index())]) {
        if (p > 0.0) f.unreachablePrize += p;
        continue;
      }
    }
    f.numberOf[static_cast<std::size_t>(v->index())] = f.n++;
    f.nodeAt.push_back(v);
    if (!f.prizeCollecting && g.isTerminal[v]) f.terminals.push_back(f.n - 1);
    if (f.prizeCollecting && (!f.rooted || v != g.fixedRoot) && g.nodePrize[v] > 0.0) {
      f.terminals.push_back(f.n - 1);
      f.prize.push_back(g.nodePrize[v]);
    }
  }
  if (f.rooted) {
    f.terminals.push_back(f.numberOf[static_cast<std::size_t>(g.fixedRoot->index())]);
  } else if (f.prizeCollecting && !f.prize.empty()) {
    f.rootPrize = f.prize.back();
    f.prize.pop_back();
  }
  // Arcs between kept nodes (all of them for Steiner tree graphs).
  auto kept = [&f](edge a) {
    return f.numberOf[static_cast<std::size_t>(a->source()->index())] >= 0 &&
           f.numberOf[static_cast<std::size_t>(a->target()->index())] >= 0;
  };
  std::vector<int> degree(static_cast<std::size_t>(f.n) + 1, 0);
  for (edge a : g.graph.edges) {
    if (kept(a)) ++degree[static_cast<std::size_t>(f.numberOf[static_cast<std::size_t>(a->source()->index())])];
  }
  f.first.assign(static_cast<std::size_t>(f.n) + 1, 0);
  for (int u = 0; u < f.n; ++u) f.first[static_cast<std::size_t>(u) + 1] = f.first[static_cast<std::size_t>(u)] + degree[static_cast<std::size_t>(u)];
  const std::size_t m = static_cast<std::size_t>(f.first.back());
  f.head.resize(m);
  f.tail.resize(m);
  f.weight.resize(m);
  f.arc.resize(m);
  std::vector<int> fill(f.first.begin(), f.first.end() - 1);
  for (edge a : g.graph.edges) {
    if (!kept(a)) continue;
    const int u = f.numberOf[static_cast<std::size_t>(a->source()->index())];
    const std::size_t at = static_cast<std::size_t>(fill[static_cast<std::size_t>(u)]++);
    f.tail[at] = u;
    f.head[at] = f.numberOf[static_cast<std::size_t>(a->target()->index())];
    f.weight[at] = g.arcWeight[a];
    f.arc[at] = a;
    if (!(f.weight[at] >= 0.0)) f.negative = true;
  }
  return f;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool terminalsJoined(const Flat& f) {
  if (f.terminals.empty()) return true;
  std::vector<char> seen(static_cast<std::size_t>(f.n), 0);
  std::vector<int> stack{f.terminals.front()};
  seen[static_cast<std::size_t>(f.terminals.front())] = 1;
  while (!stack.empty()) {
    const int u = stack.back();
    stack.pop_back();
    for (int i = f.first[static_cast<std::size_t>(u)]; i < f.first[static_cast<std::size_t>(u) + 1]; ++i) {
      const int v = f.head[static_cast<std::size_t>(i)];
      if (!seen[static_cast<std::size_t>(v)]) {
        seen[static_cast<std::size_t>(v)] = 1;
        stack.push_back(v);
      }
    }
  }
  return std::all_of(f.terminals.begin(), f.terminals.end(),
                     [&seen](int t) { return seen[static_cast<std::size_t>(t)] != 0; });
}

TerminalDP::Outcome prepare(const DiGraph& g, const Deadline& deadline, Flat& f) {
  f = flatten(g);
  if (f.negative || f.terminals.size() < 2) return TerminalDP::Outcome::NotSteiner;
  // A prize-collecting tree may leave out whatever the root does not reach.
  if (!f.prizeCollecting && !terminalsJoined(f)) return TerminalDP::Outcome::Disconnected;
  if (deadline.reached()) return TerminalDP::Outcome::TimeUp;
  return TerminalDP::Outcome::Solved;
}

TerminalDP::Outcome finishTree(const DiGraph& g, const Flat& f, const std::vector<char>& chosen, int root,
                               double value, const char* program, Solution& tree) {
  Solution built(&g);
  buildTree(g, f, chosen, root, built);
  built.computeObjective();
  const double expected = value + g.fixedCost;
  if (!built.valid || std::fabs(built.objective - expected) > 1e-6 * std::max(1.0, std::fabs(expected))) {
    LOG(Warn) << program << ": its tree (" << built.objective << ") differs from its value (" << expected << ")"
              << std::endl;
    return TerminalDP::Outcome::Inconsistent;
  }
  built.bound = built.objective;
  built.noBound = false;
  tree = built;
  return TerminalDP::Outcome::Solved;
}

}  // namespace terminaldp
