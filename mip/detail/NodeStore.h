// Open nodes of one search, kept in pooled memory. A search on an instance with fast node LPs
// leaves millions of open nodes; freed one allocation at a time (a record, its branching
// decisions, its basis and the basis' three arrays) they made the end of a solve take seconds
// past its time limit. Here a node is one record in large blocks, with its branching decisions
// inline, and a basis shared by sibling nodes is stored once beside them; the store releases its
// blocks all at once, without visiting the nodes.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "mip/detail/LpRelaxation.h"
#include "mip/detail/SearchTypes.h"

namespace mip::detail {

// Size-class pool over large blocks: freed pieces go to a free list of their class and serve the
// next request of that class; the blocks go back to the system only when the pool ends. Pieces
// above a quarter of a block are allocated one by one (and freed at the latest with the pool).
// Not thread-safe.
class BlockPool {
 public:
  explicit BlockPool(std::size_t blockBytes = std::size_t{1} << 20);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // At least `bytes` bytes, aligned to 16; `bytes` must be passed again to release().
  void* take(std::size_t bytes);
  void release(void* piece, std::size_t bytes);

  // Memory held from the system (blocks and single large pieces).
  std::size_t heldBytes() const { return held_; }
  std::size_t numBlocks() const { return blocks_.size(); }

 private:
  static std::size_t classOf(std::size_t bytes);
  static std::size_t classBytes(std::size_t cls);

  std::size_t blockBytes_;
  std::vector<void*> blocks_;
  std::unordered_map<void*, std::size_t> large_;
  std::vector<void*> freeLists_;  // per class, singly linked through the pieces
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t held_ = 0;
};

// Thread-safe: put() and take() may run on any worker at once.
class NodeStore {
 public:
  struct Record;
  NodeStore() = default;
  ~NodeStore();
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  // Copies the node into the store (the node is left as it was). A basis that another node
  // outside the store still shares is stored once for both.
  Record* put(const Node& n);
  // Rebuilds the node and frees its record (and its basis when no other record uses it).
  Node take(Record* r);
  std::size_t heldBytes() const;

 private:
  struct StoredBasis;
  StoredBasis* storeBasis(const std::shared_ptr<const Basis>& b);
  void dropBasis(StoredBasis* sb);
  void forgetUnshared();

  // A basis object still held outside the store, and its stored copy: a sibling that arrives
  // later refers to the same copy. The entry keeps the object alive so that its address cannot
  // name another basis meanwhile; entries no node outside holds any more are dropped.
  struct Shared {
    std::shared_ptr<const Basis> keep;
    StoredBasis* stored;
  };

  mutable std::mutex mutex_;
  BlockPool pool_;
  std::unordered_map<const Basis*, Shared> shared_;
  // Basis objects let go under the lock; freed after it (they may hold much memory).
  std::vector<std::shared_ptr<const Basis>> graveyard_;
  std::size_t sweepAt_ = 64;
};

}  // namespace mip::detail
