// Memory straight from the operating system for the graph core's big blocks.
//
// Blocks of at least kHugeThreshold bytes are mapped aligned to 2 MiB and advised for
// transparent huge pages: on a large graph this saves most page faults while the graph is
// built and most TLB misses while it is searched (random access over hundreds of MiB).
// Smaller blocks come from malloc, so small graphs stay small.
#pragma once

#include <cstddef>
#include <new>

namespace vgraph::detail {

inline constexpr std::size_t kHugeThreshold = std::size_t{2} << 20;

// Returns at least `bytes` bytes aligned to `alignment` (a power of two up to 2 MiB; blocks
// of kHugeThreshold bytes and more are aligned to 2 MiB); throws InsufficientMemoryException.
void* allocateBlock(std::size_t bytes, std::size_t alignment = 64);
// Gives back a block from allocateBlock with the same `bytes`.
void freeBlock(void* p, std::size_t bytes) noexcept;

// Standard allocator over allocateBlock for the big vectors of graph arrays.
template <class T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocateBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { freeBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace vgraph::detail
