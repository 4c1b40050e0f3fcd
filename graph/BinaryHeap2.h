// BinaryHeap2<P,T>: binary min-heap of objects with priorities and caller-owned position
// slots, so a caller can decrease the key of an object it inserted.
//
// Ties are decided by this exact procedure (other code depends on it):
//   - positions are 1..size; every entry may carry an `int*` slot that the heap keeps equal to
//     the entry's position on every move;
//   - insert puts the entry at position size+1 and sifts up: while the parent's key is
//     strictly greater, the parent moves down;
//   - extractMin takes position 1, moves the last entry there and sifts down: a node at
//     p >= size/2 + 1 is a leaf; otherwise the left child is taken if strictly smaller than p,
//     then the right child if strictly smaller than the one taken so far; swap and go on.
//     The extracted entry's slot keeps its last value;
//   - decreaseKey(pos, k) throws AlgorithmFailureException if k is greater than the current
//     key (equal is allowed), else sets it and sifts up.
// Never call decreaseKey for an object that was extracted: its slot is stale.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "graph/Exceptions.h"
#include "graph/detail/PageMemory.h"

namespace vgraph {

template <class P, class T>
class BinaryHeap2 {
 public:
  // capacity only reserves room; the heap grows as needed.
  explicit BinaryHeap2(int capacity = 128) {
    heap_.reserve(static_cast<std::size_t>(capacity) + 1);
    heap_.emplace_back();  // position 0 is unused
  }

  int size() const { return static_cast<int>(heap_.size()) - 1; }
  bool empty() const { return heap_.size() == 1; }
  int capacity() const { return static_cast<int>(heap_.capacity()) - 1; }
  void clear() { heap_.resize(1); }

  // Inserts obj with the given priority; *slot (if given) tracks its position from now on.
  void insert(const T& obj, const P& priority, int* slot = nullptr) {
    heap_.push_back(Entry{priority, obj, slot});
    siftUp(size());
  }
  // The object with the smallest priority (heap must not be empty).
  const T& minRet() const { return heap_[1].obj; }
  const P& minPriority() const { return heap_[1].key; }
  // Removes and returns the object with the smallest priority (heap must not be empty).
  T extractMin() {
    T result = std::move(heap_[1].obj);
    if (size() > 1) {
      Entry last = std::move(heap_.back());
      heap_.pop_back();
      siftDown(1, std::move(last));
    } else {
      heap_.pop_back();
    }
    return result;
  }
  // Lowers the priority of the entry at position pos (a slot value) to priority.
  void decreaseKey(int pos, const P& priority) {
    Entry& e = heap_[static_cast<std::size_t>(pos)];
    if (e.key < priority) {
      throw AlgorithmFailureException("BinaryHeap2::decreaseKey: new key is greater");
    }
    e.key = priority;
    siftUp(pos);
  }
  // Priority / object of the entry at position pos (a slot value).
  const P& getPriority(int pos) const { return heap_[static_cast<std::size_t>(pos)].key; }
  const T& getObject(int pos) const { return heap_[static_cast<std::size_t>(pos)].obj; }

 private:
  struct Entry {
    P key{};
    T obj{};
    int* slot = nullptr;
  };

  void place(int p, Entry&& e) {
    heap_[static_cast<std::size_t>(p)] = std::move(e);
    if (int* s = heap_[static_cast<std::size_t>(p)].slot) *s = p;
  }

  void siftUp(int p) {
    Entry e = std::move(heap_[static_cast<std::size_t>(p)]);
    while (p > 1 && e.key < heap_[static_cast<std::size_t>(p / 2)].key) {
      place(p, std::move(heap_[static_cast<std::size_t>(p / 2)]));
      p /= 2;
    }
    place(p, std::move(e));
  }

  // Sifts e down from the hole at p. Same moves as swapping e down step by step: e counts
  // as the entry at p when the children are compared.
  void siftDown(int p, Entry&& e) {
    const int n = size();
    Entry* h = heap_.data();
    while (p < n / 2 + 1) {
      const int l = 2 * p;
      const int r = l + 1;
      const P* least = &e.key;
      int s = p;
      if (l <= n && h[l].key < *least) {
        s = l;
        least = &h[l].key;
      }
      if (r <= n && h[r].key < *least) s = r;
      if (s == p) break;
      h[p] = std::move(h[s]);
      if (int* sl = h[p].slot) *sl = p;
      p = s;
    }
    place(p, std::move(e));
  }

  std::vector<Entry, detail::BlockAllocator<Entry>> heap_;
};

}  // namespace vgraph
