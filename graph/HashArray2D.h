// HashArray2D<K1,K2,V>: a map from key pairs with a default value, for lookups only (its
// iteration order is unspecified). Setting a pair again replaces the earlier value.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>

#include "graph/HashArray.h"

namespace vgraph {

template <class K1, class K2, class V, class H1 = DefaultHash<K1>, class H2 = DefaultHash<K2>>
class HashArray2D {
  struct PairHash {
    std::size_t operator()(const std::pair<K1, K2>& p) const {
      const std::size_t a = H1()(p.first);
      const std::size_t b = H2()(p.second);
      return a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
    }
  };
  using Map = std::unordered_map<std::pair<K1, K2>, V, PairHash>;

 public:
  // tableSize is a hint for the number of entries.
  explicit HashArray2D(const V& defaultValue = V(), int tableSize = 256)
      : default_(defaultValue) {
    map_.reserve(static_cast<std::size_t>(tableSize));
  }

  // Value of (k1,k2); an absent pair is inserted with the default value first.
  V& operator()(const K1& k1, const K2& k2) {
    auto it = map_.find({k1, k2});
    if (it != map_.end()) return it->second;
    return map_.emplace(std::make_pair(k1, k2), default_).first->second;
  }
  // Value of (k1,k2), or the default value; never inserts.
  const V& operator()(const K1& k1, const K2& k2) const {
    auto it = map_.find({k1, k2});
    return it != map_.end() ? it->second : default_;
  }
  void insert(const K1& k1, const K2& k2, const V& value) { (*this)(k1, k2) = value; }
  bool isDefined(const K1& k1, const K2& k2) const { return map_.count({k1, k2}) != 0; }
  void undefine(const K1& k1, const K2& k2) { map_.erase({k1, k2}); }
  void clear() { map_.clear(); }
  int size() const { return static_cast<int>(map_.size()); }
  bool empty() const { return map_.empty(); }
  const V& defaultValue() const { return default_; }

  // Entries as ((k1,k2), value) pairs, in no particular order.
  typename Map::const_iterator begin() const { return map_.begin(); }
  typename Map::const_iterator end() const { return map_.end(); }

 private:
  Map map_;
  V default_;
};

}  // namespace vgraph
