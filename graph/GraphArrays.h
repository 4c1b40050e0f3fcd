// Arrays bound to a graph and indexed by its nodes, edges or adjacency entries.
//
//   NodeArray<double> dist(G, 0.0);   // default 0.0, also for nodes created later
//   dist[v] = 1.5;
//
// Entries of hidden or deleted elements persist. Copies carry values, range, default and the
// binding (to the same graph). Const lookups never insert. See detail/GraphArray.h for the
// growth and thread rules.
#pragma once

#include "graph/Graph.h"
#include "graph/detail/GraphArray.h"

namespace vgraph {

template <class T>
class NodeArray : public detail::GraphArray<detail::NodeKeys, T> {
  using Base = detail::GraphArray<detail::NodeKeys, T>;

 public:
  using Base::Base;
};

template <class T>
class EdgeArray : public detail::GraphArray<detail::EdgeKeys, T> {
  using Base = detail::GraphArray<detail::EdgeKeys, T>;

 public:
  using Base::Base;
};

template <class T>
class AdjEntryArray : public detail::GraphArray<detail::AdjKeys, T> {
  using Base = detail::GraphArray<detail::AdjKeys, T>;

 public:
  using Base::Base;
};

}  // namespace vgraph
