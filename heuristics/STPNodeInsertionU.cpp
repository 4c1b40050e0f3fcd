// Node insertion on the dynamic tree (see the header).
#include "heuristics/STPNodeInsertionU.h"

#include <cmath>
#include <vector>

#include "heuristics/RandomShuffle.h"
#include "heuristics/STPDTreeU.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

STPNodeInsertionU::STPNodeInsertionU(const STPInstance& inst) : instance(&inst) {}

STPNodeInsertionU::~STPNodeInsertionU() = default;

// Costs here are sums of edge weights only.
bool STPNodeInsertionU::improve(STPSolution& solution) {
  improvementValue = 0;
  improvementCounter = 0;
  const vgraph::Graph& G = instance->graph;
  for (edge e : G.edges) {
    // The solution is still untouched on this return.
    if (instance->edgeWeight[e] < 0.0) return false;
  }
  std::vector<node> candidates;
  for (node v : G.nodes) {
    if (!instance->keptBySearch(v)) candidates.push_back(v);
  }
  double cost0 = 0.0;
  for (auto it = solution.edges.begin(); it.valid(); ++it) cost0 += instance->edgeWeight[it.info()];
  std::vector<node> real;
  for (auto it = solution.nodes.begin(); it.valid(); ++it) {
    if (instance->keptBySearch(it.info())) real.push_back(it.info());
  }
  heur::shuffleList(*generator, real);
  // A random real node becomes the root; without one there is nothing to insert into.
  if (real.empty()) return false;
  const node root = real.front();

  if (!tree) tree = std::make_unique<STPDTreeU>(*instance);
  tree->load(solution, root);
  // The solution is emptied and rebuilt from the dynamic tree at the end.
  solution.edges.clear();
  solution.nodes.clear();
  heur::shuffleList(*generator, candidates);

  double best = cost0;
  int accepted = 0;
  bool improved = false;
  // The root has no parent, so it needs its own test.
  auto inTree = [&](node p) { return p == root || tree->findParent(p) != nullptr; };
  DeadlinePoll clock(deadline, 16);
  for (node r : candidates) {
    if (clock.reached()) break;
    if (tree->findParent(r) != nullptr || r->degree() == 0) continue;
    int neighbours = 0;
    for (adjEntry adj : r->adjEntries) {
      // The count stops at two; a node with fewer tree neighbours cannot close a cycle and is
      // skipped.
      if (inTree(adj->twinNode()) && ++neighbours == 2) break;
    }
    if (neighbours < 2) continue;
    double cost = best;
    bool first = true;
    for (adjEntry adj : r->adjEntries) {
      edge e = adj->theEdge();
      node p = adj->twinNode();
      if (!inTree(p)) continue;
      if (first) {
        tree->link(e, false);
        first = false;
        cost += instance->edgeWeight[e];
        continue;
      }
      // This is the heaviest edge on the tree path between r and p. For example, a heaviest weight
      // of 5 against e's 3 gives d = 2, so the cost drops by 2.
      edge c = tree->findMax(r, p);
      if (c != nullptr) {
        const double d = instance->edgeWeight[c] - instance->edgeWeight[e];
        if (d > 1e-4) {
          tree->cut(c, false);
          tree->link(e, false);
          cost -= d;
        }
      }
    }
    // The prune result is the weight it strips.
    cost -= tree->prune();
    // The trial must save more than 1e-4, or the tree is rolled back to its state before the
    // trial.
    if (cost < best - 1e-4) {
      ++accepted;
      tree->commit();
      improved = true;
      best = cost;
    } else {
      tree->rollback();
    }
  }
  tree->createSolution(solution);
  // The total gain over the pass is truncated to an int.
  improvementValue = static_cast<int>(std::trunc(cost0 - best));
  improvementCounter = accepted;
  return improved;
}
