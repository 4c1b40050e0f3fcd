// Global row pool of a solve.
#include "mip/detail/CutPool.h"

#include <functional>
#include <mutex>

namespace mip::detail {

// Mixes both bounds, then each (index, value) pair in stored order, so the same entries in another
// order hash differently, and add's elementwise comparison also treats them as different rows.
std::size_t CutPool::hashOf(const SparseRow& row)
{
  std::size_t h = std::hash<double>()(row.lb) * 31 + std::hash<double>()(row.ub);
  for (std::size_t k = 0; k < row.idx.size(); ++k) {
    h = h * 1000003 ^ std::hash<int>()(row.idx[k]);
    h = h * 1000003 ^ std::hash<double>()(row.val[k]);
  }
  return h;
}

// The hash is computed before taking the lock; the exclusive lock then covers both the duplicate
// search and the append. Rows whose hashes collide are told apart by the full comparison of
// bounds, indices and values.
std::size_t CutPool::add(PoolCut cut)
{
  const std::size_t h = hashOf(cut.row);
  std::unique_lock lock(mutex_);
  const auto [first, last] = byHash_.equal_range(h);
  for (auto it = first; it != last; ++it) {
    const SparseRow& held = cuts_[it->second].row;
    if (held.lb == cut.row.lb && held.ub == cut.row.ub && held.idx == cut.row.idx && held.val == cut.row.val)
      return it->second;
  }
  cuts_.push_back(std::move(cut));
  byHash_.emplace(h, cuts_.size() - 1);
  // Published after the push and under the lock, so an unlocked size() never names an index that
  // cuts_ does not hold yet.
  size_.store(cuts_.size(), std::memory_order_release);
  return cuts_.size() - 1;
}

// Appends to out without clearing it; a first at or beyond the pool's size copies nothing.
void CutPool::copyFrom(std::size_t first, std::vector<std::pair<std::size_t, PoolCut>>& out) const
{
  std::shared_lock lock(mutex_);
  for (std::size_t i = first; i < cuts_.size(); ++i) out.emplace_back(i, cuts_[i]);
}

// The same tol applies to every row.
std::vector<std::size_t> CutPool::violated(const double* x, const std::vector<int>& skip, double tol) const
{
  return scan(x, skip, [tol](const SparseRow&) { return tol; });
}

std::vector<std::size_t> CutPool::violatedBeyondLp(const double* x, const std::vector<int>& skip) const
{
  return scan(x, skip, [](const SparseRow& r) { return r.lpTolerance(); });
}

bool CutPool::anyViolated(const double* x, double tol) const
{
  std::shared_lock lock(mutex_);
  for (const auto& c : cuts_)
    if (c.row.violation(x) > tol) return true;
  return false;
}

std::vector<PoolCut> CutPool::snapshot() const
{
  std::shared_lock lock(mutex_);
  return {cuts_.begin(), cuts_.end()};
}

// Scans the tail under a shared lock, so the cost grows with the number of rows after first.
long long CutPool::count(CutClass kind, std::size_t first) const
{
  std::shared_lock lock(mutex_);
  long long n = 0;
  for (std::size_t i = first; i < cuts_.size(); ++i) n += cuts_[i].kind == kind ? 1 : 0;
  return n;
}

}  // namespace mip::detail
