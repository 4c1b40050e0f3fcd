// Two contraction tests of Steiner tree instances read off the Voronoi regions of the terminals,
// each one pass over the edges after one multi-source shortest-path search.
//
//   - nearest vertex: at a terminal t with lightest edge e1 = {t, v} and second lightest weight
//     c2, e1 is in some minimum tree when a path from t through e1 to another terminal costs
//     no more than c2;
//   - short link: of the edges leaving t's region, the lightest f1 = {x, y} (x in the region)
//     is in some minimum tree when the second lightest leaving edge weighs no less than
//     d(x) + c(f1) + d(y), the path from t through f1 to y's terminal.
//
// The proofs, with ties, are in STPVoronoiTests.cpp. The edges found are contracted as the
// terminal-distance test contracts (STPPreprocessing::contract: fixed cost, fixed edges in the
// file's edges, the removed end in the presolve list); an end that survives a contraction of
// two non-terminals becomes a terminal, as the tree holds it. The tests read no option.
#pragma once

#include "utility/Deadline.h"

class STPInstance;

class STPVoronoiTests {
 public:
  struct Result {
    unsigned nearest = 0;    // edges contracted by the nearest-vertex test
    unsigned shortLink = 0;  // edges contracted by the short-link test (and not by the other)
    unsigned total() const { return nearest + shortLink; }
  };

  // Binds the instance (not owned; an undirected STP instance without negative weights).
  explicit STPVoronoiTests(STPInstance& instance) : instance_(instance) {}

  // Computes the instance's Voronoi regions, runs both tests once and contracts what they
  // found. Does nothing with fewer than two terminals or with a negative weight.
  Result run();

  // Past it nothing new starts; the contractions decided so far still go (any part of them is
  // sound on its own).
  Deadline deadline;

 private:
  STPInstance& instance_;
};
