// Recombination of start trees by an exact search: trees grown from several terminals on randomly
// stretched weights and improved by the local searches differ in a few places each; the graph
// spanned by the nodes of the lightest few is small, and its best tree, found by an exact search
// on it, is often lighter than every one of them.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "bnc/SubSearch.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPReductionLoop.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

using vgraph::edge;
using vgraph::node;

namespace {

bool sameNodes(const DiGraph& g, const Solution& a, const Solution& b) {
  for (node v : g.graph.nodes) {
    if ((a.y[v] > 0.5) != (b.y[v] > 0.5)) return false;
  }
  return true;
}

}  // namespace

bool PCSTPSolver::startRecombinationDue() const {
  if (params.startRecombine <= 0 || params.threads != 1 || graph->instance == nullptr) return false;
  if (graph->prizeCollecting || graph->rooted) return false;
  if (graph->instance->problemType != toInt(ProblemType::STP)) return false;
  if (heuristicMode || recombination || perturbation || localBranchingActive) return false;
  // On smaller graphs the search closes in about the time the starts take.
  if (graph->graph.numberOfNodes() < params.startRecombineNodes) return false;
  // Only on sparse graphs, `start.recombine.degree` edges a node at most (grids with holes: about two edges a node). On denser ones the trees
  // differ in many places, the spanned graph is large, and the time went without a lighter
  // tree (random graphs of 2,500 nodes and 12,500-62,500 edges, weights 1-10, about 2,200 nodes
  // and 9,500 edges after the reductions: one run 13 s -> 35 s).
  if (params.startRecombineDegree > 0.0 &&
      graph->graph.numberOfEdges() > 2.0 * params.startRecombineDegree * graph->graph.numberOfNodes()) {
    return false;
  }
  // Where the reduction loop searches the union of its trees exactly (reductions.union, large
  // sparse graphs) the start trees add nothing to that tree and cost seconds (random graphs of
  // 15,000-20,000 nodes, weights 1-10: 14 s -> 19 s, 22 s -> 27 s, the same trees).
  if (params.reductionsUnion != 0 && STPReductionLoop::largeSparse(graph->instance->graph)) return false;
  return graph->get_number_of_terminals() >= 3;
}

void PCSTPSolver::recombineStarts(STPHeuristics& h) {
  if (!startRecombinationDue()) return;
  Timer watch(true);
  DiGraph& g = *graph;
  STPInstance& instance = *const_cast<STPInstance*>(g.instance);
  Solution first = getSolution();
  if (!first.valid) return;
  std::mt19937 rng(static_cast<std::uint32_t>(params.seed) * 2654435761u + 17u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Solution> pool;
  pool.push_back(first);
  const std::vector<node>& roots = h.rootCandidates();
  vgraph::EdgeArray<double> stretched(g.graph, 0.0);
  const int starts = params.startRecombine;
  const std::size_t width = static_cast<std::size_t>(std::max(2, params.startRecombineWidth));
  const Deadline whole = deadline();
  const double budget = whole.never() ? kStartRecombineSeconds
                                      : std::min(kStartRecombineSeconds, kStartRecombineShare * whole.secondsLeft());
  const Deadline end = Deadline::in(budget);
  for (int round = 0; round < kStartRecombineRounds && !end.reached(); ++round) {
    for (int i = 0; i < starts && !end.reached(); ++i) {
      for (edge a : g.graph.edges) stretched[a] = g.arcWeight[a] * (1.0 + kStartStretch * unit(rng));
      const node r = roots[static_cast<std::size_t>(rng() % roots.size())];
      std::vector<double> v(static_cast<std::size_t>(g.graph.numberOfNodes()), 1.0);
      Solution s(&g);
      h.PrimIrestricted(v, r, &s, 0.5, stretched, g.nodePrize, g.isTerminal);
      if (!s.valid) continue;
      if (params.mipLs) h.localImprovementU(s);
      if (!s.valid) continue;
      // A start tree lighter than the incumbent is a tree of the run whatever the search gives.
      setIncumbent(s);
      bool seen = false;
      for (const Solution& t : pool) {
        if (std::fabs(t.objective - s.objective) < 1e-9 && sameNodes(g, t, s)) seen = true;
      }
      if (!seen) pool.push_back(s);
    }
    std::stable_sort(pool.begin(), pool.end(),
                     [](const Solution& a, const Solution& b) { return a.objective < b.objective; });
    if (pool.size() > kStartPool) pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(kStartPool), pool.end());
    if (pool.size() < 2) break;
    vgraph::NodeArray<int> partOf(instance.graph, -1);
    int nodes = 0;
    for (std::size_t k = 0; k < std::min(width, pool.size()); ++k) {
      for (node v : g.graph.nodes) {
        if (pool[k].y[v] > 0.5) {
          if (const node x = g.nodeToInstanceNode.get(v)) {
            if (partOf[x] != 0) ++nodes;
            partOf[x] = 0;
          }
        }
      }
    }
    for (node t : g.terminalSet.nodes()) {
      if (const node x = g.nodeToInstanceNode.get(t)) partOf[x] = 0;
    }
    const double seconds = end.secondsLeft();
    if (!(seconds > 0.0)) break;
    bool proven = false;
    double work = 0.0;
    const double before = pool.front().objective;
    Solution found = searchSubInstance(instance, partOf, pool.front(), seconds, &proven, kStartRecombineWork, &work);
    LOG(Info) << "start recombination " << round << ": " << pool.size() << " trees ("
              << pool.front().objective << " .. " << pool.back().objective << "), " << nodes << " nodes; "
              << before << " -> " << (found.valid ? found.objective : before) << (proven ? " (closed)" : " (open)")
              << ", " << work << " LP work, " << watch.elapsed().getSeconds() << " s" << std::endl;
    if (!found.valid || !(found.objective < before - 1e-9 * std::max(1.0, std::fabs(before)))) break;
    setIncumbent(found);
    pool.insert(pool.begin(), found);
  }
}
