// The search behind the special-distance and node tests of both reduction loops (Steiner tree
// and prize-collecting): bounded searches for paths whose bottleneck distance is small, and the
// spanning-tree check of a node's neighbours under those distances.
//
// Every node x has a prize p(x); a terminal of a Steiner tree instance has an infinite one (it
// is in every tree, so a path may break at it for free). For a path R from the start, b(R) is the
// largest prize-constrained length of a subpath of R (its weight less the prizes of its inner
// nodes): in a Steiner tree instance the longest part of R between two terminals or ends.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "utility/Deadline.h"

// b is kept in two numbers per node x, reached by the path R_x: S(x), the largest
// prize-constrained length of a subpath of R_x ending at x, and B(x) = b(R_x). An edge x-y
// extends them by S(y) = c(x, y) + max(0, S(x) - p(x)) and B(y) = max(B(x), S(y)) (a subpath
// ending at y is the edge alone or one ending at x with x inner; the start is inner to none).
// B never falls along a path, so a search that settles nodes by (B, S) gives each node the
// values of its path of predecessors, a simple path; that it need not find the least B costs
// only reductions, never soundness.
class BottleneckSearch {
 public:
  // Binds the graph, its weights and the prizes (not owned; the graph may change between runs,
  // not during one, and gets no new nodes while the object lives).
  BottleneckSearch(const vgraph::Graph& graph, const vgraph::EdgeArray<double>& weight,
                   const vgraph::NodeArray<double>& prize);

  // From `start`, never through `avoid` (may be null), over paths whose b stays below `limit`
  // (`strict`) or at most `limit`; no node is settled once the adjacency entries of those
  // settled so far reach `most`. When given, `lowered(x, b)` is told each time the value of a
  // target x falls to b (a value not final until x is settled); the run stops when it returns true.
  void run(vgraph::node start, vgraph::node avoid, double limit, bool strict, int most,
           const std::function<bool(vgraph::node, double)>& lowered = {});
  // b of the path found to x (infinity when none was).
  double bottleneck(vgraph::node x) const { return B_[idx(x)]; }
  // The entry (at x's predecessor) of the last edge of the path found to x; null for the start
  // and for a node not reached. Of paths of the same values, one that is more than an edge from
  // the start is kept.
  vgraph::adjEntry via(vgraph::node x) const { return via_[idx(x)]; }
  // A node the next run needs, and only over a path of b below `bound` (`strict`) or at most it:
  // once every such node is settled (its values final) or past its bound (b never falls along a
  // path, and the nodes settle by it), the run stops. Without any, a run goes on until its limit
  // or budget. clear() forgets them.
  void target(vgraph::node x, double bound = std::numeric_limits<double>::infinity());
  // Ready for the next run.
  void clear();
  // With `otherPaths` a node settled by its edge from the start takes, as its path (via), another
  // path found later whose values are no worse, where that keeps the paths a tree: a test with
  // ties then finds a path other than the edge it tests more often. The values found (bottleneck)
  // are the same either way, and a target settled by its edge from the start keeps the run going
  // (within its bound) until another path reaches it; off by default.
  bool otherPaths = false;

  // Takes a copy of the graph's adjacency as it is now (each node's neighbours, edge weights and
  // entries, in list order), which the runs then sweep in place of the graph: one array walk
  // instead of a record or two per entry, with the same nodes met in the same order, so the runs
  // find what they find on the graph. While frozen, the graph changes only as the calls below
  // tell: edgeGone for an edge deleted (before or after its deletion), nodeGone for a node about
  // to be deleted (its edges go), edgeAdded for a new edge (appended to both ends' lists, its
  // weight set).
  void freeze(const vgraph::Graph& graph);
  void edgeGone(vgraph::edge e);
  void nodeGone(vgraph::node v);
  void edgeAdded(vgraph::edge e);

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  static std::size_t idx(vgraph::node x) { return static_cast<std::size_t>(x->index()); }
  void set(int x, double b, double s, vgraph::adjEntry from);
  // Whether y is on the path of predecessors of x.
  bool reachedThrough(int x, int y) const;
  // The run over neighbours as `each(x, visit)` gives them: visit(y, weight, entry) for every
  // live entry of node x in list order.
  template <class Each>
  void search(vgraph::node start, vgraph::node avoid, double limit, bool strict, int most,
              const std::function<bool(vgraph::node, double)>& lowered, const Each& each);

  // An entry of the frozen copy: the node at its other end, its edge and the edge's weight.
  struct Arc {
    int to;
    int edge;
    double weight;
    vgraph::adjEntry adj;
  };

  // Ties of both values go by node index, so that the order does not hang on where the nodes
  // were allocated.
  using Entry = std::tuple<double, double, int>;
  const vgraph::EdgeArray<double>& weight_;
  const vgraph::NodeArray<double>& prize_;
  std::vector<vgraph::node> nodeAt_;  // by index
  std::vector<double> B_;
  std::vector<double> S_;
  std::vector<vgraph::adjEntry> via_;
  std::vector<char> settled_;
  std::vector<char> wanted_;
  std::vector<int> touched_;
  std::vector<std::pair<double, vgraph::node>> targets_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;

  // The frozen copy (empty when not frozen): node x's arcs are arcs_[first_[x] .. first_[x + 1])
  // and then the added ones from extraHead_[x] along `extraNext_`; live_ by edge index, degree_
  // the live entries of each node (a loop counts twice, as the graph counts it).
  bool frozen_ = false;
  std::vector<int> first_;
  std::vector<Arc> arcs_;
  std::vector<double> prizeAt_;
  std::vector<char> live_;
  std::vector<int> degree_;
  std::vector<Arc> extra_;
  std::vector<int> extraNext_;
  std::vector<int> extraHead_;
  std::vector<int> extraTail_;
};

// The edge test both reduction loops share (each proves it for its own prizes at its call).
// From each node v in turn (in the graph's order as the sweep begins) one run of `search`, frozen
// on `graph`, to v's neighbours, v's edges taken heaviest first: an edge e = v-w goes when the
// run's b to w is at most c(e) (`exact`; otherwise below it by a margin that rounding cannot
// reach) and the path found is neither e nor through an edge the sweep let go, so that each
// deletion is decided on the graph as it is then. A node whose edges weigh nothing is passed
// over. At `deadline` the sweep stops (the log names the test `name`).
struct EdgeSweep {
  unsigned deleted = 0;  // the edges deleted
  unsigned tied = 0;     // of them, those whose path weighs as much as the edge
};
EdgeSweep sweepEdges(vgraph::Graph& graph, const vgraph::EdgeArray<double>& weight, BottleneckSearch& search,
                     bool exact, int budget, const Deadline& deadline, const char* name);

// The node test's check on the neighbours x_1..x_d of a node (d <= kMostNeighbours), joined to
// it at the star weights c_1..c_d; the node has prize p (0 for a Steiner node).
struct NeighbourJoin {
  static constexpr int kMostNeighbours = 5;
  // The least b found between x_i and x_j over paths avoiding the node (infinity if none).
  double sd[kMostNeighbours][kMostNeighbours];

  // Fills `sd`: one search from each neighbour, never through `centre`, over paths of b at most
  // `limit`, each within `budget` adjacency entries.
  void measure(BottleneckSearch& search, vgraph::node centre,
               const std::vector<std::pair<vgraph::node, double>>& around, double limit, int budget);
  // After a search from neighbour k: the least b it found to every other neighbour, taken into
  // `sd` both ways where it is lower.
  void takeFrom(const BottleneckSearch& search, const std::vector<std::pair<vgraph::node, double>>& around, int k);
  // Whether, for every set N of at least `smallest` neighbours, a minimum spanning tree on N under
  // `sd` costs no more than the sum of c_i over N less p (with a margin for rounding unless the
  // sums are `exact`).
  bool everySetJoined(const std::vector<std::pair<vgraph::node, double>>& around, double p, int smallest,
                      bool exact) const;
};
