// Components: connected components of a graph by union-find over its edge list.
//
// Same numbering as vgraph::connectedComponents (components numbered 0, 1, ... by their first
// node in node-list order; the array is re-initialised with -1 first), so either may be used.
// The search there follows adjacency lists, two random loads per entry; here the edge records
// are read as one stream and only the end nodes' indexes are random loads, fetched a few edges
// ahead. On graphs with millions of edges this is several times faster.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"

namespace components {

// Fills component[v] for every node and returns the number of components.
int label(const vgraph::Graph& G, vgraph::NodeArray<int>& component);

// True if G has at most one component.
bool connected(const vgraph::Graph& G);

}  // namespace components

// The nodes of every component, each list in node-list order: `lists[c]` is a span of the
// nodes of component c (empty for a number without nodes). Two flat arrays, so a graph of
// millions of isolated nodes costs 12 bytes a node, not a list (and its allocations) each.
class ComponentLists {
 public:
  // The lists of the components numbered in `component` (0..count-1, -1: no component), for
  // the nodes of G that `take` accepts.
  template <class Take>
  void assign(const vgraph::Graph& G, const vgraph::NodeArray<int>& component, int count, Take take) {
    start_.assign(static_cast<std::size_t>(count) + 1, 0);
    members_.clear();
    for (vgraph::node v : G.nodes) {
      const int c = component[v];
      if (c >= 0 && c < count && take(v)) ++start_[static_cast<std::size_t>(c) + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    members_.resize(start_.back());
    std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
    for (vgraph::node v : G.nodes) {
      const int c = component[v];
      if (c >= 0 && c < count && take(v)) members_[next[static_cast<std::size_t>(c)]++] = v;
    }
  }
  void assign(const vgraph::Graph& G, const vgraph::NodeArray<int>& component, int count) {
    assign(G, component, count, [](vgraph::node) { return true; });
  }
  std::span<const vgraph::node> operator[](int c) const {
    if (c < 0 || static_cast<std::size_t>(c) + 1 >= start_.size()) return {};
    return {members_.data() + start_[static_cast<std::size_t>(c)],
            members_.data() + start_[static_cast<std::size_t>(c) + 1]};
  }
  // The number of components.
  int size() const { return start_.empty() ? 0 : static_cast<int>(start_.size()) - 1; }
  void clear() {
    start_.clear();
    members_.clear();
  }

 private:
  std::vector<std::uint32_t> start_;  // component c: members_[start_[c] .. start_[c+1])
  std::vector<vgraph::node> members_;
};
