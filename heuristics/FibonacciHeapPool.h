// Many mergeable Fibonacci heaps whose entries live in one shared, index-addressed pool.
//
// The heaps make exactly the moves of Boost.Heap's fibonacci_heap (1.74) for push, top, pop
// and merge, so equal keys come out in the same order as there:
//   - push puts the entry at the front of the root list; it becomes the top only when the top
//     ranks strictly below it;
//   - merge appends the other heap's roots at the end; its top wins only when ranking strictly
//     above the own top;
//   - pop unlinks the top, appends its children to the root list and consolidates: the roots
//     are walked from the front, two roots of equal rank (child count) are joined (the one
//     ranking below becomes the last child of the other; the walked one stays on top on a
//     tie), and the top is the last walked root that does not rank below the top so far.
// Entries are never freed one by one: `reset` empties the pool (every heap must be cleared or
// dropped with it), so a search pass costs no allocation once the pool has grown.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace heur {

template <class T, class Compare>
class FibonacciHeapPool {
 public:
  // A heap: its root list and its top entry (-1: none). Copying a heap copies the handle only.
  struct Heap {
    int head = -1;
    int tail = -1;
    int top = -1;
    bool empty() const { return top < 0; }
  };

  void reset() { nodes_.clear(); }
  static void clear(Heap& h) { h = Heap{}; }

  void push(Heap& h, const T& value) {
    const int n = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{value, -1, -1, -1, -1, -1, 0});
    // front of the root list
    Node& x = nodes_[static_cast<std::size_t>(n)];
    x.next = h.head;
    if (h.head >= 0) {
      at(h.head).prev = n;
    } else {
      h.tail = n;
    }
    h.head = n;
    if (h.top < 0 || less_(at(h.top).value, x.value)) h.top = n;
  }

  const T& top(const Heap& h) const { return nodes_[static_cast<std::size_t>(h.top)].value; }

  // Moves every entry of from into into; from is left empty.
  void merge(Heap& into, Heap& from) {
    if (into.top < 0 || (from.top >= 0 && less_(at(into.top).value, at(from.top).value))) {
      into.top = from.top;
    }
    if (from.head >= 0) {
      if (into.tail >= 0) {
        at(into.tail).next = from.head;
        at(from.head).prev = into.tail;
      } else {
        into.head = from.head;
      }
      into.tail = from.tail;
    }
    from = Heap{};
  }

  void pop(Heap& h) {
    const int t = h.top;
    unlink(h.head, h.tail, t);
    Node& x = at(t);
    for (int c = x.childHead; c >= 0; c = at(c).next) at(c).parent = -1;
    if (x.childHead >= 0) {
      if (h.tail >= 0) {
        at(h.tail).next = x.childHead;
        at(x.childHead).prev = h.tail;
      } else {
        h.head = x.childHead;
      }
      h.tail = x.childTail;
      x.childHead = x.childTail = -1;
      x.childCount = 0;
    }
    if (h.head < 0) {
      h.top = -1;
      return;
    }
    consolidate(h);
  }

 private:
  struct Node {
    T value;
    int parent;
    int prev;
    int next;
    int childHead;
    int childTail;
    int childCount;
  };

  Node& at(int i) { return nodes_[static_cast<std::size_t>(i)]; }
  const Node& at(int i) const { return nodes_[static_cast<std::size_t>(i)]; }

  // Takes x out of the list (head, tail); x's links are left stale.
  void unlink(int& head, int& tail, int x) {
    Node& n = at(x);
    if (n.prev >= 0) {
      at(n.prev).next = n.next;
    } else {
      head = n.next;
    }
    if (n.next >= 0) {
      at(n.next).prev = n.prev;
    } else {
      tail = n.prev;
    }
  }

  void appendChild(int p, int c) {
    Node& parent = at(p);
    Node& child = at(c);
    child.prev = parent.childTail;
    child.next = -1;
    if (parent.childTail >= 0) {
      at(parent.childTail).next = c;
    } else {
      parent.childHead = c;
    }
    parent.childTail = c;
    ++parent.childCount;
    child.parent = p;
  }

  void consolidate(Heap& h) {
    std::array<int, 64> aux;
    aux.fill(-1);
    int it = h.head;
    h.top = it;
    do {
      int n = it;
      it = at(it).next;
      int rank = at(n).childCount;
      if (aux[static_cast<std::size_t>(rank)] < 0) {
        aux[static_cast<std::size_t>(rank)] = n;
      } else {
        do {
          int other = aux[static_cast<std::size_t>(rank)];
          if (less_(at(n).value, at(other).value)) std::swap(n, other);
          unlink(h.head, h.tail, other);
          appendChild(n, other);
          aux[static_cast<std::size_t>(rank)] = -1;
          rank = at(n).childCount;
        } while (aux[static_cast<std::size_t>(rank)] >= 0);
        aux[static_cast<std::size_t>(rank)] = n;
      }
      if (!less_(at(n).value, at(h.top).value)) h.top = n;
    } while (it >= 0);
  }

  std::vector<Node> nodes_;
  Compare less_;
};

}  // namespace heur
