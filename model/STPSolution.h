// STPSolution: a tree as sets of edges and nodes of the undirected instance graph, keyed by
// their index, with no orientation. The local searches, the instance-graph heuristics and the
// partition heuristic work in this form; Solution::enterSTPSolution / createSTPSolution convert.
//
// Users insert and erase entries directly (key = the element's index). The hash tables'
// iteration order is part of the behaviour (vgraph::HashArray). Every construction draws one
// rand() into `tag`; copies (member by member) draw none and keep the tag.
#pragma once

#include <string>

#include "graph/Graph.h"
#include "graph/HashArray.h"

class STPInstance;

class STPSolution {
 public:
  // Empty tree of inst: tag := rand(), name := inst.stem.
  explicit STPSolution(const STPInstance& inst);
  STPSolution(const STPSolution&) = default;
  STPSolution& operator=(const STPSolution&) = default;
  virtual ~STPSolution();

  bool operator==(const STPSolution& other) const { return tag == other.tag; }
  // Same instance (equal instance tags).
  bool isOf(const STPInstance& inst) const;

  // Adds, for every edge of partSolution (a tree of sub), its parent edge in this instance and
  // both ends of that edge.
  void addSubInstanceEdges(const STPInstance& sub, const STPSolution& partSolution);
  // Erases v unless a tree edge has it as an end.
  void delNode(vgraph::node v);
  // Erases e, then each end that no remaining tree edge touches.
  void delEdge(vgraph::edge e);
  // Edge weights + prizes of nodes outside the tree (PC: edge ends count as inside) + fixed cost.
  double calculateCosts() const;
  // Nodes and edges form a tree (connected and acyclic; empty counts as a tree) that holds the
  // root of a rooted instance.
  bool valid() const;

  vgraph::HashArray<int, vgraph::edge> edges;
  vgraph::HashArray<int, vgraph::node> nodes;
  int tag;
  std::string name;
  const STPInstance* instance;
};
