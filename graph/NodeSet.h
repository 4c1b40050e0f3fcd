// A set of nodes of one graph that remembers insertion order.
//
// insert() appends a node that is not yet a member; remove() unlinks it, so a node inserted
// again goes to the end. Membership and size are O(1). nodes() lists the members in order.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/List.h"

namespace vgraph {

class NodeSet {
 public:
  explicit NodeSet(const Graph& G) : member_(G, nullptr) {}
  // The copy lists the same members in the same order (fresh list cells).
  NodeSet(const NodeSet& other) : member_(*other.member_.graphOf(), nullptr) {
    for (node v : other.nodes_) insert(v);
  }
  NodeSet& operator=(const NodeSet& other) {
    if (this != &other) {
      member_.init(*other.member_.graphOf(), nullptr);
      nodes_.clear();
      for (node v : other.nodes_) insert(v);
    }
    return *this;
  }

  // Appends v unless it is already a member.
  void insert(node v) {
    if (member_[v] == nullptr) {
      member_[v] = nodes_.pushBack(v).element();
    }
  }
  // Removes v if it is a member.
  void remove(node v) {
    ListElement<node>*& cell = member_[v];
    if (cell != nullptr) {
      nodes_.del(cell);
      cell = nullptr;
    }
  }
  bool isMember(node v) const { return member_[v] != nullptr; }
  int size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  void clear() {
    for (node v : nodes_) member_[v] = nullptr;
    nodes_.clear();
  }
  // Members in insertion order.
  const List<node>& nodes() const { return nodes_; }
  const Graph& graphOf() const { return *member_.graphOf(); }

 private:
  NodeArray<ListElement<node>*> member_;
  List<node> nodes_;
};

}  // namespace vgraph
