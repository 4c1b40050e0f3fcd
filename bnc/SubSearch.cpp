// The exact search on a sub-instance spanned by a few nodes of an instance.
#include "bnc/SubSearch.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "bnc/HeurPCH.h"
#include "bnc/PCSTPSolver.h"
#include "bnc/STPPartition.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "model/Solution.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

using vgraph::edge;
using vgraph::node;

namespace {

double runSecond() { return Timer::total.elapsed().getSeconds(); }

// The partition copies the graph, the weights and the terminals only: a sub-instance of a
// prize-collecting instance gets the prizes of its nodes, the root of a rooted instance (false
// when the root is not among its nodes) or else the node of the highest prize as start, and the
// prize nodes' list, highest prize first. A tree of the sub-instance is a tree of the instance;
// its value there differs by the prizes of the nodes outside the sub-instance, the same for
// every tree, so the lighter of two trees is the same in both.
bool takePrizes(const STPInstance& instance, STPInstance& sub) {
  sub.rooted = instance.rooted;
  sub.root = nullptr;
  sub.prizeTerminals.clear();
  sub.totalPrize = 0.0;
  for (node q : sub.graph.nodes) {
    const node v = sub.parentNode[q];
    sub.nodePrize[q] = instance.nodePrize[v];
    if (instance.rooted && v == instance.root) {
      sub.root = q;
      continue;
    }
    if (sub.nodePrize[q] > 0.0 && sub.terminals.isMember(q)) {
      sub.prizeTerminals.push_back(q);
      sub.totalPrize += sub.nodePrize[q];
    }
  }
  if (instance.rooted && sub.root == nullptr) return false;
  std::stable_sort(sub.prizeTerminals.begin(), sub.prizeTerminals.end(),
                   [&sub](node a, node b) { return sub.nodePrize[a] > sub.nodePrize[b]; });
  if (!instance.rooted) {
    if (sub.prizeTerminals.empty()) return false;
    sub.root = sub.prizeTerminals.front();
  }
  sub.calcRealTerminals();
  return true;
}

}  // namespace

Solution searchSubInstance(STPInstance& instance, const vgraph::NodeArray<int>& partOf, const Solution& best,
                           double seconds, bool* proven, double workLimit, double* work) {
  if (proven != nullptr) *proven = false;
  if (work != nullptr) *work = 0.0;
  DiGraph& graph = instance.digraph;
  Solution result(&graph);
  STPPartition partition(instance, partOf, true);
  if (partition.size() != 1) return result;
  STPInstance& sub = *partition.parts[0];
  if (instance.prizeCollecting && !takePrizes(instance, sub)) return result;
  OptionRestore restore;
  overrideForParts(instance);
  sub.createDiGraphs(nullptr);
  // The best tree as the sub-search's start: it bounds the search from the first node on, and
  // the search returns it when nothing in the union is lighter.
  std::vector<edge> subEdge(static_cast<std::size_t>(instance.graph.edgeIndexBound()), nullptr);
  for (edge f : sub.graph.edges) subEdge[static_cast<std::size_t>(sub.parentEdge[f]->index())] = f;
  STPSolution start(sub);
  for (edge a : graph.graph.edges) {
    if (!(best.x[a] > 0.5)) continue;
    const edge e = graph.arcToEdge.get(a);
    if (e == nullptr) continue;
    const edge f = subEdge[static_cast<std::size_t>(e->index())];
    if (f == nullptr) return result;
    start.edges.insert(f->index(), f);
    start.nodes.insert(f->source()->index(), f->source());
    start.nodes.insert(f->target()->index(), f->target());
  }
  PCSTPSolver solver(&sub);
  std::ostringstream log;
  solver.writeStatistics = false;
  solver.verbose = false;
  solver.engineLog = &log;
  solver.timeLimit = seconds;
  solver.lpWorkLimit = workLimit;
  Solution startTree(&sub.digraph);
  startTree.enterSTPSolution(start);
  if (startTree.valid) solver.setIncumbent(startTree);
  const double t0 = runSecond();
  solver.solve();
  Solution found = solver.getSolution();
  LOG(Info) << "sub-instance search: " << sub.graph.numberOfNodes() << " nodes, " << sub.graph.numberOfEdges()
            << " edges, " << sub.terminals.size() << " terminals; start " << startTree.objective << ", found "
            << found.objective << " (" << (solver.provenOptimal ? "optimal" : "open") << ") in " << runSecond() - t0
            << " s, " << solver.lpWork << " LP work" << std::endl;
  restore.restore();
  if (proven != nullptr) *proven = solver.provenOptimal;
  if (work != nullptr) *work = solver.lpWork;
  if (!found.valid) return result;
  STPSolution part = found.createSTPSolution();
  STPSolution joined(instance);
  joined.addSubInstanceEdges(sub, part);
  // Only edges the working graph still has an arc for make a tree of it.
  for (const auto& entry : joined.edges) {
    if (!graph.edgeToArc.contains(entry.info())) return result;
  }
  result.enterSTPSolution(joined);
  return result;
}
