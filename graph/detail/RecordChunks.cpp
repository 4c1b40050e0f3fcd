/*
 * Gives a record chunk its memory from the pool on the first slot request for it.
 */
#include "graph/detail/RecordChunks.h"

#include <cassert>
#include <new>

#include "graph/Exceptions.h"

namespace vgraph::detail {

void RecordChunks::addChunk(std::size_t chunk, BumpPool& pool) {
  try {
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1, nullptr);
  } catch (const std::bad_alloc&) {
    throw InsufficientMemoryException();
  }
  char* base = static_cast<char*>(pool.take(kChunkBytes));
  assert(reinterpret_cast<std::uintptr_t>(base) % kChunkBytes == 0);
  // Constructs the header in the slot chosen by the chunk's address, where recordIndex will look
  // for it.
  new (base + headerSlot(reinterpret_cast<std::uintptr_t>(base)) * kRecordBytes)
      ChunkHeader{static_cast<int>(chunk) * kRecordsPerChunk};
  chunks_[chunk] = base;
}

}  // namespace vgraph::detail
