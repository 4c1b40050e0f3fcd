// DiGraph: the directed working graph of an instance.
//
// Every undirected instance edge k (in edge-list order) s->t becomes arc 2k s->t and arc 2k+1
// t->s, both with the edge's weight. Prize-collecting graphs get an artificial root (node id
// n, the last node) with arcs of weight 0 to their kept terminals; those root arcs have
// indexes from 2m on. Node ids are the OGDF-style indexes 0..n-1 in the instance's node order.
// The heuristics, the exact solver and the companion bridge read the members directly, so the
// member names are the interface. STPInstance::createDiGraphs fills the graph once.
//
// MIP columns: buildCompactVariableIndex numbers nodes and arcs by their list position. Node
// columns equal the ids; instance arcs keep their index; because calcConnectedComponents hides
// and restores the root arcs, the j-th root arc created (of k) gets column 2m+k-1-j.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/HashArray.h"
#include "graph/List.h"
#include "graph/NodeSet.h"
#include "model/ArcTable.h"
#include "model/Components.h"
#include "model/DenseMap.h"

class STPInstance;

class DiGraph {
 public:
  // Binds the empty graph to its instance; builds nothing. Only STPInstance constructs one.
  explicit DiGraph(const STPInstance& inst);
  DiGraph(const DiGraph&) = delete;
  DiGraph& operator=(const DiGraph&) = delete;
  virtual ~DiGraph();

  // ---- counts ----
  void set_dimension(unsigned n, unsigned a);
  void set_number_of_terminals(unsigned t);
  void set_number_of_arcs(int a);
  // maximum_revenue := r truncated toward zero.
  void set_maximum_revenue(double r);
  void setRootAdded();

  // ---- nodes (every variant creates node `id` in graph and appends it to `nodes`) ----
  vgraph::node add_node(unsigned id, double prize);
  vgraph::node add_node(unsigned id, double prize, bool terminal);
  vgraph::node add_node(int instIndex, unsigned id, double prize, vgraph::NodeElement* instNode);
  // adjCapacity >= 0: room for that many adjacency entries taken at once (the node's degree
  // in the working graph, when the caller knows it).
  vgraph::node add_node(int instIndex, unsigned id, double prize, bool terminal,
                        vgraph::NodeElement* instNode, int adjCapacity = -1);
  void add_terminal(unsigned id);
  // The artificial root: id = size of `nodes`, prize 0, not a terminal; becomes `root`.
  vgraph::node add_node_root();

  // ---- arcs ----
  // Arc nodes[tailId] -> nodes[headId] of weight w standing for instance edge e (null for
  // root and sink arcs).
  vgraph::edge add_edge(unsigned tailId, unsigned headId, double w, vgraph::EdgeElement* e);
  // Same, the ends given as instance nodes.
  vgraph::edge add_edge(vgraph::NodeElement* u, vgraph::NodeElement* v, double w,
                        vgraph::EdgeElement* e);
  void add_rootArcs(double w);
  void add_rootArcsOrig(double w);
  void add_sinkArcs();

  // ---- completion ----
  void copyListToVector();
  void finalize();

  // ---- queries ----
  unsigned get_number_of_nodes() const { return number_of_nodes; }
  // Size of `nodes` (artificial root included), minus 1 when a sink was added.
  unsigned get_number_of_nodes_root() const {
    return static_cast<unsigned>(nodes.size()) - (sinkAdded ? 1u : 0u);
  }
  unsigned get_number_of_edges() const { return number_of_edges; }
  unsigned get_number_of_arcs() const { return number_of_arcs; }
  unsigned get_number_of_arcs_root() const { return number_of_arcs_root; }
  // Size of terminalSet (never counts the artificial root).
  unsigned get_number_of_terminals() const {
    return static_cast<unsigned>(terminalSet.size());
  }
  int get_maximum_revenue() const { return maximum_revenue; }
  // terminalIds.at(i): std::out_of_range when i is too large.
  unsigned get_terminal_id(unsigned i) const { return terminalIds.at(i); }
  std::vector<int>& get_terminal_list() { return terminal_list; }
  bool has_art_root() const { return artRoot; }
  vgraph::node getNode(int i) const { return nodes[static_cast<std::size_t>(i)]; }
  vgraph::edge getArc(int i) const { return arcs[static_cast<std::size_t>(i)]; }
  double getArcWeight(int i) const { return arcWeight[arcs[static_cast<std::size_t>(i)]]; }
  double getArcWeight(vgraph::EdgeElement* a) const { return arcWeight[a]; }
  // A fresh edge array on `graph` holding a copy of arcWeight.
  vgraph::EdgeArray<double> getArcWeights() const;
  // The arc u->v, or null.
  vgraph::edge getArcByNodes(vgraph::NodeElement* u, vgraph::NodeElement* v) const {
    ensureArcTable();
    return arcByEnds(u, v);
  }
  // The cheapest arc u->v among parallel ones (the first of equal weight), or null. A tree
  // through u and v takes it; a file that names an edge by its ends means it.
  vgraph::edge cheapestArc(vgraph::NodeElement* u, vgraph::NodeElement* v) const;
  // The arc running back (head(a) -> tail(a)), or null (root arcs have none).
  vgraph::edge getOppositeArc(vgraph::EdgeElement* a) const {
    ensureArcTable();
    return arcByEnds(a->target(), a->source());
  }
  // New lists of the arcs entering / leaving nodes[i], in adjacency order.
  vgraph::List<vgraph::edge> getIncomingArcs(int i) const;
  vgraph::List<vgraph::edge> getOutgoingArcs(int i) const;
  vgraph::List<vgraph::edge> getAdjacentArcs(vgraph::NodeElement* v) const;
  vgraph::List<vgraph::edge> getAllArcs() const;

  // ---- changes (no run uses them; they touch only `graph` and, for changeArc, arcWeight) ----
  void reverseArc(vgraph::EdgeElement* a);
  void changeArc(vgraph::EdgeElement* a, vgraph::NodeElement* v, int w);
  void removeArc(vgraph::EdgeElement* a);
  void removeNode(vgraph::NodeElement* v);
  void clear();

  // ---- analyses and MIP numbering ----
  void calcVoronoiRegions();
  void calcConnectedComponents();
  void calcRealTerminals();
  void buildCompactVariableIndex();

  // ---- data, in declaration order ----
  unsigned number_of_nodes = 0;      // instance nodes (artificial root not counted)
  unsigned number_of_edges = 0;      // planned arcs including root arcs
  unsigned number_of_terminals = 0;  // finalize: number of terminal nodes
  unsigned number_of_arcs = 0;       // arcs of instance edges
  unsigned number_of_arcs_root = 0;  // planned arcs including root arcs (upper bound)
  int maximum_revenue = 0;
  std::vector<unsigned> terminalIds;             // terminal ids in node order
  std::unordered_map<unsigned, int> terminalPos;  // id -> position in terminalIds
  std::vector<int> terminal_list;                // copy of terminalIds made by finalize
  bool rootAdded = false;
  bool sinkAdded = false;
  bool artRoot = false;
  const STPInstance* instance;
  bool prizeCollecting = false;
  bool uniform = false;
  bool rooted = false;
  // Rooted graphs: the instance root's node, which every tree must hold (the artificial `root`
  // has its only arc to it); null otherwise.
  vgraph::node fixedRoot = nullptr;
  vgraph::Graph graph;
  double fixedCost = 0.0;
  double prizeSum = 0.0;
  int numComponents = 0;
  vgraph::node root = nullptr;
  double maxArcWeight = 0.0;
  double minEdgeWeight;  // largest double until createDiGraphs copies the instance's
  std::vector<vgraph::edge> arcs;   // arcs by index
  std::vector<vgraph::node> nodes;  // nodes by id
  vgraph::NodeArray<int> componentId;
  ComponentLists componentNodes;  // nodes by component, in node order
  vgraph::EdgeArray<double> arcWeight;
  vgraph::NodeArray<double> nodePrize;
  // The reverse of every instance arc (2k <-> 2k+1); null for root and sink arcs.
  vgraph::EdgeArray<vgraph::edge> oppositeArc;
  vgraph::NodeArray<bool> realTerminal;
  std::vector<vgraph::node> terminalNodes;  // parallel to terminalIds
  vgraph::NodeArray<bool> isTerminal;
  vgraph::NodeArray<std::uint32_t> maxDegree;  // DCST only
  vgraph::NodeSet terminalSet;                 // in node order
  vgraph::NodeArray<vgraph::node> voronoiBase;
  vgraph::NodeArray<vgraph::edge> voronoiPred;
  vgraph::NodeArray<double> voronoiDist;
  // Columns of the exact solver's MIP model (mip::Col, -1 = none), written by subsystem 5.
  vgraph::EdgeArray<int> xVars;
  vgraph::NodeArray<int> yVars;
  vgraph::EdgeArray<int> arcVarIndex;   // compact arc number (buildCompactVariableIndex)
  vgraph::NodeArray<int> nodeVarIndex;  // compact node number
  // (tail, head) -> arc, a later arc replacing an earlier one; read it through getArcByNodes /
  // getOppositeArc. It is built on the first lookup (thread-safe) from the arcs in index order,
  // which is the arc order of finalize, so runs that never look up do not pay for it.
  mutable ArcTable arcByEnds;
  DenseMap<int, int> digraphToInstanceIndex;  // node id -> instance node index
  DenseMap<int, int> instanceToDigraphIndex;  // instance node index -> node id
  DenseMap<vgraph::edge, vgraph::edge> arcToEdge;  // arc -> instance edge (null: root/sink)
  DenseMap<vgraph::edge, vgraph::edge> edgeToArc;  // instance edge -> arc 2k+1
  DenseMap<vgraph::node, vgraph::node> nodeToInstanceNode;
  DenseMap<vgraph::node, vgraph::node> instanceNodeToNode;
  vgraph::List<vgraph::node> terminalList;          // terminals in node order (finalize)
  vgraph::List<vgraph::node> terminalListReversed;  // the same, reversed

 private:
  // Builds arcByEnds once (double-checked; lookups come from several threads).
  void ensureArcTable() const {
    if (!arcByEndsReady_.load(std::memory_order_acquire)) buildArcTable();
  }
  void buildArcTable() const;
  // The structure changed: the next lookup rebuilds the table.
  void invalidateArcTable();

  mutable std::atomic<bool> arcByEndsReady_{false};
  mutable std::mutex arcByEndsMutex_;
};
