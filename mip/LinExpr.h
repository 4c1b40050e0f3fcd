// Linear expressions over columns and the ranges (lb <= expr <= ub) built from them by comparison,
// so model code reads like the algebra: `m.addRow(term(x0) + term(x1) - term(y) >= 0.0, "cov")`.
// A column is a plain int, so `x0 + x1` is integer arithmetic: wrap columns with `term`.
#pragma once

#include <utility>
#include <vector>

#include "mip/Types.h"

namespace mip {

// sum(coef * col) + constant. Repeated columns are allowed; they are merged when the expression
// becomes a row or an objective.
struct LinExpr {
  std::vector<std::pair<Col, double>> terms;
  double constant = 0.0;

  LinExpr() = default;
  LinExpr(double c) : constant(c) {}  // NOLINT: a number is a constant expression

  LinExpr& add(Col c, double a = 1.0)
  {
    terms.emplace_back(c, a);
    return *this;
  }
  LinExpr& operator+=(const LinExpr& o);
  LinExpr& operator-=(const LinExpr& o);
  LinExpr& operator*=(double a);
  LinExpr& operator+=(double c)
  {
    constant += c;
    return *this;
  }
  LinExpr& operator-=(double c)
  {
    constant -= c;
    return *this;
  }

  // Terms sorted by column, duplicates summed, zeros dropped.
  std::vector<std::pair<Col, double>> merged() const;
  // Value at a point indexed by column (constant included).
  double evaluate(const std::vector<double>& point) const;
};

// The expression a*col; `term(c)` is the column itself.
inline LinExpr term(Col c, double a = 1.0)
{
  LinExpr e;
  e.add(c, a);
  return e;
}

LinExpr operator+(LinExpr a, const LinExpr& b);
LinExpr operator-(LinExpr a, const LinExpr& b);
LinExpr operator-(LinExpr a);
LinExpr operator*(double a, LinExpr e);
LinExpr operator*(LinExpr e, double a);

// lb <= expr <= ub; the expression's constant is moved into the bounds when the row is added.
struct Range {
  LinExpr expr;
  double lb = -kInf;
  double ub = kInf;
};

Range operator>=(const LinExpr& a, const LinExpr& b);
Range operator<=(const LinExpr& a, const LinExpr& b);
Range operator==(const LinExpr& a, const LinExpr& b);
// Two-sided range `lo <= expr <= hi`.
Range range(double lo, const LinExpr& e, double hi);

}  // namespace mip
