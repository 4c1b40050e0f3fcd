/*
 * Implements the insertion-ordered index set with two arrays of size n+1 that form a circular
 * doubly linked list through the sentinel slot n. Membership is read from whether an index points
 * to itself, so add and remove must restore that self-link.
 */
#include "companion/setcover/utils/index_partition.h"

#include <stdexcept>

namespace zantrel {

IndexSet::IndexSet(int n) { reset(n); }

void IndexSet::reset(int n) {
  numIndices = n < 0 ? 0 : n;
  next.resize(numIndices + 1);
  prev.resize(numIndices + 1);
  for (int i = 0; i <= numIndices; ++i) next[i] = prev[i] = i;
  count = 0;
}

void IndexSet::clear() {
  int i = next[numIndices];
  // Only the members are walked, so the cost follows the set size, not n.
  while (i != numIndices) {
    const int n = next[i];
    next[i] = prev[i] = i;
    i = n;
  }
  next[numIndices] = prev[numIndices] = numIndices;
  count = 0;
}

void IndexSet::add(int index) {
  if (!(index >= 0 && index < numIndices))
    throw std::logic_error("utils/index_partition:182: assertion 'index >= 0 && index < numIndices' failed");
  if (has(index)) throw std::logic_error("utils/index_partition:183: assertion '!has(index)' failed");
  // prev[n] is the tail. For example, with n=5, adding 2 then 4 gives next[5]=2, next[2]=4 and
  // next[4]=5.
  const int last = prev[numIndices];
  next[last] = index;
  prev[index] = last;
  next[index] = numIndices;
  prev[numIndices] = index;
  ++count;
}

void IndexSet::remove(int index) {
  if (!(index >= 0 && index < numIndices))
    throw std::logic_error("utils/index_partition:206: assertion 'index >= 0 && index < numIndices' failed");
  if (!has(index)) return;
  const int p = prev[index], n = next[index];
  next[p] = n;
  prev[n] = p;
  next[index] = prev[index] = index;
  --count;
}

}  // namespace zantrel
