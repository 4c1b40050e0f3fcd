/*
 * Builds a sorted lookup from each instance node's file number to the digraph node made from it;
 * numbers nobody has are answered with nullptr.
 */
#include "io/FileNodeNumbers.h"

#include <stdexcept>

#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "utility/Log.h"

FileNodeNumbers::FileNodeNumbers(const DiGraph& graph)
{
  const STPInstance* instance = graph.instance;
  for (vgraph::node v : instance->graph.nodes) {
    try {
      // Two nodes with the same file number leave only the later mapping.
      nodes_[instance->origNodeId[v]] = graph.instanceNodeToNode.at(v);
    } catch (const std::out_of_range& e) {
      LOG(Critical) << "ERROR: DiGraph does not seem to contain node: " << e.what() << std::endl;
      break;
    }
  }
}

vgraph::node FileNodeNumbers::find(std::uint64_t number) const
{
  const auto it = nodes_.find(number);
  return it == nodes_.end() ? nullptr : it->second;
}
