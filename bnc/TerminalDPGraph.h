// What the terminal dynamic programs (TerminalDP, TerminalDPPruned) share: the working graph as
// flat arrays, their work budget, and the tree of the working graph rebuilt from the arcs
// behind an optimum value.
#pragma once

#include <vector>

#include "bnc/TerminalDP.h"
#include "graph/Graph.h"
#include "utility/Deadline.h"

class DiGraph;
class Solution;

namespace terminaldp {

// The working graph as flat arrays: nodes 0..n-1 in list order, arcs grouped by tail.
struct Flat {
  int n = 0;
  std::vector<int> first;     // arcs of tail u: first[u] .. first[u + 1] - 1
  std::vector<int> head;
  std::vector<int> tail;
  std::vector<double> weight;
  std::vector<vgraph::edge> arc;  // the working graph's arc
  std::vector<vgraph::node> nodeAt;  // dense number -> node
  std::vector<int> numberOf;  // node index -> dense number
  std::vector<int> terminals; // dense numbers, in node order; the last is the program's root
  // Prize-collecting graphs: the prize of each terminal but the root (parallel to `terminals`),
  // the root terminal's prize (0 on a rooted graph, whose root every tree holds), and the
  // prizes of the nodes that no tree of a rooted graph can reach (always lost).
  bool prizeCollecting = false;
  bool rooted = false;
  std::vector<double> prize;
  double rootPrize = 0.0;
  double unreachablePrize = 0.0;
  bool negative = false;      // a negative or undefined weight or prize
};

// A prize-collecting graph leaves out its artificial root; its terminals are the nodes with a
// prize. A rooted one keeps only the nodes its fixed root reaches and puts the fixed root last;
// on an unrooted one the last prize node is the program's root.
Flat flatten(const DiGraph& g);

// Processor seconds of the calling thread.
double threadSeconds();

// The deadline and the thread's processor-time budget (none when not positive), read once every
// 16 polls; once over, it stays over.
class Budget {
 public:
  Budget(const Deadline& deadline, double cpuSeconds)
      : poll_(deadline, 16), cpuEnd_(cpuSeconds > 0.0 ? threadSeconds() + cpuSeconds : -1.0) {}
  bool over() {
    if (over_) return true;
    if (poll_.reached()) return over_ = true;
    if (cpuEnd_ > 0.0 && (++calls_ & 15u) == 0 && threadSeconds() > cpuEnd_) over_ = true;
    return over_;
  }

 private:
  DeadlinePoll poll_;
  double cpuEnd_;
  unsigned calls_ = 0;
  bool over_ = false;
};

// True when every terminal is reached from the first one.
bool terminalsJoined(const Flat& f);

// The graph flattened for a program: NotSteiner (a negative weight or prize, fewer than two
// terminals), Disconnected (terminals of a Steiner tree graph not joined) or TimeUp when it is
// not to run, Solved when it may run on `f` (filled in).
TerminalDP::Outcome prepare(const DiGraph& g, const Deadline& deadline, Flat& f);

// The tree behind an optimum `value` (without the fixed cost) of the working graph, from the
// chosen arcs (flat numbers) grown from `root` (see buildTree in the source). Solved with `tree`
// set (objective = bound) when the tree is valid and priced at `value` plus the fixed cost, else
// Inconsistent (logged with the program's name, `tree` as it was).
TerminalDP::Outcome finishTree(const DiGraph& g, const Flat& f, const std::vector<char>& chosen, int root,
                               double value, const char* program, Solution& tree);

}  // namespace terminaldp
