// Linear expression arithmetic.
#include "mip/LinExpr.h"

#include <algorithm>

namespace mip {

// Appends the other expression's terms without merging them. A column that occurs in both stays as
// two terms until merged() runs.
LinExpr& LinExpr::operator+=(const LinExpr& o)
{
  terms.insert(terms.end(), o.terms.begin(), o.terms.end());
  constant += o.constant;
  return *this;
}

LinExpr& LinExpr::operator-=(const LinExpr& o)
{
  terms.reserve(terms.size() + o.terms.size());
  // Each appended term is negated, so a - a leaves pairs such as (c, 1) and (c, -1) that merged()
  // sums to zero and drops.
  for (const auto& [c, a] : o.terms) terms.emplace_back(c, -a);
  constant -= o.constant;
  return *this;
}

LinExpr& LinExpr::operator*=(double a)
{
  // Scaling by 0 keeps every term with a zero coefficient. Those terms disappear only in merged().
  for (auto& t : terms) t.second *= a;
  constant *= a;
  return *this;
}

std::vector<std::pair<Col, double>> LinExpr::merged() const
{
  std::vector<std::pair<Col, double>> out(terms);
  // The stable sort keeps terms of one column in their original order before they are summed.
  // Example: (3,1), (1,2), (3,-1) sorts to (1,2), (3,1), (3,-1) and merges to (1,2) alone, because
  // column 3 sums to 0.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::size_t w = 0;
  for (std::size_t i = 0; i < out.size();) {
    Col c = out[i].first;
    double sum = 0.0;
    for (; i < out.size() && out[i].first == c; ++i) sum += out[i].second;
    if (sum != 0.0) out[w++] = {c, sum};
  }
  out.resize(w);
  return out;
}

double LinExpr::evaluate(const std::vector<double>& point) const
{
  double v = constant;
  // Uses the unmerged terms directly, so point must have an entry for every column that appears in
  // them.
  for (const auto& [c, a] : terms) v += a * point[static_cast<std::size_t>(c)];
  return v;
}

// The left operand is taken by value, so the compound operator works on a copy and the caller's
// expression is untouched.
LinExpr operator+(LinExpr a, const LinExpr& b) { return a += b; }
LinExpr operator-(LinExpr a, const LinExpr& b) { return a -= b; }
LinExpr operator-(LinExpr a) { return a *= -1.0; }
LinExpr operator*(double a, LinExpr e) { return e *= a; }
LinExpr operator*(LinExpr e, double a) { return e *= a; }

// Every comparison is turned into a - b against 0. Example: term(x) >= 3 gives expr x - 3 with
// bounds [0, +inf], which becomes the row x >= 3 once addRow moves the constant.
Range operator>=(const LinExpr& a, const LinExpr& b) { return Range{a - b, 0.0, kInf}; }
Range operator<=(const LinExpr& a, const LinExpr& b) { return Range{a - b, -kInf, 0.0}; }
Range operator==(const LinExpr& a, const LinExpr& b) { return Range{a - b, 0.0, 0.0}; }
Range range(double lo, const LinExpr& e, double hi) { return Range{e, lo, hi}; }

}  // namespace mip
