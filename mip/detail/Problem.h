// Internal data of one solve: the snapshot of the model and the sparse rows handlers add.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "mip/Params.h"
#include "mip/Types.h"

namespace mip {
class Model;
}

namespace mip::detail {

constexpr double kIntTol = 1e-5;   // integrality tolerance on binary columns
constexpr double kRowTol = 1e-6;   // absolute tolerance on row activities and bounds

struct SparseRow {
  std::vector<int> idx;  // increasing columns, no duplicates
  std::vector<double> val;
  double lb = -kInf;
  double ub = kInf;

  double activity(const double* x) const
  {
    double s = 0.0;
    for (std::size_t k = 0; k < idx.size(); ++k) s += val[k] * x[idx[k]];
    return s;
  }
  // Amount by which x violates the row (0 when satisfied).
  double violation(const double* x) const
  {
    const double a = activity(x);
    if (a < lb) return lb - a;
    if (a > ub) return a - ub;
    return 0.0;
  }
  // The violation an LP point may show on this row: CLP's tolerance holds on the scaled row,
  // so on a row with large coefficients its points miss the row by more than kRowTol.
  double lpTolerance() const
  {
    double big = 1.0;
    for (double a : val) big = std::max(big, std::fabs(a));
    return kRowTol * big;
  }
};

// The model as it stood at solve start, with binary bounds clipped to [0,1] and rounded.
struct Problem {
  int numCols = 0;
  std::vector<double> lb, ub, obj;
  std::vector<char> binary;
  double objConstant = 0.0;
  // Every solution's objective is objConstant plus a whole multiple of objStep (the greatest
  // common divisor of the costs when every cost is an integer on a binary column); 0 when the
  // costs have no such step.
  double objStep = 0.0;
  double objMagnitude = 0.0;       // sum of |c_j| times the column's largest finite |bound| (at least 1)
  // How far the objective of a point, summed in doubles, may lie from its exact value: the
  // rounding of numCols additions of terms up to objMagnitude.
  double objNoise = 0.0;
  // The caller's grain of distinct values (Params::objGrain); 0 when there is none or the
  // costs have an integral step, which serves the same purpose exactly.
  double objGrain = 0.0;
  bool hasContinuous = false;
  bool crossedBounds = false;      // some lb > ub: nothing is feasible
  std::vector<SparseRow> rows;
  std::vector<int> rowIds;  // Model row id of each row, to carry a basis over to the next solve
  // Deferred model rows (Model::setDeferred): not in `rows`; they start a solve in the row pool,
  // from which a worker's LP takes them only while they cut its point.
  std::vector<SparseRow> deferredRows;
  // Leaving model rows (Model::setLeaving; a deferred row is not one): not in `rows`; they start
  // a solve in the row pool and in every LP, which drops them while slack as it drops pool rows.
  std::vector<SparseRow> leavingRows;

  // Throws mip::Error when a number of the model is NaN.
  static Problem fromModel(const Model& m);
  double objective(const std::vector<double>& x) const;
  // How far apart two objective values near `value` may lie and still count as one: 1e-9
  // relative, but less than half the step when there is one (else, on costs of 1e9 and more,
  // a solution better by a few steps would count as equal to the incumbent), or a quarter of
  // the caller's grain (a maximum-weight subgraph shifted by a least weight of -7e7 has values
  // near 1e9 whose optima differ by 0.001), and never below the rounding of the sum that
  // computes an objective.
  double tieTolerance(double value) const
  {
    const double relative = 1e-9 * std::max(1.0, std::fabs(value));
    if (objStep > 0.0) return std::min(relative, std::max(0.5 * objStep, objNoise));
    if (objGrain > 0.0) return std::min(relative, std::max(0.25 * objGrain, grainNoise(value)));
    return relative;
  }
  // How far a solution's value near `value` may lie from the exact sum of its costs where there
  // is a grain: objective() sums in long double, so the value's own rounding to a double, that
  // of the long sum, and one rounding of each cost where the caller computed it.
  double grainNoise(double value) const
  {
    return 4.0 * DBL_EPSILON * std::fabs(value) + static_cast<double>(numCols) * LDBL_EPSILON * objMagnitude +
           DBL_EPSILON * objMagnitude;
  }
  // False where values near `value` that differ by the caller's grain may count as one: the
  // rounding of the sums is coarser than the differences an optimum has to be told by.
  bool resolves(double value) const { return objGrain <= 0.0 || tieTolerance(value) < 0.5 * objGrain; }
  // How far CLP's LP value may lie above the bound proved from its prices and still count as
  // the node's bound: 1e-6 relative, but no more than a quarter of the caller's grain, and on
  // costs of neither a step nor a grain no more than a tie (a bound 1e-6 too high pruned a tree
  // 2e-8 of the value lighter, beside prizes of 1e8 that CLP's tolerances blur).
  double lpValueBlur(double value) const
  {
    const double relative = 1e-6 * std::max(1.0, std::fabs(value));
    if (objGrain > 0.0) return std::min(relative, 0.25 * objGrain);
    return objStep > 0.0 ? relative : std::min(relative, tieTolerance(value));
  }
};

}  // namespace mip::detail
