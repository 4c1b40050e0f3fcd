// Pseudo-costs of one search: per binary column, the mean LP gain per unit of change observed
// when a node branched down (to 0) or up (to 1) on it. Shared by the workers (one short lock per
// update and per branching choice).
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace mip::detail {

class PseudoCosts {
  struct Side {
    double sum = 0.0;
    long long count = 0;
    double mean(double fallback) const { return count > 0 ? sum / static_cast<double>(count) : fallback; }
  };

 public:
  explicit PseudoCosts(int columns) : down_(columns), up_(columns) {}

  // A child of a node that branched on `col` solved its first LP: the LP value rose by `gain`
  // (clamped at 0) while the column moved by `change` (its fractional distance to the bound).
  void record(int col, bool up, double gain, double change)
  {
    if (col < 0 || col >= static_cast<int>(down_.size()) || !(change > 1e-9)) return;
    const double unit = std::max(gain, 0.0) / change;
    std::lock_guard lock(mutex_);
    Side& s = side(up)[col];
    s.sum += unit;
    ++s.count;
    Side& all = up ? allUp_ : allDown_;
    all.sum += unit;
    ++all.count;
  }

  // Score of branching on a column with fractional part f (product of the expected gains of both
  // children). Columns never branched on take the mean over the columns that were; with no
  // history at all every column has the same unit costs and the most fractional one wins.
  class Scorer {
   public:
    double score(int col, double f) const
    {
      const double d = mean(pc_.down_, col, defaultDown_) * f;
      const double u = mean(pc_.up_, col, defaultUp_) * (1.0 - f);
      constexpr double eps = 1e-6;
      return std::max(d, eps) * std::max(u, eps);
    }

   private:
    friend class PseudoCosts;
    explicit Scorer(const PseudoCosts& pc)
        : pc_(pc), lock_(pc.mutex_), defaultDown_(pc.allDown_.mean(1.0)), defaultUp_(pc.allUp_.mean(1.0))
    {
    }
    static double mean(const std::vector<PseudoCosts::Side>& v, int col, double fallback)
    {
      return col >= 0 && col < static_cast<int>(v.size()) ? v[col].mean(fallback) : fallback;
    }
    const PseudoCosts& pc_;
    std::lock_guard<std::mutex> lock_;
    double defaultDown_, defaultUp_;
  };

  // Holds the table's lock while it lives: score the candidates of one choice, then let it go.
  Scorer scorer() const { return Scorer(*this); }

 private:
  std::vector<Side>& side(bool up) { return up ? up_ : down_; }

  mutable std::mutex mutex_;
  std::vector<Side> down_, up_;
  Side allDown_, allUp_;
};

}  // namespace mip::detail
