// Doubly linked lists: ListPure<T> and List<T> (the same list; List is the name most code
// uses), with iterators that stay valid while other elements are inserted or removed.
//
// Two operations follow a fixed procedure because callers depend on the exact result:
//   - permute() draws exactly size() values from std::rand(): positions 1..n, and for
//     i = 1..n it swaps A[i] with A[1 + rand() % n] (not Fisher-Yates);
//   - quicksort(comp) sorts a copy in an array with insertion sort below 40 elements and a
//     middle-pivot Hoare partition above (not stable), then writes back in list order.
//     comp offers `less(a, b)` or is callable as `comp(a, b)`.
#pragma once

#include <cassert>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "graph/Exceptions.h"

namespace vgraph {

template <class T>
class ListPure;
template <class T>
class ListIterator;
template <class T>
class ListConstIterator;

template <class T>
class ListElement {
 public:
  T& value() { return x_; }
  const T& value() const { return x_; }
  ListElement* succ() const { return next_; }
  ListElement* pred() const { return prev_; }

 private:
  friend class ListPure<T>;
  template <class... A>
  explicit ListElement(A&&... args) : x_(std::forward<A>(args)...) {}

  T x_;
  ListElement* next_ = nullptr;
  ListElement* prev_ = nullptr;
};

// Iterator over a list; an invalid (null) iterator is the end.
template <class T>
class ListIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;

  ListIterator() = default;
  ListIterator(ListElement<T>* p) : p_(p) {}  // NOLINT: implicit like a pointer

  bool valid() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() const { return p_->value(); }
  T* operator->() const { return &p_->value(); }
  ListIterator succ() const { return p_->succ(); }
  ListIterator pred() const { return p_->pred(); }
  ListIterator& operator++() {
    p_ = p_->succ();
    return *this;
  }
  ListIterator operator++(int) {
    ListIterator old = *this;
    p_ = p_->succ();
    return old;
  }
  ListIterator& operator--() {
    p_ = p_->pred();
    return *this;
  }
  ListIterator operator--(int) {
    ListIterator old = *this;
    p_ = p_->pred();
    return old;
  }
  bool operator==(const ListIterator& o) const { return p_ == o.p_; }
  bool operator!=(const ListIterator& o) const { return p_ != o.p_; }
  ListElement<T>* element() const { return p_; }

 private:
  ListElement<T>* p_ = nullptr;
};

template <class T>
class ListConstIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = const T&;

  ListConstIterator() = default;
  ListConstIterator(const ListElement<T>* p) : p_(p) {}  // NOLINT
  ListConstIterator(const ListIterator<T>& it) : p_(it.element()) {}  // NOLINT

  bool valid() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  const T& operator*() const { return p_->value(); }
  const T* operator->() const { return &p_->value(); }
  ListConstIterator succ() const { return p_->succ(); }
  ListConstIterator pred() const { return p_->pred(); }
  ListConstIterator& operator++() {
    p_ = p_->succ();
    return *this;
  }
  ListConstIterator operator++(int) {
    ListConstIterator old = *this;
    p_ = p_->succ();
    return old;
  }
  ListConstIterator& operator--() {
    p_ = p_->pred();
    return *this;
  }
  ListConstIterator operator--(int) {
    ListConstIterator old = *this;
    p_ = p_->pred();
    return old;
  }
  bool operator==(const ListConstIterator& o) const { return p_ == o.p_; }
  bool operator!=(const ListConstIterator& o) const { return p_ != o.p_; }
  const ListElement<T>* element() const { return p_; }

 private:
  const ListElement<T>* p_ = nullptr;
};

template <class T>
class ListPure {
 public:
  using value_type = T;
  using iterator = ListIterator<T>;
  using const_iterator = ListConstIterator<T>;

  ListPure() = default;
  ListPure(std::initializer_list<T> init) {
    for (const T& x : init) pushBack(x);
  }
  ListPure(const ListPure& other) {
    for (const T& x : other) pushBack(x);
  }
  ListPure(ListPure&& other) noexcept
      : head_(other.head_), tail_(other.tail_), size_(other.size_) {
    other.head_ = other.tail_ = nullptr;
    other.size_ = 0;
  }
  ListPure& operator=(const ListPure& other) {
    if (this != &other) {
      clear();
      for (const T& x : other) pushBack(x);
    }
    return *this;
  }
  ListPure& operator=(ListPure&& other) noexcept {
    if (this != &other) {
      clear();
      std::swap(head_, other.head_);
      std::swap(tail_, other.tail_);
      std::swap(size_, other.size_);
    }
    return *this;
  }
  ~ListPure() { clear(); }

  bool empty() const { return size_ == 0; }
  int size() const { return size_; }

  T& front() { return head_->value(); }
  const T& front() const { return head_->value(); }
  T& back() { return tail_->value(); }
  const T& back() const { return tail_->value(); }

  iterator begin() { return head_; }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(); }
  const_iterator cbegin() const { return const_iterator(head_); }
  const_iterator cend() const { return const_iterator(); }
  // Iterator to the last element (walk backwards with --); invalid when empty.
  iterator backIterator() { return tail_; }
  const_iterator backIterator() const { return const_iterator(tail_); }

  // Iterator to position pos (0-based), invalid if out of range.
  iterator get(int pos) const {
    ListElement<T>* p = head_;
    while (p && pos-- > 0) p = p->next_;
    return p;
  }
  // Position of it (0-based).
  int pos(const_iterator it) const {
    int i = 0;
    for (const ListElement<T>* p = head_; p; p = p->next_, ++i) {
      if (p == it.element()) return i;
    }
    return -1;
  }
  iterator cyclicSucc(iterator it) const { return it.succ().valid() ? it.succ() : iterator(head_); }
  iterator cyclicPred(iterator it) const { return it.pred().valid() ? it.pred() : iterator(tail_); }

  iterator pushFront(const T& x) { return linkFront(make(x)); }
  iterator pushBack(const T& x) { return linkBack(make(x)); }
  template <class... A>
  iterator emplaceFront(A&&... args) {
    return linkFront(make(std::forward<A>(args)...));
  }
  template <class... A>
  iterator emplaceBack(A&&... args) {
    return linkBack(make(std::forward<A>(args)...));
  }
  // Inserts x directly before / after it (it must be valid).
  iterator insertBefore(const T& x, iterator it) {
    ListElement<T>* e = make(x);
    ListElement<T>* q = it.element();
    e->next_ = q;
    e->prev_ = q->prev_;
    if (q->prev_) {
      q->prev_->next_ = e;
    } else {
      head_ = e;
    }
    q->prev_ = e;
    ++size_;
    return e;
  }
  iterator insertAfter(const T& x, iterator it) {
    ListElement<T>* e = make(x);
    ListElement<T>* q = it.element();
    e->prev_ = q;
    e->next_ = q->next_;
    if (q->next_) {
      q->next_->prev_ = e;
    } else {
      tail_ = e;
    }
    q->next_ = e;
    ++size_;
    return e;
  }

  void popFront() { del(head_); }
  void popBack() { del(tail_); }
  T popFrontRet() {
    T x = std::move(head_->value());
    del(head_);
    return x;
  }
  T popBackRet() {
    T x = std::move(tail_->value());
    del(tail_);
    return x;
  }
  // Removes the element at it.
  void del(iterator it) {
    ListElement<T>* e = it.element();
    assert(e != nullptr);
    unlink(e);
    delete e;
  }
  // Removes the first element equal to x; false if there is none.
  bool removeFirst(const T& x) {
    iterator it = search(x);
    if (!it.valid()) return false;
    del(it);
    return true;
  }
  void clear() {
    ListElement<T>* p = head_;
    while (p) {
      ListElement<T>* next = p->next_;
      delete p;
      p = next;
    }
    head_ = tail_ = nullptr;
    size_ = 0;
  }

  // Iterator to the first element equal to x, invalid if none.
  iterator search(const T& x) const {
    for (ListElement<T>* p = head_; p; p = p->next_) {
      if (p->value() == x) return p;
    }
    return iterator();
  }

  void moveToFront(iterator it) {
    ListElement<T>* e = it.element();
    unlink(e);
    linkFront(e);
  }
  void moveToBack(iterator it) {
    ListElement<T>* e = it.element();
    unlink(e);
    linkBack(e);
  }
  // Swaps the values at two positions.
  void exchange(iterator a, iterator b) { std::swap(*a, *b); }

  void reverse() {
    ListElement<T>* p = head_;
    while (p) {
      std::swap(p->next_, p->prev_);
      p = p->prev_;
    }
    std::swap(head_, tail_);
  }

  // Appends all elements of other (which becomes empty) at the end.
  void conc(ListPure& other) {
    if (&other == this || other.empty()) return;
    if (tail_) {
      tail_->next_ = other.head_;
      other.head_->prev_ = tail_;
    } else {
      head_ = other.head_;
    }
    tail_ = other.tail_;
    size_ += other.size_;
    other.head_ = other.tail_ = nullptr;
    other.size_ = 0;
  }

  // Random order from std::rand(): exactly size() draws (see the file comment).
  void permute() {
    const int n = size_;
    if (n == 0) return;
    std::vector<ListElement<T>*> a(static_cast<std::size_t>(n) + 1, nullptr);
    int i = 1;
    for (ListElement<T>* p = head_; p; p = p->next_) a[static_cast<std::size_t>(i++)] = p;
    for (i = 1; i <= n; ++i) {
      const int j = 1 + std::rand() % n;
      std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
    }
    relink(a, 1, n);
  }

  // Sorts with the list quicksort (see the file comment). Not stable above 40 elements.
  template <class Comp>
  void quicksort(const Comp& comp) {
    if (size_ < 2) return;
    std::vector<T> a;
    a.reserve(static_cast<std::size_t>(size_));
    for (ListElement<T>* p = head_; p; p = p->next_) a.push_back(std::move(p->value()));
    sortRange(a, 0, static_cast<int>(a.size()) - 1, comp);
    std::size_t k = 0;
    for (ListElement<T>* p = head_; p; p = p->next_) p->value() = std::move(a[k++]);
  }
  void quicksort() {
    quicksort([](const T& x, const T& y) { return x < y; });
  }
  // The same sort on an array: a list and an array with the same contents end in the same order.
  template <class Comp>
  static void sortArray(std::vector<T>& a, const Comp& comp) {
    if (a.size() < 2) return;
    sortRange(a, 0, static_cast<int>(a.size()) - 1, comp);
  }

 private:
  template <class... A>
  static ListElement<T>* make(A&&... args) {
    try {
      return new ListElement<T>(std::forward<A>(args)...);
    } catch (const std::bad_alloc&) {
      throw InsufficientMemoryException();
    }
  }
  iterator linkFront(ListElement<T>* e) {
    e->prev_ = nullptr;
    e->next_ = head_;
    if (head_) {
      head_->prev_ = e;
    } else {
      tail_ = e;
    }
    head_ = e;
    ++size_;
    return e;
  }
  iterator linkBack(ListElement<T>* e) {
    e->next_ = nullptr;
    e->prev_ = tail_;
    if (tail_) {
      tail_->next_ = e;
    } else {
      head_ = e;
    }
    tail_ = e;
    ++size_;
    return e;
  }
  void unlink(ListElement<T>* e) {
    if (e->prev_) {
      e->prev_->next_ = e->next_;
    } else {
      head_ = e->next_;
    }
    if (e->next_) {
      e->next_->prev_ = e->prev_;
    } else {
      tail_ = e->prev_;
    }
    e->next_ = e->prev_ = nullptr;
    --size_;
  }
  // Rebuilds the links from a[lo..hi] in that order.
  void relink(std::vector<ListElement<T>*>& a, int lo, int hi) {
    head_ = a[static_cast<std::size_t>(lo)];
    tail_ = a[static_cast<std::size_t>(hi)];
    for (int i = lo; i <= hi; ++i) {
      ListElement<T>* e = a[static_cast<std::size_t>(i)];
      e->prev_ = i > lo ? a[static_cast<std::size_t>(i - 1)] : nullptr;
      e->next_ = i < hi ? a[static_cast<std::size_t>(i + 1)] : nullptr;
    }
  }

  template <class Comp>
  static bool less(const Comp& comp, const T& x, const T& y) {
    if constexpr (requires { comp.less(x, y); }) {
      return comp.less(x, y);
    } else {
      return comp(x, y);
    }
  }

  template <class Comp>
  static void sortRange(std::vector<T>& a, int l, int r, const Comp& comp) {
    if (r - l < 40) {
      // Insertion sort: shift left while strictly smaller, so equal values keep their order.
      for (int i = l + 1; i <= r; ++i) {
        T v = std::move(a[static_cast<std::size_t>(i)]);
        int j = i - 1;
        while (j >= l && less(comp, v, a[static_cast<std::size_t>(j)])) {
          a[static_cast<std::size_t>(j + 1)] = std::move(a[static_cast<std::size_t>(j)]);
          --j;
        }
        a[static_cast<std::size_t>(j + 1)] = std::move(v);
      }
      return;
    }
    int i = l;
    int j = r;
    const T x = a[static_cast<std::size_t>(l + (r - l) / 2)];
    do {
      while (less(comp, a[static_cast<std::size_t>(i)], x)) ++i;
      while (less(comp, x, a[static_cast<std::size_t>(j)])) --j;
      if (i <= j) {
        std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) sortRange(a, l, j, comp);
    if (i < r) sortRange(a, i, r, comp);
  }

  ListElement<T>* head_ = nullptr;
  ListElement<T>* tail_ = nullptr;
  int size_ = 0;
};

// The list most code uses; identical to ListPure.
template <class T>
class List : public ListPure<T> {
 public:
  using ListPure<T>::ListPure;
  List() = default;
};

}  // namespace vgraph
