// Key-path exchange (see the header and TreeVoronoiSearch.h for the machinery).
#include "heuristics/STPKeypathExchangeU.h"

#include <cmath>
#include <limits>

#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "utility/ProgramOptions.h"

using vgraph::edge;
using vgraph::node;

STPKeypathExchangeU::STPKeypathExchangeU(const STPInstance& inst) : TreeVoronoiSearch(inst) {}

STPKeypathExchangeU::~STPKeypathExchangeU() = default;

// Each key node is visited after every key node below it, because the list is the reversed
// discovery order of a walk from the root. For each one the key path up to the next key node is
// taken out, the best replacement boundary path is sought, and afterwards the path's sets and
// heaps are folded into the upper key node's, so it stands for its whole subtree from then on.
bool STPKeypathExchangeU::improve(STPSolution& solution) {
  improvementValue = 0;
  improvementCounter = 0;
  treeNodes.clear();
  // False here also covers a negative edge weight or a tree with no node kept by the search;
  // nothing has been changed yet.
  if (!chooseRoot(solution)) return false;
  registerTree(solution);
  std::vector<node> keyNodes;
  createPostOrderTraversal(solution, keyNodes);
  buildVoronoiDiagram(nullptr);

  region.clear();
  inner.clear();
  int equalRun = 0;
  bool improved = false;
  DeadlinePoll clock(deadline, 16);
  for (node v : keyNodes) {
    if (clock.reached()) break;
    node upper = nullptr;
    double removedLength = 0.0;
    // A false result means no inner node, or an inner node that ends a path inserted earlier in
    // this pass; no replacement is tried then, but the merging below still runs.
    const bool ok = removeKP(v, inner, region, upper, removedLength, true);
    // With a single-edge key path there are no inner nodes, so the upper key node's set is
    // returned instead.
    const int innerSet = unionInternalNodes(v, upper, true);
    if (ok) {
      edge repairEdge = repairVoronoiDiagram(v, region);
      auto [e, gain] = selectImprKP(v, repairEdge, removedLength, innerSet);
      (void)gain;
      // On prize-collecting instances the removed length minus the removed nodes' prizes must also
      // exceed the new path's weight minus its prizes.
      if (e != nullptr &&
          (!instance->prizeCollecting || removedLength - removedPrize > countPathPrize(e))) {
        // Forbidding the upper node's subtree keeps later candidates from joining two parts that
        // this exchange has already rewired.
        markSubtreeForbidden(upper);
        deleteTreePath(v, upper, solution);
        const double newLength = insertPath(e, solution);
        // Only exchanges of exactly equal length extend the run; any strictly better one resets
        // it.
        if (newLength == removedLength && params.lsAllowequalexchange) {
          if (++equalRun > 50) {
            // The 51st equal exchange in a row stands; the pass ends here.
            improved = false;
            releaseCall();
            return improved;
          }
        } else {
          equalRun = 0;
        }
        improved = true;
      }
      // The inner nodes become bases again, so the diagram looks as it did before the removal.
      revertVoronoiDiagram(region, inner);
    }
    // The merges run whether or not an exchange was made; skipping them would leave the next key
    // node seeing this path as separate parts.
    if (setIndex[upper] != innerSet) sets->quickUnion(innerSet, setIndex[upper]);
    if (setIndex[v] != setIndex[upper]) sets->quickUnion(setIndex[v], setIndex[upper]);
    unionHeaps(v, upper);
    region.clear();
    inner.clear();
  }
  releaseCall();
  return improved;
}

edge STPKeypathExchangeU::repairVoronoiDiagram(node v, NodeMap& region) {
  repairPhases(region, 1e-4);
  // v is a tree node and therefore its own base, so own is the set of v's subtree; a candidate
  // must have exactly one end inside it.
  const int own = rep(voronoiBase[v]);
  vgraph::HashArray<int, edge>& candidates = regionBoundary;
  candidates.clear();
  collectRegionBoundary(region, candidates);
  double best = std::numeric_limits<double>::max();
  edge result = nullptr;
  for (auto it = candidates.begin(); it.valid(); ++it) {
    edge e = it.info();
    node u = e->source();
    node t = e->target();
    const double length = voronoiDist[u] + instance->edgeWeight[e] + voronoiDist[t];
    // Stored for every candidate, since selectImprKP compares lengths through this array.
    boundaryLength[e] = length;
    node bu = voronoiBase[u];
    node bt = voronoiBase[t];
    const bool uOwn = rep(bu) == own;
    const bool tOwn = rep(bt) == own;
    // A candidate must beat the best so far by more than 1e-4, so among near-equal lengths the
    // first one found stays.
    if (uOwn != tOwn && best > length + 1e-4 && !forbidden[bt] && !forbidden[bu]) {
      best = length;
      repairHops = hopCount(e);  // only the taken candidate's hop count is ever read
      result = e;
    }
  }
  return result;
}

// Entries are popped for good when they do not lead out of v's set to a part other than the inner
// path, or when they touch a forbidden base; the first acceptable top is returned without popping
// it.
edge STPKeypathExchangeU::cleanHeap(node v, int innerSet) {
  BoundaryHeap& heap = boundaryHeaps[setIndex[v]];
  const int own = rep(v);
  while (!heap.empty()) {
    const BoundaryEntry& top = boundaryPool.top(heap);
    heapHops = static_cast<int>(top.hops);
    // When the first base lies in v's own set, the other end's set is the one that counts.
    int r = rep(top.base1);
    if (r == own) r = rep(top.base2);
    if (r != own && r != innerSet && !forbidden[top.base1] && !forbidden[top.base2]) {
      return top.e;
    }
    boundaryPool.pop(heap);
  }
  // The largest int stands for no heap candidate.
  heapHops = 2147483647;
  return nullptr;
}

std::pair<edge, double> STPKeypathExchangeU::selectImprKP(node v, edge repairEdge,
                                                          double removedLength, int innerSet) {
  edge heapEdge = cleanHeap(v, innerSet);
  edge chosen = nullptr;
  int hops = 0;
  if (heapEdge == nullptr && repairEdge == nullptr) return {nullptr, 0.0};
  if (repairEdge == nullptr) {
    chosen = heapEdge;
    hops = heapHops;
  } else if (heapEdge == nullptr) {
    chosen = repairEdge;
    hops = repairHops;
  } else {
    const double lr = boundaryLength[repairEdge];
    const double lh = boundaryLength[heapEdge];
    if (lr < lh) {
      chosen = repairEdge;
      hops = repairHops;
    } else if (lh < lr) {
      chosen = heapEdge;
      hops = heapHops;
    } else if (repairHops > heapHops) {
      chosen = repairEdge;
      hops = repairHops;
    } else if (heapHops > repairHops) {
      chosen = heapEdge;
      hops = heapHops;
    } else {
      auto terminalBases = [&](edge e) {
        int count = 0;
        if (instance->terminals.isMember(voronoiBase[e->source()])) ++count;
        if (instance->terminals.isMember(voronoiBase[e->target()])) ++count;
        return count;
      };
      if (terminalBases(repairEdge) < terminalBases(heapEdge)) {
        chosen = repairEdge;
        hops = repairHops;
      } else {
        chosen = heapEdge;
        hops = heapHops;
      }
    }
  }
  const double c = boundaryLength[chosen];
  // An equal-length exchange is taken only when the new path has more hops than the old one had
  // inner nodes. For example, removed length 7 over 2 inner nodes against a 4-hop candidate of
  // length 7 is accepted.
  const bool accept = removedLength > c || (removedLength == c && params.lsAllowequalexchange &&
                                            removedNodes < hops);
  if (!accept) return {nullptr, 0.0};
  ++improvementCounter;
  // The gain is added to the running value and then truncated: a running value of 3 with removed
  // 10.6 and candidate 8 gives 5.6, stored as 5.
  const double gain = removedLength - c + improvementValue;
  improvementValue = static_cast<int>(std::trunc(gain));
  return {chosen, gain};
}

double STPKeypathExchangeU::countPathPrize(edge e) const {
  double sum = instance->edgeWeight[e];
  for (node x : {e->source(), e->target()}) {
    node base = voronoiBase[x];
    // Each end is walked back to its base; every node passed, except the base, gives up its prize.
    while (x != base && voronoiPred[x] != nullptr) {
      edge f = voronoiPred[x];
      sum += instance->edgeWeight[f] - instance->nodePrize[x];
      x = f->opposite(x);
    }
  }
  return sum;
}
