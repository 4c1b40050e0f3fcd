// Key-node removal and its reconnection candidates (see the header).
#include "heuristics/STPKeynodeRemovalU.h"

#include <limits>

#include "graph/BinaryHeap2.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
constexpr double kInf = std::numeric_limits<double>::max();
}

STPKeynodeRemovalU::STPKeynodeRemovalU(const STPInstance& inst)
    : TreeVoronoiSearch(inst),
      childKeyNodes(static_cast<std::size_t>(inst.graph.nodeIndexBound())),
      baseEdges(static_cast<std::size_t>(inst.graph.nodeIndexBound())),
      ncaEdges(static_cast<std::size_t>(inst.graph.nodeIndexBound())),
      ncaIndex(inst.graph, -1),
      ncaMarked(inst.graph, false) {}

STPKeynodeRemovalU::~STPKeynodeRemovalU() = default;

void STPKeynodeRemovalU::fileBoundaryEdge(edge e) {
  baseEdges[static_cast<std::size_t>(voronoiBase[e->source()]->index())].push_back(e);
  baseEdges[static_cast<std::size_t>(voronoiBase[e->target()]->index())].push_back(e);
}

bool STPKeynodeRemovalU::improve(STPSolution& solution) {
  improvementCounter = 0;
  improvementValue = 0;
  treeNodes.clear();
  if (!chooseRoot(solution)) return false;
  for (node v : G.nodes) {
    const auto i = static_cast<std::size_t>(v->index());
    childKeyNodes[i].clear();
    ncaEdges[i].clear();
    baseEdges[i].clear();
  }
  registerTree(solution);
  std::vector<node> keyNodes;
  createPostOrderTraversal(solution, keyNodes);
  boundaryLength.fill(-1.0);
  std::vector<edge> boundary;
  buildVoronoiDiagram(&boundary);
  findNCAs(root);

  NodeMap region;
  NodeMap inner;
  bool improved = false;
  for (node s : keyNodes) {
    const auto si = static_cast<std::size_t>(s->index());
    removedPrize = instance->nodePrize[s];
    newPrize = 0.0;
    node upper = nullptr;
    double length = 0.0;
    bool ok = removeKP(s, inner, region, upper, length, false);
    std::vector<node>& children = childKeyNodes[si];
    for (node c : children) {
      node dummy = nullptr;
      double lengthc = 0.0;
      const bool okc = removeKP(c, inner, region, dummy, lengthc, false);
      ok = ok && okc;
      length += lengthc;
    }
    removeBase(s, inner, region);
    childKeyNodes[static_cast<std::size_t>(upper->index())].push_back(s);

    std::set<int> removedPathSets{unionInternalNodes(s, upper, false)};
    std::set<int> childPathSets;
    std::set<int> childSubtreeSets;
    for (node c : children) {
      const int p = rep(treeParent(c));
      removedPathSets.insert(p);
      childPathSets.insert(p);
      childSubtreeSets.insert(rep(c));
    }
    std::vector<edge> heapCandidates;
    for (node c : children) {
      if (edge e = cleanHeapKeynode(c, s, removedPathSets, childSubtreeSets)) {
        heapCandidates.push_back(e);
      }
    }
    // Keep the ancestor edges that leave a child subtree and touch no removed child path.
    std::vector<edge>& nca = ncaEdges[si];
    std::vector<edge> kept;
    for (edge e : nca) {
      node b1 = voronoiBase[e->source()];
      node b2 = voronoiBase[e->target()];
      if (b1 == nullptr || b2 == nullptr) continue;
      const int r1 = rep(b1);
      const int r2 = rep(b2);
      if (!childPathSets.count(r1) && !childPathSets.count(r2) &&
          (childSubtreeSets.count(r1) || childSubtreeSets.count(r2))) {
        kept.push_back(e);
      }
    }
    nca.swap(kept);

    // Dangling non-terminal branches at s would be left behind: only fully keyed nodes go.
    const bool allBranchesKeyed = static_cast<int>(children.size()) == treeDegree[s] - 1;
    if (!instance->keptBySearch(s) && ok && allBranchesKeyed) {
      std::vector<edge> border;
      repairVoronoiDiagram(region, border, childSubtreeSets);
      std::vector<edge> candidates(heapCandidates);
      candidates.insert(candidates.end(), nca.begin(), nca.end());
      nca.clear();
      candidates.insert(candidates.end(), border.begin(), border.end());
      std::vector<edge> chosen;
      const double m = mstSubgraph(childSubtreeSets, candidates, chosen);
      // A path inserted earlier in this call ends at s: s carries that path's edge, which the
      // union-find and the degree count of the call's starting tree do not know. Taking s out
      // would leave the inserted path and what hangs on it cut off from the tree, so s stays.
      bool accept = !insertedEnd[s] && m > 0 && length > m + 1e-4;
      if (accept && instance->prizeCollecting) {
        for (edge e : chosen) newPrize += pathPrize(e->source()) + pathPrize(e->target());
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
      revertVoronoiDiagram(region, inner);
    }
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

void STPKeynodeRemovalU::findNCAs(node start) {
  ncaSets = std::make_unique<vgraph::DisjointSets>(G.numberOfNodes());
  ncaAncestor.assign(static_cast<std::size_t>(G.numberOfNodes()) + 1, nullptr);
  ncaMarked.fill(false);
  ncaIndex.fill(-1);
  auto enter = [&](node v) {
    ncaIndex[v] = ncaSets->makeSet();
    if (static_cast<std::size_t>(ncaIndex[v]) >= ncaAncestor.size()) {
      ncaAncestor.resize(static_cast<std::size_t>(ncaIndex[v]) + 1, nullptr);
    }
    ncaAncestor[static_cast<std::size_t>(ncaSets->find(ncaIndex[v]))] = v;
  };
  auto finish = [&](node v) {
    for (edge e : baseEdges[static_cast<std::size_t>(v->index())]) {
      node bs = voronoiBase[e->source()];
      node bt = voronoiBase[e->target()];
      if (bs == v && ncaMarked[bt]) {
        node a = ncaAncestor[static_cast<std::size_t>(ncaSets->find(ncaIndex[bt]))];
        ncaEdges[static_cast<std::size_t>(a->index())].push_back(e);
      } else if (bt == v && ncaMarked[bs]) {
        node a = ncaAncestor[static_cast<std::size_t>(ncaSets->find(ncaIndex[bs]))];
        ncaEdges[static_cast<std::size_t>(a->index())].push_back(e);
      }
    }
  };
  // Iterative depth-first visit: a frame is a node and the next adjacency entry to look at.
  struct Frame {
    node v;
    adjEntry next;
  };
  std::vector<Frame> stack;
  enter(start);
  stack.push_back({start, start->firstAdj()});
  while (!stack.empty()) {
    Frame& f = stack.back();
    node v = f.v;
    adjEntry adj = f.next;
    while (adj != nullptr) {
      node c = adj->twinNode();
      if (c != v && treeParentEdge[c] == adj->theEdge()) break;
      adj = adj->succ();
    }
    if (adj == nullptr) {
      finish(v);
      stack.pop_back();
      if (!stack.empty()) {
        node p = stack.back().v;
        ncaSets->quickUnion(ncaIndex[p], ncaIndex[v]);
        ncaAncestor[static_cast<std::size_t>(ncaSets->find(ncaIndex[p]))] = p;
        ncaMarked[p] = true;
      }
      continue;
    }
    f.next = adj->succ();
    node c = adj->twinNode();
    enter(c);
    stack.push_back({c, c->firstAdj()});
  }
  ncaSets.reset();
}

edge STPKeynodeRemovalU::cleanHeapKeynode(node c, node s, std::set<int>& removedPathSets,
                                          std::set<int>& childSubtreeSets) {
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
                                              std::set<int>& childSubtreeSets) {
  repairPhases(region, 0.0);
  vgraph::HashArray<int, edge> collected(nullptr, 256);
  collectRegionBoundary(region, collected);
  for (auto it = collected.begin(); it.valid(); ++it) {
    edge e = it.info();
    handleBorderEdge(e->source(), e->target(), e, border, childSubtreeSets);
  }
}

void STPKeynodeRemovalU::handleBorderEdge(node u, node v, edge e, std::vector<edge>& border,
                                          std::set<int>& childSubtreeSets) {
  node bu = voronoiBase[u];
  node bv = voronoiBase[v];
  if (bu == bv || bu == nullptr || bv == nullptr) return;
  boundaryLength[e] = voronoiDist[u] + instance->edgeWeight[e] + voronoiDist[v];
  const int ru = rep(bu);
  const int rv = rep(bv);
  if (ru != rv && (childSubtreeSets.count(ru) || childSubtreeSets.count(rv))) border.push_back(e);
}

double STPKeynodeRemovalU::mstSubgraph(std::set<int>& childSubtreeSets,
                                       std::vector<edge>& candidates, std::vector<edge>& chosen) {
  if (childSubtreeSets.empty() || candidates.empty()) return -1.0;
  auto crosses = [&](edge e) {
    node b1 = voronoiBase[e->source()];
    node b2 = voronoiBase[e->target()];
    return b1 != nullptr && b2 != nullptr && rep(b1) != rep(b2);
  };
  NodeMap bases;
  for (edge e : candidates) {
    if (!crosses(e)) continue;
    bases[voronoiBase[e->source()]->index()] = voronoiBase[e->source()];
    bases[voronoiBase[e->target()]->index()] = voronoiBase[e->target()];
  }
  // One part per child subtree and one for the rest of the tree.
  vgraph::DisjointSets parts(bases.size() + 1);
  vgraph::HashArray<int, int> element(-1, 256);
  vgraph::HashArray<int, int> partStart(-1, 256);
  int restStart = -1;
  for (auto it = bases.begin(); it.valid(); ++it) {
    node b = it.info();
    const int x = parts.makeSet();
    element[b->index()] = x;
    const int r = rep(b);
    int& start = childSubtreeSets.count(r) ? partStart[r] : restStart;
    if (start < 0) {
      start = x;
    } else {
      parts.quickUnion(start, x);
    }
  }
  // A plain heap: the same edge may come twice.
  vgraph::BinaryHeap2<double, edge> heap(static_cast<int>(candidates.size()));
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
    if (forbidden[b1] || forbidden[b2]) continue;
    if (!parts.quickUnion(element[b1->index()], element[b2->index()])) continue;
    chosen.push_back(e);
    total += boundaryLength[e];
    if (++count == needed) return total;
  }
  return kInf;
}
