// The node numbers of an instance file (origNodeId) mapped to the nodes of a digraph built from
// the instance: the same as "number - 1 is the node index" while no node was deleted, and still
// right after reductions. Shared by the solution-file loaders.
#pragma once

#include <cstdint>
#include <map>

#include "graph/Graph.h"

class DiGraph;

class FileNodeNumbers {
 public:
  // Maps every instance node the digraph holds. The digraph is built from all of them; should
  // one be missing, that is logged and the nodes after it stay unmapped.
  explicit FileNodeNumbers(const DiGraph& graph);

  // The digraph node of file number `number`; nullptr for a number no node has.
  vgraph::node find(std::uint64_t number) const;

 private:
  std::map<std::uint64_t, vgraph::node> nodes_;
};
