// Tree Voronoi regions, boundary heaps, union-find, repair and revert (see the header).
#include "heuristics/TreeVoronoiSearch.h"

#include <limits>
#include <utility>

#include "heuristics/RandomShuffle.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
// Distance of a node no tree node reaches.
constexpr double kInf = std::numeric_limits<double>::max();
}

TreeVoronoiSearch::TreeVoronoiSearch(const STPInstance& inst)
    : instance(&inst),
      G(inst.graph),
      voronoiPred(inst.graph, nullptr),
      voronoiDist(inst.graph, kInf),
      voronoiBase(inst.graph, nullptr),
      voronoiDepth(inst.graph, 0),
      treeParentEdge(inst.graph, nullptr),
      treeDegree(inst.graph, 0),
      setIndex(inst.graph, -1),
      boundaryLength(inst.graph, -1.0),
      insertedEnd(inst.graph, false),
      forbidden(inst.graph, false),
      dijkstraHeap(inst.graph.numberOfNodes()),
      heapPosition(inst.graph, 0) {}

TreeVoronoiSearch::~TreeVoronoiSearch() = default;

TreeVoronoiSearch::DiagramStore::DiagramStore(const vgraph::Graph& g)
    : member(g, false), pred(g, nullptr), dist(g, kInf), base(g, nullptr), depth(g, 0) {}

// Both searches then hold the same store, so a diagram computed by one is copied by the other
// while the tree's node set is unchanged.
void TreeVoronoiSearch::shareDiagrams(TreeVoronoiSearch& a, TreeVoronoiSearch& b) {
  auto store = std::make_shared<DiagramStore>(a.G);
  a.diagramStore = store;
  b.diagramStore = store;
}

// members holds no repeats, so equal size plus every current tree node being a member means the
// node sets are the same.
bool TreeVoronoiSearch::storedDiagramFits() const {
  const DiagramStore& d = *diagramStore;
  if (!d.filled || static_cast<int>(d.members.size()) != treeNodes.size()) return false;
  for (auto it = treeNodes.begin(); it.valid(); ++it) {
    if (!d.member[it.info()]) return false;
  }
  return true;
}

// The diagram is a multi-source Dijkstra from all tree nodes: each reached node gets its nearest
// tree node as base, its distance, its predecessor edge and its depth in edges from the base.
void TreeVoronoiSearch::computeRegions() {
  if (diagramStore && storedDiagramFits()) {
    const DiagramStore& d = *diagramStore;
    for (node v : G.nodes) {
      voronoiPred[v] = d.pred[v];
      voronoiDist[v] = d.dist[v];
      voronoiBase[v] = d.base[v];
      voronoiDepth[v] = d.depth[v];
    }
    return;
  }
  dijkstraHeap.clear();
  for (node v : G.nodes) {
    seedVoronoiNode(v, treeNodes.isDefined(v->index()));
  }
  while (!dijkstraHeap.empty()) {
    node p = dijkstraHeap.extractMin();
    // Nodes no tree node reaches keep a null base and are never expanded.
    if (voronoiBase[p] == nullptr) continue;
    // A node's predecessor is final before the node leaves the heap, so its depth is known.
    voronoiDepth[p] = voronoiPred[p] ? voronoiDepth[voronoiPred[p]->opposite(p)] + 1 : 0;
    for (adjEntry adj : p->adjEntries) {
      edge e = adj->theEdge();
      node c = adj->twinNode();
      relaxVoronoiNode(p, c, e, voronoiDist[p] + instance->edgeWeight[e]);
    }
  }
  if (!diagramStore) return;
  DiagramStore& d = *diagramStore;
  // Old flags are cleared through the member list, not over the whole array.
  for (node v : d.members) d.member[v] = false;
  d.members.clear();
  for (auto it = treeNodes.begin(); it.valid(); ++it) {
    d.member[it.info()] = true;
    d.members.push_back(it.info());
  }
  for (node v : G.nodes) {
    d.pred[v] = voronoiPred[v];
    d.dist[v] = voronoiDist[v];
    d.base[v] = voronoiBase[v];
    // Unreached nodes keep an older depth, which nothing reads.
    d.depth[v] = voronoiDepth[v];
  }
  d.filled = true;
}

bool TreeVoronoiSearch::chooseRoot(STPSolution& solution) {
  for (edge e : G.edges) {
    if (instance->edgeWeight[e] < 0.0) return false;
  }
  std::vector<node> real;
  for (auto it = solution.nodes.begin(); it.valid(); ++it) {
    if (instance->keptBySearch(it.info())) real.push_back(it.info());
  }
  heur::shuffleList(*generator, real);
  if (real.empty()) return false;
  root = real.front();
  return true;
}

// Only nodes incident to a solution edge are registered, each as a singleton set; a tree without
// edges registers none.
void TreeVoronoiSearch::registerTree(STPSolution& solution) {
  if (sets) {
    sets->clear();
  } else {
    sets = std::make_unique<vgraph::DisjointSets>(G.numberOfNodes());
  }
  numElements = 0;
  treeParentEdge.fill(nullptr);
  treeNodes.clear();
  for (auto it = solution.edges.begin(); it.valid(); ++it) {
    initNodeVariables(it.info()->source());
    initNodeVariables(it.info()->target());
  }
  // The heap list only grows, so its buffers carry over between calls.
  if (static_cast<int>(boundaryHeaps.size()) < numElements) boundaryHeaps.resize(numElements);
}

// A repeated visit only counts another incident solution edge, so treeDegree ends as the node's
// degree in the tree.
void TreeVoronoiSearch::initNodeVariables(node v) {
  if (treeNodes.isDefined(v->index())) {
    treeDegree[v] += 1;
    return;
  }
  setIndex[v] = sets->makeSet();
  ++numElements;
  treeNodes[v->index()] = v;
  treeDegree[v] = 1;
  treeParentEdge[v] = nullptr;
  insertedEnd[v] = false;
  forbidden[v] = false;
}

void TreeVoronoiSearch::seedVoronoiNode(node v, bool source) {
  if (source) {
    voronoiDist[v] = 0.0;
    voronoiBase[v] = v;
  } else {
    voronoiDist[v] = kInf;
    voronoiBase[v] = nullptr;
  }
  voronoiPred[v] = nullptr;
  dijkstraHeap.insert(v, voronoiDist[v], &heapPosition[v]);
}

// Only an improvement above 1e-4 is taken; the node inherits p's base, and the result tells the
// caller whether it changed.
bool TreeVoronoiSearch::relaxVoronoiNode(node p, node c, edge e, double d) {
  if (!(voronoiDist[c] > d + 1e-4)) return false;
  voronoiDist[c] = d;
  voronoiPred[c] = e;
  voronoiBase[c] = voronoiBase[p];
  dijkstraHeap.decreaseKey(heapPosition[c], d);
  return true;
}

// A key node is a branching tree node or one kept by the search.
bool TreeVoronoiSearch::isKeyNode(node v) const {
  return treeDegree[v] > 2 || instance->keptBySearch(v);
}

void TreeVoronoiSearch::createPostOrderTraversal(STPSolution& solution, std::vector<node>& list) {
  // Collected in discovery order and reversed once: the same as inserting at the front.
  std::vector<node> found;
  std::vector<node> stack{root};
  while (!stack.empty()) {
    node p = stack.back();
    stack.pop_back();
    for (adjEntry adj : p->adjEntries) {
      edge e = adj->theEdge();
      node c = adj->twinNode();
      // The root has no parent edge, so it is excluded explicitly; the parent edge marks a node as
      // discovered.
      if (solution.edges.isDefined(e->index()) && treeParentEdge[c] == nullptr && c != root) {
        treeParentEdge[c] = e;
        stack.push_back(c);
        if (isKeyNode(c)) found.push_back(c);
      }
    }
  }
  list.assign(found.rbegin(), found.rend());
}

// Each edge between two regions goes into the heaps of both bases. For example, distances 2 and 1
// with edge weight 3 give a boundary length of 6.
void TreeVoronoiSearch::buildVoronoiDiagram(std::vector<edge>* boundary) {
  computeRegions();
  for (edge e : G.edges) {
    node u = e->source();
    node v = e->target();
    node bu = voronoiBase[u];
    node bv = voronoiBase[v];
    if (bu == bv || bu == nullptr || bv == nullptr) continue;
    boundaryLength[e] = voronoiDist[u] + instance->edgeWeight[e] + voronoiDist[v];
    // The hop count: each end's path to its own base (the walk of hopCount, read off the
    // depths of this diagram).
    const int hops = 1 + voronoiDepth[u] + voronoiDepth[v];
    const BoundaryEntry entry{e, boundaryLength[e], bu, bv, static_cast<double>(hops)};
    if (boundary) boundary->push_back(e);
    boundaryPool.push(boundaryHeaps[setIndex[bu]], entry);
    boundaryPool.push(boundaryHeaps[setIndex[bv]], entry);
  }
}

// Each end is walked along predecessor edges until either base; the count starts at 1 for e
// itself.
int TreeVoronoiSearch::hopCount(edge e) const {
  node bu = voronoiBase[e->source()];
  node bv = voronoiBase[e->target()];
  int hops = 1;
  for (node start : {e->source(), e->target()}) {
    node x = start;
    while (x != bu && x != bv && voronoiPred[x] != nullptr) {
      x = voronoiPred[x]->opposite(x);
      ++hops;
    }
  }
  return hops;
}

bool TreeVoronoiSearch::removeKP(node v, NodeMap& inner, NodeMap& region, node& upper,
                                 double& length, bool keypathCounters) {
  // length sums every tree edge from v up to the next key node.
  edge e0 = treeParentEdge[v];
  node x = e0->opposite(v);
  length = instance->edgeWeight[e0];
  if (keypathCounters) {
    removedNodes = 0;
    removedPrize = 0.0;
  }
  bool blocked = false;
  walkStack.clear();
  while (!isKeyNode(x)) {
    if (insertedEnd[x]) blocked = true;
    inner[x->index()] = x;
    region[x->index()] = x;
    walkStack.push_back(x);
    length += instance->edgeWeight[treeParentEdge[x]];
    removedPrize += instance->nodePrize[x];
    if (keypathCounters) ++removedNodes;
    x = treeParentEdge[x]->opposite(x);
  }
  upper = x;
  // The key path runs through the end of a path inserted earlier in this call; the inner nodes are
  // already marked, but no regions are added.
  if (blocked) return false;
  // Regions of the inner nodes, the last remembered first.
  addRegions(region);
  return inner.size() > 0;
}

void TreeVoronoiSearch::addRegion(node v, NodeMap& region) {
  walkStack.assign(1, v);
  addRegions(region);
}

// The walk follows the shortest-path tree downward: a neighbour joins when its predecessor edge is
// the edge to the current node, so everything whose path to a base runs through a stacked node is
// added.
void TreeVoronoiSearch::addRegions(NodeMap& region) {
  std::vector<node>& stack = walkStack;
  while (!stack.empty()) {
    node y = stack.back();
    stack.pop_back();
    for (adjEntry adj : y->adjEntries) {
      node c = adj->twinNode();
      if (c != y && voronoiPred[c] == adj->theEdge()) {
        region[c->index()] = c;
        stack.push_back(c);
      }
    }
  }
}

// The inner nodes are merged into the set of v's parent, whose representative is returned; with no
// inner node the result is the upper node's representative or -1.
int TreeVoronoiSearch::unionInternalNodes(node v, node upper, bool upperWhenSingleEdge) {
  node f = treeParent(v);
  if (f == upper) return upperWhenSingleEdge ? rep(upper) : -1;
  for (node x = f; x != upper; x = treeParent(x)) {
    if (x != f && setIndex[x] != setIndex[f]) sets->quickUnion(setIndex[f], setIndex[x]);
  }
  return rep(f);
}

void TreeVoronoiSearch::unionHeaps(node v, node upper) {
  BoundaryHeap& target = boundaryHeaps[setIndex[upper]];
  // Heaps are addressed by each node's own set index, not its representative.
  for (node x = v; x != upper; x = treeParent(x)) {
    boundaryPool.merge(target, boundaryHeaps[setIndex[x]]);
  }
}

void TreeVoronoiSearch::markSubtreeForbidden(node v) {
  // Once a node is forbidden, its subtree was marked together with it.
  if (forbidden[v]) return;
  forbidden[v] = true;
  std::vector<node>& stack = walkStack;
  stack.assign(1, v);
  while (!stack.empty()) {
    node y = stack.back();
    stack.pop_back();
    for (adjEntry adj : y->adjEntries) {
      node c = adj->twinNode();
      if (treeParentEdge[c] == adj->theEdge() && c != y && !forbidden[c]) {
        forbidden[c] = true;
        stack.push_back(c);
      }
    }
  }
}

// In phase one each region node is cleared and takes its best distance through a neighbour outside
// the region that has a base; in phase two a Dijkstra spreads these distances inside the region
// only.
void TreeVoronoiSearch::repairPhases(NodeMap& region, double phase1Tolerance) {
  dijkstraHeap.clear();
  for (auto it = region.begin(); it.valid(); ++it) {
    node v = it.info();
    voronoiBase[v] = nullptr;
    voronoiPred[v] = nullptr;
    voronoiDist[v] = kInf;
  }
  for (auto it = region.begin(); it.valid(); ++it) {
    node v = it.info();
    for (adjEntry adj : v->adjEntries) {
      node c = adj->twinNode();
      if (region.isDefined(c->index()) || voronoiBase[c] == nullptr) continue;
      const double d = voronoiDist[c] + instance->edgeWeight[adj->theEdge()];
      if (voronoiDist[v] > d + phase1Tolerance) {
        voronoiDist[v] = d;
        voronoiBase[v] = voronoiBase[c];
        voronoiPred[v] = adj->theEdge();
      }
    }
    dijkstraHeap.insert(v, voronoiDist[v], &heapPosition[v]);
  }
  while (!dijkstraHeap.empty()) {
    node p = dijkstraHeap.extractMin();
    if (voronoiBase[p] == nullptr) continue;
    for (adjEntry adj : p->adjEntries) {
      node c = adj->twinNode();
      if (!region.isDefined(c->index())) continue;
      edge e = adj->theEdge();
      relaxVoronoiNode(p, c, e, voronoiDist[p] + instance->edgeWeight[e]);
    }
  }
}

// Entries are keyed by edge index, so an edge seen from both ends is kept once.
void TreeVoronoiSearch::collectRegionBoundary(NodeMap& region,
                                              vgraph::HashArray<int, edge>& result) {
  for (auto it = region.begin(); it.valid(); ++it) {
    for (adjEntry adj : it.info()->adjEntries) {
      edge e = adj->theEdge();
      node bu = voronoiBase[e->source()];
      node bv = voronoiBase[e->target()];
      if (bu != bv && bu != nullptr && bv != nullptr) result[e->index()] = e;
    }
  }
}

// Inner nodes are reseeded as bases at distance 0 and the rest of the region starts unreached.
// Boundary lengths are refreshed for edges that end up between two regions, including edges
// leaving the region.
void TreeVoronoiSearch::revertVoronoiDiagram(NodeMap& region, NodeMap& inner) {
  dijkstraHeap.clear();
  for (auto it = region.begin(); it.valid(); ++it) {
    node v = it.info();
    seedVoronoiNode(v, inner.isDefined(v->index()));
  }
  while (!dijkstraHeap.empty()) {
    node p = dijkstraHeap.extractMin();
    for (adjEntry adj : p->adjEntries) {
      edge e = adj->theEdge();
      node c = adj->twinNode();
      if (region.isDefined(c->index())) {
        const double d = voronoiDist[p] + instance->edgeWeight[e];
        if (!relaxVoronoiNode(p, c, e, d) && voronoiBase[p] != voronoiBase[c]) {
          boundaryLength[e] = d + voronoiDist[c];
        }
      } else if (voronoiBase[c] != voronoiBase[p]) {
        boundaryLength[e] = voronoiDist[p] + instance->edgeWeight[e] + voronoiDist[c];
      }
    }
  }
}

// Adds the predecessor edges from v to its base to the solution and returns their weight sum.
double TreeVoronoiSearch::enterPathToBase(node v, STPSolution& solution) {
  double sum = 0.0;
  node base = voronoiBase[v];
  for (node x = v; x != base && voronoiPred[x] != nullptr;) {
    edge f = voronoiPred[x];
    solution.nodes[f->source()->index()] = f->source();
    solution.nodes[f->target()->index()] = f->target();
    solution.edges[f->index()] = f;
    sum += instance->edgeWeight[f];
    x = f->opposite(x);
  }
  return sum;
}

// Both bases are marked, so later key paths through them are refused by removeKP.
double TreeVoronoiSearch::insertPath(edge e, STPSolution& solution) {
  insertedEnd[voronoiBase[e->source()]] = true;
  double sum = enterPathToBase(e->source(), solution);
  insertedEnd[voronoiBase[e->target()]] = true;
  sum += enterPathToBase(e->target(), solution);
  solution.nodes[e->source()->index()] = e->source();
  solution.nodes[e->target()->index()] = e->target();
  solution.edges[e->index()] = e;
  return sum + instance->edgeWeight[e];
}

// Only the solution changes; treeParentEdge still describes the old tree.
void TreeVoronoiSearch::deleteTreePath(node v, node upper, STPSolution& solution) {
  for (node x = v; x != upper;) {
    edge e = treeParentEdge[x];
    solution.delEdge(e);
    x = e->opposite(x);
  }
}

// Only the heaps registered in this call are emptied before the shared pool is reset.
void TreeVoronoiSearch::releaseCall() {
  for (int i = 0; i < numElements && i < static_cast<int>(boundaryHeaps.size()); ++i) {
    BoundaryHeapPool::clear(boundaryHeaps[static_cast<std::size_t>(i)]);
  }
  boundaryPool.reset();
}
