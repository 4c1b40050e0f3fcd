// Shared body of NodeArray, EdgeArray and AdjEntryArray: a vector indexed by element index.
//
// The array remembers its graph and a default value. It is sized to the graph's index counter
// when created; an element created later is served the default by const lookups and gets a
// slot (holding the default) on its first non-const lookup. Nothing is registered with the
// graph, so arrays can be created and destroyed from several threads at once as long as the
// graph's structure does not change meanwhile.
//
// A non-const lookup of an element newer than the array's last growth reallocates the storage:
// do not keep a reference from the array across such a lookup.
#pragma once

#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

#include "graph/Exceptions.h"
#include "graph/Graph.h"
#include "graph/detail/PageMemory.h"

namespace vgraph::detail {

// Storage cell; wrapping the value keeps vector<bool> packing away from bool arrays.
template <class T>
struct ArrayCell {
  T value;
};

template <class Keys, class T>
class GraphArray {
 public:
  using key_type = typename Keys::Key;
  using value_type = T;

  GraphArray() : graph_(nullptr), default_() {}
  explicit GraphArray(const Graph& G) : GraphArray(G, T()) {}
  GraphArray(const Graph& G, const T& x) : graph_(&G), default_(x) {
    resizeTo(Keys::bound(G), x);
  }

  // Unbinds the array and drops its contents.
  void init() {
    graph_ = nullptr;
    data_.clear();
    default_ = T();
  }
  // Binds to G; every entry (and the default) becomes x.
  void init(const Graph& G, const T& x = T()) {
    graph_ = &G;
    default_ = x;
    data_.clear();
    resizeTo(Keys::bound(G), x);
  }
  // Sets every existing entry to x; the default for later elements stays as it is.
  void fill(const T& x) {
    if (graph_) {
      resizeTo(Keys::bound(*graph_), default_);
    }
    for (auto& cell : data_) {
      cell.value = x;
    }
  }

  T& operator[](key_type k) {
    assert(k != nullptr);
    const auto i = static_cast<std::size_t>(k->index());
    if (i >= data_.size()) {
      grow(i);
    }
    return data_[i].value;
  }
  // Never inserts: an element the array has no slot for reads as the default.
  const T& operator[](key_type k) const {
    assert(k != nullptr);
    const auto i = static_cast<std::size_t>(k->index());
    return i < data_.size() ? data_[i].value : default_;
  }
  T& operator()(key_type k) { return (*this)[k]; }
  const T& operator()(key_type k) const { return (*this)[k]; }

  const Graph* graphOf() const { return graph_; }
  bool valid() const { return graph_ != nullptr; }
  // Value of elements the array has not stored yet.
  const T& defaultValue() const { return default_; }

 private:
  void resizeTo(int size, const T& x) {
    if (static_cast<std::size_t>(size) <= data_.size()) {
      return;
    }
    try {
      data_.resize(static_cast<std::size_t>(size), ArrayCell<T>{x});
    } catch (const std::bad_alloc&) {
      throw InsufficientMemoryException();
    }
  }

  void grow(std::size_t i) {
    std::size_t size = i + 1;
    if (graph_) {
      size = std::max(size, static_cast<std::size_t>(Keys::bound(*graph_)));
    }
    size = std::max(size, data_.size() + data_.size() / 2);
    resizeTo(static_cast<int>(size), default_);
  }

  const Graph* graph_;
  // Large arrays sit on huge pages (see PageMemory.h): lookups are mostly random access.
  std::vector<ArrayCell<T>, BlockAllocator<ArrayCell<T>>> data_;
  T default_;
};

struct NodeKeys {
  using Key = node;
  static int bound(const Graph& G) { return G.nodeIndexBound(); }
};
struct EdgeKeys {
  using Key = edge;
  static int bound(const Graph& G) { return G.edgeIndexBound(); }
};
struct AdjKeys {
  using Key = adjEntry;
  static int bound(const Graph& G) { return G.adjEntryIndexBound(); }
};

}  // namespace vgraph::detail
