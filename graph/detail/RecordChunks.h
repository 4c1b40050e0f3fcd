// Node and edge records placed by index in 64 KiB chunks aligned to 64 KiB.
//
// One of the 1024 slots (64 bytes each) of a chunk is its header, holding the index of the
// chunk's first record; the record with index i sits in chunk i / 1023, at the (i % 1023)-th
// slot that is not the header. So the index of a record follows from its address and the
// header of its chunk, which is shared by 1023 records and stays in cache: looking up an
// array entry by node or edge never reads the record itself, which matters when the records
// are scattered over hundreds of MiB. Records never move.
//
// The header's slot is taken from the chunk's address bits above 64 KiB: were it always
// slot 0, every header would map to the same cache sets and they would evict each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/detail/BumpPool.h"

namespace vgraph::detail {

inline constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
inline constexpr std::size_t kRecordBytes = 64;
inline constexpr std::size_t kSlotsPerChunk = kChunkBytes / kRecordBytes;
inline constexpr int kRecordsPerChunk = static_cast<int>(kSlotsPerChunk) - 1;

struct alignas(64) ChunkHeader {
  int first;
};

// Slot of the header in the chunk at `base`.
inline std::size_t headerSlot(std::uintptr_t base) { return (base / kChunkBytes) % kSlotsPerChunk; }

// Index of a record that lives in a chunk of RecordChunks.
inline int recordIndex(const void* record) {
  const auto address = reinterpret_cast<std::uintptr_t>(record);
  const std::uintptr_t base = address & ~(kChunkBytes - 1);
  const std::size_t header = headerSlot(base);
  const std::size_t slot = (address - base) / kRecordBytes;
  return reinterpret_cast<const ChunkHeader*>(base + header * kRecordBytes)->first +
         static_cast<int>(slot) - (slot > header ? 1 : 0);
}

class RecordChunks {
 public:
  // Memory for the record with index i (>= 0), taking its chunk from pool on first use.
  // pool must hand out 64 KiB aligned blocks for kChunkBytes requests.
  void* slot(int i, BumpPool& pool) {
    const auto chunk = static_cast<std::size_t>(i / kRecordsPerChunk);
    if (chunk >= chunks_.size() || chunks_[chunk] == nullptr) addChunk(chunk, pool);
    char* base = chunks_[chunk];
    const auto k = static_cast<std::size_t>(i % kRecordsPerChunk);
    const std::size_t slot = k < headerSlot(reinterpret_cast<std::uintptr_t>(base)) ? k : k + 1;
    return base + slot * kRecordBytes;
  }
  // Forgets every chunk (the pool frees them).
  void clear() { chunks_.clear(); }

 private:
  void addChunk(std::size_t chunk, BumpPool& pool);

  std::vector<char*> chunks_;
};

}  // namespace vgraph::detail
