// Global, append-only pool of the rows handlers add during a solve. Workers copy the rows they
// have not seen into their own LPs; the pool keeps every row for candidate checks even after a
// worker drops it from its LP. Readers take a shared lock only for short copies and scans.
//
// A row equal to one the pool holds (same columns, coefficients and bounds) is not appended
// again: a handler asked at a point that a pool row cuts (the row left a worker's LP and comes
// back in the same round) finds that row once more, and every copy would go into every LP.
#pragma once

#include <atomic>
#include <deque>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "mip/Params.h"
#include "mip/detail/Problem.h"

namespace mip::detail {

struct PoolCut {
  SparseRow row;
  CutClass kind = CutClass::User;
  bool purgeable = false;
  // A deferred model row: workers add it to their LP only when it cuts the LP point.
  bool deferred = false;
};

class CutPool {
 public:
  // Appends and returns the index of the new row; for a row equal to a pool row, returns that
  // row's index and appends nothing.
  std::size_t add(PoolCut cut);
  std::size_t size() const { return size_.load(std::memory_order_acquire); }
  // Copies rows first..size()-1 (with their indices) into out.
  void copyFrom(std::size_t first, std::vector<std::pair<std::size_t, PoolCut>>& out) const;
  // Indices of rows violated at x by more than tol among those with skip[i] == 0 (skip may be
  // shorter than the pool: missing entries count as 0).
  std::vector<std::size_t> violated(const double* x, const std::vector<int>& skip, double tol) const;
  // The same with each row's LP tolerance (SparseRow::lpTolerance) in place of tol.
  std::vector<std::size_t> violatedBeyondLp(const double* x, const std::vector<int>& skip) const;
  bool anyViolated(const double* x, double tol) const;
  std::vector<PoolCut> snapshot() const;
  // Rows of the given class at indices >= first.
  long long count(CutClass kind, std::size_t first = 0) const;

 private:
  template <class Tol>
  std::vector<std::size_t> scan(const double* x, const std::vector<int>& skip, Tol tol) const
  {
    std::vector<std::size_t> out;
    std::shared_lock lock(mutex_);
    for (std::size_t i = 0; i < cuts_.size(); ++i) {
      if (i < skip.size() && skip[i] != 0) continue;
      if (cuts_[i].row.violation(x) > tol(cuts_[i].row)) out.push_back(i);
    }
    return out;
  }

  static std::size_t hashOf(const SparseRow& row);

  mutable std::shared_mutex mutex_;
  std::deque<PoolCut> cuts_;
  std::unordered_multimap<std::size_t, std::size_t> byHash_;  // row hash -> index
  std::atomic<std::size_t> size_{0};
};

}  // namespace mip::detail
