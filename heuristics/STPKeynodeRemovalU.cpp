// Key-node removal and its reconnection candidates (see the header).
#include "heuristics/STPKeynodeRemovalU.h"

#include <algorithm>
#include <limits>

#include "model/STPInstance.h"
#include "model/STPSolution.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
constexpr double kInf = std::numeric_limits<double>::max();
}

// Keeps ids sorted and free of duplicates by inserting at the lower_bound position; count's binary
// search depends on that order.
void STPKeynodeRemovalU::IdSet::insert(int x) {
  auto it = std::lower_bound(ids.begin(), ids.end(), x);
  if (it == ids.end() || *it != x) ids.insert(it, x);
}

bool STPKeynodeRemovalU::IdSet::count(int x) const {
  return std::binary_search(ids.begin(), ids.end(), x);
}

// Example: nodeIndexBound 3 and pairs (2,a),(0,b),(2,c) give list [b,a,c] and start [0,1,1,3], so
// node 0 owns b, node 1 nothing, node 2 a then c; list i spans list[start[i], start[i+1]).
void STPKeynodeRemovalU::EdgeLists::fill(int nodeIndexBound,
                                         const std::vector<std::pair<int, edge>>& from) {
  // A counting sort by node index, stable: each list keeps the order of the pairs.
  start.assign(static_cast<std::size_t>(nodeIndexBound) + 1, 0);
  // Each count goes one slot to the right, so after the prefix sums start[i] is the offset where
  // list i begins.
  for (const auto& [i, e] : from) ++start[static_cast<std::size_t>(i) + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  list.resize(from.size());
  // start[i] runs ahead while filling and ends at the next list's start: shifted back below.
  for (const auto& [i, e] : from) list[static_cast<std::size_t>(start[static_cast<std::size_t>(i)]++)] = e;
  // Undoes the advance of the filling loop, in which each start[i] ended at start[i+1]; copying
  // down from the top restores every list's first offset.
  for (std::size_t i = start.size() - 1; i > 0; --i) start[i] = start[i - 1];
  start[0] = 0;
}

STPKeynodeRemovalU::STPKeynodeRemovalU(const STPInstance& inst)
    : TreeVoronoiSearch(inst),
      childFirst(inst.graph, nullptr),
      childNext(inst.graph, nullptr),
      ncaSets(16),
      ncaIndex(inst.graph, -1),
      ncaMarked(inst.graph, false) {}

STPKeynodeRemovalU::~STPKeynodeRemovalU() = default;

// Each key node's key path, together with those of its keyed children, is taken out; the cheapest
// boundary edges that rejoin the child subtrees to the rest are gathered, and the swap is accepted
// when they cost less than the removed paths.
bool STPKeynodeRemovalU::improve(STPSolution& solution) {
  improvementCounter = 0;
  improvementValue = 0;
  treeNodes.clear();
  if (!chooseRoot(solution)) return false;
  // The loop below links handled key nodes into their upper's child list, so entries from the
  // previous call must go first.
  childFirst.fill(nullptr);
  registerTree(solution);
  createPostOrderTraversal(solution, keyNodes);
  boundaryLength.fill(-1.0);
  boundary.clear();
  buildVoronoiDiagram(&boundary);
  // Each boundary edge is listed at its source's base, then at its target's, in graph order.
  pairs.clear();
  for (edge e : boundary) {
    pairs.emplace_back(voronoiBase[e->source()]->index(), e);
    pairs.emplace_back(voronoiBase[e->target()]->index(), e);
  }
  // Must come before findNCAs, whose finish step reads these per-base lists.
  baseEdges.fill(G.nodeIndexBound(), pairs);
  findNCAs(root);

  region.clear();
  inner.clear();
  bool improved = false;
  DeadlinePoll clock(deadline, 16);
  for (node s : keyNodes) {
    if (clock.reached()) break;
    // removedPrize and newPrize are members read by the prize-collecting acceptance test further
    // down.
    removedPrize = instance->nodePrize[s];
    newPrize = 0.0;
    node upper = nullptr;
    double length = 0.0;
    // Gives upper, the node where s's key path ends, and that path's length; the children's paths
    // below are added to the same length and inner/region sets.
    bool ok = removeKP(s, inner, region, upper, length, false);
    children.clear();
    for (node c = childFirst[s]; c != nullptr; c = childNext[c]) children.push_back(c);
    std::reverse(children.begin(), children.end());  // the order in which they were found
    for (node c : children) {
      node dummy = nullptr;
      double lengthc = 0.0;
      const bool okc = removeKP(c, inner, region, dummy, lengthc, false);
      ok = ok && okc;
      length += lengthc;
    }
    removeBase(s, inner, region);
    // s becomes a child of upper, so when upper's turn comes its child list holds s and s's key
    // path is removed together with upper's.
    childNext[s] = childFirst[upper];
    childFirst[upper] = s;

    // Set ids of removed paths: s's path to upper and, per child, the set of the child's tree
    // parent; reconnecting edges must avoid all of them.
    removedPathSets.clear();
    removedPathSets.insert(unionInternalNodes(s, upper, false));
    childPathSets.clear();
    childSubtreeSets.clear();
    for (node c : children) {
      const int p = rep(treeParent(c));
      removedPathSets.insert(p);
      childPathSets.insert(p);
      childSubtreeSets.insert(rep(c));
    }
    heapCandidates.clear();
    for (node c : children) {
      // Gives each child's cheapest boundary edge that is still usable, if any.
      if (edge e = cleanHeapKeynode(c, s, removedPathSets, childSubtreeSets)) {
        heapCandidates.push_back(e);
      }
    }
    // Keep the ancestor edges that leave a child subtree and touch no removed child path.
    ncaKept.clear();
    // Edges listed under s by findNCAs.
    for (const edge* it = ncaEdges.begin(s->index()); it != ncaEdges.end(s->index()); ++it) {
      const edge e = *it;
      node b1 = voronoiBase[e->source()];
      node b2 = voronoiBase[e->target()];
      // A node without a base lies outside every Voronoi region.
      if (b1 == nullptr || b2 == nullptr) continue;
      const int r1 = rep(b1);
      const int r2 = rep(b2);
      if (!childPathSets.count(r1) && !childPathSets.count(r2) &&
          (childSubtreeSets.count(r1) || childSubtreeSets.count(r2))) {
        ncaKept.push_back(e);
      }
    }

    // Dangling non-terminal branches at s would be left behind: only fully keyed nodes go.
    const bool allBranchesKeyed = static_cast<int>(children.size()) == treeDegree[s] - 1;
    if (!instance->keptBySearch(s) && ok && allBranchesKeyed) {
      border.clear();
      repairVoronoiDiagram(region, border, childSubtreeSets);
      candidates.assign(heapCandidates.begin(), heapCandidates.end());
      candidates.insert(candidates.end(), ncaKept.begin(), ncaKept.end());
      candidates.insert(candidates.end(), border.begin(), border.end());
      chosen.clear();
      const double m = mstSubgraph(childSubtreeSets, candidates, chosen);
      // A path inserted earlier in this call ends at s: s carries that path's edge, which the
      // union-find and the degree count of the call's starting tree do not know. Taking s out
      // would leave the inserted path and what hangs on it cut off from the tree, so s stays.
      bool accept = !insertedEnd[s] && m > 0 && length > m + 1e-4;
      if (accept && instance->prizeCollecting) {
        for (edge e : chosen) newPrize += pathPrize(e->source()) + pathPrize(e->target());
        // Example: removed length 10 with removedPrize 3 against m 8 with newPrize 0 gives 7 > 8,
        // false, so the swap is rejected.
        accept = length - removedPrize > m - newPrize;
      }
      if (accept) {
        for (node c : children) markSubtreeForbidden(c);
        markSubtreeForbidden(upper);
        deleteTreePath(s, upper, solution);
        for (node c : children) {
          markSubtreeForbidden(s);
          deleteTreePath(c, s, solution);
        }
        for (edge e : chosen) insertPath(e, solution);
        ++improvementCounter;
        improved = true;
      }
      // Undoes the repair, accepted or not, so the next key node starts from the same diagram.
      revertVoronoiDiagram(region, inner);
    }
    // Runs whether or not the swap was taken: s's set absorbs its children's sets, the child path
    // sets and the children's heaps, so an ancestor handles s's whole subtree as one piece.
    for (node c : children) {
      if (setIndex[s] != setIndex[c]) sets->quickUnion(setIndex[s], setIndex[c]);
    }
    for (int x : childPathSets) {
      if (x != setIndex[s]) sets->quickUnion(x, setIndex[s]);
    }
    for (node c : children) unionHeaps(c, s);
    region.clear();
    inner.clear();
  }
  releaseCall();
  return improved;
}

// Adds the prizes met while following voronoiPred from end towards its base, base excluded; e.g.
// end x, then y, then base b gives prize(x) + prize(y).
double STPKeynodeRemovalU::pathPrize(node end) const {
  double sum = 0.0;
  node base = voronoiBase[end];
  for (node x = end; x != base && voronoiPred[x] != nullptr;) {
    sum += instance->nodePrize[x];
    x = voronoiPred[x]->opposite(x);
  }
  return sum;
}

void STPKeynodeRemovalU::removeBase(node s, NodeMap& inner, NodeMap& region) {
  inner[s->index()] = s;
  region[s->index()] = s;
  addRegion(s, region);
}

// An offline nearest-common-ancestor pass with union-find over the tree below start: when a base
// finishes, each of its boundary edges whose other base is already marked is listed under the
// ancestor stored for that other base's set.
void STPKeynodeRemovalU::findNCAs(node start) {
  ncaSets.clear();
  ncaAncestor.assign(static_cast<std::size_t>(G.numberOfNodes()) + 1, nullptr);
  ncaMarked.fill(false);
  ncaIndex.fill(-1);
  // (ancestor index, edge) in the order found; listed by ancestor at the end.
  pairs.clear();
  auto enter = [&](node v) {
    ncaIndex[v] = ncaSets.makeSet();
    // makeSet may hand out an index past numberOfNodes, so the ancestor table grows to match.
    if (static_cast<std::size_t>(ncaIndex[v]) >= ncaAncestor.size()) {
      ncaAncestor.resize(static_cast<std::size_t>(ncaIndex[v]) + 1, nullptr);
    }
    ncaAncestor[static_cast<std::size_t>(ncaSets.find(ncaIndex[v]))] = v;
  };
  auto finish = [&](node v) {
    for (const edge* it = baseEdges.begin(v->index()); it != baseEdges.end(v->index()); ++it) {
      const edge e = *it;
      node bs = voronoiBase[e->source()];
      node bt = voronoiBase[e->target()];
      if (bs == v && ncaMarked[bt]) {
        node a = ncaAncestor[static_cast<std::size_t>(ncaSets.find(ncaIndex[bt]))];
        pairs.emplace_back(a->index(), e);
      } else if (bt == v && ncaMarked[bs]) {
        node a = ncaAncestor[static_cast<std::size_t>(ncaSets.find(ncaIndex[bs]))];
        pairs.emplace_back(a->index(), e);
      }
    }
  };
  // Iterative depth-first visit: a frame is a node and the next adjacency entry to look at.
  std::vector<Frame>& stack = frames;
  stack.clear();
  enter(start);
  stack.push_back({start, start->firstAdj()});
  while (!stack.empty()) {
    Frame& f = stack.back();
    node v = f.v;
    adjEntry adj = f.next;
    while (adj != nullptr) {
      node c = adj->twinNode();
      // c counts as a child only when its tree-parent edge is this entry's edge; c != v skips
      // self-loops.
      if (c != v && treeParentEdge[c] == adj->theEdge()) break;
      adj = adj->succ();
    }
    if (adj == nullptr) {
      finish(v);
      stack.pop_back();
      if (!stack.empty()) {
        node p = stack.back().v;
        // The finished child's set joins its parent's, and the parent is recorded as ancestor of
        // the merged set.
        ncaSets.quickUnion(ncaIndex[p], ncaIndex[v]);
        ncaAncestor[static_cast<std::size_t>(ncaSets.find(ncaIndex[p]))] = p;
        ncaMarked[p] = true;
      }
      continue;
    }
    f.next = adj->succ();
    node c = adj->twinNode();
    enter(c);
    stack.push_back({c, c->firstAdj()});
  }
  ncaEdges.fill(G.nodeIndexBound(), pairs);
}

// Drops heap tops lazily until one is usable: both bases in the child's own set, either in s's
// set, both in child subtrees, or either in a removed path set all disqualify an edge. The usable
// top stays in the heap.
edge STPKeynodeRemovalU::cleanHeapKeynode(node c, node s, const IdSet& removedPathSets,
                                          const IdSet& childSubtreeSets) {
  BoundaryHeap& heap = boundaryHeaps[setIndex[c]];
  const int own = rep(c);
  const int sOwn = rep(s);
  while (!heap.empty()) {
    edge e = boundaryPool.top(heap).e;
    node bu = voronoiBase[e->source()];
    node bv = voronoiBase[e->target()];
    bool invalid = bu == nullptr || bv == nullptr;
    if (!invalid) {
      const int ru = rep(bu);
      const int rv = rep(bv);
      invalid = (ru == own && rv == own) || ru == sOwn || rv == sOwn ||
                (childSubtreeSets.count(ru) && childSubtreeSets.count(rv)) ||
                removedPathSets.count(ru) || removedPathSets.count(rv);
    }
    if (!invalid) return e;
    boundaryPool.pop(heap);
  }
  return nullptr;
}

void STPKeynodeRemovalU::repairVoronoiDiagram(NodeMap& region, std::vector<edge>& border,
                                              const IdSet& childSubtreeSets) {
  repairPhases(region, 0.0);
  // The member table is reused between calls to avoid reallocation.
  vgraph::HashArray<int, edge>& collected = regionBoundary;
  collected.clear();
  collectRegionBoundary(region, collected);
  for (auto it = collected.begin(); it.valid(); ++it) {
    edge e = it.info();
    handleBorderEdge(e->source(), e->target(), e, border, childSubtreeSets);
  }
}

void STPKeynodeRemovalU::handleBorderEdge(node u, node v, edge e, std::vector<edge>& border,
                                          const IdSet& childSubtreeSets) {
  node bu = voronoiBase[u];
  node bv = voronoiBase[v];
  if (bu == bv || bu == nullptr || bv == nullptr) return;
  // Example: voronoiDist 2 at u, weight 3, voronoiDist 4 at v give a boundary length of 9.
  boundaryLength[e] = voronoiDist[u] + instance->edgeWeight[e] + voronoiDist[v];
  const int ru = rep(bu);
  const int rv = rep(bv);
  // Only edges between different sets with at least one end in a child subtree can rejoin a
  // cut-off part.
  if (ru != rv && (childSubtreeSets.count(ru) || childSubtreeSets.count(rv))) border.push_back(e);
}

// Kruskal over parts, one per child subtree plus one for the rest of the tree, taking edges by
// boundaryLength; with 2 children it stops after 2 joining edges. Returns -1 on empty input and
// kInf when the edges run out before every part is joined, which the caller's length test never
// accepts.
double STPKeynodeRemovalU::mstSubgraph(const IdSet& childSubtreeSets,
                                       std::vector<edge>& candidates, std::vector<edge>& chosen) {
  if (childSubtreeSets.empty() || candidates.empty()) return -1.0;
  auto crosses = [&](edge e) {
    node b1 = voronoiBase[e->source()];
    node b2 = voronoiBase[e->target()];
    return b1 != nullptr && b2 != nullptr && rep(b1) != rep(b2);
  };
  bases.clear();
  for (edge e : candidates) {
    if (!crosses(e)) continue;
    bases[voronoiBase[e->source()]->index()] = voronoiBase[e->source()];
    bases[voronoiBase[e->target()]->index()] = voronoiBase[e->target()];
  }
  // One part per child subtree and one for the rest of the tree.
  parts.clear();
  element.clear();
  partStart.clear();
  int restStart = -1;
  for (auto it = bases.begin(); it.valid(); ++it) {
    node b = it.info();
    const int x = parts.makeSet();
    element[b->index()] = x;
    const int r = rep(b);
    // The first base of a part becomes its representative; later bases of the same part are united
    // into it.
    int& start = childSubtreeSets.count(r) ? partStart[r] : restStart;
    if (start < 0) {
      start = x;
    } else {
      parts.quickUnion(start, x);
    }
  }
  // A plain heap: the same edge may come twice.
  vgraph::BinaryHeap2<double, edge>& heap = candidateHeap;
  heap.clear();
  for (edge e : candidates) {
    if (crosses(e)) heap.insert(e, boundaryLength[e]);
  }
  double total = 0.0;
  int count = 0;
  const int needed = static_cast<int>(childSubtreeSets.size());
  while (!heap.empty()) {
    edge e = heap.extractMin();
    node b1 = voronoiBase[e->source()];
    node b2 = voronoiBase[e->target()];
    // Bases inside subtrees marked forbidden are not used for reconnection.
    if (forbidden[b1] || forbidden[b2]) continue;
    // A false union means both bases already lie in one part, so the edge would close a cycle.
    if (!parts.quickUnion(element[b1->index()], element[b2->index()])) continue;
    chosen.push_back(e);
    total += boundaryLength[e];
    if (++count == needed) return total;
  }
  return kInf;
}
