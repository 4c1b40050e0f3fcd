// HashArray<K,V>: a map with a default value whose iteration order is fixed by its history.
//
// Chained hashing. The table size is a power of two (at least the initial size, 256 unless
// given); the bucket of a key is hash(key) & (size - 1), where an integer hashes to itself.
//   - A new key goes to the front of its bucket chain. If the count after adding it equals
//     2*size, the table first doubles.
//   - After a removal, if count == size/2 and size is above the initial size, it halves.
//   - Resizing walks the old buckets in ascending order, each chain front to back, pushing
//     every element to the front of its new chain (colliding elements come out reversed).
//   - Iteration: buckets ascending, each chain front to back.
//   - Copy and assignment walk the source in iteration order and front-insert into a table
//     of the source's size, so every chain comes out reversed.
//   - Updating an existing key keeps its place.
// Non-const operator[] inserts the default value for an absent key; the const form returns
// the default and inserts nothing.
//
// Entries live in blocks owned by the table: an erased or cleared entry's slot is reused by
// the next insert, so a table that is filled and cleared again and again (the scratch maps of
// the local searches) stops allocating once it has reached its largest size. Blocks are given
// back when the table is destroyed. Where an entry sits in memory plays no part in the order.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/Exceptions.h"

namespace vgraph {

// Integers and enums hash to themselves, pointers to their address, anything else by std::hash.
template <class K>
struct DefaultHash {
  std::size_t operator()(const K& k) const {
    if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
      return static_cast<std::size_t>(k);
    } else if constexpr (std::is_pointer_v<K>) {
      return reinterpret_cast<std::size_t>(k);
    } else {
      return std::hash<K>()(k);
    }
  }
};

template <class K, class V, class H = DefaultHash<K>>
class HashArray {
  struct Entry {
    K key;
    V info;
    Entry* next;
  };

 public:
  // One stored pair, as seen through iteration.
  class Element {
   public:
    const K& key() const { return e_->key; }
    V& info() const { return e_->info; }

   private:
    friend class HashArray;
    Entry* e_ = nullptr;
  };

  template <bool Const>
  class Iterator {
    using Table = std::conditional_t<Const, const HashArray, HashArray>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = const Element*;
    using reference = const Element&;

    Iterator() = default;
    const Element& operator*() const { return cur_; }
    const Element* operator->() const { return &cur_; }
    const K& key() const { return cur_.e_->key; }
    V& info() const { return cur_.e_->info; }
    bool valid() const { return cur_.e_ != nullptr; }
    Iterator& operator++() {
      cur_.e_ = cur_.e_->next;
      if (!cur_.e_) advanceBucket(bucket_ + 1);
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return cur_.e_ == o.cur_.e_; }
    bool operator!=(const Iterator& o) const { return cur_.e_ != o.cur_.e_; }

   private:
    friend class HashArray;
    explicit Iterator(Table* t) : table_(t) { advanceBucket(0); }
    void advanceBucket(std::size_t b) {
      const std::size_t n = table_->buckets_.size();
      while (b < n && table_->buckets_[b] == nullptr) ++b;
      bucket_ = b;
      cur_.e_ = b < n ? table_->buckets_[b] : nullptr;
    }
    Table* table_ = nullptr;
    std::size_t bucket_ = 0;
    Element cur_;
  };

  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  explicit HashArray(const V& defaultValue = V(), int tableSize = 256)
      : default_(defaultValue), minSize_(roundUp(tableSize)) {
    allocate(minSize_);
  }
  HashArray(const HashArray& other)
      : default_(other.default_), minSize_(other.minSize_), hash_(other.hash_) {
    copyEntries(other);
  }
  HashArray& operator=(const HashArray& other) {
    if (this != &other) {
      destroyAll();
      default_ = other.default_;
      minSize_ = other.minSize_;
      hash_ = other.hash_;
      copyEntries(other);
    }
    return *this;
  }
  HashArray(HashArray&& other) noexcept
      : buckets_(std::move(other.buckets_)),
        count_(other.count_),
        default_(std::move(other.default_)),
        minSize_(other.minSize_),
        hash_(std::move(other.hash_)),
        blocks_(std::move(other.blocks_)),
        free_(other.free_),
        slots_(other.slots_) {
    other.count_ = 0;
    other.slots_ = 0;
    other.blocks_.clear();
    other.free_ = nullptr;
    other.buckets_.assign(static_cast<std::size_t>(other.minSize_), nullptr);
  }
  HashArray& operator=(HashArray&& other) noexcept {
    if (this != &other) {
      destroyAll();
      buckets_ = std::move(other.buckets_);
      count_ = other.count_;
      default_ = std::move(other.default_);
      minSize_ = other.minSize_;
      hash_ = std::move(other.hash_);
      // The blocks are exchanged: other keeps this table's (now empty) blocks until it goes.
      blocks_.swap(other.blocks_);
      std::swap(free_, other.free_);
      std::swap(slots_, other.slots_);
      other.count_ = 0;
      other.buckets_.assign(static_cast<std::size_t>(other.minSize_), nullptr);
    }
    return *this;
  }
  ~HashArray() {
    destroyAll();
    releaseBlocks();
  }

  // Value of key; an absent key is inserted with the default value first.
  V& operator[](const K& key) {
    if (Entry* e = findEntry(key)) return e->info;
    return insertNew(key, default_)->info;
  }
  // Value of key, or the default value; never inserts.
  const V& operator[](const K& key) const {
    const Entry* e = findEntry(key);
    return e ? e->info : default_;
  }
  // Sets key to value (in place if present, else as a new front entry).
  void insert(const K& key, const V& value) {
    if (Entry* e = findEntry(key)) {
      e->info = value;
    } else {
      insertNew(key, value);
    }
  }
  bool isDefined(const K& key) const { return findEntry(key) != nullptr; }
  // Pointer to the stored value, or null; never inserts.
  V* lookup(const K& key) { Entry* e = findEntry(key); return e ? &e->info : nullptr; }
  const V* lookup(const K& key) const {
    const Entry* e = findEntry(key);
    return e ? &e->info : nullptr;
  }
  // Removes key if present (the table may shrink).
  void undefine(const K& key) {
    const std::size_t b = bucketOf(key);
    Entry** link = &buckets_[b];
    while (*link && !((*link)->key == key)) link = &(*link)->next;
    if (!*link) return;
    Entry* e = *link;
    *link = e->next;
    freeEntry(e);
    --count_;
    const int size = tableSize();
    if (count_ == size / 2 && size > minSize_) rehash(size / 2);
  }
  void erase(const K& key) { undefine(key); }
  // Removes everything; the table returns to its initial size (the entries' memory is kept).
  void clear() {
    destroyAll();
    if (tableSize() == minSize_) return;
    allocate(minSize_);
  }

  int size() const { return count_; }
  bool empty() const { return count_ == 0; }
  int tableSize() const { return static_cast<int>(buckets_.size()); }
  const V& defaultValue() const { return default_; }

  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(this); }
  const_iterator end() const { return const_iterator(); }

 private:
  static int roundUp(int n) {
    int s = 1;
    while (s < n) s <<= 1;
    return s;
  }
  std::size_t bucketOf(const K& key) const {
    return hash_(key) & (buckets_.size() - 1);
  }
  Entry* findEntry(const K& key) const {
    for (Entry* e = buckets_[bucketOf(key)]; e; e = e->next) {
      if (e->key == key) return e;
    }
    return nullptr;
  }
  void allocate(int size) {
    try {
      buckets_.assign(static_cast<std::size_t>(size), nullptr);
    } catch (const std::bad_alloc&) {
      throw InsufficientMemoryException();
    }
    count_ = 0;
  }
  Entry* insertNew(const K& key, const V& value) {
    if (count_ + 1 == 2 * tableSize()) rehash(2 * tableSize());
    Entry* e = newEntry(key, value);
    ++count_;
    pushFront(e);
    return e;
  }
  // A slot from the free list (a new block when it is empty), constructed with key and value.
  // A free slot holds only the link to the next free slot.
  static Entry* nextFree(Entry* slot) { return *std::launder(reinterpret_cast<Entry**>(slot)); }
  void pushFree(Entry* slot) noexcept {
    ::new (static_cast<void*>(slot)) Entry*(free_);
    free_ = slot;
  }
  Entry* newEntry(const K& key, const V& value, std::size_t atLeast = 1) {
    if (free_ == nullptr) addBlock(atLeast);
    Entry* slot = free_;
    Entry* next = nextFree(slot);
    try {
      ::new (static_cast<void*>(slot)) Entry{key, value, nullptr};
    } catch (const std::bad_alloc&) {
      ::new (static_cast<void*>(slot)) Entry*(next);
      throw InsufficientMemoryException();
    } catch (...) {
      ::new (static_cast<void*>(slot)) Entry*(next);
      throw;
    }
    free_ = next;
    return slot;
  }
  void freeEntry(Entry* e) noexcept {
    e->~Entry();
    pushFree(e);
  }
  // A block of max(atLeast, slots so far, 16) slots, at most 8192 unless atLeast asks for more.
  void addBlock(std::size_t atLeast) {
    std::size_t n = slots_ < 16 ? 16 : (slots_ < 8192 ? slots_ : 8192);
    if (n < atLeast) n = atLeast;
    Entry* block = nullptr;
    try {
      blocks_.reserve(blocks_.size() + 1);
      block = std::allocator<Entry>().allocate(n);
    } catch (const std::bad_alloc&) {
      throw InsufficientMemoryException();
    }
    blocks_.push_back({block, n});
    slots_ += n;
    // Linked last to first: the block's slots go out in address order.
    for (std::size_t i = n; i-- > 0;) pushFree(block + i);
  }
  void releaseBlocks() noexcept {
    for (const auto& [block, n] : blocks_) std::allocator<Entry>().deallocate(block, n);
    blocks_.clear();
    free_ = nullptr;
    slots_ = 0;
  }
  void pushFront(Entry* e) {
    Entry*& head = buckets_[bucketOf(e->key)];
    e->next = head;
    head = e;
  }
  void rehash(int newSize) {
    std::vector<Entry*> old;
    try {
      old.assign(static_cast<std::size_t>(newSize), nullptr);
    } catch (const std::bad_alloc&) {
      throw InsufficientMemoryException();
    }
    old.swap(buckets_);
    for (Entry* head : old) {
      for (Entry* e = head; e;) {
        Entry* next = e->next;
        pushFront(e);
        e = next;
      }
    }
  }
  void copyEntries(const HashArray& other) {
    allocate(other.tableSize());
    const auto needed = static_cast<std::size_t>(other.count_);
    for (Entry* head : other.buckets_) {
      for (Entry* e = head; e; e = e->next) {
        pushFront(newEntry(e->key, e->info, needed));
        ++count_;
      }
    }
  }
  // Every entry goes back to the free list; the buckets are left empty.
  void destroyAll() noexcept {
    if (count_ > 0) {
      for (Entry*& head : buckets_) {
        for (Entry* e = head; e;) {
          Entry* next = e->next;
          freeEntry(e);
          e = next;
        }
        head = nullptr;
      }
    }
    count_ = 0;
  }

  struct Block {
    Entry* slots;
    std::size_t count;
  };

  std::vector<Entry*> buckets_;
  int count_ = 0;
  V default_;
  int minSize_;
  H hash_;
  std::vector<Block> blocks_;
  Entry* free_ = nullptr;  // free slots, linked through their first bytes
  std::size_t slots_ = 0;  // slots in all blocks
};

}  // namespace vgraph
