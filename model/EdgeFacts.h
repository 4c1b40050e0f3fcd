// Facts about a graph's edges that the instance check reports: loops, end pairs that repeat
// (as ordered or as unordered pairs) and connectivity. They can be found on a flat table of end
// pairs, as the reader holds one, without touching the graph's records.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

struct EdgeFacts {
  bool loopFree = true;
  bool repeatedOrdered = false;    // two edges with the same source and target
  bool repeatedUnordered = false;  // two edges with the same ends in either direction
  bool connected = true;           // at most one component
};

namespace edgefacts {

// Sorts `keys` (radix sort over their low `bits` bits, the others zero) and tells whether two
// of them are equal.
bool sortedHasRepeat(std::vector<std::uint64_t>& keys, int bits);

// The facts of a graph with nodes 1..n whose edges have the end pairs `ends` (numbers 1..n).
EdgeFacts ofEndPairs(std::span<const std::pair<std::uint32_t, std::uint32_t>> ends, std::uint32_t n);

}  // namespace edgefacts
