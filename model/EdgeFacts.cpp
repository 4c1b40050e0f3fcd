#include "model/EdgeFacts.h"

#include <algorithm>
#include <cstddef>

namespace edgefacts {

bool sortedHasRepeat(std::vector<std::uint64_t>& keys, int bits) {
  // Least significant digit first, 11 bits a pass, only as many passes as the keys need.
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::uint64_t> other(keys.size());
  std::vector<std::size_t> count(kBuckets);
  for (int low = 0; low < bits; low += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (std::uint64_t k : keys) ++count[(k >> low) & (kBuckets - 1)];
    std::size_t sum = 0;
    for (std::size_t& c : count) {
      const std::size_t here = c;
      c = sum;
      sum += here;
    }
    for (std::uint64_t k : keys) other[count[(k >> low) & (kBuckets - 1)]++] = k;
    keys.swap(other);
  }
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

EdgeFacts ofEndPairs(std::span<const std::pair<std::uint32_t, std::uint32_t>> ends, std::uint32_t n) {
  EdgeFacts facts;
  int shift = 1;
  while ((std::uint64_t{1} << shift) <= n) ++shift;

  // Union-find over the node numbers (path halving); n - successful unions = components.
  std::vector<std::uint32_t> parent(static_cast<std::size_t>(n) + 1);
  for (std::uint32_t i = 0; i <= n; ++i) parent[i] = i;
  const auto find = [&parent](std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  std::uint32_t unions = 0;
  std::vector<std::uint64_t> keys;
  keys.reserve(ends.size());
  for (const auto& [a, b] : ends) {
    if (a == b) facts.loopFree = false;
    const std::uint32_t ra = find(a);
    const std::uint32_t rb = find(b);
    if (ra != rb) {
      parent[std::max(ra, rb)] = std::min(ra, rb);
      ++unions;
    }
    keys.push_back((std::uint64_t{std::min(a, b)} << shift) | std::max(a, b));
  }
  facts.connected = n - unions <= 1;
  // Pairs repeated in order are repeated unordered too: the ordered test only after a find.
  facts.repeatedUnordered = sortedHasRepeat(keys, 2 * shift);
  if (facts.repeatedUnordered) {
    keys.clear();
    for (const auto& [a, b] : ends) keys.push_back((std::uint64_t{a} << shift) | b);
    facts.repeatedOrdered = sortedHasRepeat(keys, 2 * shift);
  }
  return facts;
}

}  // namespace edgefacts
