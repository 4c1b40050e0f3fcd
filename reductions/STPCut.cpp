/*
 * Hashes a cut record from its arc and node indices, independent of their order.
 */
#include "reductions/STPCut.h"

std::uint64_t STPCut::hash() const {
  std::uint64_t h = 0;
  for (vgraph::edge a : arcs) h += static_cast<std::uint64_t>(static_cast<std::int64_t>(a->index()));
  // Runs after the whole arc sum: arcs 2 and 3 with nodes 4 and 5 give (2+3)*4*5 = 100.
  for (vgraph::node v : nodes) h *= static_cast<std::uint64_t>(static_cast<std::int64_t>(v->index()));
  return h;
}
