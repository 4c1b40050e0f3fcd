// DenseMap<K,V>: a map keyed by graph elements (node, edge) or by non-negative ints, stored as
// a vector indexed by the element's index.
//
// The working graph keeps several maps between its arcs and nodes and those of the instance
// (DiGraph::arcToEdge, edgeToArc, ...). They are only ever looked up, never iterated in key
// order, so a vector gives the same answers as an ordered or hashed map at a fraction of the
// memory and time (millions of arcs). The null element is a valid key with a slot of its own
// (root arcs map to no instance edge, and edgeToArc[null] names the last such arc).
//
// Interface of the standard maps where it matters: operator[] inserts the value-initialised
// default, at() throws std::out_of_range("map::at") for an absent key, count() is 0 or 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "graph/detail/PageMemory.h"

template <class K, class V>
class DenseMap {
 public:
  V& operator[](K key) {
    if (isNull(key)) {
      hasNull_ = true;
      return nullValue_;
    }
    const std::size_t i = slot(key);
    if (i >= values_.size()) {
      const std::size_t size = std::max(i + 1, values_.size() + values_.size() / 2);
      values_.resize(size, V());
      defined_.resize(size, false);
    }
    if (!defined_[i]) {
      defined_[i] = true;
      ++size_;
    }
    return values_[i];
  }

  // The value of key, or the value-initialised default when absent; never inserts.
  const V& operator[](K key) const { return contains(key) ? at(key) : absent_; }

  // The value of a present key; std::out_of_range("map::at") otherwise.
  const V& at(K key) const {
    if (isNull(key)) {
      if (!hasNull_) throw std::out_of_range("map::at");
      return nullValue_;
    }
    const std::size_t i = slot(key);
    if (i >= defined_.size() || !defined_[i]) throw std::out_of_range("map::at");
    return values_[i];
  }
  V& at(K key) { return const_cast<V&>(static_cast<const DenseMap&>(*this).at(key)); }

  // The value of key, or a value-initialised V when absent; never inserts.
  V get(K key) const { return contains(key) ? at(key) : V(); }

  bool contains(K key) const {
    if (isNull(key)) return hasNull_;
    const std::size_t i = slot(key);
    return i < defined_.size() && defined_[i];
  }
  std::size_t count(K key) const { return contains(key) ? 1 : 0; }

  void erase(K key) {
    if (isNull(key)) {
      hasNull_ = false;
      nullValue_ = V();
      return;
    }
    const std::size_t i = slot(key);
    if (i < defined_.size() && defined_[i]) {
      defined_[i] = false;
      values_[i] = V();
      --size_;
    }
  }

  // Reserves slots for keys with index below n.
  void reserve(std::size_t n) {
    if (n > values_.size()) {
      values_.resize(n, V());
      defined_.resize(n, false);
    }
  }

  void clear() {
    values_.clear();
    defined_.clear();
    hasNull_ = false;
    nullValue_ = V();
    size_ = 0;
  }
  std::size_t size() const { return size_ + (hasNull_ ? 1 : 0); }
  bool empty() const { return size() == 0; }

 private:
  static bool isNull(K key) {
    if constexpr (std::is_pointer_v<K>) {
      return key == nullptr;
    } else {
      return false;
    }
  }
  static std::size_t slot(K key) {
    if constexpr (std::is_pointer_v<K>) {
      return static_cast<std::size_t>(key->index());
    } else {
      if (key < 0) throw std::out_of_range("map::at");
      return static_cast<std::size_t>(key);
    }
  }

  // Big maps (millions of arcs) take the graph core's block memory (huge pages).
  std::vector<V, vgraph::detail::BlockAllocator<V>> values_;
  std::vector<bool> defined_;
  bool hasNull_ = false;
  V nullValue_{};
  V absent_{};
  std::size_t size_ = 0;
};
