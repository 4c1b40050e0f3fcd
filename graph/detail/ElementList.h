// Intrusive doubly linked list of graph elements (nodes, edges, adjacency entries).
//
// The element type E carries `succ_` and `pred_` pointers, befriends this template and has a
// static `prefetchAhead(E*)` that a loop calls for the element after the one it steps to.
// Only the owning Graph changes a list; everybody else iterates. The iterator reads the
// successor before it hands out an element, so a loop body may delete or hide the element
// it is looking at (nothing else).
#pragma once

#include <cstddef>
#include <iterator>

namespace vgraph {
class Graph;
namespace detail {

template <class E>
class ElementList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = E*;
    using difference_type = std::ptrdiff_t;
    using pointer = E* const*;
    using reference = E*;

    iterator() = default;
    explicit iterator(E* cur) : cur_(cur), next_(cur ? cur->succ_ : nullptr) {}
    E* operator*() const { return cur_; }
    iterator& operator++() {
      cur_ = next_;
      next_ = cur_ ? cur_->succ_ : nullptr;
      if (next_) E::prefetchAhead(next_);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return cur_ == o.cur_; }
    bool operator!=(const iterator& o) const { return cur_ != o.cur_; }

   private:
    E* cur_ = nullptr;
    E* next_ = nullptr;
  };

  ElementList() = default;
  ElementList(const ElementList&) = delete;
  ElementList& operator=(const ElementList&) = delete;

  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(); }
  // First element, or null when empty.
  E* head() const { return head_; }
  // Last element, or null when empty.
  E* tail() const { return tail_; }
  int size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  friend class vgraph::Graph;

  void pushBack(E* e) {
    e->succ_ = nullptr;
    e->pred_ = tail_;
    if (tail_) {
      tail_->succ_ = e;
    } else {
      head_ = e;
    }
    tail_ = e;
    ++size_;
  }

  // Links e directly before `before` (which must be in this list).
  void insertBefore(E* e, E* before) {
    e->succ_ = before;
    e->pred_ = before->pred_;
    if (before->pred_) {
      before->pred_->succ_ = e;
    } else {
      head_ = e;
    }
    before->pred_ = e;
    ++size_;
  }

  void unlink(E* e) {
    if (e->pred_) {
      e->pred_->succ_ = e->succ_;
    } else {
      head_ = e->succ_;
    }
    if (e->succ_) {
      e->succ_->pred_ = e->pred_;
    } else {
      tail_ = e->pred_;
    }
    e->succ_ = e->pred_ = nullptr;
    --size_;
  }

  void reset() {
    head_ = tail_ = nullptr;
    size_ = 0;
  }

  E* head_ = nullptr;
  E* tail_ = nullptr;
  int size_ = 0;
};

}  // namespace detail
}  // namespace vgraph
