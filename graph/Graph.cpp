// Graph storage and structural operations (see Graph.h for the orders they keep).
#include "graph/Graph.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>

#include "graph/Exceptions.h"

namespace vgraph {

// This edge's source is checked first, so for two parallel edges the source is the result.
node EdgeElement::commonNode(edge e) const {
  const node s = source();
  const node t = target();
  if (s == e->source() || s == e->target()) return s;
  if (t == e->source() || t == e->target()) return t;
  return nullptr;
}

namespace detail {

namespace {
// Smallest size class an array is handed out in (BumpPool::takeArray).
constexpr int kSmallestClass = 2;

// Hands an array of `capacity` slots back as an array of the largest power of two it holds;
// exact arrays smaller than the smallest class stay unused until the pool is reset.
void giveBack(AdjElement** array, int capacity, BumpPool& pool) {
  if (array == nullptr) return;
  // Rounds down to a power of two: an exact 12-slot array gives bit_width 4, class 3, and goes
  // back as an 8-slot array; a 3-slot array (class 1) is not handed back.
  const int sizeClass = std::bit_width(static_cast<unsigned>(capacity)) - 1;
  if (sizeClass >= kSmallestClass) pool.giveArray(reinterpret_cast<void**>(array), sizeClass);
}
}  // namespace

void AdjList::replaceArray(AdjElement** grown, int capacity, BumpPool& pool) {
  // Slots are copied as they stand, empty ones included, so every entry keeps its pos_. The old
  // array is handed back only after the copy.
  if (size_ > 0) std::memcpy(grown, data_, static_cast<std::size_t>(size_) * sizeof(AdjElement*));
  giveBack(data_, capacity_, pool);
  data_ = grown;
  capacity_ = capacity;
}

void AdjList::reserve(int capacity, BumpPool& pool) {
  if (capacity <= capacity_) return;
  // Picks the smallest class that holds capacity, never below 4 slots: capacity 9 gives class 4, a
  // 16-slot array.
  int sizeClass = kSmallestClass;
  while ((1 << sizeClass) < capacity) ++sizeClass;
  replaceArray(reinterpret_cast<AdjElement**>(pool.takeArray(sizeClass)), 1 << sizeClass, pool);
}

void AdjList::reserveExact(int capacity, BumpPool& pool) {
  // There is no rounding: the pool hands out exactly capacity pointers, so a node built with its
  // known degree wastes no slots.
  if (capacity <= capacity_) return;
  auto** grown = static_cast<AdjElement**>(
      pool.takePacked(static_cast<std::size_t>(capacity) * sizeof(AdjElement*)));
  replaceArray(grown, capacity, pool);
}

void AdjList::release(BumpPool& pool) {
  giveBack(data_, capacity_, pool);
  data_ = nullptr;
  size_ = capacity_ = live_ = 0;
}

// Keeps the order of the live entries and renumbers pos_ to their new slots.
void AdjList::compact() {
  int k = 0;
  for (int i = 0; i < size_; ++i) {
    if (AdjElement* adj = data_[i]) {
      adj->pos_ = k;
      data_[k++] = adj;
    }
  }
  size_ = k;
}

void AdjList::append(AdjElement* adj, BumpPool& pool) {
  if (size_ == capacity_) {
    // When the array is full, it is squeezed instead of grown if at least half its slots are
    // empty. Example: size 8 with 4 live compacts, while 5 live grows to 16. The size_ > live_
    // test sends an empty array to reserve, so a free slot always exists afterwards.
    if (size_ - live_ >= size_ / 2 && size_ > live_) {
      compact();
    } else {
      reserve(capacity_ < kFirstAdjCapacity ? kFirstAdjCapacity : 2 * capacity_, pool);
    }
  }
  adj->pos_ = size_;
  data_[size_++] = adj;
  ++live_;
}

void AdjList::remove(AdjElement* adj) {
  // The slot is nulled, not closed up, so other entries keep their positions and a running loop
  // over the list stays valid. A pos_ of -1 marks the entry as out of every list.
  data_[adj->pos_] = nullptr;
  adj->pos_ = -1;
  --live_;
  // Trailing empty slots are dropped at once, so hide/restore at the end costs nothing.
  while (size_ > 0 && data_[size_ - 1] == nullptr) --size_;
}

}  // namespace detail

Graph::Graph() = default;

Graph::Graph(const Graph& other) { copyFrom(other, nullptr, nullptr); }

Graph& Graph::operator=(const Graph& other) {
  if (this != &other) {
    // The qualified call runs Graph's own clear even when a derived class overrides it.
    Graph::clear();
    copyFrom(other, nullptr, nullptr);
  }
  return *this;
}

Graph::~Graph() = default;

void Graph::copyFrom(const Graph& other, std::vector<node>* nodeMap,
                     std::vector<edge>* edgeMap) {
  std::vector<node> localMap;
  std::vector<node>& map = nodeMap ? *nodeMap : localMap;
  // The map is indexed by the old index; slots of deleted nodes stay null.
  map.assign(static_cast<std::size_t>(other.nodeIndexBound()), nullptr);
  // This graph is empty, so the new nodes get indexes 0, 1, ... in the other graph's list order.
  for (node v : other.nodes) map[static_cast<std::size_t>(v->index())] = newNode();
  if (edgeMap) edgeMap->assign(static_cast<std::size_t>(other.edgeIndexBound()), nullptr);
  // Only visible edges are copied; hidden ones are left out and their map slots stay null.
  for (edge e : other.edges) {
    const edge c = newEdge(map[static_cast<std::size_t>(e->source()->index())],
                           map[static_cast<std::size_t>(e->target()->index())]);
    if (edgeMap) (*edgeMap)[static_cast<std::size_t>(e->index())] = c;
  }
}

NodeElement* Graph::allocateNode() { return new (nodePool_.take(sizeof(NodeElement))) NodeElement(); }

EdgeElement* Graph::allocateEdge() { return new (edgePool_.take(sizeof(EdgeElement))) EdgeElement(); }

node Graph::newNode() { return newNode(nodeCounter_); }

node Graph::newNode(int index) { return makeNode(index, -1); }

node Graph::newNode(int index, int adjCapacity) {
  if (adjCapacity < 0) throw std::invalid_argument("Graph::newNode: negative adjacency capacity");
  return makeNode(index, adjCapacity);
}

// adjCapacity -1: the first array of a node whose degree is not known (kFirstAdjCapacity).
node Graph::makeNode(int index, int adjCapacity) {
  if (index < 0) throw std::invalid_argument("Graph::newNode: negative node index");
  const auto i = static_cast<std::size_t>(index);
  if (i < nodeIndexUsed_.size() && nodeIndexUsed_[i]) {
    throw std::invalid_argument("Graph::newNode: node index " + std::to_string(index) +
                                " is already used");
  }
  NodeElement* v = allocateNode();
  try {
    // Growing to at least twice the size keeps repeated newNode() calls from resizing every time.
    // A failed allocation surfaces as InsufficientMemoryException.
    if (i >= nodeIndexUsed_.size()) nodeIndexUsed_.resize(std::max(i + 1, 2 * nodeIndexUsed_.size()));
  } catch (const std::bad_alloc&) {
    throw InsufficientMemoryException();
  }
  nodeIndexUsed_[i] = true;
  v->index_ = index;
  v->graph_ = this;
  // The first adjacency array is taken now, so the arrays of nodes made one after the other
  // lie one after the other and a sweep over the node list reads them in order.
  if (adjCapacity < 0) {
    v->adjEntries.reserve(detail::kFirstAdjCapacity, adjPool_);
  } else if (adjCapacity > 0) {
    v->adjEntries.reserveExact(adjCapacity, adjPool_);
  }
  // The counter only grows. Example: newNode(10) on an empty graph sets it to 11, so the next
  // newNode() gets index 11, and 0 to 9 stay free for newNode(index).
  if (index >= nodeCounter_) nodeCounter_ = index + 1;
  nodes.pushBack(v);
  return v;
}

void Graph::reserveAdjacency(node v, int capacity) {
  assert(v && v->graph_ == this && !v->deleted_);
  v->adjEntries.reserveExact(capacity, adjPool_);
}

void Graph::appendAdj(AdjElement* adj, NodeElement* v) {
  adj->node_ = v;
  v->adjEntries.append(adj, adjPool_);
}

void Graph::unlinkAdj(AdjElement* adj) { adj->node_->adjEntries.remove(adj); }

edge Graph::newEdge(node v, node w) {
  assert(v && w && v->graph_ == this && w->graph_ == this);
  assert(!v->deleted_ && !w->deleted_);
  EdgeElement* e = allocateEdge();
  // Edge indexes come from a counter that never goes back, so the entry indexes 2k and 2k+1 are
  // unique as well.
  e->index_ = edgeCounter_++;
  appendAdj(&e->adj_[0], v);
  appendAdj(&e->adj_[1], w);
  // indeg_ counts visible target ends only: a loop adds 1 to indeg and 2 to degree, giving outdeg
  // 1.
  ++w->indeg_;
  edges.pushBack(e);
  return e;
}

void Graph::hideEdge(edge e) {
  assert(!e->hidden_ && !e->deleted_);
  edges.unlink(e);
  hidden_.pushBack(e);
  // The entries keep node_, so restoreEdge knows where to put them back. hiddenDegree_ lets
  // delNode find the hidden edges at a node.
  e->hidden_ = true;
  AdjElement* src = e->adjSource();
  AdjElement* tgt = e->adjTarget();
  unlinkAdj(src);
  unlinkAdj(tgt);
  --tgt->node_->indeg_;
  ++src->node_->hiddenDegree_;
  ++tgt->node_->hiddenDegree_;
}

void Graph::restoreEdge(edge e) {
  assert(e->hidden_ && !e->deleted_);
  hidden_.unlink(e);
  edges.pushBack(e);
  e->hidden_ = false;
  AdjElement* src = e->adjSource();
  AdjElement* tgt = e->adjTarget();
  --src->node_->hiddenDegree_;
  --tgt->node_->hiddenDegree_;
  appendAdj(src, src->node_);
  appendAdj(tgt, tgt->node_);
  ++tgt->node_->indeg_;
}

void Graph::restoreAllEdges() {
  while (EdgeElement* e = hidden_.tail()) restoreEdge(e);
}

void Graph::delEdge(edge e) {
  assert(e && !e->deleted_);
  AdjElement* src = e->adjSource();
  AdjElement* tgt = e->adjTarget();
  // A hidden edge's entries are already out of the adjacency lists and indeg_, so only the hidden
  // list and hiddenDegree_ change.
  if (e->hidden_) {
    hidden_.unlink(e);
    e->hidden_ = false;
    --src->node_->hiddenDegree_;
    --tgt->node_->hiddenDegree_;
  } else {
    edges.unlink(e);
    unlinkAdj(src);
    unlinkAdj(tgt);
    --tgt->node_->indeg_;
  }
  // The record stays in the pool, unlinked and flagged, so old handles can still query it.
  e->deleted_ = true;
}

void Graph::delNode(node v) {
  assert(v && !v->deleted_ && v->graph_ == this);
  // delEdge nulls slots instead of moving entries, so this loop keeps its place. For a loop edge,
  // the second entry is already gone when the iteration reaches it.
  for (AdjElement* adj : v->adjEntries) {
    if (adj->node_ == v && adj->pos_ >= 0) delEdge(adj->theEdge());
  }
  // The scan of the whole hidden list is skipped when no hidden edge ends at v.
  if (v->hiddenDegree_ > 0) {
    // Hidden edges at v would otherwise come back to a deleted node on restore.
    for (EdgeElement* e : hidden_) {
      if (e->isIncident(v)) delEdge(e);
    }
  }
  nodes.unlink(v);
  // The adjacency array goes back to the pool, where other nodes can reuse it.
  v->adjEntries.release(adjPool_);
  v->deleted_ = true;
}

void Graph::clear() {
  // Resetting the pools frees every record and array at once; with the counters at 0, indexes
  // start again from 0.
  nodes.reset();
  edges.reset();
  hidden_.reset();
  nodeCounter_ = 0;
  edgeCounter_ = 0;
  nodeIndexUsed_.clear();
  nodePool_.reset();
  edgePool_.reset();
  adjPool_.reset();
}

void Graph::moveTarget(edge e, node v) {
  assert(!e->hidden_ && !e->deleted_ && !v->deleted_);
  AdjElement* tgt = e->adjTarget();
  // The in end moves from the old target to v, keeping indeg_ in step.
  --tgt->node_->indeg_;
  unlinkAdj(tgt);
  appendAdj(tgt, v);
  ++v->indeg_;
}

void Graph::moveSource(edge e, node v) {
  assert(!e->hidden_ && !e->deleted_ && !v->deleted_);
  AdjElement* src = e->adjSource();
  unlinkAdj(src);
  appendAdj(src, v);
}

void Graph::reverseEdge(edge e) {
  assert(!e->deleted_);
  const node s = e->source();
  const node t = e->target();
  // Flipping reversed_ swaps which record slot is the source end, while both entries stay in their
  // lists at their positions. Only indeg_ moves from the old target to the old source, except for
  // a hidden edge (not counted) or a loop (no change).
  e->reversed_ = !e->reversed_;
  if (!e->hidden_ && s != t) {
    --t->indeg_;
    ++s->indeg_;
  }
}

node Graph::contract(edge e) {
  assert(!e->hidden_ && !e->deleted_);
  AdjElement* adjSrc = e->adjSource();
  AdjElement* adjTgt = e->adjTarget();
  NodeElement* v = adjSrc->node_;
  NodeElement* w = adjTgt->node_;
  if (v == w) throw std::invalid_argument("Graph::contract: edge is a loop");

  // w's other entries in cyclic order starting after e's target entry go in front of e's
  // source entry in v's list.
  std::vector<AdjElement*> moving;
  moving.reserve(static_cast<std::size_t>(w->degree()));
  // Example: w's list x, t, y, z, with t as e's target entry, gives moving = y, z, x.
  for (AdjElement* a = adjTgt->cyclicSucc(); a != adjTgt; a = a->cyclicSucc()) moving.push_back(a);
  detail::AdjList& vl = v->adjEntries;
  std::vector<AdjElement*> merged;
  merged.reserve(static_cast<std::size_t>(vl.size()) + moving.size());
  for (AdjElement* a : vl) {
    // Continuing the example, v's list a, s, b, with s as e's source entry, becomes a, y, z, x, s,
    // b.
    if (a == adjSrc) merged.insert(merged.end(), moving.begin(), moving.end());
    merged.push_back(a);
  }
  for (AdjElement* a : moving) {
    // Each moving target end carries one unit of indeg_ from w to v.
    if (a == a->theEdge()->adjTarget()) {
      --w->indeg_;
      ++v->indeg_;
    }
    // Afterwards w holds only e's target entry, which delNode(w) removes together with e.
    w->adjEntries.remove(a);
    a->node_ = v;
  }
  // v's list is rewritten from merged: slots 0.. without gaps, pos_ renumbered, and live_ equal to
  // the count.
  vl.reserve(static_cast<int>(merged.size()), adjPool_);
  vl.size_ = 0;
  vl.live_ = 0;
  for (AdjElement* a : merged) {
    a->pos_ = vl.size_;
    vl.data_[vl.size_++] = a;
    ++vl.live_;
  }
  // Hidden edges at w move their end to v as well, so restoring them later is sound.
  if (w->hiddenDegree_ > 0) {
    // A hidden loop at w has both of its ends moved, so hiddenDegree_ moves by two.
    for (EdgeElement* h : hidden_) {
      for (AdjElement& a : h->adj_) {
        if (a.node_ == w) {
          a.node_ = v;
          --w->hiddenDegree_;
          ++v->hiddenDegree_;
        }
      }
    }
  }
  // w has no hidden ends left, so delNode deletes only e, which also takes e's source entry out of
  // v's list.
  delNode(w);
  return v;
}

edge Graph::searchEdge(node v, node w) const {
  // Scanning the end with fewer entries bounds the work by the smaller degree. Direction is
  // ignored, so an edge w->v is found too.
  const bool scanV = v->degree() <= w->degree();
  const node from = scanV ? v : w;
  const node to = scanV ? w : v;
  for (AdjElement* adj : from->adjEntries) {
    if (adj->twinNode() == to) return adj->theEdge();
  }
  return nullptr;
}

bool Graph::consistencyCheck() const {
  int nodeCount = 0;
  for (node v = nodes.head(); v; v = v->succ_) {
    if (v->deleted_ || v->graph_ != this || v->index() < 0 || v->index() >= nodeCounter_) return false;
    if (v->succ_ && v->succ_->pred_ != v) return false;
    int deg = 0;
    int in = 0;
    const detail::AdjList& list = v->adjEntries;
    if (list.size_ > list.capacity_ || list.live_ > list.size_) return false;
    // remove trims trailing empty slots, so the last used slot must hold an entry.
    if (list.size_ > 0 && list.data_[list.size_ - 1] == nullptr) return false;
    for (int i = 0; i < list.size_; ++i) {
      const AdjElement* adj = list.data_[i];
      if (adj == nullptr) continue;
      ++deg;
      if (adj->node_ != v || adj->pos_ != i) return false;
      const EdgeElement* e = adj->theEdge();
      if (e->hidden_ || e->deleted_) return false;
      // An entry and its twin must be distinct and point to each other.
      if (adj->twin()->twin() != adj || adj->twin() == adj) return false;
      if (adj != e->adjSource() && adj != e->adjTarget()) return false;
      if (adj == e->adjTarget()) ++in;
    }
    // The counted entries must match live_, and the counted target ends must match indeg_.
    if (deg != list.live_ || in != v->indeg_) return false;
    ++nodeCount;
  }
  if (nodeCount != nodes.size()) return false;
  int edgeCount = 0;
  for (edge e = edges.head(); e; e = e->succ_) {
    if (e->hidden_ || e->deleted_ || e->index() < 0 || e->index() >= edgeCounter_) return false;
    if (e->source()->deleted_ || e->target()->deleted_) return false;
    if (e->succ_ && e->succ_->pred_ != e) return false;
    ++edgeCount;
  }
  if (edgeCount != edges.size()) return false;
  int hiddenCount = 0;
  for (edge e = hidden_.head(); e; e = e->succ_) {
    if (!e->hidden_ || e->deleted_) return false;
    // delNode also deletes the hidden edges at a node, so a hidden edge never ends at a deleted
    // node.
    if (e->source()->deleted_ || e->target()->deleted_) return false;
    ++hiddenCount;
  }
  return hiddenCount == hidden_.size();
}

std::ostream& operator<<(std::ostream& os, const NodeElement* v) {
  if (v == nullptr) return os << "nil";
  return os << v->index();
}

std::ostream& operator<<(std::ostream& os, const EdgeElement* e) {
  if (e == nullptr) return os << "nil";
  // Prints the current source and target, so a reversed edge shows its ends in swapped order.
  return os << '(' << e->source()->index() << ',' << e->target()->index() << ')';
}

std::ostream& operator<<(std::ostream& os, const AdjElement* adj) {
  if (adj == nullptr) return os << "nil";
  return os << adj->theNode()->index() << "->" << adj->twinNode()->index();
}

}  // namespace vgraph
