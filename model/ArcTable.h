// ArcTable: the arc between two nodes of the working graph, by a hash lookup on the pair
// (tail, head).
//
// The separators and heuristics look arcs up by their ends in inner loops, and the working
// graph of a large instance has millions of arcs, so the table is one flat open-addressing
// array (linear probing, at most three quarters full, any table size) rather than a
// node-based hash map. Setting a pair
// again replaces the earlier arc, so with parallel edges a lookup finds the last one set.
// The slots come from the graph core's block memory (huge pages for big tables).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/Graph.h"
#include "graph/detail/PageMemory.h"

class ArcTable {
 public:
  // The arc stored for (tail, head), or null.
  vgraph::edge operator()(vgraph::node tail, vgraph::node head) const {
    if (slots_.empty()) return nullptr;
    const std::uint64_t k = key(tail, head);
    for (std::size_t i = bucket(k);; i = next(i)) {
      const Slot& s = slots_[i];
      if (s.arc == nullptr) return nullptr;
      if (s.key == k) return s.arc;
    }
  }
  // Stores arc under (tail, head), replacing what was there.
  void insert(vgraph::node tail, vgraph::node head, vgraph::edge arc) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow(2 * (count_ + 1));
    place(key(tail, head), arc);
  }
  bool isDefined(vgraph::node tail, vgraph::node head) const {
    return (*this)(tail, head) != nullptr;
  }
  // Makes room for n pairs without rehashing.
  void reserve(std::size_t n) {
    if (4 * n > 3 * slots_.size()) grow(n);
  }
  void clear() {
    slots_.clear();
    count_ = 0;
  }
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    std::uint64_t key = 0;
    vgraph::edge arc = nullptr;
  };

  static std::uint64_t key(vgraph::node tail, vgraph::node head) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(tail->index())) << 32) |
           static_cast<std::uint32_t>(head->index());
  }
  // Multiply-shift onto [0, size): no power-of-two table needed.
  std::size_t bucket(std::uint64_t k) const {
    std::uint64_t h = k * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * slots_.size()) >> 64);
  }
  std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  void place(std::uint64_t k, vgraph::edge arc) {
    for (std::size_t i = bucket(k);; i = next(i)) {
      Slot& s = slots_[i];
      if (s.arc == nullptr) {
        s.key = k;
        s.arc = arc;
        ++count_;
        return;
      }
      if (s.key == k) {
        s.arc = arc;
        return;
      }
    }
  }
  // Room for `entries` at three quarters full.
  void grow(std::size_t entries) {
    const std::size_t n = std::max<std::size_t>(16, entries + entries / 3 + 1);
    std::vector<Slot, vgraph::detail::BlockAllocator<Slot>> old;
    old.swap(slots_);
    slots_.assign(n, Slot());
    count_ = 0;
    for (const Slot& s : old) {
      if (s.arc != nullptr) place(s.key, s.arc);
    }
  }

  std::vector<Slot, vgraph::detail::BlockAllocator<Slot>> slots_;
  std::size_t count_ = 0;
};
