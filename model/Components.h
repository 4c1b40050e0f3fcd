// Components: connected components of a graph by union-find over its edge list.
//
// Same numbering as vgraph::connectedComponents (components numbered 0, 1, ... by their first
// node in node-list order; the array is re-initialised with -1 first), so either may be used.
// The search there follows adjacency lists, two random loads per entry; here the edge records
// are read as one stream and only the end nodes' indexes are random loads, fetched a few edges
// ahead. On graphs with millions of edges this is several times faster.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphArrays.h"

namespace components {

// Fills component[v] for every node and returns the number of components.
int label(const vgraph::Graph& G, vgraph::NodeArray<int>& component);

// True if G has at most one component.
bool connected(const vgraph::Graph& G);

}  // namespace components
