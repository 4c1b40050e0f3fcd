/*
 * Serves small blocks from aligned_alloc and large ones from anonymous mmap, and frees each the
 * same way by its size, so callers must pass the size they allocated.
 */
#include "graph/detail/PageMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "graph/Exceptions.h"

namespace vgraph::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocateBlock(std::size_t bytes, std::size_t alignment) {
  if (bytes < kHugeThreshold) {
    // aligned_alloc needs a size that is a multiple of the alignment, hence the rounding.
    void* p = std::aligned_alloc(alignment, (bytes + alignment - 1) & ~(alignment - 1));
    if (p == nullptr && bytes > 0) throw InsufficientMemoryException();
    return p;
  }
  // Map one huge page more than needed and trim both ends to get a 2 MiB aligned block.
  const std::size_t size = roundToHugePages(bytes);
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw InsufficientMemoryException();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  // Example: a 4 MiB request maps 6 MiB, then the head up to the first 2 MiB boundary and the tail
  // past aligned + 4 MiB are unmapped.
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void freeBlock(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kHugeThreshold) {
    std::free(p);
  } else {
    // Unmaps the rounded size, which is exactly the span left after trimming.
    munmap(p, roundToHugePages(bytes));
  }
}

}  // namespace vgraph::detail
