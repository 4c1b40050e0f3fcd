// The graph every part of vornhalt works on: nodes, edges and adjacency entries.
//
// Handles are plain pointers (`node`, `edge`, `adjEntry`; null means none). Records live in
// fixed-size chunks that never move while the graph lives, so a handle stays valid even after
// its element is deleted (the record is kept, unlinked). Every element carries an index:
//   - nodes and edges are numbered by counters that never go back, so indexes are never
//     reused while the graph lives (clear() resets them);
//   - the adjacency entries of edge k have indexes 2k (the entry created as the source end)
//     and 2k+1.
// A node's adjacency list is a contiguous array of entry pointers, so sweeping it does not
// chase pointers from record to record; an edge record is one cache line holding both
// entries.
// Node/edge/adjacency arrays (graph/GraphArrays.h) are plain vectors indexed by these
// numbers; they do not register with the graph, so they may be created from several threads
// at once while the structure does not change.
//
// Orders (they decide ties elsewhere, so they are part of the interface):
//   - `nodes`: creation order; deletion keeps the order of the rest.
//   - `edges` (visible edges only): creation order; restoreEdge appends at the end;
//     restoreAllEdges restores last-hidden first, each appended.
//   - adjacency of a node: newEdge appends the source entry to the source's list and the
//     target entry to the target's (a loop: source entry first); see the members for
//     hide/restore, moveTarget/moveSource, reverseEdge and contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <iosfwd>
#include <memory>
#include <type_traits>
#include <vector>

#include "graph/detail/BumpPool.h"
#include "graph/detail/ElementList.h"

namespace vgraph {

class Graph;
namespace detail {
class AdjList;
}
class NodeElement;
class EdgeElement;
class AdjElement;

using node = NodeElement*;
using edge = EdgeElement*;
using adjEntry = AdjElement*;

// One end of an edge in the adjacency list of the node at that end.
//
// The two entries of an edge are the first 32 bytes of its 64-byte aligned record, so the
// twin, the edge and which of the two an entry is follow from the entry's address alone.
class AdjElement {
 public:
  // Index 2k for the entry created as the source end of edge k, 2k+1 for the other.
  int index() const;
  edge theEdge() const;
  node theNode() const { return node_; }
  // The entry at the other end of the same edge.
  adjEntry twin() const {
    return const_cast<AdjElement*>(side() ? this - 1 : this + 1);
  }
  // The node at the other end of the edge.
  node twinNode() const { return twin()->node_; }
  // Next/previous entry in theNode()'s adjacency list, null at the end.
  adjEntry succ() const;
  adjEntry pred() const;
  // Like succ()/pred(), wrapping around the list.
  adjEntry cyclicSucc() const;
  adjEntry cyclicPred() const;
  // True if this entry is the source end of its edge.
  bool isSource() const;

 private:
  friend class Graph;
  friend class EdgeElement;
  friend class detail::AdjList;

  // 0 for the entry created as the source end, 1 for the other.
  int side() const { return static_cast<int>((reinterpret_cast<std::uintptr_t>(this) >> 4) & 1u); }

  NodeElement* node_ = nullptr;
  int pos_ = -1;  // slot in node_'s adjacency array
  int unused_ = 0;
};
static_assert(sizeof(AdjElement) == 16, "two entries must fill half a cache line");

namespace detail {

// Slots of a node's first adjacency array.
inline constexpr int kFirstAdjCapacity = 8;

// Adjacency list of one node: an array of entries in list order. Removing an entry leaves
// an empty slot (so positions stay put during a loop that removes entries); appending
// squeezes the empty slots out when they fill half of a full array. The array comes from the
// graph's array pool and goes back there when it grows: a power of two entries when grown
// entry by entry, exactly the degree asked for when reserved up front (reserveExact).
class AdjList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = AdjElement*;
    using difference_type = std::ptrdiff_t;
    using pointer = AdjElement* const*;
    using reference = AdjElement*;

    iterator() = default;
    AdjElement* operator*() const { return list_->data_[i_]; }
    iterator& operator++() {
      ++i_;
      skipEmpty();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    // The end iterator (null list) equals every iterator that ran past the list's end.
    bool operator==(const iterator& o) const {
      if (o.list_ == nullptr) return atEnd();
      if (list_ == nullptr) return o.atEnd();
      return list_ == o.list_ && i_ == o.i_;
    }
    bool operator!=(const iterator& o) const { return !(*this == o); }

   private:
    friend class AdjList;
    iterator(const AdjList* list, int i) : list_(list), i_(i) { skipEmpty(); }
    void skipEmpty() {
      while (i_ < list_->size_ && list_->data_[i_] == nullptr) ++i_;
    }
    bool atEnd() const { return list_ == nullptr || i_ >= list_->size_; }
    const AdjList* list_ = nullptr;
    int i_ = 0;
  };

  AdjList() = default;
  AdjList(const AdjList&) = delete;
  AdjList& operator=(const AdjList&) = delete;

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(); }
  // Number of entries.
  int size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // First/last entry, null when empty.
  AdjElement* head() const { return after(-1); }
  AdjElement* tail() const { return before(size_); }

 private:
  friend class vgraph::Graph;
  friend class vgraph::AdjElement;
  friend class vgraph::NodeElement;

  AdjElement* after(int pos) const {
    for (int i = pos + 1; i < size_; ++i) {
      if (data_[i]) return data_[i];
    }
    return nullptr;
  }
  AdjElement* before(int pos) const {
    for (int i = pos - 1; i >= 0; --i) {
      if (data_[i]) return data_[i];
    }
    return nullptr;
  }
  void append(AdjElement* adj, BumpPool& pool);
  void remove(AdjElement* adj);
  // Squeezes out empty slots, renumbering positions.
  void compact();
  // Room for at least `capacity` slots (keeps the contents); the array is a power of two.
  void reserve(int capacity, BumpPool& pool);
  // Room for at least `capacity` slots (keeps the contents); a new array has exactly that many.
  void reserveExact(int capacity, BumpPool& pool);
  // Puts `grown` (capacity slots) in place of the array, copying the contents.
  void replaceArray(AdjElement** grown, int capacity, BumpPool& pool);
  // Gives the array back to the pool; the list is empty afterwards.
  void release(BumpPool& pool);

  AdjElement** data_ = nullptr;
  int size_ = 0;      // slots in use, empty ones included
  int capacity_ = 0;  // slots allocated (a power of two >= 4 unless reserved exactly)
  int live_ = 0;      // entries
};

}  // namespace detail

// One cache line per node record.
class alignas(64) NodeElement {
 public:
  int index() const { return index_; }
  // Visible incident entries; a loop counts twice.
  int degree() const { return adjEntries.size(); }
  int indeg() const { return indeg_; }
  int outdeg() const { return adjEntries.size() - indeg_; }
  adjEntry firstAdj() const { return adjEntries.head(); }
  adjEntry lastAdj() const { return adjEntries.tail(); }
  // Next/previous node in the graph's node list, null at the end.
  node succ() const { return succ_; }
  node pred() const { return pred_; }
  const Graph* graphOf() const { return graph_; }
  bool isDeleted() const { return deleted_; }

  // The visible adjacency entries in order: `for (adjEntry adj : v->adjEntries)`.
  // A loop body may hide, delete or move away any entry; entries appended to this list
  // during the loop may squeeze the list and make the loop skip entries.
  detail::AdjList adjEntries;

 private:
  friend class Graph;
  template <class>
  friend class detail::ElementList;

  // A sweep over the node list usually walks each node's adjacency array, which lies
  // anywhere in memory: start loading the array of the node after next.
  static void prefetchAhead(const NodeElement* next) {
    if (const NodeElement* after = next->succ_) __builtin_prefetch(after->adjEntries.data_);
  }

  int index_ = -1;
  int indeg_ = 0;
  int hiddenDegree_ = 0;  // incident hidden edge ends, so delNode can drop them too
  bool deleted_ = false;
  NodeElement* succ_ = nullptr;
  NodeElement* pred_ = nullptr;
  Graph* graph_ = nullptr;
};

class alignas(64) EdgeElement {
 public:
  int index() const { return index_; }
  node source() const { return adjSource()->node_; }
  node target() const { return adjTarget()->node_; }
  adjEntry adjSource() const { return const_cast<AdjElement*>(&adj_[reversed_ ? 1 : 0]); }
  adjEntry adjTarget() const { return const_cast<AdjElement*>(&adj_[reversed_ ? 0 : 1]); }
  // The end that is not v (v must be an end of the edge; for a loop, v itself).
  node opposite(node v) const { return v == source() ? target() : source(); }
  bool isSelfLoop() const { return adj_[0].node_ == adj_[1].node_; }
  bool isIncident(node v) const { return adj_[0].node_ == v || adj_[1].node_ == v; }
  // A node both edges share (null if none; for two loops at one node that node).
  node commonNode(edge e) const;
  // Next/previous edge in the list it is in (visible or hidden), null at the end.
  edge succ() const { return succ_; }
  edge pred() const { return pred_; }
  bool isHidden() const { return hidden_; }
  bool isDeleted() const { return deleted_; }
  const Graph* graphOf() const { return adj_[0].node_ ? adj_[0].node_->graphOf() : nullptr; }

 private:
  friend class Graph;
  friend class AdjElement;
  template <class>
  friend class detail::ElementList;

  static void prefetchAhead(const EdgeElement*) {}

  AdjElement adj_[2];  // must stay the first member (see AdjElement)
  int index_ = -1;
  bool reversed_ = false;  // adj_[1] is the source end after an odd number of reverseEdge
  bool hidden_ = false;
  bool deleted_ = false;
  EdgeElement* succ_ = nullptr;
  EdgeElement* pred_ = nullptr;
};
static_assert(sizeof(EdgeElement) == 64, "an edge record is one cache line");
static_assert(sizeof(NodeElement) == 64, "a node record is one cache line");
// Records live in bump pools that free them wholesale.
static_assert(std::is_trivially_destructible_v<NodeElement>);
static_assert(std::is_trivially_destructible_v<EdgeElement>);

inline edge AdjElement::theEdge() const {
  // adj_ is the first member of the standard-layout edge record.
  return reinterpret_cast<EdgeElement*>(const_cast<AdjElement*>(this - side()));
}
inline int AdjElement::index() const { return 2 * theEdge()->index() + side(); }
inline bool AdjElement::isSource() const { return this == theEdge()->adjSource(); }
inline adjEntry AdjElement::succ() const { return node_->adjEntries.after(pos_); }
inline adjEntry AdjElement::pred() const { return node_->adjEntries.before(pos_); }
inline adjEntry AdjElement::cyclicSucc() const {
  const adjEntry next = succ();
  return next ? next : node_->adjEntries.head();
}
inline adjEntry AdjElement::cyclicPred() const {
  const adjEntry prev = pred();
  return prev ? prev : node_->adjEntries.tail();
}

class Graph {
 public:
  Graph();
  // Copies nodes and visible edges in list order with fresh indexes 0.. (arrays of the
  // source are not carried over).
  Graph(const Graph& other);
  Graph& operator=(const Graph& other);
  // Arrays bind to the graph's address, so a graph does not move.
  Graph(Graph&&) = delete;
  Graph& operator=(Graph&&) = delete;
  virtual ~Graph();

  // Node list in order: `for (node v : G.nodes)`.
  detail::ElementList<NodeElement> nodes;
  // Visible edges in order: `for (edge e : G.edges)`.
  detail::ElementList<EdgeElement> edges;
  // Hidden edges, earliest hidden first.
  const detail::ElementList<EdgeElement>& hiddenEdges() const { return hidden_; }

  int numberOfNodes() const { return nodes.size(); }
  int numberOfEdges() const { return edges.size(); }
  int numberOfHiddenEdges() const { return hidden_.size(); }
  bool empty() const { return nodes.empty(); }
  node firstNode() const { return nodes.head(); }
  node lastNode() const { return nodes.tail(); }
  edge firstEdge() const { return edges.head(); }
  edge lastEdge() const { return edges.tail(); }

  // Highest index ever given (deleted and hidden elements included); -1 if none.
  int maxNodeIndex() const { return nodeCounter_ - 1; }
  int maxEdgeIndex() const { return edgeCounter_ - 1; }
  int maxAdjEntryIndex() const { return 2 * edgeCounter_ - 1; }
  // One past the highest index: the size an array indexed by the elements needs.
  int nodeIndexBound() const { return nodeCounter_; }
  int edgeIndexBound() const { return edgeCounter_; }
  int adjEntryIndexBound() const { return 2 * edgeCounter_; }

  // New node at the end of the node list, index = node counter, counter + 1.
  node newNode();
  // New node with the given index (>= 0, not used before); counter = max(counter, index+1).
  // Throws std::invalid_argument for a negative or already used index.
  node newNode(int index);
  // The same, with room for `adjCapacity` (>= 0) adjacency entries taken at once: a graph
  // whose degrees are known when it is built gets arrays of exactly those sizes, one after
  // the other, and no outgrown arrays are left in its pool. More entries still fit (the list
  // grows as usual). Throws std::invalid_argument for a negative capacity.
  node newNode(int index, int adjCapacity);
  // Room for at least `capacity` adjacency entries at v (a larger array of exactly that size;
  // the old one goes back to the pool). Orders and entries are unchanged.
  void reserveAdjacency(node v, int capacity);
  // New edge v->w at the end of the edge list; its source entry goes to the end of v's
  // adjacency list, its target entry to the end of w's (for a loop, source entry first).
  edge newEdge(node v, node w);

  // Deletes v's incident edges (visible and hidden), then v. Indexes are not reused.
  virtual void delNode(node v);
  // Deletes a visible or hidden edge.
  virtual void delEdge(edge e);
  // Removes everything and resets both counters to 0. Existing handles become invalid.
  virtual void clear();

  // Takes e out of the edge list and both adjacency lists; e keeps its index and ends.
  void hideEdge(edge e);
  // Appends hidden e to the end of the edge list, its source entry to the end of the
  // source's adjacency list and its target entry to the end of the target's.
  void restoreEdge(edge e);
  // Restores every hidden edge, last hidden first (so they come back in reverse order).
  void restoreAllEdges();

  // Moves e's target entry to the end of v's adjacency list; e's target becomes v.
  void moveTarget(edge e, node v);
  // Moves e's source entry to the end of v's adjacency list; e's source becomes v.
  void moveSource(edge e, node v);
  // Swaps source and target of e; no entry moves (the target entry becomes the source end).
  void reverseEdge(edge e);
  // Contracts e = (v,w), v != w: every other entry of w, in cyclic order starting after e's
  // target entry, moves into v's list directly before e's source entry (edges keep their
  // identity and other ends). Then w is deleted (taking e along) and v is returned.
  node contract(edge e);

  // Undirected search: scans the adjacency list of the end with the smaller degree (v on a
  // tie) and returns the first edge whose other end is the other node, or null.
  edge searchEdge(node v, node w) const;

  // Checks every structural invariant (twins, lists, degrees, counts). True if all hold.
  bool consistencyCheck() const;

 protected:
  // Called by copy construction and assignment; fills *this (must be empty) from other and
  // returns the maps old index -> new element, for GraphCopy.
  void copyFrom(const Graph& other, std::vector<node>* nodeMap, std::vector<edge>* edgeMap);

 private:
  // newNode with an adjacency array of adjCapacity slots (-1: the first array of a node whose
  // degree is not known).
  node makeNode(int index, int adjCapacity);
  NodeElement* allocateNode();
  EdgeElement* allocateEdge();
  void unlinkAdj(AdjElement* adj);
  void appendAdj(AdjElement* adj, NodeElement* v);

  detail::ElementList<EdgeElement> hidden_;
  int nodeCounter_ = 0;
  int edgeCounter_ = 0;
  std::vector<bool> nodeIndexUsed_;
  // Records and adjacency arrays; records are never destroyed one by one (they are trivially
  // destructible) and live until clear() or the graph's end.
  detail::BumpPool nodePool_;
  detail::BumpPool edgePool_;
  detail::BumpPool adjPool_;
};

// Prints the node's index, or "nil" for null.
std::ostream& operator<<(std::ostream& os, const NodeElement* v);
// Prints "(sourceIndex,targetIndex)", or "nil" for null.
std::ostream& operator<<(std::ostream& os, const EdgeElement* e);
// Prints the index of the entry's edge end as "node->twinNode", or "nil" for null.
std::ostream& operator<<(std::ostream& os, const AdjElement* adj);

}  // namespace vgraph
