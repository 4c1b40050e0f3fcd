#include "reductions/STPReductionLoop.h"

#include <chrono>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPBottleneckTests.h"
#include "reductions/STPDualAscent.h"
#include "reductions/STPPreprocessing.h"
#include "reductions/STPReduction.h"
#include "reductions/STPVoronoiTests.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
// A bound-based test that removes less than this share of the edges is the last one: another
// pass costs as much and finds less.
constexpr double kBoundShare = 0.02;
// The bottleneck tests run again only after a pass that removed at least this share of the edges
// (nodes counted as edges), and once the other tests changed this share of the edges since.
constexpr double kBottleneckShare = 0.01;
// ... and only while the terminals are at least this share of the nodes, or the graph is large
// and sparse (STPReductionLoop::largeSparse). On a large sparse graph with few terminals most
// searches end at their budgets, but the passes still cost near-linear time and delete a real
// share of what the other tests leave (PACE Track 3, 20,000 nodes with 3 % terminals: a fifth of the
// edges, and the bound-based test then starts from a smaller graph), while the root LP's cost
// there grows faster than the graph.
constexpr double kBottleneckTerminals = 0.05;
// The bound-based test stops its ascents from further roots once the arcs it listed (with the
// arcs of listed nodes) reach this share of the working graph: the loop's next rounds run on
// the small graph left, where a later pass's ascents cost little, while on the whole graph
// each costs as much as the first (PACE 023 and 025, complete graphs of 640 nodes: the first
// ascent lists over 99 % of the arcs, the two more took 40 % of the test).
constexpr double kAscentsEnough = 0.9;

// Processor seconds of a stopped watch (the loop runs on one thread; on a loaded machine its
// wall time says more about the machine than about the test).
double processorSeconds(Timer& watch) {
  const CPUTime t = watch.stop();
  return static_cast<double>(t.user + t.system) / 1e9;
}
}  // namespace

unsigned STPReductionLoop::parallelEdges() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  // Per neighbour of the node at hand the lightest edge to it so far (null between nodes).
  vgraph::NodeArray<edge> lightest(G, nullptr);
  std::vector<edge> doomed;
  std::vector<edge> incident;
  unsigned deleted = 0;
  for (node v : G.nodes) {
    incident.clear();
    for (adjEntry adj : v->adjEntries) incident.push_back(adj->theEdge());
    doomed.clear();
    for (edge e : incident) {
      const node x = e->opposite(v);
      if (x == v) {
        doomed.push_back(e);  // listed at both of its entries
        continue;
      }
      edge& kept = lightest[x];
      if (kept == nullptr) {
        kept = e;
      } else if (inst.edgeWeight[e] < inst.edgeWeight[kept]) {
        doomed.push_back(kept);
        kept = e;
      } else {
        doomed.push_back(e);
      }
    }
    for (edge e : incident) lightest[e->opposite(v)] = nullptr;
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    for (edge e : doomed) G.delEdge(e);
    deleted += static_cast<unsigned>(doomed.size());
  }
  counts.parallel += deleted;
  return deleted;
}

unsigned STPReductionLoop::degreeTests() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  STPPreprocessing contractor(&inst);
  const auto kept = [&](node v) { return inst.terminals.isMember(v) || v == inst.root; };

  std::vector<node> stack;
  vgraph::NodeArray<bool> stacked(G, false);
  const auto push = [&](node v) {
    if (!v->isDeleted() && !stacked[v]) {
      stacked[v] = true;
      stack.push_back(v);
    }
  };
  for (node v : G.nodes) push(v);

  unsigned changes = 0;
  DeadlinePoll clock(deadline, 1024);
  while (!stack.empty() && !clock.reached()) {
    const node v = stack.back();
    stack.pop_back();
    stacked[v] = false;
    if (v->isDeleted()) continue;
    const int degree = v->degree();

    if (kept(v)) {
      if (!inst.terminals.isMember(v) || inst.terminals.size() < 2 || degree == 0) continue;
      // The lightest edge at a terminal is in some minimum tree when it leads to another
      // terminal (an optimal tree without it gets it in place of the other edge at v on the
      // cycle it closes); the only edge at a terminal is in every tree.
      edge best = nullptr;
      for (adjEntry adj : v->adjEntries) {
        const edge e = adj->theEdge();
        if (e->isSelfLoop()) continue;
        if (best == nullptr || inst.edgeWeight[e] < inst.edgeWeight[best]) best = e;
      }
      if (best == nullptr) continue;
      const node x = best->opposite(v);
      if (degree != 1 && !inst.terminals.isMember(x)) continue;
      // contract() removes the source end and keeps the target.
      if (best->source() != v) G.reverseEdge(best);
      contractor.contract(best);
      ++counts.terminal;
      ++changes;
      push(x);
      for (adjEntry adj : x->adjEntries) push(adj->twinNode());
      continue;
    }

    if (degree <= 1) {
      const node x = degree == 1 ? v->firstAdj()->twinNode() : nullptr;
      G.delNode(v);
      ++counts.degree1;
      ++changes;
      if (x != nullptr && x != v) push(x);
      continue;
    }
    if (degree != 2) continue;

    const edge toU = v->firstAdj()->theEdge();
    const edge toV = v->lastAdj()->theEdge();
    if (toU == toV) {  // a loop: v has no other edge
      G.delNode(v);
      ++counts.degree1;
      ++changes;
      continue;
    }
    const node u = toU->opposite(v);
    const node w = toV->opposite(v);
    if (u == w) {
      // Both edges lead to u: v is a dead end of the tree.
      G.delNode(v);
      ++counts.degree2;
      ++changes;
      push(u);
      continue;
    }
    const double through = inst.edgeWeight[toU] + inst.edgeWeight[toV];
    // The lightest edge between the two neighbours, if any (from the end of smaller degree).
    const node from = u->degree() <= w->degree() ? u : w;
    const node to = from == u ? w : u;
    edge direct = nullptr;
    for (adjEntry adj : from->adjEntries) {
      if (adj->twinNode() != to) continue;
      const edge e = adj->theEdge();
      if (direct == nullptr || inst.edgeWeight[e] < inst.edgeWeight[direct]) direct = e;
    }
    if (direct != nullptr && inst.edgeWeight[direct] <= through) {
      G.delNode(v);
    } else {
      inst.mergePath(toU, toV);
      // The new edge is the lightest between u and w; the others go.
      std::vector<edge> heavier;
      for (adjEntry adj : from->adjEntries) {
        if (adj->twinNode() == to && inst.edgeWeight[adj->theEdge()] > through) heavier.push_back(adj->theEdge());
      }
      for (edge e : heavier) G.delEdge(e);
    }
    ++counts.degree2;
    ++changes;
    push(u);
    push(w);
  }
  return changes;
}

namespace {

// The value of a tree on a working graph from its arcs: the tree's objective follows the model
// the options choose, and the node-only model's count of nodes is no value once paths are
// merged.
double arcValue(const DiGraph& D, const Solution& tree) {
  double value = 0.0;
  for (edge a : D.graph.edges) {
    if (tree.x[a] > 0.5) value += D.arcWeight[a];
  }
  return value;
}

// Up to `count` terminals of the working graph spread over its terminal list, `first` (when
// it is one) in front.
std::vector<node> spreadTerminals(const DiGraph& D, node first, int count) {
  std::vector<node> all;
  for (node t : D.terminalSet.nodes()) {
    if (t != first) all.push_back(t);
  }
  std::vector<node> chosen;
  if (first != nullptr && D.isTerminal[first]) chosen.push_back(first);
  const std::size_t want = static_cast<std::size_t>(std::max(0, count));
  const std::size_t more = std::min(all.size(), want > chosen.size() ? want - chosen.size() : 0);
  for (std::size_t i = 0; i < more; ++i) chosen.push_back(all[i * all.size() / more]);
  return chosen;
}

}  // namespace

std::vector<node> STPReductionLoop::bestTreeNodes() const {
  std::vector<node> nodes;
  if (!inBestTree_.valid()) return nodes;
  for (node v : instance_.graph.nodes) {
    if (inBestTree_[v]) nodes.push_back(v);
  }
  return nodes;
}

std::vector<node> STPReductionLoop::treeUnionNodes() const {
  std::vector<node> nodes;
  if (!inPassTrees_.valid()) return nodes;
  for (node v : instance_.graph.nodes) {
    if (inPassTrees_[v] || (inBestTree_.valid() && inBestTree_[v])) nodes.push_back(v);
  }
  return nodes;
}

void STPReductionLoop::startFrom(const std::vector<node>& nodes, double value) {
  inBestTree_.init(instance_.graph, false);
  for (node v : nodes) inBestTree_[v] = true;
  counts.upper = value;
  knownUpper = value;
}

unsigned STPReductionLoop::boundTest() {
  STPInstance& inst = instance_;
  if (inst.terminals.size() < 2 || inst.graph.numberOfEdges() == 0) return 0;
  Timer watch(true);
  const unsigned before = counts.bound;
  ++counts.boundPasses;
  boundPass(inst);
  counts.boundSeconds += processorSeconds(watch);
  return counts.bound - before;
}

unsigned STPReductionLoop::boundProbe(double value, unsigned enough) {
  STPInstance& inst = instance_;
  if (inst.terminals.size() < 2 || inst.graph.numberOfEdges() == 0) return 0;
  Timer watch(true);
  knownUpper = value;
  probing_ = true;
  probeEnough_ = enough;
  probeListed_ = 0;
  boundPass(inst);
  probing_ = false;
  counts.boundSeconds += processorSeconds(watch);
  return probeListed_;
}

void STPReductionLoop::boundPass(STPInstance& inst) {
  // The copy's k-th node and edge (list order) stand for the instance's k-th.
  STPInstance copy(inst);
  copy.calcConnectedComponents();
  copy.calcRealTerminals();
  copy.createDiGraphs(nullptr);
  if (deadline.reached()) return;
  DiGraph& D = copy.digraph;
  D.buildCompactVariableIndex();

  // The first ascent comes before the trees: when the deadline comes while they are built (the
  // first tree is always built), its bound and reduced costs are still used.
  const std::vector<node> roots = spreadTerminals(D, D.root, std::max(1, ascentRoots));
  if (roots.empty()) return;
  STPDualAscent ascent(&D);
  ascent.deadline = deadline;
  ascent.smallestCut = mixedAscents;
  // Without the fixed cost, as the tree's value.
  const double firstLower = ascent.runNew(false, roots.front());
  ++counts.ascents;
  if (ascent.stalled) {
    LOG(Info) << "bound-based test skipped: a terminal cannot be reached" << std::endl;
    return;
  }

  // The upper bound: the best of a few shortest-path trees from spread terminals (the first
  // from the working graph's default start, as the quick tree is built), locally improved.
  // A probe's engine leaves the count of engines built as it is (it builds no trees), so that
  // the engines built later in the run draw the same numbers as without the probe.
  std::unique_ptr<STPHeuristics> engine =
      probing_ ? std::make_unique<STPHeuristics>(&D, STPHeuristics::Seed{static_cast<std::uint32_t>(params.seed)})
               : std::make_unique<STPHeuristics>(&D);
  STPHeuristics& heuristics = *engine;
  heuristics.deadline = deadline;
  // Not with uniform weights, where nearly every exchange is an equal one and the walk through
  // them is how lighter trees are found (the branch-and-cut heuristics keep all passes there too).
  // A short plateau below kFewTerminals; `plateauPasses` and the search of the best tree with the
  // node exchange from kManyTerminals; in between the walk over equal trees finds the lighter
  // trees the bound test needs.
  const double terminalShare =
      static_cast<double>(inst.terminals.size()) / std::max(1, inst.graph.numberOfNodes());
  const bool manyTerminals = terminalShare >= kManyTerminals;
  const bool dense = inst.graph.numberOfEdges() > kSparseDensity * inst.graph.numberOfNodes();
  if (!D.uniform) {
    if (terminalShare < kFewTerminals) {
      heuristics.plateauPasses = STPHeuristics::kPlateauPasses;
    } else if (manyTerminals) {
      heuristics.plateauPasses = plateauPasses;
    }
  }
  // With `guidedTrees` on a graph of `guidedNodes` nodes or more: the first ascent's guided tree
  // in every pass, the later ascents' in the first pass (a later pass has the best tree so far
  // spanned again, which the later ascents' trees seldom beat, at the cost of a local search
  // each).
  const bool guidedFirst = guidedTrees && inst.graph.numberOfNodes() >= guidedNodes;
  const bool everyAscent = guidedFirst && !inBestTree_.valid();
  std::vector<double> nodeValues(D.nodes.size(), 1.0);
  Solution tree(&D);
  double value = std::numeric_limits<double>::infinity();
  Solution work(&D);
  const auto offer = [&]() {
    if (!work.valid) return;
    const double v = arcValue(D, work);
    if (v < value) {
      value = v;
      tree = work;
    }
  };
  // A tree guided by an ascent: shortest paths over its reduced costs from its root join the
  // terminals along the arcs its cuts made tight (most of them at no reduced cost at all), and
  // the local search then judges it by the real weights. It is offered as the others are,
  // valued by its arcs' weights, so it can only lower the upper bound, and any tree's value is a
  // sound one.
  // With `tightWeights` the paths follow the real weights over the arcs the ascent made tight
  // (no reduced cost left) and avoid the others: among the many paths of no reduced cost the
  // shortest by weight, where the reduced costs alone take any of them. An arc with reduced
  // cost left costs all the weights more (more than a tree of tight arcs), so a terminal the
  // tight arcs do not reach (an ascent stopped at the deadline) is still joined. Either way the
  // tree is spanned over the nodes the paths reach and valued by its arcs' weights. Only on
  // graphs of more than kSparseDensity edges a node: on sparser ones the tree along the reduced
  // costs differs more from the shortest-path trees, and with few terminals it was the lighter.
  vgraph::EdgeArray<double> tightCost;
  // The node sets of the trees this pass searched (distinct ones, by the copy's variable index):
  // their union is kept for the caller (treeUnionNodes).
  std::vector<std::vector<char>> searchedTrees;
  const auto remember = [&]() {
    if (!work.valid || probing_) return;
    std::vector<char> in(D.nodes.size(), 0);
    for (edge a : D.graph.edges) {
      if (work.x[a] < 0.5) continue;
      in[static_cast<std::size_t>(D.nodeVarIndex[a->source()])] = 1;
      in[static_cast<std::size_t>(D.nodeVarIndex[a->target()])] = 1;
    }
    if (std::find(searchedTrees.begin(), searchedTrees.end(), in) == searchedTrees.end()) {
      searchedTrees.push_back(std::move(in));
    }
  };
  // With `guidedWhileLighter` a guided tree after the loop's first one is built only while one
  // of the loop's guided trees came out lighter than the best tree before it: where they lose to
  // the shortest-path trees (grids with holes of 2,000-10,000 nodes and 10-30 terminals: built
  // 10-100 % above the best tree, each search of one cost as much as 2-5 searches of a
  // shortest-path tree, and 0-1 of the 4 a loop built came out lighter), the later ones cost
  // most of the loop's time for the same graph left.
  const auto guidedPays = [&]() {
    return !guidedWhileLighter || counts.guidedSearched == 0 || counts.guidedLighter > 0;
  };
  const auto guide = [&](node root) {
    Timer guideWatch(true);
    work.clearFull();
    std::vector<double> allowed(nodeValues);
    if (tightWeights && dense) {
      if (!tightCost.valid()) tightCost.init(D.graph, 0.0);
      double all = 0.0;
      for (edge a : D.graph.edges) all += D.arcWeight[a];
      for (edge a : D.graph.edges) {
        const double w = D.arcWeight[a];
        const bool tight = ascent.reducedCosts[a] <= 1e-9 * std::max(1.0, w);
        tightCost[a] = tight ? w : w + all;
      }
      heuristics.PrimIrestricted(allowed, root, &work, 0.5, tightCost, D.nodePrize, D.isTerminal);
    } else {
      heuristics.PrimIrestricted(allowed, root, &work, 0.5, ascent.reducedCosts, D.nodePrize, D.isTerminal);
    }
    if (work.valid) {
      const double before = value;
      heuristics.localImprovementU(work);
      counts.searchPasses += static_cast<unsigned>(heuristics.lastPasses);
      offer();
      remember();
      ++counts.guidedSearched;
      if (value < before) ++counts.guidedLighter;
    }
    counts.guidedSeconds += processorSeconds(guideWatch);
  };
  // Whether a tree could still be lighter than the best so far: not when a lower bound of the
  // ascents meets it (with integer weights, when no integer lies in between). Guided trees are
  // built only then (each costs a local search: on a complete-like graph of 62,500 edges with 5
  // terminals, where the first tree meets the bound, a second each).
  const bool integral = inst.integerWeights;
  const auto improvable = [&](double lower) {
    if (!std::isfinite(value)) return true;
    if (integral) return value > std::ceil(lower - 1e-6) + 0.5;
    return value - lower > 1e-9 * std::max(1.0, std::abs(value));
  };
  // A probe tests the known tree's value alone: its own trees could not lower that bound by
  // much (the known tree is the search's, lighter than the loop's trees), and they cost local
  // searches.
  if (probing_) value = knownUpper - inst.fixedCost;
  if (!probing_) {
    Timer watch(true);
    // The best tree of an earlier pass, spanned again over its nodes that are left (and every
    // terminal): the later reductions keep what it needs or stand for it, so the upper bound
    // rarely gets worse from pass to pass, and a later pass builds one new tree only.
    const bool earlier = inBestTree_.valid();
    if (earlier) {
      std::vector<double> kept(D.nodes.size(), 0.0);
      const auto mark = [&](node v) { kept[static_cast<std::size_t>(D.nodeVarIndex[v])] = 1.0; };
      node c = copy.graph.firstNode();
      for (node x : inst.graph.nodes) {
        const node v = D.instanceNodeToNode.get(c);
        if (inBestTree_[x] && v != nullptr) mark(v);
        c = c->succ();
      }
      for (node t : D.terminalSet.nodes()) mark(t);
      heuristics.checkDuplicateSets = false;
      heuristics.MSTrestricted(kept, &work, 0.5, D.arcWeight, D.nodePrize, D.isTerminal);
      work.valid = work.isFeasible();
      offer();
      remember();
    }
    Timer spWatch(true);
    std::vector<node> starts{nullptr};
    for (node t : spreadTerminals(D, D.root, earlier ? 0 : treeStarts)) {
      if (t != D.root) starts.push_back(t);
    }
    // Local search costs many constructions: only the `searchTrees` lightest constructed trees
    // get it.
    std::vector<std::pair<double, Solution>> built;
    const std::size_t searched = static_cast<std::size_t>(std::max(1, searchTrees));
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if ((earlier || i > 0) && deadline.reached()) break;
      work.clearFull();
      std::vector<double> allowed(nodeValues);
      heuristics.PrimIrestricted(allowed, starts[i], &work, 0.5, D.arcWeight, D.nodePrize, D.isTerminal);
      if (!work.valid) continue;
      const double v = arcValue(D, work);
      if (built.size() == searched && v >= built.back().first) continue;
      if (built.size() == searched) built.pop_back();
      std::size_t at = built.size();
      while (at > 0 && built[at - 1].first > v) --at;
      built.insert(built.begin() + static_cast<std::ptrdiff_t>(at), {v, work});
    }
    for (std::size_t i = 0; i < built.size(); ++i) {
      if (i > 0 && deadline.reached()) break;
      work = built[i].second;
      const double before = value;
      heuristics.localImprovementU(work);
      counts.searchPasses += static_cast<unsigned>(heuristics.lastPasses);
      offer();
      remember();
      ++counts.spSearched;
      if (value < before) ++counts.spLighter;
    }
    counts.spSeconds += processorSeconds(spWatch);
    // The first ascent's guided tree (`guidedTree`, `guidedTrees` on graphs of `guidedNodes`
    // nodes or more, and always on large sparse graphs).
    if ((guidedTree || guidedFirst || largeSparse(inst.graph)) && guidedPays() && improvable(firstLower) &&
        !deadline.reached()) {
      guide(roots.front());
    }
    // The best tree so far once more, with the node exchange as well (when the program's
    // searches leave it out): it spans the tree's node set with one node more or less, and
    // finds the trees the path and key-node exchanges cannot reach from this one.
    if (polishTree && dense && !params.lsMstnodeinsrem && std::isfinite(value) && improvable(firstLower) &&
        !deadline.reached()) {
      work = tree;
      const double before = value;
      heuristics.withNodeExchange = true;
      heuristics.localImprovementU(work);
      counts.searchPasses += static_cast<unsigned>(heuristics.lastPasses);
      heuristics.withNodeExchange = false;
      offer();
      remember();
      ++counts.polishSearched;
      if (value < before) ++counts.polishLighter;
    }
    counts.treeSeconds += processorSeconds(watch);
  }
  if (!std::isfinite(value)) {
    LOG(Info) << "bound-based test skipped: no tree" << std::endl;
    return;
  }
  // Keeps the best tree's nodes for the next pass and the driver when it beats the best so far.
  const auto keep = [&]() {
    const double best = value + inst.fixedCost;
    if (best >= counts.upper) return;
    counts.upper = best;
    if (!inBestTree_.valid()) inBestTree_.init(inst.graph, false);
    for (node v : inst.graph.nodes) inBestTree_[v] = false;
    std::vector<node> at;
    for (node v : inst.graph.nodes) at.push_back(v);
    for (edge a : D.graph.edges) {
      if (tree.x[a] < 0.5) continue;
      for (const node end : {a->source(), a->target()}) {
        if (const node c = D.nodeToInstanceNode.get(end)) inBestTree_[at[static_cast<std::size_t>(c->index())]] = true;
      }
    }
  };
  if (!probing_) keep();
  // A little above the tree's value: the tests compare sums of doubles without tolerance, and
  // rounding must not cost a tree of that value.
  // A known tree's value (startFrom) bounds it too: the reductions since keep the optimum, so
  // the graph left holds a tree of at most that value less the fixed cost now.
  const double known = knownUpper - inst.fixedCost;
  const auto slack = [&](double v) {
    const double u = std::min(v, known);
    return u + 1e-9 * std::max(1.0, std::abs(u));
  };
  double upper = slack(value);

  // Dual ascent from several roots: each gives its own lower bound and reduced costs, and each
  // test is sound on its own (every tree is an arborescence from any of its terminals), so what
  // any of them lists goes. With `mixedAscents` the first, third, ... raise the set with the
  // fewest entering arcs and the others the set with the fewest nodes: their reduced costs
  // differ more than those of the same order from another root, so together they list more. An
  // ascent stopped at the deadline still counts: every step keeps its bound valid and its
  // reduced costs non-negative; it is the last one.
  vgraph::EdgeArray<bool> arcGone(D.graph, false);
  vgraph::NodeArray<bool> nodeGone(D.graph, false);
  STPReduction test(&D);
  test.arcPaths = true;
  test.arcExtensions = arcExtensions;
  test.extendedTests = extendedTests;
  double bestLower = -std::numeric_limits<double>::infinity();
  // What the tests listed, as the instance's edges and non-terminals (the copy's k-th node and
  // edge stand for the instance's k-th).
  std::vector<node> nodeAt;
  std::vector<edge> edgeAt;
  for (node v : inst.graph.nodes) nodeAt.push_back(v);
  for (edge e : inst.graph.edges) edgeAt.push_back(e);
  const auto gather = [&](std::vector<edge>& edges, std::vector<node>& nodes) {
    edges.clear();
    nodes.clear();
    for (edge a : D.graph.edges) {
      if (!arcGone[a]) continue;
      if (const edge e = D.arcToEdge.get(a)) edges.push_back(edgeAt[static_cast<std::size_t>(e->index())]);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (node v : D.graph.nodes) {
      if (!nodeGone[v]) continue;
      const node c = D.nodeToInstanceNode.get(v);
      if (c == nullptr) continue;
      const node x = nodeAt[static_cast<std::size_t>(c->index())];
      if (!inst.terminals.isMember(x) && x != inst.root) nodes.push_back(x);
    }
  };
  const auto listed = [&]() {
    std::vector<edge> edges;
    std::vector<node> nodes;
    gather(edges, nodes);
    return static_cast<unsigned>(edges.size() + nodes.size());
  };
  for (std::size_t i = 0; i < roots.size(); ++i) {
    double lower = firstLower;
    if (i > 0) {
      if (deadline.reached()) break;
      ascent.smallestCut = mixedAscents && i % 2 == 0;
      // Without the fixed cost, as the tree's value.
      lower = ascent.runNew(false, roots[i]);
      ++counts.ascents;
      if (ascent.stalled) break;
      // Each later ascent's guided tree too (`guidedTrees`): its reduced costs differ from the
      // first one's, and a lighter tree lets this and the later ascents' tests list more (the
      // earlier ones listed what the bound then allowed, each test sound on its own).
      if (everyAscent && !probing_ && guidedPays() && improvable(std::max(lower, bestLower)) && !deadline.reached()) {
        Timer watch(true);
        guide(roots[i]);
        keep();
        upper = slack(value);
        counts.treeSeconds += processorSeconds(watch);
      }
    }
    bestLower = std::max(bestLower, lower);
    test.reduce(ascent.reducedCosts, roots[i], lower, upper);
    counts.extendedEdges += static_cast<unsigned>(test.extendedArcCount / 2);
    counts.extendedNodes += static_cast<unsigned>(test.extendedNodeCount);
    for (edge a : test.reducedEdges()) arcGone[a] = true;
    for (node v : test.reducedNodes()) nodeGone[v] = true;
    if (probing_) {
      probeListed_ = listed();
      if (probeListed_ >= probeEnough_) break;
    }
    if (ascent.timedOut) break;
    if (i + 1 < roots.size()) {
      std::size_t gone = 0;
      for (edge a : D.graph.edges) gone += arcGone[a] || nodeGone[a->source()] || nodeGone[a->target()] ? 1 : 0;
      if (static_cast<double>(gone) >= kAscentsEnough * D.graph.numberOfEdges()) break;
    }
  }

  std::vector<edge> edges;
  std::vector<node> nodes;
  gather(edges, nodes);
  if (probing_) {
    probeListed_ = static_cast<unsigned>(edges.size() + nodes.size());
    return;
  }
  // The union of the searched trees, on the instance's nodes (before the deletions: a deleted
  // node leaves the array with its entry).
  if (!inPassTrees_.valid()) inPassTrees_.init(inst.graph, false);
  for (node x : inst.graph.nodes) inPassTrees_[x] = false;
  passTrees_ = static_cast<int>(searchedTrees.size());
  for (node v : D.graph.nodes) {
    const std::size_t i = static_cast<std::size_t>(D.nodeVarIndex[v]);
    bool in = false;
    for (const std::vector<char>& t : searchedTrees) in = in || t[i] != 0;
    if (!in) continue;
    if (const node c = D.nodeToInstanceNode.get(v)) inPassTrees_[nodeAt[static_cast<std::size_t>(c->index())]] = true;
  }
  counts.extendedSeconds += test.extendedSeconds;
  for (edge e : edges) inst.graph.delEdge(e);
  for (node v : nodes) inst.graph.delNode(v);
  if (std::isfinite(bestLower)) counts.lower = std::max(counts.lower, bestLower + inst.fixedCost);
  LOG(Info) << "bound-based test: dual ascent " << bestLower << ", tree " << value << ": " << edges.size()
            << " edges and " << nodes.size() << " nodes deleted" << std::endl;
  counts.boundEdges += static_cast<unsigned>(edges.size());
  counts.boundNodes += static_cast<unsigned>(nodes.size());
  counts.bound += static_cast<unsigned>(edges.size() + nodes.size());
}

unsigned STPReductionLoop::run() {
  STPInstance& inst = instance_;
  int boundRuns = 0;
  bool worthBound = true;
  const bool large = largeSparse(inst.graph) && inst.graph.numberOfEdges() >= largeBoundEdges;
  const int boundLimit = large ? std::max(maxBoundTests, largeBoundTests) : maxBoundTests;
  // A round's Voronoi regions and spanning tree are not cut short by the deadline: a round
  // starts only while the time left would hold one like the last (on a graph of a million
  // edges a round takes seconds). The bound-based test's seconds do not count there: it stops
  // at the deadline itself, and the round after a pass that deleted much runs on a far smaller
  // graph (random graphs of 25,000 nodes: a pass of 12 s left 11,000 edges of 100,000, and the
  // degree tests that would have followed never ran).
  double lastRound = 0.0;
  bool worthBottleneck = true;
  // counts.total() when the degree tests last went over the whole graph: the loop leaves that
  // graph, or one that changed since.
  unsigned settledAt = counts.total();
  bool bottleneckRan = false;
  bool boundRan = false;  // whether a bound-based test ran (also one that does not count)
  double changedSinceBottleneck = 0.0;  // changes of the other tests since the last bottleneck pass
  while (!deadline.reached()) {
    if (!deadline.never() && deadline.secondsLeft() < lastRound) break;
    const Deadline::Clock::time_point roundStart = Deadline::Clock::now();
    ++counts.rounds;
    Timer watch(true);
    unsigned changes = parallelEdges();
    changes += degreeTests();
    counts.degreeSeconds += processorSeconds(watch);
    if (!deadline.reached()) settledAt = counts.total();
    if (inst.terminals.size() < 2 || deadline.reached()) break;

    watch = Timer(true);
    inst.calcVoronoiRegions();
    {
      STPPreprocessing pass(&inst);
      pass.deadline = deadline;
      const unsigned deleted = pass.specialDistanceTest();
      counts.sd += deleted;
      changes += deleted;
    }
    counts.sdSeconds += processorSeconds(watch);
    if (deadline.reached()) break;
    watch = Timer(true);
    {
      STPPreprocessing pass(&inst);
      pass.deadline = deadline;
      const unsigned contracted = pass.TDIST();
      counts.tdist += contracted;
      changes += contracted;
    }
    counts.tdistSeconds += processorSeconds(watch);
    if (voronoiTests && inst.terminals.size() >= 2 && !deadline.reached()) {
      watch = Timer(true);
      STPVoronoiTests voronoi(inst);
      voronoi.deadline = deadline;
      const STPVoronoiTests::Result found = voronoi.run();
      counts.nearest += found.nearest;
      counts.shortLink += found.shortLink;
      changes += found.total();
      counts.voronoiSeconds += processorSeconds(watch);
    }
    // The bottleneck tests cost bounded searches from every node (several at a node of 3 or 4
    // neighbours): they run when the cheaper tests are done, and again only while they still
    // remove a real share of the edges (kBottleneckShare), else many rounds would each pay a
    // whole pass for a few edges. With few terminals the parts of paths between them are long,
    // the searches end at their budgets and find little: the tests wait for kBottleneckTerminals.
    // A pass settles what it can on the graph it sees (its own deletions take paths away and
    // give none), so the next one finds much more only where the other tests changed the graph
    // since: it waits until they changed kBottleneckShare of the edges (on a large sparse graph
    // a pass costs seconds, and a second one on a graph a few edges apart found a few dozen).
    // With `boundBeforeBottleneck` a second bottleneck pass waits for the bound-based test: where
    // the ascent's bound is close to the tree (random graphs of 1,000-10,000 edges and a tenth of
    // the nodes terminals: 0.15 % apart), that test deletes nearly the whole graph at once, while
    // pass after pass of the bottleneck tests each removed a few per cent (30 passes, ten times
    // the processor time of the whole run without them).
    // Only where a bound-based test can come (reductions.bound 0 runs none).
    const bool bottleneckWaits = boundBeforeBottleneck && bottleneckRan && !boundRan && boundLimit > 0;
    bool bottleneckPass = false;
    if (changes == 0 && bottleneckTests && worthBottleneck && !bottleneckWaits && !deadline.reached() &&
        (!bottleneckRan || changedSinceBottleneck >= kBottleneckShare * inst.graph.numberOfEdges()) &&
        (inst.terminals.size() >= kBottleneckTerminals * inst.graph.numberOfNodes() ||
         largeSparse(inst.graph))) {
      bottleneckPass = true;
      bottleneckRan = true;
      changedSinceBottleneck = 0.0;
      watch = Timer(true);
      const double edgesBefore = inst.graph.numberOfEdges();
      STPBottleneckTests pass(inst);
      pass.deadline = deadline;
      if (bottleneckNodes > 0) {
        pass.searchBudget = STPBottleneckTests::budgetFor(inst.graph.numberOfNodes(), inst.graph.numberOfEdges(),
                                                          bottleneckNodes, pass.searchBudget);
      }
      const unsigned found = pass.run();
      counts.sd += pass.edges;
      counts.sdNodes += pass.nodes;
      changes += found;
      worthBottleneck = found >= kBottleneckShare * edgesBefore;
      const double seconds = processorSeconds(watch);
      counts.sdSeconds += seconds;
      counts.bottleneckSeconds += seconds;
    }
    // The bound-based test costs dual ascents and trees: it runs when the others are done, and
    // again only while it still removes a real share of the graph (kBoundShare of the edges).
    double boundSeconds = 0.0;
    if (changes == 0 && boundRuns < boundLimit && worthBound && !deadline.reached()) {
      // The first test while more bottleneck passes may follow: where it removes little (a wide
      // gap between bound and tree), it does not count, and the tests after the bottleneck
      // passes run as they would have without it.
      const bool early = bottleneckWaits && worthBottleneck;
      ++boundRuns;
      boundRan = true;
      const double edgesBefore = inst.graph.numberOfEdges();
      const Deadline::Clock::time_point boundStart = Deadline::Clock::now();
      const unsigned removed = boundTest();
      boundSeconds = std::chrono::duration<double>(Deadline::Clock::now() - boundStart).count();
      changes += removed;
      worthBound = removed >= kBoundShare * edgesBefore;
      if (early && !worthBound) {
        --boundRuns;
        worthBound = true;
      }
    }
    if (!bottleneckPass) changedSinceBottleneck += changes;
    LOG(Info) << "reduction round " << counts.rounds << ": " << changes << " changes, "
              << inst.graph.numberOfNodes() << " nodes, " << inst.graph.numberOfEdges() << " edges, "
              << inst.terminals.size() << " terminals left" << std::endl;
    if (changes == 0) break;
    lastRound = std::chrono::duration<double>(Deadline::Clock::now() - roundStart).count() - boundSeconds;
  }
  // A loop stopped by its deadline after a round that changed the graph (most often a bound-based
  // pass that deleted most of it) leaves the pendant and degree-2 nodes that change made: the
  // parallel-edge and degree tests take time linear in the graph, so they run once more past the
  // deadline (an interrupt still stops them). A random graph of 25,000 nodes, 100,000 edges and
  // 50 terminals whose bound pass ended at the deadline was left with 17,584 nodes and 31,434
  // edges; the degree tests after it take that to 10,252 and 23,979.
  if (counts.total() != settledAt && inst.terminals.size() >= 2) {
    const Deadline loopDeadline = deadline;
    deadline = Deadline();
    Timer watch(true);
    parallelEdges();
    degreeTests();
    counts.degreeSeconds += processorSeconds(watch);
    deadline = loopDeadline;
  }
  return counts.total();
}
