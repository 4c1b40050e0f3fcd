// Snapshot of the model for one solve.
#include "mip/detail/Problem.h"

#include <cfloat>
#include <cmath>

#include "mip/Error.h"
#include "mip/Model.h"

namespace mip::detail {

namespace {

// Euclid's algorithm on positive whole numbers held in doubles: fmod is exact, so this is exact
// at any magnitude (costs of 1e18 included).
double commonDivisor(double a, double b)
{
  while (b > 0.0) {
    const double r = std::fmod(a, b);
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

Problem Problem::fromModel(const Model& m)
{
  Problem p;
  p.numCols = m.numCols();
  p.lb.resize(p.numCols);
  p.ub.resize(p.numCols);
  p.obj.resize(p.numCols);
  p.binary.resize(p.numCols);
  p.objConstant = m.objConstant();
  if (std::isnan(p.objConstant)) throw Error("the objective constant is not a number");
  bool integral = true;
  double step = 0.0;
  for (Col c = 0; c < p.numCols; ++c) {
    double lb = m.lower(c), ub = m.upper(c);
    const bool bin = m.colType(c) == ColType::Binary;
    if (bin) {
      lb = std::ceil(std::max(lb, 0.0) - kIntTol);
      ub = std::floor(std::min(ub, 1.0) + kIntTol);
    }
    p.lb[c] = lb;
    p.ub[c] = ub;
    p.obj[c] = m.objCoef(c);
    p.binary[c] = bin ? 1 : 0;
    if (std::isnan(p.obj[c]) || std::isnan(lb) || std::isnan(ub))
      throw Error("column " + std::to_string(c) + ": objective coefficient or bound is not a number");
    if (!bin) p.hasContinuous = true;
    double reach = 1.0;
    if (std::isfinite(lb)) reach = std::max(reach, std::fabs(lb));
    if (std::isfinite(ub)) reach = std::max(reach, std::fabs(ub));
    p.objMagnitude += std::fabs(p.obj[c]) * reach;
    if (lb > ub + (bin ? 0.0 : kRowTol)) p.crossedBounds = true;
    if (p.obj[c] != 0.0 && (!bin || std::floor(p.obj[c]) != p.obj[c] || std::isinf(p.obj[c]))) integral = false;
    if (integral && p.obj[c] != 0.0) step = step == 0.0 ? std::fabs(p.obj[c]) : commonDivisor(step, std::fabs(p.obj[c]));
  }
  // No cost at all: every solution has the value of the constant, a multiple of any step.
  if (integral) p.objStep = step == 0.0 ? 1.0 : step;
  p.objNoise = static_cast<double>(p.numCols) * DBL_EPSILON * p.objMagnitude;
  p.rows.reserve(m.numRows());
  for (int i = 0; i < m.numRows(); ++i) {
    const Row r = m.rowAt(i);
    SparseRow row;
    if (std::isnan(m.rowLower(r)) || std::isnan(m.rowUpper(r)))
      throw Error("row " + m.displayName(r) + ": bound is not a number");
    const auto& entries = m.rowEntries(r);
    row.idx.reserve(entries.size());
    row.val.reserve(entries.size());
    for (const auto& [c, a] : entries) {
      if (std::isnan(a)) throw Error("row " + m.displayName(r) + ": coefficient is not a number");
      row.idx.push_back(c);
      row.val.push_back(a);
    }
    row.lb = m.rowLower(r);
    row.ub = m.rowUpper(r);
    if (m.deferred(r)) {
      p.deferredRows.push_back(std::move(row));
      continue;
    }
    if (m.leaving(r)) {
      p.leavingRows.push_back(std::move(row));
      continue;
    }
    p.rows.push_back(std::move(row));
    p.rowIds.push_back(r.id);
  }
  return p;
}

double Problem::objective(const std::vector<double>& x) const
{
  if (objGrain > 0.0) {
    // Summed in long double: values near 1e9 are told apart by a grain of 1e-4 (see grainNoise).
    long double v = objConstant;
    for (int c = 0; c < numCols; ++c) v += static_cast<long double>(obj[c]) * x[c];
    return static_cast<double>(v);
  }
  double v = objConstant;
  for (int c = 0; c < numCols; ++c) v += obj[c] * x[c];
  return v;
}

}  // namespace mip::detail
