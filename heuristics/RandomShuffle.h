// The one shuffle rule of the heuristic engine and its local searches.
//
// Written by hand on purpose: the standard library's distributions and std::shuffle draw a
// different number of generator outputs, and the number and order of draws decide the trees of
// a seeded run. A uniform draw from 0..i takes b = floor((2^32 - 1) / (i + 1)), draws 32-bit
// outputs x until x < (i + 1) * b, and yields floor(x / b).
#pragma once

#include <cstdint>
#include <random>
#include <utility>

namespace heur {

inline std::uint32_t uniformDraw(std::mt19937& generator, std::uint32_t i) {
  const std::uint32_t range = i + 1;
  const std::uint32_t bucket = 0xFFFFFFFFu / range;
  const std::uint32_t limit = range * bucket;
  std::uint32_t x;
  do {
    x = static_cast<std::uint32_t>(generator());
  } while (x >= limit);
  return x / bucket;
}

// For i = 1 .. k-1: swap the elements at i and uniformDraw(i). Works on any random-access list.
template <class List>
void shuffleList(std::mt19937& generator, List& list) {
  const std::size_t k = list.size();
  for (std::size_t i = 1; i < k; ++i) {
    const std::uint32_t d = uniformDraw(generator, static_cast<std::uint32_t>(i));
    std::swap(list[i], list[d]);
  }
}

}  // namespace heur
