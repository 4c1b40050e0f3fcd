// Dense and sparse vector helpers of the set-covering toolbox. The dense helpers are plain loops
// without checks over n entries; the scalar product adds blocks of eight products at a time.
#pragma once

#include "companion/setcover/utils/machine_utils.h"

namespace zantrel {

// v_i += a * w_i.
void accumulate(double* v, const double* w, int n, double a);
// v[idx_i] += a * w_i.
void accumulate(double* v, const int* idx, const double* w, int n, double a);
// v_i *= a.
void scale(double* v, int n, double a);
// Sum of v_i * w_i; each block of eight products is summed left to right into a partial sum
// that is then added to the total; the tail is added one by one.
double dotProduct(const double* v, const double* w, int n);
// Sum of w_i * v[idx_i].
double dotProduct(const int* idx, const double* w, int n, const double* v);
double euclidianNorm(const double* v, int n);
double euclidianDistance(const double* v, const double* w, int n);
// True when no position has both entries non-zero (products above 1e-6, taken in pairs).
bool disjoint(const double* v, const double* w, int n);
// -1, 0 or 1 at the first position whose difference exceeds 1e-6 (0 when none does).
int lexComp(const double* v, const double* w, int n);

// The non-zero entries of a vector: indices and values in 16-byte aligned arrays it owns.
class SparseVector {
 public:
  SparseVector() = default;
  SparseVector(const SparseVector& other);
  SparseVector& operator=(const SparseVector& other);
  ~SparseVector();

  void reserve(unsigned n);
  void resize(unsigned n);
  // Replaces the contents by n (index, value) pairs.
  void copy(const int* idx, const double* val, unsigned n);
  // Appends one entry, growing the capacity to max(8, 2 x count) when full.
  void push(int index, double value);
  bool operator==(const SparseVector& other) const;

  // Keeps the entries of dense[0..n-1] with |value| > eps, in increasing index order.
  void gather(const double* dense, int n, double eps = 1e-9);
  // dense[index] := value for every entry (dense[0..n-1] zeroed first when clearFirst).
  void scatter(double* dense, int n, bool clearFirst) const;
  // dense[index] := 0 for every entry.
  void unscatter(double* dense) const;
  void scale(double a);
  void negate();

  unsigned size() const { return count; }
  unsigned capacityOf() const { return capacity; }
  const int* idx() const { return indices; }
  const double* coef() const { return values; }
  int index(unsigned k) const { return indices[k]; }
  double value(unsigned k) const { return values[k]; }
  void swap(SparseVector& other);

 private:
  int* indices = nullptr;
  double* values = nullptr;
  unsigned count = 0;
  unsigned capacity = 0;
};

// A row for checking a point: row . x sense rhs.
struct Constraint {
  SparseVector row;
  double rhs = 0;
  char sense = 'G';
  // With r = rhs - row . x: 'L' gives -r, 'G' gives r, other senses |r|; positive means violated.
  double violation(const double* x) const;
};

}  // namespace zantrel
