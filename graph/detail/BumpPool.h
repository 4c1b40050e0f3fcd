// Bump allocation of graph records and adjacency arrays, freed all at once.
//
// A graph takes its node records, edge records and adjacency arrays from three pools, so
// records of one kind lie next to each other in creation order (a sweep over the node list
// reads memory in order) and building a graph costs no malloc per element. Regions double
// from 4 KiB up to 64 MiB; regions from 2 MiB on are backed by huge pages (PageMemory.h).
// Nothing is returned before the pool is reset or destroyed, except adjacency arrays, which
// go to a free list per size class and are handed out again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vgraph::detail {

class BumpPool {
 public:
  // Regions are aligned to `alignment` (a power of two, 64 to 2 MiB) and hold at least that
  // much; requests that are multiples of it keep that alignment.
  explicit BumpPool(std::size_t alignment = 64)
      : alignment_(alignment), nextRegion_(alignment > kFirstRegion ? alignment : kFirstRegion) {}
  BumpPool(const BumpPool&) = delete;
  BumpPool& operator=(const BumpPool&) = delete;
  ~BumpPool() { reset(); }

  // `bytes` bytes aligned to 64 (bytes is rounded up to a multiple of 64).
  void* take(std::size_t bytes) {
    bytes = (bytes + 63) & ~std::size_t{63};
    // A packed piece (takePacked) may have left the bump pointer off a 64-byte boundary.
    char* p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(cur_) + 63) &
                                      ~std::uintptr_t{63});
    if (p == nullptr || p > end_ || static_cast<std::size_t>(end_ - p) < bytes) {
      newRegion(bytes);
      p = cur_;
    }
    cur_ = p + bytes;
    return p;
  }

  // `bytes` bytes aligned to 8 (bytes is rounded up to a multiple of 8), right after the
  // previous piece: arrays of exactly the size asked for, with no gap between them.
  void* takePacked(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - cur_) < bytes) newRegion(bytes);
    void* p = cur_;
    cur_ += bytes;
    return p;
  }

  // Array of 2^sizeClass pointers (sizeClass >= 2), reusing a returned one when there is one.
  void** takeArray(int sizeClass) {
    void*& head = free_[static_cast<std::size_t>(sizeClass)];
    if (head != nullptr) {
      void** array = static_cast<void**>(head);
      head = array[0];
      return array;
    }
    return static_cast<void**>(take(sizeof(void*) << sizeClass));
  }
  // Returns an array of at least 2^sizeClass pointers (from takeArray(sizeClass) or a packed
  // one that large) for reuse as an array of that class.
  void giveArray(void** array, int sizeClass) {
    void*& head = free_[static_cast<std::size_t>(sizeClass)];
    array[0] = head;
    head = array;
  }

  // The next region will hold at least `bytes` (a hint before building a large graph).
  void expect(std::size_t bytes);

  // Frees every region.
  void reset();

 private:
  struct Region {
    char* base;
    std::size_t size;
  };
  void newRegion(std::size_t atLeast);

  static constexpr std::size_t kFirstRegion = std::size_t{4} << 10;
  static constexpr std::size_t kLargestRegion = std::size_t{64} << 20;

  std::size_t alignment_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t nextRegion_;
  std::vector<Region> regions_;
  std::array<void*, 40> free_{};
};

}  // namespace vgraph::detail
