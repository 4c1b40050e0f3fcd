// Union-find with link by index and path splitting.
#include "graph/DisjointSets.h"

#include <cassert>

namespace vgraph {

DisjointSets::DisjointSets(int maxNumberOfElements) {
  // A zero or negative count reserves nothing.
  parent_.reserve(static_cast<std::size_t>(maxNumberOfElements > 0 ? maxNumberOfElements : 0));
}

int DisjointSets::makeSet() {
  const int id = static_cast<int>(parent_.size());
  parent_.push_back(id);
  ++numberOfSets_;
  return id;
}

int DisjointSets::find(int x) {
  assert(x >= 0 && x < static_cast<int>(parent_.size()));
  int s = x;
  int p = parent_[static_cast<std::size_t>(s)];
  int g = parent_[static_cast<std::size_t>(p)];
  // Path splitting points each visited element at its grandparent and stops once p is a root.
  // Example: the chain 0->1->2->3 with root 3 leaves 0->2 and 1->3 and returns 3.
  while (p != g) {
    parent_[static_cast<std::size_t>(s)] = g;
    s = p;
    p = g;
    g = parent_[static_cast<std::size_t>(g)];
  }
  return p;
}

int DisjointSets::link(int a, int b) {
  assert(parent_[static_cast<std::size_t>(a)] == a && parent_[static_cast<std::size_t>(b)] == b);
  // Joining a set with itself leaves the set count unchanged.
  if (a == b) return a;
  --numberOfSets_;
  // The smaller id points to the larger one, which becomes the representative.
  if (a < b) {
    parent_[static_cast<std::size_t>(a)] = b;
    return b;
  }
  parent_[static_cast<std::size_t>(b)] = a;
  return a;
}

bool DisjointSets::quickUnion(int a, int b) {
  const int ra = find(a);
  const int rb = find(b);
  if (ra == rb) return false;
  link(ra, rb);
  return true;
}

}  // namespace vgraph
