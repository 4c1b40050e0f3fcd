/*
 * Adds, sizes and frees the regions a BumpPool bumps through; nothing is freed before reset.
 */
#include "graph/detail/BumpPool.h"

#include <algorithm>

#include "graph/Exceptions.h"
#include "graph/detail/PageMemory.h"

namespace vgraph::detail {

void BumpPool::newRegion(std::size_t atLeast) {
  // Rounded up to the power-of-two alignment, which the mask needs.
  const std::size_t size = (std::max(nextRegion_, atLeast) + alignment_ - 1) & ~(alignment_ - 1);
  try {
    // Reserved before allocating, so push_back cannot throw and leak the block.
    regions_.reserve(regions_.size() + 1);
  } catch (const std::bad_alloc&) {
    throw InsufficientMemoryException();
  }
  char* base = static_cast<char*>(allocateBlock(size, alignment_));
  regions_.push_back(Region{base, size});
  cur_ = base;
  end_ = base + size;
  // Doubles up to 64 MiB: a 4 KiB region gives 8 KiB next, while a 100 MiB region keeps 100 MiB
  // next.
  nextRegion_ = std::min(2 * size, std::max(kLargestRegion, size));
}

void BumpPool::expect(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - cur_) >= bytes) return;
  nextRegion_ = std::max(nextRegion_, (bytes + 63) & ~std::size_t{63});
}

void BumpPool::reset() {
  for (const Region& r : regions_) freeBlock(r.base, r.size);
  regions_.clear();
  cur_ = end_ = nullptr;
  nextRegion_ = alignment_ > kFirstRegion ? alignment_ : kFirstRegion;
  free_.fill(nullptr);
}

}  // namespace vgraph::detail
