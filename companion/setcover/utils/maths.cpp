/*
 * Implements the vector helpers and SparseVector, whose index and value arrays come from allocSSE2
 * and go back through freeSSE2. The first count entries are in use and capacity entries are
 * allocated. Growth goes through reserve, which copies the used entries into new arrays. resize
 * and copy build on reserve, push doubles the capacity when full, and gather pushes the non-zeros
 * of a dense array. Copying allocates exactly count entries, and assignment copies and then swaps.
 * Constraint pairs a SparseVector row with the sparse dot product to measure violation.
 */
#include "companion/setcover/utils/maths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace zantrel {

void accumulate(double* v, const double* w, int n, double a) {
  for (int i = 0; i < n; ++i) v[i] += a * w[i];
}

void accumulate(double* v, const int* idx, const double* w, int n, double a) {
  for (int i = 0; i < n; ++i) v[idx[i]] += a * w[i];
}

void scale(double* v, int n, double a) {
  for (int i = 0; i < n; ++i) v[i] *= a;
}

double dotProduct(const double* v, const double* w, int n) {
  double total = 0;
  int i = 0;
  // For n=19, two blocks cover positions 0..15 and the tail loop adds 16..18.
  for (; i + 8 <= n; i += 8) {
    double partial = v[i] * w[i];
    partial += v[i + 1] * w[i + 1];
    partial += v[i + 2] * w[i + 2];
    partial += v[i + 3] * w[i + 3];
    partial += v[i + 4] * w[i + 4];
    partial += v[i + 5] * w[i + 5];
    partial += v[i + 6] * w[i + 6];
    partial += v[i + 7] * w[i + 7];
    total += partial;
  }
  for (; i < n; ++i) total += v[i] * w[i];
  return total;
}

double dotProduct(const int* idx, const double* w, int n, const double* v) {
  double total = 0;
  for (int i = 0; i < n; ++i) total += w[i] * v[idx[i]];
  return total;
}

double euclidianNorm(const double* v, int n) { return std::sqrt(dotProduct(v, v, n)); }

double euclidianDistance(const double* v, const double* w, int n) {
  double total = 0;
  for (int i = 0; i < n; ++i) total += (v[i] - w[i]) * (v[i] - w[i]);
  return std::sqrt(total);
}

bool disjoint(const double* v, const double* w, int n) {
  int i = 0;
  for (; i + 2 <= n; i += 2)
    if (std::fabs(v[i] * w[i]) + std::fabs(v[i + 1] * w[i + 1]) > 1e-6) return false;
  if (i < n && std::fabs(v[i] * w[i]) > 1e-6) return false;
  return true;
}

int lexComp(const double* v, const double* w, int n) {
  for (int i = 0; i < n; ++i) {
    const double d = v[i] - w[i];
    if (d < -1e-6) return -1;
    if (d > 1e-6) return 1;
  }
  return 0;
}

namespace {

struct AlignedFree {
  void operator()(void* p) const { freeSSE2(p); }
};

}  // namespace

SparseVector::SparseVector(const SparseVector& other) {
  if (other.count == 0) return;
  // The AlignedFree deleter releases the index array if the value allocation throws, so a failed
  // copy holds nothing and leaves this vector empty.
  std::unique_ptr<int, AlignedFree> tmp_idx(allocAligned<int>(other.count));
  if (!tmp_idx.get()) throw std::logic_error("utils/maths:22: assertion 'tmp_idx.get()' failed");
  std::unique_ptr<double, AlignedFree> tmp_coef(allocAligned<double>(other.count));
  if (!tmp_coef.get()) throw std::logic_error("utils/maths:25: assertion 'tmp_coef.get()' failed");
  std::memcpy(tmp_idx.get(), other.indices, other.count * sizeof(int));
  std::memcpy(tmp_coef.get(), other.values, other.count * sizeof(double));
  indices = tmp_idx.release();
  values = tmp_coef.release();
  count = capacity = other.count;
}

SparseVector& SparseVector::operator=(const SparseVector& other) {
  if (this != &other) {
    // Copying first means a throwing copy leaves *this unchanged. The old arrays are released by
    // copyOf's destructor after the swap.
    SparseVector copyOf(other);
    swap(copyOf);
  }
  return *this;
}

SparseVector::~SparseVector() {
  freeSSE2(indices);
  freeSSE2(values);
}

void SparseVector::swap(SparseVector& other) {
  std::swap(indices, other.indices);
  std::swap(values, other.values);
  std::swap(count, other.count);
  std::swap(capacity, other.capacity);
}

void SparseVector::reserve(unsigned n) {
  // Capacity only grows here; shrinking happens only through resize(0).
  if (capacity >= n) return;
  int* newIdx = allocAligned<int>(n);
  double* newVal = nullptr;
  try {
    newVal = allocAligned<double>(n);
  } catch (...) {
    // The new index array is released and the error rethrown, so the old arrays and count stay as
    // they were.
    freeSSE2(newIdx);
    throw;
  }
  if (count) {
    std::memcpy(newIdx, indices, count * sizeof(int));
    std::memcpy(newVal, values, count * sizeof(double));
  }
  freeSSE2(indices);
  freeSSE2(values);
  indices = newIdx;
  values = newVal;
  capacity = n;
}

void SparseVector::resize(unsigned n) {
  // Zero releases both arrays. Any other n keeps the old entries, and entries from the old count
  // up to n keep whatever the arrays held.
  if (n == 0) {
    freeSSE2(indices);
    freeSSE2(values);
    indices = nullptr;
    values = nullptr;
    count = capacity = 0;
    return;
  }
  reserve(n);
  count = n;
}

void SparseVector::copy(const int* idx, const double* val, unsigned n) {
  resize(n);
  if (n) {
    std::memcpy(indices, idx, n * sizeof(int));
    std::memcpy(values, val, n * sizeof(double));
  }
  if (count != n) throw std::logic_error("utils/maths:89: assertion 'length == cnt' failed");
}

void SparseVector::push(int index, double value) {
  // Capacity grows 0 to 8, 8 to 16, 16 to 32.
  if (count == capacity) reserve(std::max(8u, 2 * count));
  indices[count] = index;
  values[count] = value;
  ++count;
}

bool SparseVector::operator==(const SparseVector& other) const {
  if (count != other.count) return false;
  for (unsigned k = 0; k < count; ++k)
    if (indices[k] != other.indices[k] || std::fabs(values[k] - other.values[k]) > 1e-6) return false;
  return true;
}

void SparseVector::gather(const double* dense, int n, double eps) {
  count = 0;
  // Up to 1024 entries are reserved up front; longer results grow through push.
  reserve(static_cast<unsigned>(std::min(n, 1024)));
  for (int j = 0; j < n; ++j)
    if (std::fabs(dense[j]) > eps) push(j, dense[j]);
}

void SparseVector::scatter(double* dense, int n, bool clearFirst) const {
  if (clearFirst) std::fill(dense, dense + n, 0.0);
  for (unsigned k = 0; k < count; ++k) dense[indices[k]] = values[k];
}

void SparseVector::unscatter(double* dense) const {
  // Only the entries' positions are reset, so a dense work array filled by scatter is cleared in
  // time proportional to the entry count.
  for (unsigned k = 0; k < count; ++k) dense[indices[k]] = 0.0;
}

void SparseVector::scale(double a) {
  for (unsigned k = 0; k < count; ++k) values[k] *= a;
}

void SparseVector::negate() {
  for (unsigned k = 0; k < count; ++k) values[k] = -values[k];
}

double Constraint::violation(const double* x) const {
  const double a = dotProduct(row.idx(), row.coef(), static_cast<int>(row.size()), x);
  const double r = rhs - a;
  // With sense 'L', rhs 3 and row·x 5, r is -2 and the result is 2 (violated). With sense 'G' and
  // the same numbers, the result is -2 (satisfied).
  if (sense == 'L') return -r;
  if (sense == 'G') return r;
  return std::fabs(r);
}

}  // namespace zantrel
