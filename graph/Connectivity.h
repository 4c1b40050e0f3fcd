// Components and the simple structural tests. All of them look at visible edges only.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphArrays.h"

namespace vgraph {

// Labels every node with its component number and returns the number of components.
// Components are numbered 0, 1, ... in the order of their first node in the node list;
// an isolated node is a component of its own.
int connectedComponents(const Graph& G, NodeArray<int>& component);

// True if every node reaches every other; the empty graph is connected.
bool isConnected(const Graph& G);
// True if no edge is a loop.
bool isLoopFree(const Graph& G);
// True if no two edges have the same (source, target).
bool isParallelFree(const Graph& G);
// True if no two edges join the same unordered pair of nodes (u->v and v->u count).
bool isParallelFreeUndirected(const Graph& G);
// Loop-free and parallel-free (directed sense).
bool isSimple(const Graph& G);
// Loop-free and parallel-free (undirected sense).
bool isSimpleUndirected(const Graph& G);
// True if the graph, edges taken undirected, has no cycle (loops and parallel edges are
// cycles); the empty graph is acyclic.
bool isAcyclicUndirected(const Graph& G);

}  // namespace vgraph
