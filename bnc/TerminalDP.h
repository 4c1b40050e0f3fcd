// TerminalDP: exact Steiner trees of instances with few terminals, by a dynamic program over
// terminal subsets.
//
// One terminal r is the root; for every nonempty subset S of the other k - 1 terminals and
// every node v, cost[S][v] is the value of a cheapest tree that joins S and v. A subset's row
// starts from the best split of S at v (cost[T][v] + cost[S \ T][v]) and is then closed under
// shortest paths by one Dijkstra run seeded with that row. The optimum is cost[all][r].
// Work about 3^(k-1) n / 2 additions for the splits and 2^(k-1) Dijkstra runs over the arcs;
// memory 12 bytes per (subset, node): the value and a back pointer (the split or the arc the
// value came along), from which the tree is rebuilt.
//
// It reads the working graph of an STP instance (arcs in both directions, weights >= 0,
// parallel arcs allowed) and writes the tree as a Solution of that graph: the arcs directed
// away from the root terminal, the objective with the fixed cost of the reductions, bound =
// objective. The caller decides whether it is worth running (`estimate`, `worthRunning`).
//
// A prize-collecting graph is solved by the same tables: its terminals are the nodes with a
// prize (and on a rooted graph the fixed root, the program's root), and since cost[S][r] is the
// cheapest tree that joins S to the root, the optimum of a rooted graph is the least cost[S][r]
// plus the prizes outside S over all subsets S (the empty one: the root alone). An unrooted
// graph also takes the trees without the root terminal: cost[S][t] for its lowest terminal t
// below S, plus the prizes outside S and t. The tree comes with the artificial root and one of
// its arcs; nodes a fixed root cannot reach stay out of the tables and their prizes are lost.
#pragma once

#include <cstdint>
#include <string>

#include "utility/Deadline.h"

class DiGraph;
class Solution;

class TerminalDP {
 public:
  enum class Outcome {
    Solved,        // the tree is optimal
    NotSteiner,    // not an STP working graph, fewer than two terminals, a negative weight
    TooLarge,      // over the terminal or memory limit
    Disconnected,  // no tree joins the terminals
    TimeUp,        // the deadline, the processor-time budget or an interrupt came first
    Inconsistent,  // the rebuilt tree does not match the value (a fault; logged)
  };

  // What a run on the graph would cost, before it runs.
  struct Estimate {
    int terminals = 0;
    int nodes = 0;
    long long arcs = 0;
    double bytes = 0.0;       // the value and back-pointer tables
    double splitWork = 0.0;   // additions of the split step
    double pathWork = 0.0;    // arc relaxations of the Dijkstra runs
    double heapWork = 0.0;    // heap steps of the Dijkstra runs (n log2 n per subset)
    // Expected processor seconds on one core of this kind of machine (measured constants).
    double seconds() const;
  };

  explicit TerminalDP(const DiGraph& graph);

  // Whether the program handles the graph: an undirected Steiner tree instance, or a
  // prize-collecting one (its terminals are then the nodes with a prize, and the fixed root of
  // a rooted one), not a transformed MWCS instance.
  static bool applies(const DiGraph& graph);
  static Estimate estimate(const DiGraph& graph);

  // Limits: terminals (k <= maxTerminals), the tables' size, and the deadline and the
  // processor time of the calling thread (cpuSeconds > 0), both polled between subsets and
  // inside long steps. The processor time is the measure of its own work that a loaded machine
  // does not stretch.
  int maxTerminals = 14;
  double maxBytes = 1024.0 * 1024.0 * 1024.0;
  Deadline deadline;
  double cpuSeconds = 0.0;

  // Runs the program; on Solved `tree` holds the optimal tree (valid, objective = bound).
  // Otherwise `tree` is left as it was.
  Outcome solve(Solution& tree);

  // The optimum of the working graph (without the fixed cost) after Solved.
  double value() const { return value_; }

 private:
  const DiGraph& graph_;
  double value_ = 0.0;
};

// A word for a log line.
const char* name(TerminalDP::Outcome outcome);
