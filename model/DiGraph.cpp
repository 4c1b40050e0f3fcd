// DiGraph: building the working graph (nodes, arc pairs, root arcs), its queries, the three
// analyses run at the end of STPInstance::createDiGraphs and the MIP column numbering.
#include "model/DiGraph.h"

#include <iostream>
#include <limits>
#include <stdexcept>

#include "graph/Connectivity.h"
#include "model/AdjacencySweep.h"
#include "model/Components.h"
#include "model/NodeHeap.h"
#include "model/STPInstance.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

// Every node and arc array is bound to `graph`; the column indexes start at -1 until
// buildCompactVariableIndex numbers them.
DiGraph::DiGraph(const STPInstance& inst)
    : instance(&inst),
      minEdgeWeight(std::numeric_limits<double>::max()),
      componentId(graph, 0),
      arcWeight(graph, 0.0),
      nodePrize(graph, 0.0),
      oppositeArc(graph, nullptr),
      realTerminal(graph, false),
      isTerminal(graph, false),
      maxDegree(graph, 0u),
      terminalSet(graph),
      voronoiBase(graph, nullptr),
      voronoiPred(graph, nullptr),
      voronoiDist(graph, 0.0),
      xVars(graph, -1),
      yVars(graph, -1),
      arcVarIndex(graph, -1),
      nodeVarIndex(graph, -1) {}

DiGraph::~DiGraph() = default;

// The root arc count starts equal to the instance's edge count.
void DiGraph::set_dimension(unsigned n, unsigned a) {
  number_of_nodes = n;
  number_of_edges = a;
  number_of_arcs_root = a;
}

void DiGraph::set_number_of_terminals(unsigned t) { number_of_terminals = t; }

void DiGraph::set_number_of_arcs(int a) { number_of_arcs = static_cast<unsigned>(a); }

// The cast to int drops any fractional part of the revenue.
void DiGraph::set_maximum_revenue(double r) { maximum_revenue = static_cast<int>(r); }

void DiGraph::setRootAdded() { rootAdded = true; }

namespace {
// Appends id to the terminal candidates.
void registerTerminal(DiGraph& g, unsigned id, node v) {
  // terminalIds and terminalNodes grow together here, so terminalPos[id] is the id's position in
  // both.
  g.terminalPos[id] = static_cast<int>(g.terminalIds.size());
  g.terminalIds.push_back(id);
  g.terminalNodes.push_back(v);
}
}  // namespace

// Only a positive prize makes the node a terminal candidate. The overload with `terminal` also
// takes negative prizes or the flag alone.
node DiGraph::add_node(unsigned id, double prize) {
  node v = graph.newNode(static_cast<int>(id));
  nodes.push_back(v);
  nodePrize[v] = prize;
  isTerminal[v] = false;
  if (prize > 0) registerTerminal(*this, id, v);
  return v;
}

node DiGraph::add_node(unsigned id, double prize, bool terminal) {
  node v = graph.newNode(static_cast<int>(id));
  nodes.push_back(v);
  nodePrize[v] = prize;
  isTerminal[v] = terminal;
  if (prize != 0 || terminal) registerTerminal(*this, id, v);
  return v;
}

// Both directions of the instance index and node mappings are recorded, so later add_edge calls by
// instance node can find this node.
node DiGraph::add_node(int instIndex, unsigned id, double prize, vgraph::NodeElement* instNode) {
  node v = graph.newNode(static_cast<int>(id));
  nodes.push_back(v);
  nodePrize[v] = prize;
  isTerminal[v] = false;
  instanceToDigraphIndex[instIndex] = static_cast<int>(id);
  digraphToInstanceIndex[static_cast<int>(id)] = instIndex;
  instanceNodeToNode[instNode] = v;
  nodeToInstanceNode[v] = instNode;
  if (prize > 0) registerTerminal(*this, id, v);
  return v;
}

node DiGraph::add_node(int instIndex, unsigned id, double prize, bool terminal,
                       vgraph::NodeElement* instNode, int adjCapacity) {
  // A negative adjCapacity means no adjacency space is reserved up front.
  node v = adjCapacity >= 0 ? graph.newNode(static_cast<int>(id), adjCapacity)
                            : graph.newNode(static_cast<int>(id));
  nodes.push_back(v);
  nodePrize[v] = prize;
  isTerminal[v] = terminal;
  instanceToDigraphIndex[instIndex] = static_cast<int>(id);
  digraphToInstanceIndex[static_cast<int>(id)] = instIndex;
  instanceNodeToNode[instNode] = v;
  nodeToInstanceNode[v] = instNode;
  if (prize != 0 || terminal) registerTerminal(*this, id, v);
  return v;
}

// Only the id is registered and terminalNodes does not grow, so the two lists can differ in length
// afterwards.
void DiGraph::add_terminal(unsigned id) {
  terminalPos[id] = static_cast<int>(terminalIds.size());
  terminalIds.push_back(id);
}

node DiGraph::add_node_root() {
  // The root's id is its position in `nodes`, because add_edge looks nodes up by that position.
  node r = graph.newNode(static_cast<int>(nodes.size()));
  nodes.push_back(r);
  nodePrize[r] = 0.0;
  isTerminal[r] = false;
  artRoot = true;
  root = r;
  return r;
}

// tailId and headId are positions in `nodes`. maxArcWeight is the bound that calcVoronoiRegions
// subtracts for its unreached distance. Any new arc makes the (tail, head) table stale.
edge DiGraph::add_edge(unsigned tailId, unsigned headId, double w, vgraph::EdgeElement* e) {
  if (w > maxArcWeight) maxArcWeight = w;
  node tail = nodes[tailId];
  node head = nodes[headId];
  edge a = graph.newEdge(tail, head);
  arcWeight[a] = w;
  arcToEdge[a] = e;
  edgeToArc[e] = a;
  invalidateArcTable();
  return a;
}

edge DiGraph::add_edge(vgraph::NodeElement* u, vgraph::NodeElement* v, double w,
                       vgraph::EdgeElement* e) {
  // at() throws std::out_of_range when either instance node was never added with an instance
  // index.
  return add_edge(static_cast<unsigned>(instanceToDigraphIndex.at(u->index())),
                  static_cast<unsigned>(instanceToDigraphIndex.at(v->index())), w, e);
}

void DiGraph::add_rootArcs(double w) {
  // This must be read before add_node_root replaces `root` with the artificial root.
  node instanceRoot = root;  // the instance root's node in the rooted case, else null
  node r = add_node_root();
  // At most one arc per terminal candidate, and the instance root's.
  graph.reserveAdjacency(r, static_cast<int>(terminalNodes.size()) + 1);
  const unsigned rootId = static_cast<unsigned>(r->index());
  const bool keepRealOnly = params.pcstpRealterminals;
  for (node v : graph.nodes) {
    if (v == r || !isTerminal[v]) continue;
    // Example: a terminal with prize 5 whose incoming arcs weigh 5 and 7 has none strictly
    // cheaper, so it loses its terminal flag.
    if (keepRealOnly) {
      // A terminal is kept only when some arc into it is cheaper than its prize.
      bool cheaperIn = false;
      for (adjEntry adj : v->adjEntries) {
        edge a = adj->theEdge();
        if (a->target() == v && arcWeight[a] < nodePrize[v]) {
          cheaperIn = true;
          break;
        }
      }
      if (!cheaperIn) {
        isTerminal[v] = false;
        continue;
      }
    }
    // In the rooted case the loop only filters terminals and adds no arcs; the one root arc goes
    // to the instance root below.
    if (!rooted) add_edge(rootId, static_cast<unsigned>(v->index()), w, nullptr);
  }
  if (rooted && instanceRoot != nullptr) {
    add_edge(rootId, static_cast<unsigned>(instanceRoot->index()), w, nullptr);
    fixedRoot = instanceRoot;
  }
  rootAdded = true;
}

void DiGraph::add_rootArcsOrig(double w) {
  node r = add_node_root();
  const unsigned rootId = static_cast<unsigned>(r->index());
  // Unlike add_rootArcs, nothing is filtered here, and root arcs are added only when ymodel is 0.
  if (params.ymodel == 0) {
    for (node v : graph.nodes) {
      if (v != r && isTerminal[v]) add_edge(rootId, static_cast<unsigned>(v->index()), w, nullptr);
    }
  }
  rootAdded = true;
}

void DiGraph::add_sinkArcs() {
  if (!rootAdded) {
    std::cerr << "add root node first!" << std::endl;
    return;
  }
  // The sink's id is its position in `nodes`, so add_edge can find it there.
  node sink = graph.newNode(static_cast<int>(nodes.size()));
  nodes.push_back(sink);
  nodePrize[sink] = 0.0;
  isTerminal[sink] = false;
  const unsigned sinkId = static_cast<unsigned>(sink->index());
  for (unsigned i = 0; i < number_of_terminals; ++i) {
    // at() throws when fewer ids than number_of_terminals were registered. Each sink arc is free.
    add_edge(terminalIds.at(i), sinkId, 0.0, nullptr);
  }
  sinkAdded = true;
}

void DiGraph::copyListToVector() {
  terminalPos.clear();
  terminalIds.clear();
  terminalNodes.clear();
  terminalSet.clear();
  nodes.clear();
  // Ids are renumbered to list positions; because `nodes` is rebuilt in the same order, id p is
  // still nodes[p].
  unsigned p = 0;
  for (node v : graph.nodes) {
    nodes.push_back(v);
    if (isTerminal[v]) {
      terminalPos[p] = static_cast<int>(terminalIds.size());
      terminalIds.push_back(p);
      terminalNodes.push_back(v);
      terminalSet.insert(v);
    }
    ++p;
  }
  arcs.clear();
  for (edge a : graph.edges) arcs.push_back(a);
}

void DiGraph::finalize() {
  if (!artRoot) {
    // Without an artificial root, the first terminal becomes the root, or null when there are no
    // terminals.
    root = terminalSet.empty() ? nullptr : terminalSet.nodes().front();
  }

  invalidateArcTable();  // built from the arcs as they stand now, on the first lookup

  // Arcs 2k and 2k+1 of one instance edge are each other's reverse; root and sink arcs stand
  // for no edge and have none. (Pairing by index also keeps parallel edges apart.)
  const std::size_t bound = static_cast<std::size_t>(graph.edgeIndexBound());
  std::vector<edge> byIndexStore;
  const std::vector<edge>* byIndex = &arcs;
  // Fast path: when `arcs` holds exactly the live arcs at their own indexes, it already serves as
  // the index table.
  bool arcsByIndex = arcs.size() == bound;
  for (std::size_t i = 0; arcsByIndex && i < arcs.size(); ++i) {
    arcsByIndex = arcs[i]->index() == static_cast<int>(i);
  }
  if (!arcsByIndex) {
    byIndexStore.assign(bound, nullptr);
    for (edge a : graph.edges) byIndexStore[static_cast<std::size_t>(a->index())] = a;
    byIndex = &byIndexStore;
  }
  for (edge a : graph.edges) {
    edge e = arcToEdge.get(a);
    edge partner = nullptr;
    if (e != nullptr) {
      // Partners differ only in the lowest bit of the index. Example: arc 7 looks at arc 6, and
      // the reverse.
      const std::size_t j = static_cast<std::size_t>(a->index() ^ 1);
      // Both arcs must stand for the same instance edge, so a root or sink arc next to an edge arc
      // is never paired with it.
      if (j < byIndex->size() && (*byIndex)[j] != nullptr && arcToEdge.get((*byIndex)[j]) == e) {
        partner = (*byIndex)[j];
      }
    }
    oppositeArc[a] = partner;
  }

  // Counted from terminalNodes, so ids added through add_terminal alone are not included.
  number_of_terminals = static_cast<unsigned>(terminalNodes.size());
  terminal_list.assign(terminalIds.begin(), terminalIds.end());

  prizeSum = 0.0;
  // The sum takes every node's prize, negative ones included.
  for (node v : graph.nodes) prizeSum += nodePrize[v];

  terminalList.clear();
  terminalListReversed.clear();
  for (node v : terminalSet.nodes()) {
    terminalList.pushBack(v);
    // Pushing to the front builds the reversed list in the opposite order of terminalSet.
    terminalListReversed.pushFront(v);
  }
}

vgraph::EdgeArray<double> DiGraph::getArcWeights() const {
  vgraph::EdgeArray<double> copy(graph, 0.0);
  for (edge a : graph.edges) copy[a] = arcWeight[a];
  // Hidden arcs are copied too, so the copy stays valid after edges are restored.
  for (edge a : graph.hiddenEdges()) copy[a] = arcWeight[a];
  return copy;
}

vgraph::List<edge> DiGraph::getIncomingArcs(int i) const {
  vgraph::List<edge> result;
  node v = nodes[static_cast<std::size_t>(i)];
  for (adjEntry adj : v->adjEntries) {
    // A loop appears twice in the adjacency list, so it is listed twice here.
    if (adj->theEdge()->target() == v) result.pushBack(adj->theEdge());
  }
  return result;
}

vgraph::List<edge> DiGraph::getOutgoingArcs(int i) const {
  vgraph::List<edge> result;
  node v = nodes[static_cast<std::size_t>(i)];
  for (adjEntry adj : v->adjEntries) {
    if (adj->theEdge()->source() == v) result.pushBack(adj->theEdge());
  }
  return result;
}

vgraph::List<edge> DiGraph::getAdjacentArcs(vgraph::NodeElement* v) const {
  vgraph::List<edge> result;
  for (adjEntry adj : v->adjEntries) result.pushBack(adj->theEdge());
  return result;
}

vgraph::List<edge> DiGraph::getAllArcs() const {
  vgraph::List<edge> result;
  for (edge a : graph.edges) result.pushBack(a);
  return result;
}

void DiGraph::reverseArc(vgraph::EdgeElement* a) {
  graph.reverseEdge(a);
  invalidateArcTable();
}

void DiGraph::changeArc(vgraph::EdgeElement* a, vgraph::NodeElement* v, int w) {
  graph.moveTarget(a, v);
  // The integer weight replaces the arc's old weight.
  arcWeight[a] = static_cast<double>(w);
  invalidateArcTable();
}

void DiGraph::removeArc(vgraph::EdgeElement* a) {
  graph.delEdge(a);
  invalidateArcTable();
}

void DiGraph::removeNode(vgraph::NodeElement* v) {
  graph.delNode(v);
  invalidateArcTable();
}

void DiGraph::clear() {
  number_of_nodes = 0;
  number_of_edges = 0;
  number_of_terminals = 0;
  terminalIds.clear();
  terminalPos.clear();
  terminalSet.clear();
  graph.clear();
  fixedRoot = nullptr;
  nodes.clear();
  terminalNodes.clear();
  arcs.clear();
  // Clearing `arcs` also sends the next buildArcTable to the list-order branch until
  // copyListToVector runs again.
  invalidateArcTable();
}

void DiGraph::invalidateArcTable() {
  // Only a filled table is cleared. The release store pairs with the acquire load of any reader
  // that checks the flag before it uses `arcByEnds`.
  if (arcByEndsReady_.load(std::memory_order_relaxed)) {
    arcByEnds.clear();
    arcByEndsReady_.store(false, std::memory_order_release);
  }
}

void DiGraph::buildArcTable() const {
  std::lock_guard<std::mutex> lock(arcByEndsMutex_);
  // This check runs under the mutex, so threads that wait here do not build the table a second
  // time.
  if (arcByEndsReady_.load(std::memory_order_relaxed)) return;
  arcByEnds.clear();
  // `arcs` is in index (creation) order once copyListToVector ran; a graph built by hand
  // without it is taken in list order.
  if (!arcs.empty()) {
    arcByEnds.reserve(arcs.size());
    // `arcs` can still hold removed arcs, so they are skipped. ArcTable keeps the last arc set for
    // a pair, so among parallel arcs the highest index wins.
    for (edge a : arcs) {
      if (!a->isDeleted()) arcByEnds.insert(a->source(), a->target(), a);
    }
  } else {
    arcByEnds.reserve(static_cast<std::size_t>(graph.numberOfEdges()));
    for (edge a : graph.edges) arcByEnds.insert(a->source(), a->target(), a);
  }
  arcByEndsReady_.store(true, std::memory_order_release);
}

void DiGraph::calcVoronoiRegions() {
  // Any finite distance plus one arc weight stays below the double maximum, so relaxing from an
  // unreached node cannot overflow.
  const double unreached = (std::numeric_limits<double>::max() - maxArcWeight) - 1.0;
  voronoiBase.init(graph, nullptr);
  voronoiPred.init(graph, nullptr);
  voronoiDist.init(graph, unreached);

  // Same extraction order as a BinaryHeap2 filled in node order (ties included).
  NodeHeap heap(graph.nodeIndexBound(), graph.numberOfNodes());
  std::vector<node> byIndex(static_cast<std::size_t>(graph.nodeIndexBound()), nullptr);
  for (node v : graph.nodes) {
    // The root is never inserted into the heap, so distances do not pass through its arcs.
    if (v == root) continue;
    if (isTerminal[v]) {
      voronoiDist[v] = 0.0;
      voronoiBase[v] = v;
    }
    byIndex[static_cast<std::size_t>(v->index())] = v;
    heap.insert(v->index(), voronoiDist[v]);
  }
  AdjacencySweep sweep;
  // Relax only nodes still in the heap: with negative arc weights a settled node could
  // otherwise be "improved" through a stale heap position.
  while (!heap.empty()) {
    node p = byIndex[static_cast<std::size_t>(heap.extractMin())];
    const double dp = voronoiDist[p];
    // Arcs entering p lead to p itself, which has left the heap: only leaving arcs matter.
    for (const AdjacencySweep::Item& item : sweep.outgoing(p)) {
      edge a = item.adj->theEdge();
      node h = item.other;
      // An arc back to the root or to a node already extracted is never relaxed.
      if (h == root || !heap.contains(h->index())) continue;
      const double d = dp + arcWeight[a];
      if (voronoiDist[h] > d) {
        voronoiDist[h] = d;
        heap.decreaseKey(h->index(), d);
        voronoiPred[h] = a;
        // The relaxed node takes over p's base terminal, so each node keeps the terminal at the
        // end of its shortest path.
        voronoiBase[h] = voronoiBase[p];
      }
    }
  }
}

void DiGraph::calcConnectedComponents() {
  // Hiding the root's arcs leaves the root isolated. It still gets a component number of its own,
  // but the filter below keeps it out of every component list.
  if (prizeCollecting && root != nullptr) {
    // A loop sits twice in the adjacency list (possible when a DCST file also had prizes and
    // its root, the first terminal, carries a loop); it is hidden once.
    std::vector<edge> rootArcs;
    for (adjEntry adj : root->adjEntries) rootArcs.push_back(adj->theEdge());
    for (edge a : rootArcs) {
      if (!a->isHidden()) graph.hideEdge(a);
    }
  }
  componentId.init(graph, 0);
  numComponents = components::label(graph, componentId);
  componentNodes.assign(graph, componentId, numComponents,
                        [this](node v) { return !(prizeCollecting && v == root); });
  // This restores every hidden edge, including any that were hidden before this call.
  graph.restoreAllEdges();
}

void DiGraph::calcRealTerminals() {
  realTerminal.init(graph, false);
  for (node v : graph.nodes) {
    bool real = false;
    if (v != root && isTerminal[v]) {
      for (adjEntry adj : v->adjEntries) {
        edge a = adj->theEdge();
        // Example: a terminal with prize 4 and an incoming arc of weight 3 is real; with weight 4
        // it is not.
        if (a->target() == v && nodePrize[v] > arcWeight[a]) {
          real = true;
          break;
        }
      }
    }
    realTerminal[v] = real;
  }
}

void DiGraph::buildCompactVariableIndex() {
  nodeVarIndex.init(graph, -1);
  arcVarIndex.init(graph, -1);
  int i = 0;
  // Numbers are contiguous in list order, unlike node and arc indexes, which can have gaps after
  // deletions.
  for (node v : graph.nodes) nodeVarIndex[v] = i++;
  i = 0;
  for (edge a : graph.edges) arcVarIndex[a] = i++;
}

vgraph::edge DiGraph::cheapestArc(vgraph::NodeElement* u, vgraph::NodeElement* v) const {
  vgraph::edge best = nullptr;
  for (vgraph::adjEntry adj : u->adjEntries) {
    const vgraph::edge a = adj->theEdge();
    if (a->source() != u || a->target() != v) continue;
    // On equal weights the arc found first in u's adjacency list is kept. The result is null when
    // no arc leads from u to v.
    if (!best || arcWeight[a] < arcWeight[best]) best = a;
  }
  return best;
}
