// STPInstance: construction, the partial copy, checks, metrics, Voronoi regions, components,
// the MWCS transformation and the construction of the working graph.
#include "model/STPInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/Connectivity.h"
#include "graph/detail/PageMemory.h"
#include "model/AdjacencySweep.h"
#include "model/Components.h"
#include "model/NodeHeap.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
// The big temporary tables of the working-graph construction, on the graph core's blocks.
template <class T>
using BigVector = std::vector<T, vgraph::detail::BlockAllocator<T>>;

// The working graph's Voronoi regions (DiGraph::calcVoronoiRegions) computed on the instance
// graph: a node has half the entries there (one per edge, not an arc each way) and the records
// are fewer, so the pass reads half the memory. It is the same pass, move for move, when the
// arcs leave every node in the order of the node's instance adjacency list: the arcs were made
// in edge-list order, so this holds when the edge list (`edgesInOrder`) and every adjacency list
// are in edge-index order; the second is checked on the way, and the pass gives up (returns
// false, the working graph untouched) at the first list out of order, or when a node's terminal
// mark differs between the two graphs. The node of the working graph's root is left out, as
// there. `nodeOf`: working-graph node by instance node index (instance nodes in list order made
// the working graph's nodes in the same order).
bool workingVoronoiOnInstance(STPInstance& inst, const BigVector<node>& nodeOf,
                              bool edgesInOrder) {
  if (!edgesInOrder) return false;
  const vgraph::Graph& G = inst.graph;
  DiGraph& g = inst.digraph;
  const auto at = [](const node v) { return static_cast<std::size_t>(v->index()); };
  node skip = nullptr;  // the instance node standing for the working graph's root
  for (node v : G.nodes) {
    const node w = nodeOf[at(v)];
    if (w == g.root) {
      skip = v;
    } else if (g.isTerminal[w] != inst.terminals.isMember(v)) {
      return false;
    }
  }
  const int extra = g.root != nullptr && skip == nullptr ? 1 : 0;  // an artificial root
  if (g.graph.numberOfNodes() != G.numberOfNodes() + extra) return false;

  const double unreached = (std::numeric_limits<double>::max() - g.maxArcWeight) - 1.0;
  const std::size_t bound = static_cast<std::size_t>(G.nodeIndexBound());
  BigVector<double> dist(bound, unreached);
  BigVector<node> base(bound, nullptr);
  BigVector<edge> pred(bound, nullptr);
  NodeHeap heap(G.nodeIndexBound(), G.numberOfNodes());
  BigVector<node> byIndex(bound, nullptr);
  for (node v : G.nodes) {
    if (v == skip) continue;
    if (inst.terminals.isMember(v)) {
      dist[at(v)] = 0.0;
      base[at(v)] = v;
    }
    byIndex[at(v)] = v;
    heap.insert(v->index(), dist[at(v)]);
  }
  AdjacencySweep sweep;
  while (!heap.empty()) {
    const node p = byIndex[static_cast<std::size_t>(heap.extractMin())];
    const double dp = dist[at(p)];
    int last = -1;
    for (const AdjacencySweep::Item& item : sweep.of(p)) {
      const edge e = item.adj->theEdge();
      const int index = e->index();
      if (index < last) return false;
      last = index;
      const node r = item.other;
      if (r == skip || !heap.contains(r->index())) continue;
      const double d = dp + inst.edgeWeight[e];
      if (dist[at(r)] > d) {
        dist[at(r)] = d;
        heap.decreaseKey(r->index(), d);
        pred[at(r)] = e;
        base[at(r)] = base[at(p)];
      }
    }
  }

  g.voronoiBase.init(g.graph, nullptr);
  g.voronoiPred.init(g.graph, nullptr);
  g.voronoiDist.init(g.graph, unreached);
  for (node v : G.nodes) {
    if (v == skip) continue;
    const node w = nodeOf[at(v)];
    g.voronoiDist[w] = dist[at(v)];
    if (const node b = base[at(v)]) g.voronoiBase[w] = nodeOf[at(b)];
    if (const edge e = pred[at(v)]) {
      // Arc 2k+1 runs target -> source, arc 2k source -> target: the one that enters v.
      const edge backward = g.edgeToArc.get(e);
      g.voronoiPred[w] = e->target() == v ? g.oppositeArc[backward] : backward;
    }
  }
  return true;
}
}  // namespace

STPInstance::STPInstance()
    : digraph(*this),
      parentNode(graph, nullptr),
      parentEdge(graph, nullptr),
      voronoiBase(graph, nullptr),
      voronoiPred(graph, nullptr),
      voronoiDist(graph, 0.0),
      terminals(graph),
      edgeWeight(graph, 0.0),
      nodePrize(graph, 0.0),
      maxDegree(graph, 0u),
      origNodeId(graph, 0u),
      origEdgeEnds(graph, {0u, 0u}),
      tag(std::rand()),
      coordinates(graph, {0.0, 0.0}),
      realTerminal(graph, false),
      componentId(graph, 0),
      mergedPath(graph, -1),
      mergedNode(graph, -1) {}

STPInstance::STPInstance(const std::function<void(STPInstance&)>& fill) : STPInstance() {
  fill(*this);
}

STPInstance::STPInstance(const STPInstance& other)
    : digraph(*this),
      parentNode(other.parentNode),
      parentEdge(other.parentEdge),
      voronoiBase(graph, nullptr),
      voronoiPred(graph, nullptr),
      voronoiDist(graph, 0.0),
      terminals(graph),
      edgeWeight(graph, 0.0),
      nodePrize(graph, 0.0),
      maxDegree(graph, 0u),
      prizeTerminals(other.prizeTerminals),
      name(other.name),
      stem(other.stem),
      date(other.date),
      integerWeights(other.integerWeights),
      weightGrain(other.weightGrain),
      uniformWeights(other.uniformWeights),
      origNodeId(graph, 0u),
      origEdgeEnds(graph, {0u, 0u}),
      tag(other.tag),
      prizeCollecting(other.prizeCollecting),
      problemType(other.problemType),
      presolved(other.presolved),
      maxEdgeWeight(other.maxEdgeWeight),
      minEdgeWeight(other.minEdgeWeight),
      fixedCost(other.fixedCost),
      presolveTime(other.presolveTime),
      hasCoordinates(other.hasCoordinates),
      coordinates(other.coordinates),
      realTerminal(graph, false),
      componentId(graph, 0),
      numComponents(other.numComponents),
      directed(other.directed),
      orgNodes(other.orgNodes),
      orgEdges(other.orgEdges),
      orgTerminals(other.orgTerminals),
      presolveEdgeMap(other.presolveEdgeMap),
      fixedEdges(other.fixedEdges),
      fixedTerminals(other.fixedTerminals),
      mergedPath(graph, -1),
      mergedNode(graph, -1),
      mergedPaths(other.mergedPaths) {
  // The k-th node/edge of the copy stands for the k-th of the source (list order), so a
  // working graph built on the copy has ids equal to the copy's indexes.
  std::vector<node> copyOf(static_cast<std::size_t>(other.graph.nodeIndexBound()), nullptr);
  for (node v : other.graph.nodes) {
    node c = graph.newNode();
    copyOf[static_cast<std::size_t>(v->index())] = c;
    nodePrize[c] = other.nodePrize[v];
    maxDegree[c] = other.maxDegree[v];
    origNodeId[c] = other.origNodeId[v];
    mergedNode[c] = other.mergedNode[v];
  }
  for (node v : other.graph.nodes) {
    if (other.terminals.isMember(v)) terminals.insert(copyOf[static_cast<std::size_t>(v->index())]);
  }
  for (edge e : other.graph.edges) {
    edge c = graph.newEdge(copyOf[static_cast<std::size_t>(e->source()->index())],
                           copyOf[static_cast<std::size_t>(e->target()->index())]);
    edgeWeight[c] = other.edgeWeight[e];
    origEdgeEnds[c] = other.origEdgeEnds[e];
    mergedPath[c] = other.mergedPath[e];
  }
  if (other.root != nullptr) root = copyOf[static_cast<std::size_t>(other.root->index())];
}

STPInstance::~STPInstance() = default;

namespace {

// True if two visible edges have the same ends (as ordered pairs, or unordered ones when
// `undirected`). The pairs are packed into integers and radix sorted: on millions of edges
// this is several times faster than comparison sorting pairs.
bool hasRepeatedEnds(const vgraph::Graph& G, bool undirected) {
  int shift = 1;
  while ((std::uint64_t{1} << shift) < static_cast<std::uint64_t>(G.nodeIndexBound())) ++shift;
  std::vector<std::uint64_t> keys;
  keys.reserve(static_cast<std::size_t>(G.numberOfEdges()));
  constexpr int kAhead = 16;
  edge ahead = G.firstEdge();
  for (int k = 0; k < kAhead && ahead != nullptr; ++k) ahead = ahead->succ();
  for (edge e = G.firstEdge(); e != nullptr; e = e->succ()) {
    if (ahead != nullptr) {
      __builtin_prefetch(ahead->source());
      __builtin_prefetch(ahead->target());
      ahead = ahead->succ();
    }
    auto a = static_cast<std::uint64_t>(e->source()->index());
    auto b = static_cast<std::uint64_t>(e->target()->index());
    if (undirected && b < a) std::swap(a, b);
    keys.push_back((a << shift) | b);
  }
  return edgefacts::sortedHasRepeat(keys, 2 * shift);
}

// The same facts found by walking the graph.
EdgeFacts walkedFacts(const vgraph::Graph& G) {
  EdgeFacts facts;
  facts.connected = components::connected(G);
  facts.loopFree = vgraph::isLoopFree(G);
  facts.repeatedUnordered = hasRepeatedEnds(G, true);
  facts.repeatedOrdered = facts.repeatedUnordered && hasRepeatedEnds(G, false);
  return facts;
}

}  // namespace

bool STPInstance::valid() const {
  if (!graph.consistencyCheck()) {
    LOG(Critical) << "graph datastructure consistency check failed" << std::endl;
    return false;
  }
  bool ok = true;
  const bool asRead = readFacts.nodes == graph.numberOfNodes() &&
                      readFacts.edges == graph.numberOfEdges() &&
                      readFacts.nodeBound == graph.nodeIndexBound() &&
                      readFacts.edgeBound == graph.edgeIndexBound() &&
                      graph.numberOfHiddenEdges() == 0;
  const EdgeFacts facts = asRead ? readFacts.facts : walkedFacts(graph);
  if (!facts.connected) {
    LOG(Warn) << "Graph is not connected" << std::endl;
    ok = false;
  }
  if (!facts.loopFree) {
    LOG(Warn) << "Graph contains Loops" << std::endl;
    ok = false;
  }
  const bool repeatedUnordered = facts.repeatedUnordered;
  if (facts.repeatedOrdered) {
    LOG(Warn) << "Graph contains parallel edges" << std::endl;
    ok = false;
  }
  if (!directed && repeatedUnordered) {
    LOG(Warn) << "Graph contains anti-parallel arcs, but the graph is marked and built as "
                 "undirected instance"
              << std::endl;
    ok = false;
  }
  for (edge e : graph.edges) {
    if (edgeWeight[e] < 0.0) {
      LOG(Warn) << "Edge (" << origNodeId[e->source()] << ", " << origNodeId[e->target()]
                << ") has a negative weight" << std::endl;
      ok = false;
    }
  }
  return ok;
}

void STPInstance::calcRealTerminals() {
  realTerminal.init(graph, false);
  for (node v : graph.nodes) {
    bool real = terminals.isMember(v);
    if (real && prizeCollecting) {
      real = false;
      for (adjEntry adj : v->adjEntries) {
        if (nodePrize[v] > edgeWeight[adj->theEdge()]) {
          real = true;
          break;
        }
      }
    }
    realTerminal[v] = real;
  }
}

void STPInstance::calcWeightGrain() {
  // A weight read from d decimals is k 10^-d up to half a unit in its last place: k, computed
  // as w 10^d, lies that far (and its own rounding) from a whole number.
  auto multipleOf = [](double w, double scale) {
    const double k = std::fabs(w) * scale;
    return std::fabs(k - std::round(k)) <= std::max(1e-6, 8.0 * std::numeric_limits<double>::epsilon() * k);
  };
  double scale = 1.0;
  for (int d = 0; d <= 9; ++d, scale *= 10.0) {
    bool all = true;
    for (edge e : graph.edges) all = all && multipleOf(edgeWeight[e], scale);
    for (node v : graph.nodes) all = all && multipleOf(nodePrize[v], scale);
    if (all) {
      weightGrain = 1.0 / scale;
      return;
    }
  }
  weightGrain = 0.0;
}

void STPInstance::calcMetrics() {
  const double n = graph.numberOfNodes();
  const double m = graph.numberOfEdges();
  int realCount = 0;
  for (node v : graph.nodes) {
    if (realTerminal[v]) ++realCount;
  }
  density = m / n;
  terminalRatio = realCount / n;

  for (edge e : graph.edges) {
    const double w = edgeWeight[e];
    if (w < minEdgeWeight) minEdgeWeight = w;
    if (w > maxEdgeWeight) maxEdgeWeight = w;
  }

  regular = true;
  if (node first = graph.firstNode()) {
    const int degree = first->degree();
    for (node v : graph.nodes) {
      if (v->degree() != degree) {
        regular = false;
        break;
      }
    }
  }

  terminalBipartite = true;
  for (node v : graph.nodes) {
    for (adjEntry adj : v->adjEntries) {
      if (realTerminal[adj->twinNode()] == realTerminal[v]) {
        terminalBipartite = false;
        break;
      }
    }
    if (!terminalBipartite) break;
  }
}

void STPInstance::calcVoronoiRegions() {
  voronoiRegions(graph, edgeWeight, terminals, (std::numeric_limits<double>::max() - maxEdgeWeight) - 1.0,
                 voronoiBase, voronoiPred, voronoiDist);
}

void STPInstance::voronoiRegions(const vgraph::Graph& graph, const vgraph::EdgeArray<double>& edgeWeight,
                                 const vgraph::NodeSet& terminals, double unreached,
                                 vgraph::NodeArray<vgraph::node>& voronoiBase,
                                 vgraph::NodeArray<vgraph::edge>& voronoiPred,
                                 vgraph::NodeArray<double>& voronoiDist) {
  voronoiBase.init(graph, nullptr);
  voronoiPred.init(graph, nullptr);
  voronoiDist.init(graph, unreached);

  // Same extraction order as a BinaryHeap2 filled in node order (ties included).
  NodeHeap heap(graph.nodeIndexBound(), graph.numberOfNodes());
  std::vector<node> byIndex(static_cast<std::size_t>(graph.nodeIndexBound()), nullptr);
  for (node v : graph.nodes) {
    if (terminals.isMember(v)) {
      voronoiDist[v] = 0.0;
      voronoiBase[v] = v;
    }
    byIndex[static_cast<std::size_t>(v->index())] = v;
    heap.insert(v->index(), voronoiDist[v]);
  }
  AdjacencySweep sweep;
  // Once a node leaves the heap it is settled; with negative weights (MWCS as PCSTP) a settled
  // node could still be "improved", so only nodes in the heap are relaxed.
  while (!heap.empty()) {
    node p = byIndex[static_cast<std::size_t>(heap.extractMin())];
    const double dp = voronoiDist[p];
    for (const AdjacencySweep::Item& item : sweep.of(p)) {
      edge e = item.adj->theEdge();
      node r = item.other;
      const double d = dp + edgeWeight[e];
      if (voronoiDist[r] > d && heap.contains(r->index())) {
        voronoiDist[r] = d;
        heap.decreaseKey(r->index(), d);
        voronoiPred[r] = e;
        voronoiBase[r] = voronoiBase[p];
      }
    }
  }
}

void STPInstance::calcConnectedComponents() {
  componentId.init(graph, 0);
  numComponents = components::label(graph, componentId);
}

int STPInstance::dropNodesAwayFromTerminals() {
  if (terminals.empty() || numComponents <= 1) return 0;
  std::vector<bool> reached(static_cast<std::size_t>(numComponents), false);
  for (node t : terminals.nodes()) reached[static_cast<std::size_t>(componentId[t])] = true;
  if (root != nullptr) reached[static_cast<std::size_t>(componentId[root])] = true;
  int dropped = 0;
  for (node v : graph.nodes) {
    if (!reached[static_cast<std::size_t>(componentId[v])]) {
      graph.delNode(v);
      ++dropped;
    }
  }
  if (dropped > 0) {
    renumber();
    calcConnectedComponents();
  }
  return dropped;
}

// The graph is built again with nodes and edges numbered 0.. in list order (list orders,
// edge orientations and adjacency orders stay: every list was in edge-list order already or
// is rebuilt so), and every array of the instance follows its elements. Arrays by index then
// cost nothing for the elements deleted before.
void STPInstance::renumber() {
  if (!digraph.nodes.empty() || !digraph.graph.empty() || graph.numberOfHiddenEdges() > 0) {
    throw std::logic_error("STPInstance::renumber: only before the working graph, without hidden edges");
  }
  std::vector<node> oldNodes;
  std::vector<edge> oldEdges;
  oldNodes.reserve(static_cast<std::size_t>(graph.numberOfNodes()));
  oldEdges.reserve(static_cast<std::size_t>(graph.numberOfEdges()));
  for (node v : graph.nodes) oldNodes.push_back(v);
  for (edge e : graph.edges) oldEdges.push_back(e);
  // Position in the node list, by old index.
  std::vector<int> position(static_cast<std::size_t>(graph.nodeIndexBound()), -1);
  for (std::size_t k = 0; k < oldNodes.size(); ++k) position[static_cast<std::size_t>(oldNodes[k]->index())] = static_cast<int>(k);
  auto at = [&](node v) { return v == nullptr ? -1 : position[static_cast<std::size_t>(v->index())]; };

  struct NodeValues {
    double prize;
    std::uint32_t maxDegree;
    std::uint64_t origId;
    std::pair<double, double> coordinates;
    bool realTerminal;
    int mergedNode;
  };
  // Read through const views: a non-const access would grow an array to the old index bound.
  const STPInstance& self = *this;
  std::vector<NodeValues> nodeValues;
  nodeValues.reserve(oldNodes.size());
  for (node v : oldNodes) {
    nodeValues.push_back({self.nodePrize[v], self.maxDegree[v], self.origNodeId[v], self.coordinates[v],
                          self.realTerminal[v], self.mergedNode[v]});
  }
  std::vector<std::pair<double, std::pair<std::uint64_t, std::uint64_t>>> edgeValues;
  std::vector<int> edgePaths;
  edgeValues.reserve(oldEdges.size());
  edgePaths.reserve(oldEdges.size());
  for (edge e : oldEdges) {
    edgeValues.emplace_back(self.edgeWeight[e], self.origEdgeEnds[e]);
    edgePaths.push_back(self.mergedPath[e]);
  }
  std::vector<int> terminalOrder;
  for (node t : terminals.nodes()) terminalOrder.push_back(at(t));
  std::vector<int> prizeOrder;
  for (node t : prizeTerminals) prizeOrder.push_back(at(t));
  const int rootAt = at(root);

  {
    const vgraph::Graph fresh(graph);
    graph = fresh;
  }
  std::vector<node> newNodes;
  newNodes.reserve(oldNodes.size());
  for (node v : graph.nodes) newNodes.push_back(v);
  auto nodeAt = [&](int k) { return k < 0 ? nullptr : newNodes[static_cast<std::size_t>(k)]; };

  parentNode.init(graph, nullptr);
  parentEdge.init(graph, nullptr);
  voronoiBase.init(graph, nullptr);
  voronoiPred.init(graph, nullptr);
  voronoiDist.init(graph, 0.0);
  nodePrize.init(graph, 0.0);
  maxDegree.init(graph, 0u);
  origNodeId.init(graph, 0u);
  coordinates.init(graph, {0.0, 0.0});
  realTerminal.init(graph, false);
  componentId.init(graph, 0);
  mergedNode.init(graph, -1);
  for (std::size_t k = 0; k < newNodes.size(); ++k) {
    const node v = newNodes[k];
    const NodeValues& x = nodeValues[k];
    nodePrize[v] = x.prize;
    maxDegree[v] = x.maxDegree;
    origNodeId[v] = x.origId;
    coordinates[v] = x.coordinates;
    realTerminal[v] = x.realTerminal;
    mergedNode[v] = x.mergedNode;
  }
  edgeWeight.init(graph, 0.0);
  origEdgeEnds.init(graph, {0u, 0u});
  mergedPath.init(graph, -1);
  std::size_t k = 0;
  for (edge e : graph.edges) {
    edgeWeight[e] = edgeValues[k].first;
    origEdgeEnds[e] = edgeValues[k].second;
    mergedPath[e] = edgePaths[k];
    ++k;
  }
  terminals = vgraph::NodeSet(graph);
  for (int t : terminalOrder) terminals.insert(nodeAt(t));
  prizeTerminals.clear();
  for (int t : prizeOrder) {
    if (t >= 0) prizeTerminals.push_back(nodeAt(t));
  }
  root = nodeAt(rootAt);
}

void STPInstance::appendFileEdges(edge e, std::vector<EdgeRecord>& out) const {
  const int path = mergedPath[e];
  if (path < 0) {
    out.emplace_back(origEdgeEnds[e].first, origEdgeEnds[e].second, edgeWeight[e]);
    return;
  }
  const auto& records = mergedPaths[static_cast<std::size_t>(path)];
  out.insert(out.end(), records.begin(), records.end());
}

void STPInstance::appendNodeEdges(node v, std::vector<EdgeRecord>& out) const {
  const int list = mergedNode[v];
  if (list < 0) return;
  const auto& records = mergedPaths[static_cast<std::size_t>(list)];
  out.insert(out.end(), records.begin(), records.end());
}

int STPInstance::contractIntoNode(edge e, node keep) {
  const node gone = e->opposite(keep);
  // The file edges keep stands for from now on: its own, e's and gone's (each list once).
  std::vector<EdgeRecord> records;
  appendNodeEdges(keep, records);
  appendFileEdges(e, records);
  appendNodeEdges(gone, records);
  int slot = mergedNode[keep] >= 0 ? mergedNode[keep] : mergedNode[gone];
  if (slot < 0) {
    slot = static_cast<int>(mergedPaths.size());
    mergedPaths.emplace_back();
  }
  if (mergedNode[gone] >= 0 && mergedNode[gone] != slot) {
    mergedPaths[static_cast<std::size_t>(mergedNode[gone])].clear();
  }
  mergedPaths[static_cast<std::size_t>(slot)] = std::move(records);
  mergedNode[keep] = slot;
  mergedNode[gone] = -1;

  // keep's lightest edge to each neighbour, by the neighbour's index.
  std::unordered_map<int, edge> toNeighbour;
  for (adjEntry adj : keep->adjEntries) {
    const edge f = adj->theEdge();
    if (f == e || f->isSelfLoop()) continue;
    const int x = adj->twinNode()->index();
    auto [at, fresh] = toNeighbour.emplace(x, f);
    if (!fresh && edgeWeight[f] < edgeWeight[at->second]) at->second = f;
  }
  std::vector<edge> moving;
  std::vector<edge> doomed;
  for (adjEntry adj : gone->adjEntries) {
    const edge f = adj->theEdge();
    if (f == e) continue;
    const node x = adj->twinNode();
    if (x == keep || x == gone) {
      doomed.push_back(f);  // a second edge between the two ends, or a loop: a loop from now on
      continue;
    }
    moving.push_back(f);
  }
  for (edge f : doomed) graph.delEdge(f);
  int deleted = static_cast<int>(doomed.size());
  for (edge f : moving) {
    const int x = f->opposite(gone)->index();
    auto [at, fresh] = toNeighbour.emplace(x, f);
    if (!fresh) {
      // Parallel to an edge of keep: the lighter stays (keep's on a tie).
      if (edgeWeight[f] < edgeWeight[at->second]) {
        graph.delEdge(at->second);
        at->second = f;
      } else {
        graph.delEdge(f);
        ++deleted;
        continue;
      }
      ++deleted;
    }
    if (f->source() == gone) {
      graph.moveSource(f, keep);
    } else {
      graph.moveTarget(f, keep);
    }
  }
  graph.delEdge(e);
  graph.delNode(gone);
  return deleted;
}

edge STPInstance::mergePath(edge toU, edge toV) {
  const node w = toU->commonNode(toV);
  const node u = toU->opposite(w);
  const node v = toV->opposite(w);
  std::vector<EdgeRecord> path;
  appendFileEdges(toU, path);
  appendFileEdges(toV, path);
  // A path through w holds w, and with it the edges contracted into w.
  appendNodeEdges(w, path);
  if (mergedNode[w] >= 0) mergedPaths[static_cast<std::size_t>(mergedNode[w])].clear();
  const double weight = edgeWeight[toU] + edgeWeight[toV];
  // The lists of the two edges are dropped for good when they were paths: the last one is
  // reused, so that a chain merged one node at a time does not keep every prefix.
  int slot = -1;
  for (const edge f : {toU, toV}) {
    if (mergedPath[f] >= 0) slot = mergedPath[f];
  }
  if (slot < 0) {
    slot = static_cast<int>(mergedPaths.size());
    mergedPaths.emplace_back();
  }
  for (const edge f : {toU, toV}) {
    if (mergedPath[f] >= 0 && mergedPath[f] != slot) mergedPaths[static_cast<std::size_t>(mergedPath[f])].clear();
  }
  mergedPaths[static_cast<std::size_t>(slot)] = std::move(path);
  graph.delNode(w);
  const edge merged = graph.newEdge(u, v);
  edgeWeight[merged] = weight;
  origEdgeEnds[merged] = {origNodeId[u], origNodeId[v]};
  mergedPath[merged] = slot;
  return merged;
}

void STPInstance::transformMWCS2PCSTP() {
  terminals.clear();
  double c = -std::numeric_limits<double>::max();
  totalPrize = 0.0;
  if (!graph.empty()) {
    double wMin = std::numeric_limits<double>::infinity();
    for (node v : graph.nodes) wMin = std::min(wMin, nodePrize[v]);
    // The weights are shifted by the smallest weight only when it is negative: prizes and edge
    // weights then are never below 0, so every tree is worth at least 0 (the bound the
    // searches start from and never go below) and shortest paths stay defined. With k tree
    // nodes the value is (k - 1) c + totalPrize - (W - k shift) = totalPrize - c - W for any
    // shift with c = -shift, so the back-conversion holds alike.
    const double shift = std::min(wMin, 0.0);
    double positive = 0.0;
    for (node v : graph.nodes) {
      positive += std::max(0.0, nodePrize[v]);
      nodePrize[v] = nodePrize[v] - shift;
      terminals.insert(v);
      totalPrize += nodePrize[v];
    }
    c = shift < 0.0 ? -shift : 0.0;
    // Weights of no decimal grain (more than nine decimals): the search ties values 1e-9 of
    // its own values apart, and the shift makes those up to n |shift|, where no subgraph
    // weighs more than the positive weights together. Where the shift is more than a thousand
    // times that, the search gets a grain of 4e-9 of the positive weights instead: it ties only
    // values that close, and where its sums cannot tell them apart it proves nothing (a least
    // weight of -1e8 beside weights of 0.005 tied subgraphs 0.004 apart, a false optimum).
    const double scale = std::max(1.0, positive);
    if (!integerWeights && weightGrain == 0.0 && static_cast<double>(graph.numberOfNodes()) * c > 1e3 * scale) {
      weightGrain = 4e-9 * scale;
    }
  }
  for (edge e : graph.edges) edgeWeight[e] = c;
  minEdgeWeight = c;
  maxEdgeWeight = c;
  problemType = toInt(ProblemType::PCSTP);
  prizeCollecting = true;
  transformedFromMWCS = true;
}

void STPInstance::transformPCSTP2MWCS() {
  totalPrize = 0.0;
  for (node v : graph.nodes) {
    nodePrize[v] = nodePrize[v] - minEdgeWeight;
    terminals.insert(v);
    totalPrize += nodePrize[v];
  }
  problemType = toInt(ProblemType::MWCS);
  prizeCollecting = true;
  transformedFromMWCS = false;
}

void STPInstance::createDiGraphs(vgraph::NodeElement* rootArg) {
  if (!digraph.nodes.empty() || !digraph.graph.empty()) {
    throw std::logic_error("STPInstance::createDiGraphs: the working graph is already built");
  }
  DiGraph& g = digraph;
  for (edge e : graph.edges) {
    if (edgeWeight[e] < minEdgeWeight) minEdgeWeight = edgeWeight[e];
  }
  const unsigned n = static_cast<unsigned>(graph.numberOfNodes());
  const unsigned m = static_cast<unsigned>(graph.numberOfEdges());
  const unsigned t = static_cast<unsigned>(terminals.size());
  switch (problemType) {
    case toInt(ProblemType::STP):
    case toInt(ProblemType::DCST):
      g.set_dimension(n, 2 * m);
      g.set_number_of_terminals(t);
      g.set_number_of_arcs(static_cast<int>(2 * m));
      break;
    case toInt(ProblemType::PCSTP):
      g.set_dimension(n, 2 * m + t);
      g.set_number_of_terminals(t);
      g.set_number_of_arcs(static_cast<int>(2 * m));
      break;
    case toInt(ProblemType::MWCS):
      g.set_dimension(n, 2 * m);
      g.set_number_of_terminals(n);
      g.set_number_of_arcs(static_cast<int>(2 * m));
      break;
    default:
      break;
  }

  // Sized once: the maps and the arc table are filled for millions of elements.
  g.nodes.reserve(n + 2);
  g.arcs.reserve(2 * static_cast<std::size_t>(m) + t);
  g.digraphToInstanceIndex.reserve(n + 1);
  g.instanceToDigraphIndex.reserve(static_cast<std::size_t>(graph.nodeIndexBound()));
  g.nodeToInstanceNode.reserve(n + 1);
  g.instanceNodeToNode.reserve(static_cast<std::size_t>(graph.nodeIndexBound()));
  g.arcToEdge.reserve(2 * static_cast<std::size_t>(m) + t);
  g.edgeToArc.reserve(static_cast<std::size_t>(graph.edgeIndexBound()));

  // The working-graph node of each instance node, by instance index. Its adjacency array is
  // taken at its final size: two arcs per incident edge, each with an entry at both ends, and
  // for prize-collecting graphs room for a root arc at each terminal.
  const bool rootArcs = problemType == toInt(ProblemType::PCSTP) ||
                        problemType == toInt(ProblemType::MWCS);
  BigVector<node> nodeOf(static_cast<std::size_t>(graph.nodeIndexBound()), nullptr);
  unsigned i = 0;
  for (node v : graph.nodes) {
    const bool terminal = terminals.isMember(v);
    const int capacity = 2 * v->degree() + (rootArcs && terminal ? 1 : 0);
    nodeOf[static_cast<std::size_t>(v->index())] =
        g.add_node(v->index(), i, nodePrize[v], terminal, v, capacity);
    ++i;
  }
  g.copyListToVector();
  // The arc pair of every edge, with the effects of two add_edge calls (maps, maxArcWeight),
  // but the ends found through a flat table and arcWeight sized once after the arcs exist
  // (grown arc by arc it would be copied over and over). finalize drops any arc index.
  // The ends first, in one stream over the edges with the end records loaded a few edges
  // ahead; then the arcs, with the working-graph ends loaded ahead the same way.
  constexpr std::size_t kAhead = 16;
  BigVector<std::pair<node, node>> ends;
  ends.reserve(m);
  {
    edge ahead = graph.firstEdge();
    for (std::size_t k = 0; k < kAhead && ahead != nullptr; ++k) ahead = ahead->succ();
    for (edge e : graph.edges) {
      if (ahead != nullptr) {
        __builtin_prefetch(ahead->source());
        __builtin_prefetch(ahead->target());
        ahead = ahead->succ();
      }
      ends.emplace_back(nodeOf[static_cast<std::size_t>(e->source()->index())],
                        nodeOf[static_cast<std::size_t>(e->target()->index())]);
    }
  }
  BigVector<double> pairWeight;
  pairWeight.reserve(m);
  std::size_t k = 0;
  bool edgesInOrder = true;  // the edge list is in index order
  int lastIndex = -1;
  for (edge e : graph.edges) {
    if (e->index() < lastIndex) edgesInOrder = false;
    lastIndex = e->index();
    if (k + kAhead < ends.size()) {
      __builtin_prefetch(ends[k + kAhead].first);
      __builtin_prefetch(ends[k + kAhead].second);
    }
    const double w = edgeWeight[e];
    node s = ends[k].first;
    node t = ends[k].second;
    ++k;
    edge forward = g.graph.newEdge(s, t);
    edge backward = g.graph.newEdge(t, s);
    g.arcToEdge[forward] = e;
    g.arcToEdge[backward] = e;
    g.edgeToArc[e] = backward;
    if (w > g.maxArcWeight) g.maxArcWeight = w;
    pairWeight.push_back(w);
  }
  g.copyListToVector();
  // Arcs 2k and 2k+1 (list positions: nothing was hidden or deleted yet) carry edge k's weight.
  g.arcWeight.init(g.graph, 0.0);
  for (std::size_t a = 0; a < g.arcs.size(); ++a) g.arcWeight[g.arcs[a]] = pairWeight[a / 2];
  pairWeight = {};
  ends = {};

  switch (problemType) {
    case toInt(ProblemType::STP):
    case toInt(ProblemType::DCST):
      g.root = rootArg != nullptr ? g.instanceNodeToNode.get(rootArg) : nullptr;
      break;
    case toInt(ProblemType::PCSTP): {
      node rootNode = nullptr;
      if (rooted) {
        g.rooted = true;
        rootNode = root != nullptr ? g.instanceNodeToNode.get(root) : nullptr;
        g.root = rootNode;
      }
      g.add_rootArcs(0.0);
      if (rooted && rootNode != nullptr) {
        g.isTerminal[rootNode] = true;
        g.terminalSet.insert(rootNode);
      }
      break;
    }
    case toInt(ProblemType::MWCS):
      g.add_rootArcs(0.0);
      break;
    default:
      break;
  }
  // Only the root arcs change the lists; without them they are as copied above (the copy
  // walks millions of arcs).
  if (problemType == toInt(ProblemType::PCSTP) || problemType == toInt(ProblemType::MWCS)) {
    g.copyListToVector();
  }

  g.fixedCost = fixedCost;
  g.prizeCollecting = prizeCollecting;
  g.minEdgeWeight = minEdgeWeight;
  g.uniform = uniformWeights;
  g.finalize();
  if (prizeCollecting && g.root != nullptr) g.isTerminal[g.root] = true;
  if (problemType == toInt(ProblemType::DCST)) {
    for (node v : g.graph.nodes) {
      node inst = g.nodeToInstanceNode.get(v);
      if (inst != nullptr) g.maxDegree[v] = maxDegree[inst];
    }
  }
  if (!workingVoronoiOnInstance(*this, nodeOf, edgesInOrder)) g.calcVoronoiRegions();
  g.calcConnectedComponents();
  g.calcRealTerminals();
}

std::unique_ptr<STPInstance> reducibleCopy(const STPInstance& first, std::vector<vgraph::node>& image) {
  auto copy = std::make_unique<STPInstance>(first);
  STPInstance& second = *copy;
  second.rooted = first.rooted;
  second.rootedByReductions = first.rootedByReductions;
  second.prizeCapLowered = first.prizeCapLowered;
  second.transformedFromMWCS = first.transformedFromMWCS;
  second.totalPrize = first.totalPrize;
  second.terminalBipartite = first.terminalBipartite;
  second.density = first.density;
  second.terminalRatio = first.terminalRatio;
  second.regular = first.regular;
  second.deletedEdges = first.deletedEdges;
  image.assign(static_cast<std::size_t>(first.graph.nodeIndexBound()), nullptr);
  vgraph::node c = second.graph.firstNode();
  for (vgraph::node v : first.graph.nodes) {
    image[static_cast<std::size_t>(v->index())] = c;
    c = c->succ();
  }
  second.prizeTerminals.clear();
  for (vgraph::node v : first.prizeTerminals) {
    if (!v->isDeleted()) second.prizeTerminals.push_back(image[static_cast<std::size_t>(v->index())]);
  }
  second.calcConnectedComponents();
  second.calcRealTerminals();
  return copy;
}
