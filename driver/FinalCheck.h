// The last check of a run before it reports: the tree that the solution file lists is valued
// and checked again on the instance as it was read, before any reduction or transformation
// touched it, so that a fault anywhere between reading and writing (reductions, the MWCS
// transformation, a search, the mapping back to file edges) can never make the run report a
// tree as worth more than it is, or a tree that is no solution at all.
//
// The record of what was read is kept compact (two flat arrays for the edges, node arrays only
// where the problem type needs them), and the check costs one pass over the edges read and
// work linear in the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/SteinLibWriter.h"

class STPInstance;
class Solution;

namespace finalcheck {

enum class ProblemKind { STP, PCSTP, RPCSTP, MWCS, DCST };

// The instance as the reader left it, in the file's node numbers 1..nodes.
struct ReadRecord {
  ProblemKind kind = ProblemKind::STP;
  std::uint32_t nodes = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edgeEnds;  // in read order
  std::vector<double> edgeWeights;    // as the reader stores them (a negative weight reads as 0)
  std::vector<double> nodeWeights;    // by file number: prizes (PCSTP, RPCSTP), weights (MWCS); else empty
  std::vector<std::uint32_t> terminals;  // STP, DCST: every tree holds them
  std::uint32_t root = 0;                 // RPCSTP: the node every tree holds (0: none)
  std::vector<std::uint32_t> maxDegree;   // DCST, by file number (0 where the file gives no bound)
  // A presolved file: its "Fixed" cost is part of every tree's value, and its own fixed-edge and
  // fixed-terminal records (numbers of an earlier instance) are no part of this graph.
  double presolveCost = 0.0;
  std::size_t presolveEdges = 0;
  std::size_t presolveTerminals = 0;
  // The decimal grain of non-integral weights (STPInstance::weightGrain; 0: none or integral):
  // values of two trees differ by a multiple of it.
  double grain = 0.0;

  // The record of an instance just read (before the MWCS transformation and any reduction).
  static ReadRecord of(const STPInstance& instance);
  // MWCS maximises: its bound lies above its trees' values.
  bool maximizes() const { return kind == ProblemKind::MWCS; }
};

// A tree as the solution file lists it, in file numbers.
using WrittenTree = SteinLibWriter::FileTree;

// What the run is about to report of the tree: its value and its bound (in the problem's own
// convention: for MWCS the weight of the subgraph and an upper bound on it).
struct Claim {
  double value = 0.0;
  double bound = 0.0;
  // How much the run lowered prizes below the file's (the prize-collecting reductions cap prizes
  // above their best tree): its value of a tree that leaves such nodes out lies up to this much
  // below the file's (above, for MWCS), and that is no fault.
  double lowered = 0.0;
};

struct Verdict {
  bool feasible = true;
  std::string fault;       // what makes the tree no solution (empty when feasible)
  double value = 0.0;      // the value to report: the tree's as the file's numbers give it
  double bound = 0.0;      // the claim's bound; where the claim's value holds within rounding, moved
                           // by that rounding and never past the value
  double gap = 0.0;        // percent, as the summary computes it
  bool valueDiffers = false;
  bool boundFalse = false;  // the bound lay beyond the recomputed value: it cannot hold
  bool lowered = false;     // the claim lay below the value (MWCS: above) by no more than the
                            // prizes the run lowered: the value is taken, the bound stays
  bool leastPossible = false;  // the tree pays nothing beyond what every tree pays: no edge of
                               // positive weight, no positive prize left out, the presolve cost
                               // (MWCS: every positive weight in, no negative one); its value is
                               // then also the bound
  std::string warning;      // one line, empty when the claim stands as it is
};

// Values and checks `tree` on `record`: the edges form a tree (every edge an edge read, each
// once, no cycle, connected with the listed vertices), every terminal (STP, DCST) and the root
// (RPCSTP) in it, degrees within the bounds (DCST). A tree without edges is one node; one
// without nodes is a solution only where no node is required. The value: the edges' weights
// (the cheapest of parallel edges between the same ends), plus the prizes left out (PCSTP,
// RPCSTP), plus the presolve cost; for MWCS the node weights in the tree. A claimed value
// that differs beyond rounding (relative 1e-9 of the magnitudes summed, at least 1e-6) is
// replaced by the recomputed one; so is one off by no more than the prizes the run lowered
// (`Claim::lowered`, in the direction that lowering goes), without a warning.
Verdict check(const ReadRecord& record, const WrittenTree& tree, const Claim& claim);

// The run's final tree against the record, just before the closing block: the tree as the
// solution file lists it is checked and gets the verdict's value and bound (a tree proven
// optimal, with a time to optimality, its value as bound); a mismatch beyond
// rounding prints the verdict's warning line and, where the claim of optimality no longer
// holds, sets the time to optimality to -1. A tree that pays nothing beyond what every tree
// pays (`leastPossible`) is proven optimal by itself: its value becomes the bound and, where
// the run proved nothing, the time to optimality is now. Returns false when the tree written is no
// feasible tree (the run then reports none). A tree that the run does not claim (not valid, or
// no tree exists) is not checked. `lowered`: see Claim.
bool checkFinalTree(const ReadRecord& record, Solution& tree, double& timeToOptimality, double lowered = 0.0);

}  // namespace finalcheck
