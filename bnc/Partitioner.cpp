// Partitioner: Voronoi regions, guided merging and the supernode instance.
#include "bnc/Partitioner.h"

#include <limits>
#include <vector>

#include "bnc/STPPartition.h"
#include "graph/BinaryHeap2.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

Partitioner::Partitioner(STPInstance& inst) : instance_(inst) {}

Partitioner::~Partitioner() = default;

// Each distance is capped at the largest double less the heaviest edge weight, so a capped
// distance plus one edge weight stays finite; with no edges the cap is the largest double.
Partitioner::VoronoiDiagram Partitioner::initVoronoiDiagram(STPInstance& inst) {
  double w = 0.0;
  for (edge e : inst.graph.edges) {
    if (inst.edgeWeight[e] > w) w = inst.edgeWeight[e];
  }
  const double big = std::numeric_limits<double>::max();
  VoronoiDiagram diagram(inst.graph);
  STPInstance::voronoiRegions(inst.graph, inst.edgeWeight, inst.terminals,
                              inst.graph.numberOfEdges() == 0 ? big : (big - w) - 1.0, diagram.base,
                              diagram.pred, diagram.dist);
  return diagram;
}

// Only terminals get compacted nodes, so every region starts as one node. An instance edge whose
// ends lie in two regions becomes a region edge, e.g. end distances 2 and 1 with weight 3 give
// length 6; edges inside one region or touching an unreached node are dropped.
void Partitioner::compactInstance(STPInstance& inst, vgraph::GraphCopy& copy, PartitionData& data) {
  const VoronoiDiagram diagram = initVoronoiDiagram(inst);
  for (node t : inst.terminals.nodes()) copy.newNode(t);
  for (edge e : inst.graph.edges) {
    node a = diagram.base[e->source()];
    node b = diagram.base[e->target()];
    if (a == nullptr || b == nullptr || a == b) continue;
    edge c = copy.newEdge(copy.copy(a), copy.copy(b), e);
    data.length[c] = diagram.dist[e->source()] + inst.edgeWeight[e] + diagram.dist[e->target()];
  }
  for (node x : inst.graph.nodes) {
    node b = diagram.base[x];
    if (b == nullptr) continue;  // reached by no terminal
    node r = copy.copy(b);
    data.size[r] += 1;
    data.members[r].pushBack(x);
  }
}

// The strict comparison keeps the first of equally short edges. Sizes are added in 64 bits so the
// sum cannot overflow int before it is compared with the limit.
edge Partitioner::findMinDist(node v, const vgraph::GraphCopy& copy, const PartitionData& data) const {
  edge best = nullptr;
  double bestLength = 0.0;
  for (adjEntry adj : v->adjEntries) {
    edge e = adj->theEdge();
    node u = adj->twinNode();
    if (!(static_cast<std::int64_t>(data.size[v]) + data.size[u] < limit_)) continue;
    if (guide_ != nullptr && !guide_->edges.isDefined(copy.original(e)->index())) continue;
    if (best == nullptr || data.length[e] < bestLength) {
      best = e;
      bestLength = data.length[e];
    }
  }
  return best;
}

// Parallel edges to u are deleted first, so the contraction leaves no loops at v.
void Partitioner::mergeAlong(vgraph::GraphCopy& copy, PartitionData& data, node v, edge e) const {
  node u = e->opposite(v);
  data.members[v].conc(data.members[u]);
  data.size[v] += data.size[u];
  data.size[u] = 0;
  std::vector<edge> parallel;
  for (adjEntry adj : v->adjEntries) {
    if (adj->twinNode() == u && adj->theEdge() != e) parallel.push_back(adj->theEdge());
  }
  for (edge p : parallel) copy.delEdge(p);
  // e is turned to start at v, the node the caller puts back into the heap with the merged size.
  if (e->source() != v) copy.reverseEdge(e);
  copy.contract(e);
}

// Worked limit: 1000 nodes, d = 1.2, k = 4 give 300, so two regions merge only while their sizes
// sum to at most 299.
std::unique_ptr<STPPartition> Partitioner::partition(int k, float d, STPSolution* guide) {
  guide_ = (guide != nullptr && guide->edges.size() > 0) ? guide : nullptr;
  const float n = static_cast<float>(instance_.graph.numberOfNodes());
  limit_ = static_cast<std::int64_t>(n * d / static_cast<float>(k));

  vgraph::GraphCopy copy;
  copy.createEmpty(instance_.graph);
  PartitionData data(copy);
  compactInstance(instance_, copy, data);
  int regions = instance_.terminals.size();

  vgraph::BinaryHeap2<int, node> heap(copy.numberOfNodes() + 1);
  // The heap is keyed by region size, so the smallest region is tried first.
  for (node v : copy.nodes) heap.insert(v, data.size[v]);
  while (k < regions && !heap.empty()) {
    node v = heap.extractMin();
    // A region absorbed earlier still has its old heap entry; its size of 0 marks it as stale.
    if (data.size[v] == 0) continue;  // merged away
    edge e = findMinDist(v, copy, data);
    // v is not reinserted here, so a region without an allowed merge is never tried again.
    if (e == nullptr) continue;  // no allowed merge: v stays as it is
    mergeAlong(copy, data, v, e);
    heap.insert(v, data.size[v]);
    --regions;
  }

  // Parts are numbered in the order of the compacted nodes; nodes no terminal reaches keep -1.
  vgraph::NodeArray<int> partOf(instance_.graph, -1);
  int next = 0;
  for (node v : copy.nodes) {
    for (node x : data.members[v]) partOf[x] = next;
    ++next;
  }
  return std::make_unique<STPPartition>(instance_, partOf);
}

std::unique_ptr<STPInstance> Partitioner::createSupernodeGraph(STPPartition& partition, STPSolution& sol) {
  STPInstance& inst = instance_;
  auto result = std::make_unique<STPInstance>();
  STPInstance& super = *result;
  const auto bound = static_cast<std::size_t>(inst.graph.nodeIndexBound());
  // inS marks the nodes of sol and all terminals: only these are folded into a part's supernode.
  std::vector<char> inS(bound, 0);
  for (const auto& entry : sol.nodes) inS[static_cast<std::size_t>(entry.key())] = 1;
  for (node t : inst.terminals.nodes()) inS[static_cast<std::size_t>(t->index())] = 1;

  std::vector<node> rep(bound, nullptr);
  for (auto& entry : partition.parts) {
    node s = super.graph.newNode();
    super.terminals.insert(s);
    if (super.root == nullptr) super.root = s;
    const STPInstance& sub = *entry.info();
    for (node q : sub.graph.nodes) {
      node x = sub.parentNode[q];
      // A part's nodes are mapped back through parentNode; its nodes outside inS stay separate
      // nodes below.
      if (inS[static_cast<std::size_t>(x->index())]) rep[static_cast<std::size_t>(x->index())] = s;
    }
  }
  // Supernodes get no parentNode; every node not folded into one keeps its own node.
  for (node x : inst.graph.nodes) {
    node& r = rep[static_cast<std::size_t>(x->index())];
    if (r != nullptr) continue;
    r = super.graph.newNode();
    super.parentNode[r] = x;
  }
  for (edge e : inst.graph.edges) {
    node c = rep[static_cast<std::size_t>(e->source()->index())];
    node d = rep[static_cast<std::size_t>(e->target()->index())];
    if (c == d) continue;  // inside one supernode
    const double w = inst.edgeWeight[e];
    edge f = super.graph.searchEdge(c, d);
    if (f == nullptr) {
      f = super.graph.newEdge(c, d);
      super.edgeWeight[f] = w;
      super.parentEdge[f] = e;
    } else if (w < super.edgeWeight[f]) {
      super.edgeWeight[f] = w;
      super.parentEdge[f] = e;
    }
  }
  return result;
}
