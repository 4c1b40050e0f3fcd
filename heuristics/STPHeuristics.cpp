// The heuristic engine: construction, restricted spanning tree, pruning, multi-starts and the
// local-improvement driver (see the header).
#include "heuristics/STPHeuristics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <unordered_set>

#include "graph/BinaryHeap2.h"
#include "heuristics/RandomShuffle.h"
#include "model/DiGraph.h"
#include "model/ProblemType.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
constexpr double kMax = std::numeric_limits<double>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Terminals off the tree join it greedily: a terminal takes its cheapest arc from the tree when
// that arc costs less than its prize, and its terminal neighbours off the tree are then looked at
// again. `onTree`/`offTree` read the caller's record of the tree, `take` adds a node by an arc.
// Returns the prize gained less the arc cost paid.
template <class OnTree, class OffTree, class Take>
double insertTerminalsGreedily(const vgraph::Graph& G, const vgraph::EdgeArray<double>& cost,
                               const vgraph::NodeArray<double>& prize,
                               const vgraph::NodeArray<bool>& term,
                               vgraph::NodeArray<bool>& visited, OnTree onTree, OffTree offTree,
                               Take take) {
  std::vector<node> stack;
  for (node v : G.nodes) {
    visited[v] = false;
    if (offTree(v) && term[v]) stack.push_back(v);
  }
  double saved = 0.0;
  while (!stack.empty()) {
    node v = stack.back();
    stack.pop_back();
    if (visited[v]) continue;
    visited[v] = true;
    double best = prize[v];
    edge chosen = nullptr;
    for (adjEntry adj : v->adjEntries) {
      edge a = adj->theEdge();
      if (a->target() != v || a->source() == v || !onTree(a->source())) continue;
      if (best > cost[a] + 0.00001) {
        chosen = a;
        best = cost[a];
      }
    }
    if (chosen == nullptr) continue;
    for (adjEntry adj : v->adjEntries) {
      edge a = adj->theEdge();
      node u = a->source();
      if (a->target() == v && u != v && offTree(u) && term[u]) {
        visited[u] = false;
        stack.push_back(u);
      }
    }
    take(v, chosen);
    saved += prize[v] - cost[chosen];
  }
  return saved;
}

// Paces the starts of a multi-start against the deadline: the first start always runs (a call
// gives a tree), a later one begins only when the time left exceeds the longest start so far,
// so that the last start ends by the deadline instead of one start past it.
class StartPacer {
 public:
  explicit StartPacer(const Deadline& deadline) : deadline_(deadline) {}
  // Call before each start; false: stop starting.
  bool mayStart() {
    const Deadline::Clock::time_point now = Deadline::Clock::now();
    if (started_) {
      longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
      if (deadline_.reached() || deadline_.secondsLeft() < longest_) return false;
    }
    started_ = true;
    last_ = now;
    return true;
  }

 private:
  Deadline deadline_;
  bool started_ = false;
  Deadline::Clock::time_point last_{};
  double longest_ = 0.0;
};

// The walk over equal trees (tieWalk): the share of the smallest weight at which a heavier
// tree is taken with probability 1/e, and the steps without a lighter tree after which the
// walk goes back to its lightest tree.
constexpr double kWalkTemperature = 0.3;
constexpr int kWalkRestart = 2000;

}  // namespace

std::atomic<std::uint32_t> STPHeuristics::instanceCount{0};

STPHeuristics::STPHeuristics(DiGraph* g)
    : STPHeuristics(g, Seed{static_cast<std::uint32_t>(instanceCount.fetch_add(1)) +
                            static_cast<std::uint32_t>(params.seed)}) {}

STPHeuristics::STPHeuristics(DiGraph* g, Seed seed)
    : digraph(g),
      numNodes(g->graph.numberOfNodes()),
      generator(seed.value),
      workSolution(g),
      mstSolution(g),
      heapPos(g->graph, -1),
      pred(g->graph, nullptr),
      dist(g->graph, 0.0),
      hops(g->graph, 0),
      excluded(g->graph, false),
      outOfHeap(g->graph, true),
      connected(g->graph, false),
      treeDegree(g->graph, 0),
      spanned(g->graph, false),
      netWorth(g->graph, 0.0),
      visited(g->graph, false),
      nodeInsertion(*g->instance),
      keypathExchange(*g->instance),
      keynodeRemoval(*g->instance),
      nodeExchange(*g->instance),
      edgeUse(g->graph, 0) {
  for (node v : g->graph.nodes) {
    const bool take = g->prizeCollecting ? g->realTerminal[v] : g->isTerminal[v];
    if (take) {
      terminals.push_back(v);
      subsetTerminals.push_back(v);
    }
  }
  nodeInsertion.generator = &generator;
  keypathExchange.generator = &generator;
  keynodeRemoval.generator = &generator;
  nodeExchange.generator = &generator;
  TreeVoronoiSearch::shareDiagrams(keypathExchange, keynodeRemoval);
}

STPHeuristics::~STPHeuristics() { clearSolArchive(); }

int STPHeuristics::idx(node v) const { return digraph->nodeVarIndex[v]; }

bool STPHeuristics::allowed(const std::vector<double>& lp, node v, double thr) const {
  return lp[static_cast<std::size_t>(idx(v))] > thr;
}

bool STPHeuristics::hasNegative(const vgraph::EdgeArray<double>& cost) const {
  for (edge a : digraph->graph.edges) {
    if (cost[a] < 0.0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Engine

void STPHeuristics::extendSol4ArtRootConstraints(Solution* s) {
  node r = digraph->root;
  edge chosen = nullptr;
  for (adjEntry adj : r->adjEntries) {
    edge a = adj->theEdge();
    if (a->source() != r) continue;
    node t = a->target();
    if (s->y[t] == 1.0) {
      s->x[a] = 0.0;
      if (chosen == nullptr || t->index() < chosen->target()->index()) chosen = a;
    }
  }
  if (chosen != nullptr) {
    s->y[r] = 1.0;
    s->x[chosen] = 1.0;
    s->root = r;
    s->directEdges(false);
  } else {
    s->valid = false;
  }
}

double STPHeuristics::buildSingleNodeSolution(std::vector<double>& lp,
                                              const vgraph::NodeArray<double>& prize, double thr,
                                              Solution* s) {
  node best = nullptr;
  for (node v : digraph->graph.nodes) {
    if (!allowed(lp, v, thr) || prize[v] <= 0.0) continue;
    if (best == nullptr || prize[v] > prize[best]) best = v;
  }
  if (best == nullptr) return kNaN;
  s->y[best] = 1.0;
  return s->computeObjective();
}

double STPHeuristics::buildSingleNodeSolution(node v, Solution* s) {
  s->y[v] = 1.0;
  if (digraph->prizeCollecting) extendSol4ArtRootConstraints(s);
  return s->computeObjective();
}

Solution* STPHeuristics::newStoredSolution() {
  solArchive.push_back(new Solution(digraph));
  return solArchive.back();
}

void STPHeuristics::clearSolArchive() {
  for (Solution* s : solArchive) delete s;
  solArchive.clear();
}

std::vector<Solution*> STPHeuristics::takeSolArchive() {
  std::vector<Solution*> out;
  out.swap(solArchive);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Shortest-path construction

double STPHeuristics::PrimIrestricted(std::vector<double>& lp, node start, Solution* sol,
                                      double thr, const vgraph::EdgeArray<double>& cost,
                                      const vgraph::NodeArray<double>& prize,
                                      const vgraph::NodeArray<bool>& term) {
  const vgraph::Graph& G = digraph->graph;
  const double far = kMax - digraph->maxArcWeight;
  for (node v : G.nodes) {
    heapPos[v] = -1;
    pred[v] = nullptr;
    dist[v] = far;
    hops[v] = 2147483647;
    outOfHeap[v] = true;
    connected[v] = false;
  }
  node artificialRoot = digraph->prizeCollecting ? digraph->root : nullptr;
  auto isTarget = [&](node v) { return v != artificialRoot && term[v] && allowed(lp, v, thr); };
  std::vector<node> targets;
  for (node v : G.nodes) {
    if (isTarget(v)) targets.push_back(v);
  }
  const int k = static_cast<int>(targets.size());
  // A rooted graph grows the tree from its fixed root, so one target besides it is enough.
  const node fixedRoot = digraph->rooted ? digraph->fixedRoot : nullptr;
  if (k < (fixedRoot != nullptr ? 1 : 2)) return kNaN;
  node s = start;
  if (s == nullptr) s = targets[static_cast<std::size_t>(std::rand() % k)];
  if (fixedRoot != nullptr) s = fixedRoot;
  if (hasNegative(cost)) return kNaN;

  vgraph::BinaryHeap2<double, node> heap(numNodes);
  connected[s] = true;
  dist[s] = 0.0;
  hops[s] = 0;
  heap.insert(s, 0.0, &heapPos[s]);
  outOfHeap[s] = false;
  // The fixed root counts only when it is a target itself (it need not be one).
  int remaining = (fixedRoot != nullptr ? isTarget(s) : digraph->isTerminal[s]) ? k - 1 : k;
  // A node re-enters the heap when it joins the tree; one already waiting gets a smaller key.
  auto enter = [&](node v, double key) {
    if (outOfHeap[v]) {
      heap.insert(v, key, &heapPos[v]);
      outOfHeap[v] = false;
    } else if (key <= heap.getPriority(heapPos[v])) {
      heap.decreaseKey(heapPos[v], key);
    }
  };
  while (!heap.empty()) {
    node v = heap.extractMin();
    outOfHeap[v] = true;
    if (isTarget(v) && !connected[v]) {
      do {
        dist[v] = 0.0;
        hops[v] = 0;
        if (isTarget(v)) dist[v] = 0.000001;
        enter(v, dist[v]);
        connected[v] = true;
        v = pred[v]->source();
      } while (!connected[v]);
      if (--remaining == 0) break;
      continue;
    }
    for (adjEntry adj : v->adjEntries) {
      edge a = adj->theEdge();
      if (a->source() != v) continue;
      node w = a->target();
      const double nd = dist[v] + cost[a];
      if (dist[w] > nd + 0.001) {
        dist[w] = nd;
        enter(w, nd);
        hops[w] = hops[v] + 1;
        pred[w] = a;
      } else if (std::trunc(dist[w]) == std::trunc(nd) && hops[v] + 1 < hops[w]) {
        pred[w] = a;
        hops[w] = hops[v] + 1;
      }
    }
  }
  for (node v : G.nodes) lp[static_cast<std::size_t>(idx(v))] = connected[v] ? 1.0 : 0.0;
  return MSTrestricted(lp, sol, 0.5, digraph->arcWeight, digraph->nodePrize, term);
}

void STPHeuristics::twoNodeSolutions(Solution* sol) {
  edge best = nullptr;
  double bestValue = 0.0;
  for (edge a : digraph->graph.edges) {
    node u = a->source();
    node w = a->target();
    if (u == digraph->root) continue;
    node bu = digraph->voronoiBase[u];
    node bw = digraph->voronoiBase[w];
    if (bu == nullptr || bw == nullptr || bu == bw) continue;
    const double c = digraph->voronoiDist[u] + digraph->voronoiDist[w] + digraph->arcWeight[a] -
                     (digraph->nodePrize[bu] + digraph->nodePrize[bw]);
    if (best == nullptr || c < bestValue) {
      best = a;
      bestValue = c;
    }
  }
  if (best == nullptr) return;
  node bu = digraph->voronoiBase[best->source()];
  node bw = digraph->voronoiBase[best->target()];
  std::vector<double> lp(static_cast<std::size_t>(numNodes), 0.0);
  lp[static_cast<std::size_t>(idx(bu))] = 1.0;
  lp[static_cast<std::size_t>(idx(bw))] = 1.0;
  prune = false;
  PrimIrestricted(lp, bu, sol, 0.5, digraph->arcWeight, digraph->nodePrize, digraph->isTerminal);
  prune = true;
  sol->computeObjective();
}

// ---------------------------------------------------------------------------------------------
// Restricted spanning tree

double STPHeuristics::MSTrestricted(std::vector<double>& lp, Solution* sol, double thr,
                                    const vgraph::EdgeArray<double>& cost,
                                    const vgraph::NodeArray<double>& prize,
                                    const vgraph::NodeArray<bool>& term) {
  const vgraph::Graph& G = digraph->graph;
  if (checkDuplicateSets) {
    std::vector<bool> signature(static_cast<std::size_t>(numNodes));
    for (int i = 0; i < numNodes; ++i) signature[static_cast<std::size_t>(i)] = lp[static_cast<std::size_t>(i)] > thr;
    if (!triedSets.insert(std::move(signature)).second) return kNaN;
  }
  vgraph::BinaryHeap2<double, node> heap(128);
  for (node v : G.nodes) {
    pred[v] = nullptr;
    treeDegree[v] = 0;
    spanned[v] = false;
    excluded[v] = false;
    heapPos[v] = -1;
  }
  double value = 0.0;
  int t = 0;
  node s = nullptr;
  for (node v : G.nodes) {
    if (!allowed(lp, v, thr)) {
      excluded[v] = true;
      value += prize[v];
    } else {
      heap.insert(v, kMax, &heapPos[v]);
      if (term[v]) {
        ++t;
        s = v;
      }
    }
  }
  if (digraph->rooted && digraph->root->lastAdj() != nullptr) {
    s = digraph->root->lastAdj()->theEdge()->target();
    if (excluded[s]) return kNaN;  // the fixed root must be allowed
  }
  if (t == 0) return kNaN;
  heap.decreaseKey(heapPos[s], 0.0);
  // Degree bounds: a node takes children up to its bound less the edge to its parent (the
  // start has none); treeDegree counts the children it offered to. A node whose bound is 0
  // joins no edge.
  const bool degreeBounded = digraph->instance->problemType == toInt(ProblemType::DCST);
  auto childPlaces = [&](node v) {
    return static_cast<std::int64_t>(digraph->maxDegree[v]) - (v == s ? 0 : 1);
  };
  while (!heap.empty()) {
    node v = heap.extractMin();
    spanned[v] = true;
    if (term[v] && --t == 0) break;
    for (adjEntry adj : v->adjEntries) {
      edge a = adj->theEdge();
      if (a->source() != v) continue;
      node w = a->target();
      if (spanned[w] || excluded[w]) continue;
      if (degreeBounded && !(static_cast<std::int64_t>(treeDegree[v]) < childPlaces(v))) break;
      if (degreeBounded && digraph->maxDegree[w] == 0) continue;
      const double c = cost[a];
      if (heap.getPriority(heapPos[w]) > c + 0.00001) {
        heap.decreaseKey(heapPos[w], term[w] ? c + 0.00001 : c);
        pred[w] = a;
        treeDegree[v] += 1;
      }
    }
  }
  for (node v : G.nodes) treeDegree[v] = 0;
  int r = 0;
  for (node v : G.nodes) {
    if (spanned[v]) {
      if (edge a = pred[v]) {
        treeDegree[a->source()] += 1;
        treeDegree[a->target()] += 1;
        value += cost[a];
      } else {
        ++r;
      }
    } else if (!excluded[v]) {
      value += prize[v];
    }
  }
  if (r != 1) return value;
  if (prune) {
    if (digraph->prizeCollecting) {
      value -= MSTPrunePCSTP(cost, prize, pred, spanned, s);
    } else {
      value -= MSTPruneSTP(cost, term, pred, treeDegree, spanned);
    }
  }
  if (digraph->prizeCollecting) value -= simpleNodeInsertion(cost, prize, term, spanned, pred);

  mstSolution.x.fill(0.0);
  for (node v : G.nodes) {
    if (spanned[v]) {
      mstSolution.y[v] = 1.0;
      if (edge a = pred[v]) {
        mstSolution.x[a] = 1.0;
        edgeUse[a] += 1;
      }
    } else {
      mstSolution.y[v] = 0.0;
    }
  }
  mstSolution.y[s] = 1.0;
  mstSolution.valid = true;
  mstSolution.root = digraph->root;
  mstSolution.directEdges(false);
  if (digraph->prizeCollecting) {
    if (params.ymodel == 0) {
      extendSol4ArtRootConstraints(&mstSolution);
    } else {
      mstSolution.y[digraph->root] = 1.0;
    }
  }
  mstSolution.computeObjective();
  const double newValue = mstSolution.getObjective();
  const double oldValue = sol->getObjective();
  if (!sol->valid || oldValue > newValue) *sol = mstSolution;
  return value;
}

double STPHeuristics::MSTPruneSTP(const vgraph::EdgeArray<double>& cost,
                                  const vgraph::NodeArray<bool>& term,
                                  vgraph::NodeArray<edge>& predArc,
                                  vgraph::NodeArray<int>& degree,
                                  vgraph::NodeArray<bool>& inTree) {
  auto byIndex = [](node a, node b) { return a->index() < b->index(); };
  std::set<node, decltype(byIndex)> leaves(byIndex);
  for (node v : digraph->graph.nodes) {
    if (inTree[v] && !term[v] && degree[v] == 1) leaves.insert(v);
  }
  double removed = 0.0;
  while (!leaves.empty()) {
    node v = *leaves.begin();
    leaves.erase(leaves.begin());
    edge a = predArc[v];
    if (a == nullptr) continue;  // the start of the tree is never stripped
    node u = a->opposite(v);
    removed += cost[a];
    predArc[v] = nullptr;
    inTree[v] = false;
    degree[v] = 0;
    degree[u] -= 1;
    if (degree[u] == 1 && !term[u]) leaves.insert(u);
  }
  return removed;
}

double STPHeuristics::MSTPrunePCSTP(const vgraph::EdgeArray<double>& cost,
                                    const vgraph::NodeArray<double>& prize,
                                    vgraph::NodeArray<edge>& predArc,
                                    vgraph::NodeArray<bool>& inTree, node start) {
  const vgraph::Graph& G = digraph->graph;
  for (node v : G.nodes) netWorth[v] = inTree[v] ? prize[v] : 0.0;
  std::vector<node> order;
  std::vector<node> stack{start};
  while (!stack.empty()) {
    node v = stack.back();
    stack.pop_back();
    order.push_back(v);
    for (adjEntry adj : v->adjEntries) {
      node w = adj->twinNode();
      if (w != v && inTree[w] && predArc[w] == adj->theEdge()) stack.push_back(w);
    }
  }
  double saved = 0.0;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    node w = *it;
    edge a = predArc[w];
    if (a == nullptr) continue;
    node p = a->opposite(w);
    const double d = netWorth[w] - cost[a];
    if (d > 0) {
      netWorth[p] += d;
      continue;
    }
    std::vector<node> cut{w};
    predArc[w] = nullptr;
    inTree[w] = false;
    while (!cut.empty()) {
      node x = cut.back();
      cut.pop_back();
      for (adjEntry adj : x->adjEntries) {
        node c = adj->twinNode();
        if (c != x && inTree[c] && predArc[c] == adj->theEdge()) {
          predArc[c] = nullptr;
          inTree[c] = false;
          cut.push_back(c);
        }
      }
    }
    saved += -d;
  }
  return saved;
}

double STPHeuristics::simpleNodeInsertion(const vgraph::EdgeArray<double>& cost,
                                          const vgraph::NodeArray<double>& prize,
                                          const vgraph::NodeArray<bool>& term,
                                          vgraph::NodeArray<bool>& inTree,
                                          vgraph::NodeArray<edge>& predArc) {
  return insertTerminalsGreedily(
      digraph->graph, cost, prize, term, visited, [&](node v) { return inTree[v]; },
      [&](node v) { return !inTree[v]; },
      [&](node v, edge chosen) {
        inTree[v] = true;
        predArc[v] = chosen;
      });
}

double STPHeuristics::MSTPrunePCSTPSol(Solution& sol, node start) {
  const vgraph::Graph& G = digraph->graph;
  for (node v : G.nodes) {
    netWorth[v] = sol.y[v] > 0.9 ? digraph->nodePrize[v] : 0.0;
    pred[v] = nullptr;
  }
  std::vector<node> order;
  std::vector<node> stack{start};
  while (!stack.empty()) {
    node v = stack.back();
    stack.pop_back();
    for (adjEntry adj : v->adjEntries) {
      edge a = adj->theEdge();
      node w = a->target();
      if (a->source() != v || w == v || sol.x[a] < 0.1) continue;
      if (w == start || pred[w] != nullptr) continue;  // not a tree: keep the first arc
      pred[w] = a;
      order.push_back(w);
      stack.push_back(w);
    }
  }
  double saved = 0.0;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    node w = *it;
    edge a = pred[w];
    if (a == nullptr) continue;
    node p = a->opposite(w);
    const double d = netWorth[w] - digraph->arcWeight[a];
    if (d > 0) {
      netWorth[p] += d;
      continue;
    }
    sol.x[a] = 0.0;
    sol.y[w] = 0.0;
    pred[w] = nullptr;
    std::vector<node> cut{w};
    while (!cut.empty()) {
      node x = cut.back();
      cut.pop_back();
      for (adjEntry adj : x->adjEntries) {
        edge b = adj->theEdge();
        node l = adj->twinNode();
        if (l != x && sol.x[b] >= 0.1 && pred[l] == b) {
          sol.x[b] = 0.0;
          sol.y[l] = 0.0;
          pred[l] = nullptr;
          cut.push_back(l);
        }
      }
    }
    saved += -d;
  }
  return saved;
}

double STPHeuristics::simpleNodeInsertionSol(Solution* sol) {
  // The two tests on y keep their own thresholds: a node between them is neither on nor off.
  return insertTerminalsGreedily(
      digraph->graph, digraph->arcWeight, digraph->nodePrize, digraph->isTerminal, visited,
      [&](node v) { return sol->y[v] > 0.9; }, [&](node v) { return sol->y[v] < 0.1; },
      [&](node v, edge chosen) {
        sol->y[v] = 1.0;
        sol->x[chosen] = 1.0;
      });
}

// ---------------------------------------------------------------------------------------------
// Multi-starts

void STPHeuristics::keepBest(Solution& c, Solution& k) {
  if (c.isFeasible() && (!k.valid || k.getObjective() > c.getObjective())) k = c;
}

std::uint64_t STPHeuristics::rootLoopBound(int nRoots) const {
  // The last position taken is the unsigned 32-bit value of nRoots - 1.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(nRoots - 1));
}

void STPHeuristics::resetArchive() { clearSolArchive(); }

void STPHeuristics::offer(Solution& s) {
  if (solver != nullptr) solver->setIncumbent(s);
}

void STPHeuristics::multiStartTerminalCutOff(Solution& best, std::vector<double>& lp, int nRoots,
                                             bool ls, const vgraph::EdgeArray<double>& cost) {
  heur::shuffleList(generator, terminals);
  const std::uint64_t last = rootLoopBound(nRoots);
  StartPacer pacer(deadline);
  for (std::uint64_t i = 0; i < terminals.size() && i <= last; ++i) {
    if (!pacer.mayStart()) break;
    node r = terminals[static_cast<std::size_t>(i)];
    workSolution.clearFull();
    for (int f = 0; f < 5; ++f) {
      std::vector<double> v(lp);
      PrimIrestricted(v, r, &workSolution, f * 0.2 + 0.1, cost, digraph->nodePrize,
                      digraph->realTerminal);
    }
    if (ls) localImprovementU(workSolution);
    keepBest(workSolution, best);
  }
}

void STPHeuristics::multiStartAllTerminalsNoArchive(Solution& best, int nRoots, bool ls,
                                                    const vgraph::EdgeArray<double>& cost) {
  std::vector<double> v(static_cast<std::size_t>(numNodes), 1.0);
  heur::shuffleList(generator, terminals);
  const std::uint64_t last = rootLoopBound(nRoots);
  StartPacer pacer(deadline);
  for (std::uint64_t i = 0; i < terminals.size() && i <= last; ++i) {
    if (!pacer.mayStart()) break;
    node r = terminals[static_cast<std::size_t>(i)];
    workSolution.clearFull();
    PrimIrestricted(v, r, &workSolution, 0.5, cost, digraph->nodePrize, digraph->isTerminal);
    if (!workSolution.valid) continue;
    if (ls) localImprovementU(workSolution);
    keepBest(workSolution, best);
  }
}

Solution STPHeuristics::multiStartAllTerminals(int nRoots, bool ls) {
  return multiStartAllTerminals(nRoots, ls, digraph->arcWeight);
}

Solution STPHeuristics::multiStartAllTerminals(int nRoots, bool ls,
                                               const vgraph::EdgeArray<double>& cost) {
  resetArchive();
  Solution result(digraph);
  std::vector<double> v(static_cast<std::size_t>(numNodes), 1.0);
  heur::shuffleList(generator, terminals);
  const std::uint64_t last = rootLoopBound(nRoots);
  StartPacer pacer(deadline);
  for (std::uint64_t i = 0; i < terminals.size() && i <= last; ++i) {
    if (!pacer.mayStart()) break;
    node r = terminals[static_cast<std::size_t>(i)];
    Solution* s = newStoredSolution();
    PrimIrestricted(v, r, s, 0.5, cost, digraph->nodePrize, digraph->isTerminal);
    offer(*s);
    if (ls) localImprovementU(*s);
    offer(*s);
    keepBest(*s, result);
  }
  return result;
}

Solution STPHeuristics::multiStartTerminalSubset(int nRoots, bool ls) {
  return multiStartTerminalSubset(nRoots, ls, digraph->arcWeight);
}

Solution STPHeuristics::multiStartTerminalSubset(int nRoots, bool ls,
                                                 const vgraph::EdgeArray<double>& cost) {
  resetArchive();
  Solution result(digraph);
  heur::shuffleList(generator, terminals);
  const std::uint64_t last = rootLoopBound(nRoots);
  const int L = static_cast<int>(subsetTerminals.size());
  StartPacer pacer(deadline);
  bool paced = true;
  std::vector<Solution*> built;
  for (std::uint64_t i = 0; i < terminals.size() && i <= last && paced; ++i) {
    node r = terminals[static_cast<std::size_t>(i)];
    for (int f = 5; f >= 1; --f) {
      if (!pacer.mayStart()) {
        paced = false;
        break;
      }
      if (f == 5) heur::shuffleList(generator, subsetTerminals);
      const double want = static_cast<double>(f * L) * 0.2;
      int k = static_cast<int>(std::ceil(want));
      if (k < 1) k = 1;
      if (k > L) k = L;
      std::vector<double> v(static_cast<std::size_t>(numNodes), 0.0);
      for (int j = 0; j < k; ++j) v[static_cast<std::size_t>(idx(subsetTerminals[static_cast<std::size_t>(j)]))] = 1.0;
      Solution* s = newStoredSolution();
      PrimIrestricted(v, r, s, 0.5, cost, digraph->nodePrize, digraph->realTerminal);
      offer(*s);
      if (ls && subsetSearches <= 0) {
        localImprovementU(*s);
        offer(*s);
      }
      if (ls && subsetSearches > 0) built.push_back(s);
      keepBest(*s, result);
    }
    if (!built.empty()) searchLightest(built, result);
  }
  return result;
}

void STPHeuristics::searchLightest(std::vector<Solution*>& built, Solution& result) {
  // The constructions of one root differ in the terminals they start from, but often end as the
  // same tree or close to it; the local searches cost far more than the constructions on large
  // graphs, and improve the lightest ones to the best trees as a rule.
  std::stable_sort(built.begin(), built.end(),
                   [](const Solution* a, const Solution* b) { return a->objective < b->objective; });
  std::vector<double> seen;
  int searches = 0;
  for (Solution* s : built) {
    if (searches == subsetSearches || deadline.reached()) break;
    if (!s->valid) continue;
    // Equal values from one root are as a rule the same tree: searched once.
    if (std::find(seen.begin(), seen.end(), s->objective) != seen.end()) continue;
    seen.push_back(s->objective);
    ++searches;
    localImprovementU(*s);
    offer(*s);
    keepBest(*s, result);
  }
  built.clear();
}

Solution STPHeuristics::multiStartAllTerminalsFreq(int nRoots, bool ls,
                                                   const vgraph::EdgeArray<double>& cost) {
  resetArchive();
  Solution result(digraph);
  std::vector<double> v(static_cast<std::size_t>(numNodes), 1.0);
  heur::shuffleList(generator, terminals);
  const int L = static_cast<int>(terminals.size());
  if (L == 0) return result;  // no root to wrap around to: an empty, not valid tree
  vgraph::EdgeArray<double> perturbed(digraph->graph, 0.0);
  StartPacer pacer(deadline);
  for (int i = 0; i < nRoots; ++i) {
    if (!pacer.mayStart()) break;
    node r = terminals[static_cast<std::size_t>(i % L)];
    for (edge a : digraph->graph.edges) {
      double factor = 2.0;
      if (i % 3 == 0) factor = 1.25 + 0.75 * edgeUse[a] / static_cast<double>(i + 1);
      if (i % 3 == 1) factor = 2.0 - 0.75 * edgeUse[a] / static_cast<double>(i + 1);
      const double noise = static_cast<double>(std::rand() % 1000) / 1000.0;
      perturbed[a] = cost[a] + noise * factor * cost[a];
    }
    Solution s(digraph);
    PrimIrestricted(v, r, &s, 0.5, perturbed, digraph->nodePrize, digraph->isTerminal);
    if (ls) localImprovementU(s);
    keepBest(s, result);
  }
  return result;
}

Solution STPHeuristics::tieWalk(const Solution& start, int steps, bool ls, const std::vector<double>* guide) {
  Solution best(digraph);
  best = start;
  if (!start.valid || digraph->instance->problemType == toInt(ProblemType::DCST)) return best;
  const node artificial = digraph->prizeCollecting ? digraph->root : nullptr;
  const node fixedRoot = digraph->rooted ? digraph->fixedRoot : nullptr;
  const vgraph::EdgeArray<double>& cost = digraph->arcWeight;
  const vgraph::NodeArray<double>& prize = digraph->nodePrize;
  const vgraph::NodeArray<bool>& term = digraph->realTerminal;
  // Two trees whose values differ by rounding only count as equal.
  const auto tie = [](double a) { return 1e-9 * std::max(1.0, std::fabs(a)); };
  // The walk's own arrays are indexed by the node's index in the graph: a step looks up its
  // nodes many times, and the compact number costs a second load each time.
  const auto at = [](node v) { return static_cast<std::size_t>(v->index()); };
  const std::size_t n = static_cast<std::size_t>(std::max(digraph->graph.maxNodeIndex() + 1, 0));
  double totalPrize = 0.0;
  for (node v : digraph->graph.nodes) {
    if (v != artificial) totalPrize += prize[v];
  }

  // A step looks only at the nodes of its set and their arcs: the set is marked with the
  // step's stamp, spanned from its root by Prim's algorithm until every prize node of the set
  // is reached (a prize node out of reach: the set gives no tree), stripped of leaves without
  // prize, and extended by the prize nodes next to it whose prize exceeds their cheapest arc
  // from it (as MSTrestricted does, without its pass over the whole graph). Its value is the
  // tree's arc cost plus the prizes it leaves out.
  std::vector<std::uint32_t> inSet(n, 0);     // == stamp: in the step's set
  std::vector<std::uint32_t> reached(n, 0);   // == stamp: spanned (or inserted)
  std::vector<std::uint32_t> listed(n, 0);    // == stamp: listed by the current move
  std::vector<double> key(n, 0.0);
  std::vector<edge> via(n, nullptr);
  std::vector<int> degree(n, 0);
  std::uint32_t stamp = 0;
  std::vector<node> members;
  std::vector<node> spannedList;
  std::vector<node> leaves;
  std::vector<std::pair<double, node>> heap;
  const auto later = [](const std::pair<double, node>& x, const std::pair<double, node>& y) {
    return x.first > y.first || (x.first == y.first && x.second->index() > y.second->index());
  };
  // Spans `members` (marked with `stamp` in inSet); the tree's nodes go to `spannedList`.
  const auto span = [&](double& value) -> bool {
    node s = fixedRoot;
    int prizeNodes = 0;
    for (node v : members) {
      if (term[v]) {
        ++prizeNodes;
        if (s == nullptr) s = v;
      }
    }
    if (s == nullptr || prizeNodes == 0 || inSet[at(s)] != stamp) return false;
    spannedList.clear();
    heap.clear();
    for (node v : members) key[at(v)] = kMax;
    key[at(s)] = 0.0;
    via[at(s)] = nullptr;
    heap.emplace_back(0.0, s);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const auto [k, v] = heap.back();
      heap.pop_back();
      if (reached[at(v)] == stamp || k > key[at(v)]) continue;
      reached[at(v)] = stamp;
      degree[at(v)] = 0;
      spannedList.push_back(v);
      if (term[v] && --prizeNodes == 0) break;
      for (adjEntry adj : v->adjEntries) {
        edge a = adj->theEdge();
        if (a->source() != v) continue;
        const node w = a->target();
        if (inSet[at(w)] != stamp || reached[at(w)] == stamp) continue;
        const double c = cost[a];
        if (key[at(w)] > c + 0.00001) {
          key[at(w)] = term[w] ? c + 0.00001 : c;
          via[at(w)] = a;
          heap.emplace_back(key[at(w)], w);
          std::push_heap(heap.begin(), heap.end(), later);
        }
      }
    }
    if (prizeNodes > 0) return false;
    // Leaves without prize are stripped (never the tree's root).
    for (node v : spannedList) {
      if (edge a = via[at(v)]; v != s && a != nullptr) {
        degree[at(v)] += 1;
        degree[at(a->source())] += 1;
      }
    }
    leaves.clear();
    for (node v : spannedList) {
      if (v != s && !term[v] && degree[at(v)] == 1) leaves.push_back(v);
    }
    while (!leaves.empty()) {
      const node v = leaves.back();
      leaves.pop_back();
      reached[at(v)] = 0;
      const node u = via[at(v)]->source();
      if (--degree[at(u)] == 1 && u != s && !term[u]) leaves.push_back(u);
    }
    std::size_t kept = 0;
    for (node v : spannedList) {
      if (reached[at(v)] == stamp) spannedList[kept++] = v;
    }
    spannedList.resize(kept);
    // Prize nodes next to the tree join it by their cheapest arc from it when that costs less
    // than their prize; their prize neighbours are then looked at again.
    leaves.clear();
    for (node v : spannedList) {
      for (adjEntry adj : v->adjEntries) {
        const node w = adj->twinNode();
        if (w != artificial && term[w] && reached[at(w)] != stamp) leaves.push_back(w);
      }
    }
    while (!leaves.empty()) {
      const node v = leaves.back();
      leaves.pop_back();
      if (reached[at(v)] == stamp) continue;
      double cheapest = prize[v];
      edge chosen = nullptr;
      for (adjEntry adj : v->adjEntries) {
        edge a = adj->theEdge();
        if (a->target() != v || a->source() == v || reached[at(a->source())] != stamp) continue;
        if (a->source() == artificial) continue;
        if (cheapest > cost[a] + 0.00001) {
          chosen = a;
          cheapest = cost[a];
        }
      }
      if (chosen == nullptr) continue;
      reached[at(v)] = stamp;
      via[at(v)] = chosen;
      spannedList.push_back(v);
      for (adjEntry adj : v->adjEntries) {
        const node w = adj->twinNode();
        if (w != artificial && term[w] && reached[at(w)] != stamp) leaves.push_back(w);
      }
    }
    value = totalPrize;
    for (node v : spannedList) {
      value -= prize[v];
      if (edge a = via[at(v)]; v != s && a != nullptr) value += cost[a];
    }
    return true;
  };

  // The current tree: its nodes (marks and list), the XOR of their keys, and its value.
  // Sets are told apart by an XOR of random 64-bit keys of their nodes (a collision only
  // skips a step).
  // Drawn in the order of the compact numbers, one a node.
  std::vector<std::uint64_t> keys(n);
  {
    std::vector<std::uint64_t> drawn(static_cast<std::size_t>(numNodes));
    for (std::uint64_t& k : drawn) k = (static_cast<std::uint64_t>(generator()) << 32) ^ generator();
    for (node v : digraph->graph.nodes) keys[at(v)] = drawn[static_cast<std::size_t>(idx(v))];
  }
  std::vector<char> current(n, 0);
  std::vector<node> onTree;
  std::uint64_t currentKey = 0;
  double currentValue = 0.0;
  const auto moveTo = [&](const std::vector<node>& nodes, double value) {
    for (node v : onTree) current[at(v)] = 0;
    onTree = nodes;
    currentKey = 0;
    for (node v : onTree) {
      current[at(v)] = 1;
      currentKey ^= keys[at(v)];
    }
    currentValue = value;
  };
  ++stamp;
  members.clear();
  for (node v : digraph->graph.nodes) {
    if (v != artificial && start.y[v] > 0.5) {
      inSet[at(v)] = stamp;
      members.push_back(v);
    }
  }
  double startValue = 0.0;
  if (!span(startValue)) return best;
  moveTo(spannedList, startValue);
  std::vector<node> bestNodes = onTree;
  double bestValue = startValue;

  std::vector<node> border;
  bool borderStale = true;
  std::vector<node> around;
  std::vector<node> added;
  StartPacer pacer(deadline);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // One node of a non-empty list; with a guide, drawn towards high values (nodes to join) or
  // low values (leaving: `leaving`), see the declaration.
  const auto draw = [&](const std::vector<node>& from, bool leaving) -> node {
    node v = from[static_cast<std::size_t>(generator() % from.size())];
    if (guide == nullptr) return v;
    for (int tries = 1; tries < kGuideDraws; ++tries) {
      const int i = idx(v);
      const double g = i >= 0 && static_cast<std::size_t>(i) < guide->size() ? (*guide)[static_cast<std::size_t>(i)] : 0.0;
      const double take = kGuideFloor + (leaving ? 1.0 - g : g);
      if (unit(generator) < take) break;
      v = from[static_cast<std::size_t>(generator() % from.size())];
    }
    return v;
  };
  // A heavier tree is taken with probability exp(-(value - current) / temperature): a unit of
  // the smallest weight with about 4 %, so the walk can leave a plateau whose every move
  // costs; after kWalkRestart steps without a lighter tree it goes back to the lightest.
  double temperature = kWalkTemperature * digraph->minEdgeWeight;
  if (!std::isfinite(temperature) || temperature < 0.0) temperature = 0.0;
  int sinceBest = 0;
  // A node set the walk spanned before is not spanned again (the step is lost): the walk then
  // leaves a plateau through sets it has not seen instead of circling among the few it has.
  std::unordered_set<std::uint64_t> spannedSets;
  spannedSets.insert(currentKey);
  for (int step = 0; step < steps; ++step) {
    if (!pacer.mayStart()) break;
    // The nodes next to the current tree (each once), kept until the tree changes.
    if (borderStale) {
      border.clear();
      ++stamp;
      for (node v : onTree) {
        for (adjEntry adj : v->adjEntries) {
          const node w = adj->twinNode();
          if (w == artificial || current[at(w)] != 0 || listed[at(w)] == stamp) continue;
          listed[at(w)] = stamp;
          border.push_back(w);
        }
      }
      borderStale = false;
    }
    // A move: a node next to the tree joins it, or a node two steps from it with the node in
    // between, each with its prize neighbours (a node without prize pays off only through
    // them); or a node of the tree leaves it; or a node leaves and another joins.
    ++stamp;
    added.clear();
    const auto add = [&](node v) {
      if (current[at(v)] != 0 || listed[at(v)] == stamp) return;
      listed[at(v)] = stamp;
      added.push_back(v);
    };
    const std::uint32_t kind = generator() % 4;
    if (kind != 2 && !border.empty()) {
      node v = draw(border, false);
      add(v);
      if (kind == 1) {
        around.clear();
        for (adjEntry adj : v->adjEntries) {
          const node w = adj->twinNode();
          if (w != artificial && current[at(w)] == 0 && w != v) around.push_back(w);
        }
        if (!around.empty()) {
          v = draw(around, false);
          add(v);
        }
      }
      for (adjEntry adj : v->adjEntries) {
        const node w = adj->twinNode();
        if (w != artificial && term[w]) add(w);
      }
    }
    node removed = nullptr;
    if ((kind == 2 || kind == 3) && onTree.size() > 1) {
      const node u = draw(onTree, true);
      if (u != fixedRoot) removed = u;
    }
    std::uint64_t signature = currentKey;
    for (node v : added) signature ^= keys[at(v)];
    if (removed != nullptr) signature ^= keys[at(removed)];
    if (!spannedSets.insert(signature).second) continue;
    members.clear();
    for (node v : onTree) {
      if (v == removed) continue;
      inSet[at(v)] = stamp;
      members.push_back(v);
    }
    for (node v : added) {
      inSet[at(v)] = stamp;
      members.push_back(v);
    }
    double value = 0.0;
    if (!span(value)) continue;
    const double worse = value - currentValue;
    if (worse <= tie(value) || unit(generator) < std::exp(-worse / temperature)) {
      moveTo(spannedList, value);
      borderStale = true;
    }
    if (value < bestValue - tie(value)) {
      bestNodes = spannedList;
      bestValue = value;
      sinceBest = 0;
    } else if (++sinceBest >= kWalkRestart) {
      moveTo(bestNodes, bestValue);
      borderStale = true;
      sinceBest = 0;
    }
  }
  // The lightest tree spanned again with its branches that do not pay for themselves cut off,
  // improved by the local searches; the start stands unless it is lighter.
  if (bestValue < startValue - tie(startValue)) {
    std::vector<double> lp(static_cast<std::size_t>(numNodes), 0.0);
    for (node v : bestNodes) lp[static_cast<std::size_t>(idx(v))] = 1.0;
    const bool refuseTried = checkDuplicateSets;
    checkDuplicateSets = false;
    Solution tree(digraph);
    MSTrestricted(lp, &tree, 0.5, cost, prize, term);
    checkDuplicateSets = refuseTried;
    if (tree.valid && ls) {
      Solution improved = tree;
      localImprovementU(improved);
      if (improved.isFeasible() && improved.getObjective() < tree.getObjective()) tree = improved;
    }
    if (tree.valid && tree.isFeasible() && tree.getObjective() < start.getObjective() - tie(start.getObjective())) {
      best = tree;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Local improvement

double STPHeuristics::treeCost(const STPSolution& t) const {
  double sum = 0.0;
  for (auto it = t.edges.begin(); it.valid(); ++it) sum += digraph->instance->edgeWeight[it.info()];
  return sum;
}

void STPHeuristics::localImprovementU(Solution& sol) {
  STPSolution t = sol.createSTPSolution();
  if (t.edges.size() == 0) return;
  const double old = sol.objective;
  const bool wasValid = sol.valid;
  Solution input(digraph);
  input = sol;

  int n = params.lsIterations;
  const bool unbounded = n <= 0;
  bool improved;
  int flat = 0;
  lastPasses = 0;
  // Past the deadline no further search starts: the tree stays as the searches so far left it.
  // Each search also ends between its moves (node insertion, node exchange) or key nodes.
  const auto due = [this](bool enabled) { return enabled && !deadline.reached(); };
  nodeExchange.deadline = deadline;
  nodeInsertion.deadline = deadline;
  keypathExchange.deadline = deadline;
  keynodeRemoval.deadline = deadline;
  do {
    if (deadline.reached()) break;
    ++lastPasses;
    improved = false;
    const double before = treeCost(t);
    if (due(params.lsDtreenodeins)) improved = nodeInsertion.improve(t);
    if (due(params.lsMstnodeinsrem || withNodeExchange)) improved = (nodeExchange.improve(t) + (improved ? 1 : 0)) != 0;
    if (due(params.lsKeypath)) improved = keypathExchange.improve(t) || improved;
    if (due(params.lsKeynode)) improved = keynodeRemoval.improve(t) || improved;
    --n;
    // Without a pass limit, a pass must lower the cost to count (equal exchanges could swap
    // back and forth for ever).
    const bool lowered = treeCost(t) < before - 1e-4;
    if (unbounded && improved && !lowered) improved = false;
    flat = lowered ? 0 : flat + 1;
    if (plateauPasses > 0 && flat >= plateauPasses) break;
  } while (improved && n != 0);

  sol.enterSTPSolution(t);
  if (digraph->prizeCollecting) {
    node r = digraph->root;
    edge rootArc = nullptr;
    for (adjEntry adj : r->adjEntries) {
      edge a = adj->theEdge();
      if (a->source() == r && sol.x[a] > 0.9) rootArc = a;
    }
    if (rootArc != nullptr) {
      sol.x[rootArc] = 0.0;
      sol.y[r] = 0.0;
      MSTPrunePCSTPSol(sol, rootArc->target());
      simpleNodeInsertionSol(&sol);
      extendSol4ArtRootConstraints(&sol);
    }
    sol.computeObjective();
  }
  if (wasValid && !sol.valid) {
    sol = input;  // the searches broke a side constraint: keep the input tree
    ++restoredInputs;
    return;
  }
  totalImprovement += old - sol.objective;
}
