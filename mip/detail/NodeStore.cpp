// Pooled storage of open nodes: a size-class pool over large blocks, node records with their
// branching decisions inline, and bases stored once per group of sibling nodes.
#include "mip/detail/NodeStore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace mip::detail {

namespace {

constexpr std::size_t kAlign = 16;
using Fix = std::pair<int, char>;
using CutStatus = std::pair<std::size_t, unsigned char>;

}  // namespace

// ---- BlockPool ----

BlockPool::BlockPool(std::size_t blockBytes) : blockBytes_(std::max<std::size_t>(blockBytes, 4096)) {}

BlockPool::~BlockPool()
{
  for (void* b : blocks_) ::operator delete(b);
  for (auto& [piece, bytes] : large_) ::operator delete(piece);
}

// Classes 1..16: multiples of 16 up to 256 bytes; above, eight classes per doubling, so that a
// piece wastes at most an eighth of its size.
std::size_t BlockPool::classOf(std::size_t bytes)
{
  if (bytes <= 256) return std::max<std::size_t>(1, (bytes + 15) / 16);
  const int p = std::bit_width(bytes - 1) - 1;  // 2^p < bytes <= 2^(p+1)
  const std::size_t base = std::size_t{1} << p, step = base >> 3;
  const std::size_t idx = (bytes - base + step - 1) / step;  // 1..8
  return 16 + static_cast<std::size_t>(p - 8) * 8 + idx;
}

std::size_t BlockPool::classBytes(std::size_t cls)
{
  if (cls <= 16) return 16 * cls;
  const std::size_t q = cls - 17;
  const std::size_t base = std::size_t{1} << (8 + q / 8);
  return base + (q % 8 + 1) * (base >> 3);
}

void* BlockPool::take(std::size_t bytes)
{
  const std::size_t cls = classOf(bytes);
  const std::size_t size = classBytes(cls);
  if (size > blockBytes_ / 16) {
    void* piece = ::operator new(size);
    large_.emplace(piece, size);
    held_ += size;
    return piece;
  }
  if (cls < freeLists_.size() && freeLists_[cls] != nullptr) {
    void* piece = freeLists_[cls];
    std::memcpy(&freeLists_[cls], piece, sizeof(void*));
    return piece;
  }
  if (static_cast<std::size_t>(end_ - cursor_) < size) {
    // The rest of the current block is left unused: at most a sixteenth of it.
    blocks_.push_back(::operator new(blockBytes_));
    held_ += blockBytes_;
    cursor_ = static_cast<char*>(blocks_.back());
    end_ = cursor_ + blockBytes_;
  }
  void* piece = cursor_;
  cursor_ += size;
  return piece;
}

void BlockPool::release(void* piece, std::size_t bytes)
{
  if (piece == nullptr) return;
  const std::size_t cls = classOf(bytes);
  const std::size_t size = classBytes(cls);
  if (size > blockBytes_ / 16) {
    large_.erase(piece);
    held_ -= size;
    ::operator delete(piece);
    return;
  }
  if (freeLists_.size() <= cls) freeLists_.resize(cls + 1, nullptr);
  std::memcpy(piece, &freeLists_[cls], sizeof(void*));
  freeLists_[cls] = piece;
}

// ---- NodeStore ----

// Laid out in one piece: the record, then its branching decisions.
struct NodeStore::Record {
  double bound;
  double parentValue;
  double branchChange;
  long long seq;
  StoredBasis* basis;
  int depth;
  int numFixes;

  Fix* fixes() { return reinterpret_cast<Fix*>(this + 1); }
  static std::size_t size(std::size_t numFixes) { return sizeof(Record) + numFixes * sizeof(Fix); }
};

// Laid out in one piece: the header, the pool rows' statuses, the columns', the model rows'.
struct NodeStore::StoredBasis {
  const Basis* key;  // the object it was copied from (entry of shared_, if any)
  std::size_t numCols, numBaseRows, numCutRows;
  long long refs;

  CutStatus* cutRows() { return reinterpret_cast<CutStatus*>(this + 1); }
  unsigned char* cols() { return reinterpret_cast<unsigned char*>(cutRows() + numCutRows); }
  unsigned char* baseRows() { return cols() + numCols; }
  std::size_t size() const { return size(numCols, numBaseRows, numCutRows); }
  static std::size_t size(std::size_t c, std::size_t r, std::size_t k)
  {
    return sizeof(StoredBasis) + k * sizeof(CutStatus) + c + r;
  }
};

static_assert(sizeof(NodeStore::Record) % alignof(Fix) == 0);
static_assert(alignof(NodeStore::Record) <= kAlign);

NodeStore::~NodeStore() = default;

std::size_t NodeStore::heldBytes() const
{
  std::lock_guard lock(mutex_);
  return pool_.heldBytes();
}

NodeStore::StoredBasis* NodeStore::storeBasis(const std::shared_ptr<const Basis>& b)
{
  auto it = shared_.find(b.get());
  if (it != shared_.end()) {
    StoredBasis* sb = it->second.stored;
    ++sb->refs;
    // Held only by the entry and the node being stored: no further sibling can come.
    if (it->second.keep.use_count() <= 2) {
      graveyard_.push_back(std::move(it->second.keep));
      shared_.erase(it);
    }
    return sb;
  }
  const Basis& src = *b;
  const std::size_t bytes = StoredBasis::size(src.cols.size(), src.baseRows.size(), src.cutRows.size());
  auto* sb = new (pool_.take(bytes))
      StoredBasis{b.get(), src.cols.size(), src.baseRows.size(), src.cutRows.size(), 1};
  std::copy(src.cutRows.begin(), src.cutRows.end(), sb->cutRows());
  std::copy(src.cols.begin(), src.cols.end(), sb->cols());
  std::copy(src.baseRows.begin(), src.baseRows.end(), sb->baseRows());
  if (b.use_count() > 1) {
    shared_.emplace(b.get(), Shared{b, sb});
    if (shared_.size() >= sweepAt_) forgetUnshared();
  }
  return sb;
}

void NodeStore::forgetUnshared()
{
  for (auto it = shared_.begin(); it != shared_.end();) {
    if (it->second.keep.use_count() == 1) {
      graveyard_.push_back(std::move(it->second.keep));
      it = shared_.erase(it);
    } else {
      ++it;
    }
  }
  sweepAt_ = std::max<std::size_t>(64, 2 * shared_.size());
}

void NodeStore::dropBasis(StoredBasis* sb)
{
  if (--sb->refs > 0) return;
  auto it = shared_.find(sb->key);
  if (it != shared_.end() && it->second.stored == sb) {
    graveyard_.push_back(std::move(it->second.keep));
    shared_.erase(it);
  }
  pool_.release(sb, sb->size());
}

NodeStore::Record* NodeStore::put(const Node& n)
{
  std::vector<std::shared_ptr<const Basis>> dead;
  Record* r = nullptr;
  {
    std::lock_guard lock(mutex_);
    StoredBasis* sb = n.basis ? storeBasis(n.basis) : nullptr;
    r = new (pool_.take(Record::size(n.fixes.size())))
        Record{n.bound, n.parentValue, n.branchChange, n.seq, sb, n.depth, static_cast<int>(n.fixes.size())};
    dead.swap(graveyard_);
  }
  std::copy(n.fixes.begin(), n.fixes.end(), r->fixes());
  // Bases no node uses any more are freed here, outside the lock.
  return r;
}

Node NodeStore::take(Record* r)
{
  // The record and its basis stay valid until released below: nothing else frees them, and a
  // stored basis is never written after it was made.
  Node n;
  n.bound = r->bound;
  n.depth = r->depth;
  n.seq = r->seq;
  n.parentValue = r->parentValue;
  n.branchChange = r->branchChange;
  n.fixes.assign(r->fixes(), r->fixes() + r->numFixes);
  if (StoredBasis* sb = r->basis) {
    auto b = std::make_shared<Basis>();
    b->cols.assign(sb->cols(), sb->cols() + sb->numCols);
    b->baseRows.assign(sb->baseRows(), sb->baseRows() + sb->numBaseRows);
    b->cutRows.assign(sb->cutRows(), sb->cutRows() + sb->numCutRows);
    n.basis = std::move(b);
  }
  std::vector<std::shared_ptr<const Basis>> dead;
  {
    std::lock_guard lock(mutex_);
    if (r->basis != nullptr) dropBasis(r->basis);
    pool_.release(r, Record::size(static_cast<std::size_t>(r->numFixes)));
    dead.swap(graveyard_);
  }
  return n;
}

}  // namespace mip::detail
