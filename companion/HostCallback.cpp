// The host callback of the companion solver: a node vector becomes a tree of the working graph.
#include "companion/HostCallback.h"

#include <cstdio>

#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/Solution.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

void my_heuristic_callback(void* data, void* instance, int kind, double* value, double* time,
                           double* y) {
  (void)value;
  (void)time;
  auto* cb = static_cast<cbData*>(data);
  std::lock_guard<std::mutex> guard(*cb->lock);
  if (cb->workerIndex < 0 || cb->workerIndex >= static_cast<int>(cb->heuristics.size())) return;
  STPHeuristics* h = cb->heuristics[cb->workerIndex];
  const DiGraph* G = cb->best->graph;
  // y has a column per companion node; a working-graph node past them (never the case when the
  // bridge wrote the file) counts as 0.
  const int columns = instance ? static_cast<stein::instance*>(instance)->graph.n_nodes
                               : static_cast<int>(G->get_number_of_nodes());
  // The companion's node i is the working graph's node of compact index i; the artificial root
  // (last) has no column.
  std::vector<double> lp(G->nodes.size(), 0.0);
  vgraph::NodeArray<bool> marks(G->graph, false);
  for (vgraph::node v : G->graph.nodes) {
    const int i = G->nodeVarIndex[v];
    if (G->artRoot && v == G->root) {
      lp[i] = 0.0;
      marks[v] = true;
      continue;
    }
    lp[i] = i < columns ? y[i] : 0.0;
    marks[v] = lp[i] > 0.5;
  }
  Solution tree(G);
  if (kind == 3) {
    h->PrimIrestricted(lp, nullptr, &tree, 0.5, G->arcWeight, G->nodePrize, marks);
  } else {
    h->MSTrestricted(lp, &tree, 0.5, G->arcWeight, G->nodePrize, G->isTerminal);
  }
  if (!tree.valid) return;
  if (params.mipLs) h->localImprovementU(tree);
  if (!tree.valid || !(tree.objective < cb->bestObjective)) return;
  *cb->best = tree;
  cb->bestObjective = tree.objective;
  const double now = Timer::total.elapsed().getSeconds();
  cb->log.push_back({now, tree.objective});
  if (params.showProgress) std::printf("T%d: %.3f %g\n", cb->workerIndex, now, tree.objective);
}
