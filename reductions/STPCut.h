// A connectivity cut kept outside the MIP engine.
//
// Dual ascent records one per ascent step, the separators record the cuts they find, and the
// exact solver turns records into model rows. Arcs and nodes are those of the working graph
// (DiGraph); a record never owns or changes them.
//
// Row forms (the solver picks one by model):
//   node-only model:            sum y(nodes) - sum y(heads) >= -1
//   arc-and-node, !reversed:    sum x(arcs) - y(first head) >= rhs
//   arc-and-node,  reversed:   -sum x(arcs) + y(first head) >= rhs
// (the y term is left out when heads is empty).
#pragma once

#include <cstdint>
#include <vector>

#include "graph/Graph.h"
#include "graph/List.h"

// The arcs of a record, in the order they were added. One array: a dual-ascent record on a dense
// graph holds tens of thousands of arcs, and a linked list would allocate (and later free) each
// of them on its own.
class CutArcs {
 public:
  using const_iterator = std::vector<vgraph::edge>::const_iterator;

  void pushBack(vgraph::edge a) { arcs_.push_back(a); }
  void reserve(std::size_t n) { arcs_.reserve(n); }
  int size() const { return static_cast<int>(arcs_.size()); }
  bool empty() const { return arcs_.empty(); }
  vgraph::edge front() const { return arcs_.front(); }
  void clear() { arcs_.clear(); }
  const_iterator begin() const { return arcs_.begin(); }
  const_iterator end() const { return arcs_.end(); }

 private:
  std::vector<vgraph::edge> arcs_;
};

class STPCut {
 public:
  STPCut() = default;
  STPCut(const STPCut&) = default;
  STPCut& operator=(const STPCut&) = default;
  virtual ~STPCut() = default;

  // (sum of arc indices) * (product of node indices), wrapping in 64 bits. heads, rhs and
  // reversed do not enter, so a cut without arcs hashes to 0 whatever its nodes.
  std::uint64_t hash() const;

  CutArcs arcs;                      // sum of x over these arcs
  vgraph::List<vgraph::node> nodes;  // node-only model: sum of y over these nodes
  vgraph::List<vgraph::node> heads;  // arc-and-node model: y of the first is compared
  bool reversed = false;             // written with opposite signs
  int rhs = 0;
  std::uint64_t hashValue = 0;       // cached hash(); 0 means not computed yet
};
