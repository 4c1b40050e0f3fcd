// Automorphisms of a vertex-coloured undirected graph, as a chain of stabilizers.
//
// The group is computed by nauty (sparse mode). The chain picks base points b1, b2, ... one at a
// time among the vertices a caller marks as candidates: level k holds the orbit of b_k under the
// automorphisms that fix b1, ..., b_(k-1) pointwise, and generators of that stabilizer, so that
// any orbit member's transporter (an automorphism of the level's stabilizer that maps b_k to it)
// can be rebuilt. A 0/1 vector x indexed by vertex is "leading" when x[b_k] >= x[j] for every
// level k and every j in its orbit; every orbit of 0/1 vectors under the group holds a leading
// vector (the greatest in the lexicographic order that lists b1, b2, ... first), and
// `makeLeading` maps any vector to one.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vgraph {

// Input: vertices 0..n-1, each with a colour (automorphisms keep colours), undirected edges
// (pairs of vertices; loops and repeated pairs are ignored).
struct ColouredGraph {
  int numVertices = 0;
  std::vector<int> colour;                  // size numVertices
  std::vector<std::pair<int, int>> edges;   // undirected
};

struct AutomorphismLimits {
  int maxLevels = 1000;          // base points at most
  double maxSeconds = 5.0;       // stop adding levels after this much time (the chain stays valid)
  std::size_t maxGeneratorEntries = 20000000;  // moved points stored over all generators
};

class StabilizerChain {
 public:
  // A permutation stored by the points it moves: image of moved[i].first is moved[i].second.
  using SparsePermutation = std::vector<std::pair<int, int>>;

  struct Level {
    int base = -1;               // b_k
    std::vector<int> orbit;      // orbit of b_k under the level's stabilizer; orbit[0] == base
    // Schreier tree of the orbit: for orbit[i], i > 0, the generator (index into generators)
    // that maps parentOf[i] (an orbit index) to orbit[i].
    std::vector<int> parentOf;
    std::vector<int> generatorOf;
    std::vector<SparsePermutation> generators;
  };

  // Builds the chain of g's automorphism group. `candidate[v]` marks the vertices that may be
  // base points; levels are added while a candidate lies in an orbit of two or more vertices,
  // choosing the candidate of the largest such orbit (the first by vertex number on ties),
  // until a limit is reached. Safe to call from several threads (nauty runs under a lock).
  static StabilizerChain compute(const ColouredGraph& g, const std::vector<bool>& candidate,
                                 const AutomorphismLimits& limits = {});

  const std::vector<Level>& levels() const { return levels_; }
  bool trivial() const { return levels_.empty(); }
  // log10 of the group order seen through the chain (product of the orbit lengths).
  double log10Order() const;

  // Maps the 0/1 vector x (indexed by vertex, values > 0.5 count as 1) in place to a leading
  // vector of its orbit: level by level, when x[b_k] is 0 and an orbit member is 1, applies the
  // inverse of that member's transporter. Automorphisms of later levels fix the earlier base
  // points and keep the earlier orbits, so earlier levels stay satisfied.
  void makeLeading(std::vector<double>& x) const;

 private:
  std::vector<Level> levels_;
  int numVertices_ = 0;
};

}  // namespace vgraph
