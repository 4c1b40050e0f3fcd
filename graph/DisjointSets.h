// Disjoint sets (union-find) over element ids 0, 1, 2, ... handed out by makeSet().
//
// link() makes the larger id the representative; find() uses path splitting. These rules
// decide which id represents a set, and callers store and compare representatives.
#pragma once

#include <vector>

namespace vgraph {

class DisjointSets {
 public:
  // maxNumberOfElements only reserves room.
  explicit DisjointSets(int maxNumberOfElements = 1 << 15);

  // New singleton set; ids are 0, 1, 2, ... in call order.
  int makeSet();
  // Representative of x's set (shortens the path by splitting).
  int find(int x);
  // Joins the sets whose representatives are a and b (both must be representatives) and
  // returns the new representative, the larger of the two.
  int link(int a, int b);
  // Joins the sets of a and b; false if they were the same set already.
  bool quickUnion(int a, int b);
  // Back to no elements (the room stays): the next makeSet() returns 0 again.
  void clear() {
    parent_.clear();
    numberOfSets_ = 0;
  }
  int getNumberOfElements() const { return static_cast<int>(parent_.size()); }
  int getNumberOfSets() const { return numberOfSets_; }

 private:
  std::vector<int> parent_;
  int numberOfSets_ = 0;
};

}  // namespace vgraph
