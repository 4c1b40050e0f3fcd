// NodeHeap: a binary min-heap of dense integer ids (node indexes) with double keys, for the
// Voronoi passes over whole graphs.
//
// It makes exactly the moves of vgraph::BinaryHeap2 (same sift-up on insert and decreaseKey,
// same sift-down with the same strict comparisons on extractMin), so extraction order, ties
// included, is the same as with that heap. The difference is the layout: an entry is a key and
// an int id (16 bytes instead of a key, an object and a slot pointer), and the positions live
// in one array indexed by id that the heap owns. On a million nodes the sift-downs of the
// extractions dominate a Voronoi pass, and they touch a third less memory this way.
#pragma once

#include <cstddef>
#include <vector>

#include "graph/Exceptions.h"
#include "graph/detail/PageMemory.h"

class NodeHeap {
 public:
  // Room for ids 0..idBound-1; capacity only reserves room for the entries.
  NodeHeap(int idBound, int capacity) : pos_(static_cast<std::size_t>(idBound), 0) {
    heap_.reserve(static_cast<std::size_t>(capacity) + 1);
    heap_.push_back(Entry{0.0, -1});  // position 0 is unused
  }

  int size() const { return static_cast<int>(heap_.size()) - 1; }
  bool empty() const { return heap_.size() == 1; }
  // True while id is in the heap (inserted and not yet extracted).
  bool contains(int id) const { return pos_[static_cast<std::size_t>(id)] != 0; }
  double key(int id) const { return heap_[static_cast<std::size_t>(pos_[static_cast<std::size_t>(id)])].key; }

  void insert(int id, double key) {
    heap_.push_back(Entry{key, id});
    siftUp(size());
  }

  int extractMin() {
    const int result = heap_[1].id;
    pos_[static_cast<std::size_t>(result)] = 0;
    if (size() > 1) {
      const Entry last = heap_.back();
      heap_.pop_back();
      siftDown(1, last);
    } else {
      heap_.pop_back();
    }
    return result;
  }

  // Lowers the key of id (in the heap) to key; a greater key throws as BinaryHeap2 does.
  void decreaseKey(int id, double key) {
    const int p = pos_[static_cast<std::size_t>(id)];
    Entry& e = heap_[static_cast<std::size_t>(p)];
    if (e.key < key) {
      throw vgraph::AlgorithmFailureException("NodeHeap::decreaseKey: new key is greater");
    }
    e.key = key;
    siftUp(p);
  }

 private:
  struct Entry {
    double key;
    int id;
  };

  void place(int p, const Entry& e) {
    heap_[static_cast<std::size_t>(p)] = e;
    pos_[static_cast<std::size_t>(e.id)] = p;
  }

  void siftUp(int p) {
    const Entry e = heap_[static_cast<std::size_t>(p)];
    Entry* h = heap_.data();
    while (p > 1 && e.key < h[p / 2].key) {
      place(p, h[p / 2]);
      p /= 2;
    }
    place(p, e);
  }

  void siftDown(int p, const Entry& e) {
    const int n = size();
    Entry* h = heap_.data();
    while (p < n / 2 + 1) {
      const int l = 2 * p;
      const int r = l + 1;
      double least = e.key;
      int s = p;
      if (l <= n && h[l].key < least) {
        s = l;
        least = h[l].key;
      }
      if (r <= n && h[r].key < least) s = r;
      if (s == p) break;
      h[p] = h[s];
      pos_[static_cast<std::size_t>(h[p].id)] = p;
      p = s;
    }
    place(p, e);
  }

  std::vector<Entry, vgraph::detail::BlockAllocator<Entry>> heap_;
  std::vector<int, vgraph::detail::BlockAllocator<int>> pos_;
};
