// The shared pool of dual-ascent cuts.
//
// The main thread fills the pool before the search (clear, then one insert per cut); the
// user-cut callback reads it on several worker threads at once. A reader brackets its copy of
// the set with begin_read / end_read. begin_read takes *upgrade* ownership of the mutex, which
// one thread holds at a time, so readers run their read sections one after another: that
// exclusion also covers the marks the solver keeps per pooled cut. begin_read is re-entrant per
// thread (the second call returns false and does not block), and end_read without ownership
// returns false. The lock objects live in thread-specific storage of this pool, so each thread
// has its own and they are deleted when their thread ends.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/tss.hpp>

template <class Cut>
class CutPool {
 public:
  using ReadLock = boost::upgrade_lock<boost::shared_mutex>;
  using WriteLock = boost::upgrade_to_unique_lock<boost::shared_mutex>;

  CutPool() { readLock.reset(new ReadLock(mutex, boost::defer_lock)); }
  CutPool(const CutPool&) = delete;
  CutPool& operator=(const CutPool&) = delete;

  ~CutPool() {
    writeLock.reset();
    readLock.reset();
    cuts.clear();
  }

  // Takes upgrade ownership for the calling thread; false (and nothing done) when the thread
  // already holds it.
  bool begin_read() {
    ReadLock& lock = threadReadLock();
    if (lock.owns_lock()) return false;
    lock.lock();
    return true;
  }

  // Releases the calling thread's upgrade ownership; false when it holds none.
  bool end_read() {
    ReadLock* lock = readLock.get();
    if (lock == nullptr || !lock->owns_lock()) return false;
    lock->unlock();
    return true;
  }

  // Adds the record (a pointer already in the pool is kept once). A thread inside a read
  // section upgrades its ownership to exclusive for the insertion and gets the upgrade
  // ownership back afterwards; a thread without one takes the exclusive lock for the insertion.
  void insert(const std::shared_ptr<Cut>& cut) {
    ReadLock& lock = threadReadLock();
    if (lock.owns_lock()) {
      writeLock.reset(new WriteLock(lock));
      store(cut);
      writeLock.reset();
    } else {
      boost::unique_lock<boost::shared_mutex> exclusive(mutex);
      store(cut);
    }
  }

  void clear() {
    boost::unique_lock<boost::shared_mutex> exclusive(mutex);
    cuts.clear();
    members_.clear();
  }

  // The records in the order of their first insertion: the rows made from them, and the
  // positions the solver marks per pooled cut, follow it, so a run does not depend on where the
  // allocator put a record. Identity is by record: equal contents in two records are two
  // entries. Read it only between begin_read and end_read (copy it, release, work on the copy).
  std::vector<std::shared_ptr<Cut>> cuts;
  boost::shared_mutex mutex;
  boost::thread_specific_ptr<ReadLock> readLock;
  boost::thread_specific_ptr<WriteLock> writeLock;

 private:
  ReadLock& threadReadLock() {
    if (readLock.get() == nullptr) readLock.reset(new ReadLock(mutex, boost::defer_lock));
    return *readLock;
  }

  void store(const std::shared_ptr<Cut>& cut) {
    if (cut->hashValue == 0) cut->hashValue = cut->hash();
    if (members_.insert(cut.get()).second) cuts.push_back(cut);
  }

  // The records in `cuts` (the pool holds each, so no address is reused while it is here).
  std::unordered_set<const Cut*> members_;
};
