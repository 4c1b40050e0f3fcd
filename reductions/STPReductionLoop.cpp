#include "reductions/STPReductionLoop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPDualAscent.h"
#include "reductions/STPPreprocessing.h"
#include "reductions/STPReduction.h"
#include "utility/Log.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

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

unsigned STPReductionLoop::boundTest() {
  STPInstance& inst = instance_;
  if (inst.terminals.size() < 2 || inst.graph.numberOfEdges() == 0) return 0;
  // The copy's k-th node and edge (list order) stand for the instance's k-th.
  STPInstance copy(inst);
  copy.calcConnectedComponents();
  copy.calcRealTerminals();
  copy.createDiGraphs(nullptr);
  if (deadline.reached()) return 0;
  DiGraph& D = copy.digraph;
  D.buildCompactVariableIndex();
  STPDualAscent ascent(&D);
  ascent.deadline = deadline;
  // Without the fixed cost, as the tree's value below.
  const double lower = ascent.runNew(false, nullptr);
  if (deadline.reached()) return 0;
  if (ascent.stalled) {
    LOG(Info) << "bound-based test skipped: a terminal cannot be reached" << std::endl;
    return 0;
  }
  STPHeuristics heuristics(&D);
  heuristics.deadline = deadline;
  std::vector<double> nodeValues(D.nodes.size(), 1.0);
  Solution tree(&D);
  heuristics.PrimIrestricted(nodeValues, nullptr, &tree, 0.5, D.arcWeight, D.nodePrize, D.isTerminal);
  if (tree.valid) heuristics.localImprovementU(tree);
  if (!tree.valid) {
    LOG(Info) << "bound-based test skipped: no tree" << std::endl;
    return 0;
  }
  // The tree's value from its arcs: its objective follows the model the options choose, and the
  // node-only model's count of nodes is no value once paths are merged.
  double value = 0.0;
  for (edge a : D.graph.edges) {
    if (tree.x[a] > 0.5) value += D.arcWeight[a];
  }
  // A little above the tree's value: the test compares sums of doubles without tolerance, and
  // rounding must not cost a tree of that value.
  const double upper = value + 1e-9 * std::max(1.0, std::abs(value));
  STPReduction test(&D);
  test.reduce(ascent.reducedCosts, nullptr, lower, upper);

  std::vector<node> nodeAt;
  std::vector<edge> edgeAt;
  for (node v : inst.graph.nodes) nodeAt.push_back(v);
  for (edge e : inst.graph.edges) edgeAt.push_back(e);
  std::vector<edge> edges;
  for (edge a : test.reducedEdges()) {
    if (const edge e = D.arcToEdge.get(a)) edges.push_back(edgeAt[static_cast<std::size_t>(e->index())]);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<node> nodes;
  for (node v : test.reducedNodes()) {
    const node c = D.nodeToInstanceNode.get(v);
    if (c == nullptr) continue;
    const node x = nodeAt[static_cast<std::size_t>(c->index())];
    if (!inst.terminals.isMember(x) && x != inst.root) nodes.push_back(x);
  }
  for (edge e : edges) inst.graph.delEdge(e);
  for (node v : nodes) inst.graph.delNode(v);
  const unsigned removed = static_cast<unsigned>(edges.size() + nodes.size());
  LOG(Info) << "bound-based test: dual ascent " << lower << ", tree " << value << ": " << edges.size()
            << " edges and " << nodes.size() << " nodes deleted" << std::endl;
  counts.bound += removed;
  return removed;
}

unsigned STPReductionLoop::run() {
  STPInstance& inst = instance_;
  int boundRuns = 0;
  while (!deadline.reached()) {
    ++counts.rounds;
    unsigned changes = parallelEdges();
    changes += degreeTests();
    if (inst.terminals.size() < 2 || deadline.reached()) break;

    inst.calcVoronoiRegions();
    {
      STPPreprocessing pass(&inst);
      pass.deadline = deadline;
      const unsigned deleted = pass.specialDistanceTest();
      counts.sd += deleted;
      changes += deleted;
    }
    if (deadline.reached()) break;
    {
      STPPreprocessing pass(&inst);
      pass.deadline = deadline;
      const unsigned contracted = pass.TDIST();
      counts.tdist += contracted;
      changes += contracted;
    }
    // The bound-based test costs a dual ascent and a tree: it runs when the others are done.
    if (changes == 0 && boundRuns < maxBoundTests && !deadline.reached()) {
      ++boundRuns;
      changes += boundTest();
    }
    LOG(Info) << "reduction round " << counts.rounds << ": " << changes << " changes, "
              << inst.graph.numberOfNodes() << " nodes, " << inst.graph.numberOfEdges() << " edges, "
              << inst.terminals.size() << " terminals left" << std::endl;
    if (changes == 0) break;
  }
  return counts.total();
}
