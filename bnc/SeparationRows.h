// Helpers shared by the separators (PCSTPSepFlow, PCSTPSepCon): reading a point by column,
// rows with their bounds on the bound side, and the cut records of the last call.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "bnc/STPCut.h"
#include "mip/LinExpr.h"

namespace separation {

// Value of a column at a point (the whole point of the model); a missing column (-1) reads 0.
inline double value(const std::vector<double>& point, int col) {
  return col >= 0 ? point[static_cast<std::size_t>(col)] : 0.0;
}

// lb <= e (no upper bound) and e <= ub (no lower bound); e carries no constant.
inline mip::Range atLeast(mip::LinExpr e, double lb) { return mip::Range{std::move(e), lb, mip::kInf}; }
inline mip::Range atMost(mip::LinExpr e, double ub) { return mip::Range{std::move(e), -mip::kInf, ub}; }

// The records of one call. They belong to the separator until handed over with take(); records
// never taken are deleted by the next clear() or the destructor, so a caller that skips them
// (e.g. during recombination) leaks nothing.
class CutRecords {
 public:
  CutRecords() = default;
  CutRecords(const CutRecords&) = delete;
  CutRecords& operator=(const CutRecords&) = delete;
  ~CutRecords() { clear(); }

  void clear() {
    if (!taken_) {
      for (STPCut* c : cuts_) delete c;
    }
    cuts_.clear();
    taken_ = true;
  }
  void add(STPCut* c) {
    cuts_.push_back(c);
    taken_ = false;
  }
  // A copy of the records; the caller owns them from now on.
  std::vector<STPCut*> take() {
    taken_ = true;
    return cuts_;
  }
  std::size_t size() const { return cuts_.size(); }

 private:
  std::vector<STPCut*> cuts_;
  bool taken_ = true;
};

}  // namespace separation
