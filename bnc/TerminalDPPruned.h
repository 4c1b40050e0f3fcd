// TerminalDPPruned: exact Steiner trees of instances with a few dozen terminals on large sparse
// graphs, by a label-setting form of the terminal dynamic program that only looks at what can
// still be part of an optimum.
//
// One terminal r is the root; a label (v, S) is a tree that joins node v and the subset S of
// the other terminals, at its cost. Labels are made final in order of cost plus a lower bound
// on joining v to the terminals outside S and r: the largest distance from v to one of them,
// and half of a tour through them and v (their minimum spanning tree in the distance network
// plus the two shortest distances from v). Both bounds grow by at most an arc's weight along
// the arc and by at most the cost of a joined part when two labels are joined, so a label is
// final with its least cost, as in Dijkstra's algorithm. A final label is extended along the
// arcs out of v and joined with every final label (v, T) of a disjoint T (at a terminal both
// hold it); a label that reaches a terminal takes that terminal into its subset. The first
// final label (r, all) is the optimum.
//
// Labels are dropped in two ways. (1) Against the limit: a label whose cost plus its bound
// exceeds the value of a tree of all terminals (at first the heuristic trees, shortest paths
// from each terminal; then every label (v, S) gives one: its tree, the shortest way from v to a
// terminal outside S or the root, and the spanning tree of the distance network on those).
// (2) Against a replacement: per subset S the program keeps the least value of a tree joining S
// plus its shortest way on to a terminal outside S or the root (the spanning tree of the
// distance network on S with the distance from S on, and every label (w, S) with the distance
// from w on); a label (v, S) that costs more is no part of an optimum (that tree and way would
// replace it, the rest of the tree still joined), and is dropped when offered or when it comes
// off the heap. (3) Against a dual ascent from the root (`ascentBound`): a label (v, S) goes
// when the ascent's bound plus the reduced-cost distance from the root to v plus the reduced
// costs of its tree (its arcs taken away from v) exceed the limit (PACE 2018 Track 1 181: 1.85
// to 1.09 million labels). Only labels that are reached are stored (a hash map over (v, S)
// that also holds their costs), so the work follows how tight the bounds are, not 3^k. The final labels of a
// node sit in buckets by which of the node's six nearest terminals their subsets hold, so the
// joins look only at the buckets whose key misses the terminals of S.
//
// Same input, output and outcomes as TerminalDP; TooLarge also when the labels outgrow the
// memory limit during the run (it then gives up as on the time limit). With a processor-time
// budget it also gives up early (TimeUp, `gaveUp`) when its own progress says it will not finish
// within the budget (see KeyProgress).
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "bnc/TerminalDP.h"
#include "utility/Deadline.h"

class DiGraph;
class Solution;

// The program's prediction of its own end. The keys of the labels made final never fall, and the
// program ends at the latest when they reach the heuristic tree's value (the limit). From a
// share kWatchFrom of the budget on, the key's rate over the later half of the time so far
// (the rate falls as the labels grow more numerous, so the recent rate is the optimistic one)
// gives the time the key needs to the limit; when that ends beyond the budget the program
// will not finish and stops at once, leaving the rest of the budget to the search. A key that
// did not rise in that half predicts nothing (keys of uniform weights rise in steps). A caller
// that gives a long budget may start the watch earlier: a program far from finishing within it
// then gives up as early as it would with a short one.
// With a memory limit it predicts the memory the same way: the labels made per unit of key over
// the later half, times the key still to go, are the labels it will add at the least (the labels
// per unit of key grow as the key rises), at the fewest bytes a label took so far; when they
// do not fit it stops at once instead of running into the limit later. (Grids of 5,041 nodes
// and 50 terminals: their labels grew from 1,100 to 3,700 per unit of key over 9 s, when the
// limit of 1 GiB or the time ended the program; this says so after 2 s.)
class KeyProgress {
 public:
  static constexpr double kWatchFrom = 0.2;

  // `budget`: processor seconds, positive; `limit`: the key the program ends at the latest;
  // `watchFrom`: the seconds from which it predicts (below 0: kWatchFrom of the budget);
  // `maxBytes`: the memory the labels may take (0: no prediction of memory).
  KeyProgress(double budget, double limit, double watchFrom = -1.0, double maxBytes = 0.0)
      : budget_(budget), limit_(limit), watchFrom_(watchFrom < 0.0 ? kWatchFrom * budget : watchFrom),
        maxBytes_(maxBytes) {}

  // The key of the label made final at `seconds` into the budget, with the labels made so far
  // and their bytes (both 0: not known); true when the program will not finish within the
  // budget or its memory.
  bool hopeless(double seconds, double key, double labels = 0.0, double bytes = 0.0);

 private:
  struct Sample {
    double seconds;
    double key;
    double labels;
  };
  double budget_;
  double limit_;
  double watchFrom_;
  double maxBytes_;
  double bytesPerLabel_ = 0.0;  // the fewest so far (0: none seen)
  std::vector<Sample> samples_;
};

class TerminalDPPruned {
 public:
  explicit TerminalDPPruned(const DiGraph& graph);

  // Limits: terminals (at most 64), the memory of the labels and their hash map and heap, the
  // deadline and the processor time of the calling thread (cpuSeconds > 0).
  int maxTerminals = 64;
  double maxBytes = 1024.0 * 1024.0 * 1024.0;
  Deadline deadline;
  double cpuSeconds = 0.0;
  // Processor seconds into the budget from which the program watches its progress (below 0:
  // KeyProgress::kWatchFrom of the budget).
  double watchFromSeconds = -1.0;
  // The value (without the fixed cost) of a tree of the working graph found before, when it is
  // known: the labels are bounded by the least of it and the heuristic trees' values. Only the
  // value of a real tree may go here (a lower one would drop the optimum's labels).
  double knownTree = std::numeric_limits<double>::infinity();
  // A dual ascent from the program's root bounds the labels too: a label goes when the ascent's
  // bound, the reduced-cost distance from the root to its node and the reduced costs of its tree
  // exceed the limit (see AscentBound in the source).
  bool ascentBound = true;

  // Runs the program; on Solved `tree` holds the optimal tree (valid, objective = bound).
  // Otherwise `tree` is left as it was.
  TerminalDP::Outcome solve(Solution& tree);

  // The mean weight of the graph's arcs with a terminal end over that of its other arcs: 0 when
  // either kind is missing, infinity when only the other arcs all weigh 0. Where it is large
  // (group-like graphs: each terminal a leaf joined by dear edges to routing nodes) the program's
  // bounds on the rest of a tree count about half of the dear arcs still to come, the labels up
  // to the limit are far too many, and it gives up.
  static double terminalArcRatio(const DiGraph& graph);

  // After a run: the optimum of the working graph (without the fixed cost) on Solved, the value
  // of the heuristic tree that bounded the labels, and the labels made.
  double value() const { return value_; }
  double upperBound() const { return upperBound_; }
  std::size_t labels() const { return labels_; }
  // After a TimeUp: whether the program stopped on its own prediction before the budget was over.
  bool gaveUp() const { return gaveUp_; }

 private:
  const DiGraph& graph_;
  double value_ = 0.0;
  double upperBound_ = 0.0;
  std::size_t labels_ = 0;
  bool gaveUp_ = false;
};
