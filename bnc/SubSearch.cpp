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
