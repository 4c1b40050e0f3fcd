// Fixing from the root LP's reduced costs with the bound tests with paths: what must and must not
// be fixed on a small graph, the node column's cost moved onto the arcs into the node, the
// strictness of the tests and the margin for rounding; and what a piece's copy loses of it
// before the search after its root.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bnc/PieceSearch.h"
#include "bnc/RootPathFixing.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/reductions/ReductionFixture.h"

namespace {

using vgraph::edge;
using vgraph::node;

// Root 0 and node 2 are terminals; 0 - 1 - 2 is the cheap way, non-terminal 3 touches both
// (0 - 3 and 3 - 2). Columns: x of arc (u, v) is 10 u + v, y of node v is 100 + v.
const redtest::EdgeListInstance kSquare{4, {{0, 1, 1}, {1, 2, 1}, {0, 3, 1}, {3, 2, 1}}, {0, 2}};

int xCol(int u, int v) { return 10 * u + v; }
int yCol(int v) { return 100 + v; }

struct FixCase {
  std::string name;
  std::map<int, double> reduced;  // positive reduced costs by column (others 0)
  double bound, error, incumbent;
  std::set<int> fixed;  // the columns expected back
  int columns = 104;    // length of the reduced-cost vector
};

std::set<int> allOfNode3() { return {yCol(3), xCol(0, 3), xCol(3, 0), xCol(3, 2), xCol(2, 3)}; }

TEST(RootPathFixing, FixesExactlyWhatTheBoundTestsExclude) {
  auto inst = redtest::withDiGraph(kSquare);
  DiGraph& D = inst->digraph;
  for (edge a : D.graph.edges) D.xVars[a] = xCol(a->source()->index(), a->target()->index());
  for (node v : D.graph.nodes) D.yVars[v] = yCol(v->index());
  ASSERT_EQ(D.root->index(), 0);
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<FixCase> cases = {
      {"no reduced costs, bound below the incumbent: nothing", {}, 1.0, 0.0, 2.0, {}},
      // Only node 3's column has a cost: it lands on both arcs into 3, so every path through 3
      // pays it, and node 3 goes with all its arcs.
      {"node column moved onto the in-arcs", {{yCol(3), 5.0}}, 2.0, 0.0, 2.0 + 4.0, allOfNode3()},
      {"strict: a tree of the incumbent's value stays", {{yCol(3), 4.0}}, 2.0, 0.0, 6.0, {}},
      // Both arcs of edge 0 - 3 cost more than the slack; node 3 is still reachable through 2.
      {"an edge goes when both its arcs fail",
       {{xCol(0, 3), 3.0}, {xCol(3, 0), 3.0}},
       2.0,
       0.0,
       4.0,
       {xCol(0, 3), xCol(3, 0)}},
      {"one arc failing keeps the edge", {{xCol(0, 3), 3.0}}, 2.0, 0.0, 4.0, {}},
      {"the rounding error comes off the bound", {{yCol(3), 5.0}}, 2.0, 1.5, 6.0, {}},
      // The exact test passes by 1 on 1e12; the margin (1e-9 of the values) is larger.
      {"the relative margin keeps a near tie", {{yCol(3), 1e5}}, 1e12 - 1e5 + 1.0, 0.0, 1e12, {}},
      {"beyond the margin it fixes", {{yCol(3), 1e5}}, 1e12 - 1e5 + 1e4, 0.0, 1e12, allOfNode3()},
      {"no incumbent: nothing", {{yCol(3), 50.0}}, 2.0, 0.0, inf, {}},
      {"a bound past the incumbent: nothing (the search prunes by itself)", {{yCol(3), 50.0}}, 7.0, 0.0, 6.0, {}},
      // Columns past the vector's end count as 0.
      {"short reduced-cost vector", {{yCol(3), 5.0}}, 2.0, 0.0, 6.0, {}, 50},
  };
  for (const FixCase& c : cases) {
    std::vector<double> reduced(static_cast<std::size_t>(c.columns), 0.0);
    for (const auto& [col, d] : c.reduced)
      if (col < c.columns) reduced[static_cast<std::size_t>(col)] = d;
    const std::vector<int> got = rootPathFixColumns(D, reduced, c.bound, c.error, c.incumbent);
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), c.fixed) << c.name;
  }
}

// What the copy of a piece loses of the columns its root fixed (withoutRootFixed), with the tree
// 0 - 1 - 2 of the square as the search's tree: an edge only when each of its arcs that could
// carry a tree is fixed (the arc into the root 0 never can), a node with its node column (never a
// terminal), and nothing at all when a column of the tree is among them.
TEST(RootPathFixing, ThePieceCopyLosesWhatNoLighterTreeUses) {
  auto inst = redtest::withDiGraph(kSquare);
  DiGraph& D = inst->digraph;
  for (edge a : D.graph.edges) D.xVars[a] = xCol(a->source()->index(), a->target()->index());
  for (node v : D.graph.nodes) D.yVars[v] = yCol(v->index());
  ASSERT_EQ(D.root->index(), 0);
  Solution tree(&D);
  for (edge a : D.graph.edges) {
    const int u = a->source()->index(), v = a->target()->index();
    tree.x[a] = (u == 0 && v == 1) || (u == 1 && v == 2) ? 1.0 : 0.0;
  }
  for (node v : D.graph.nodes) tree.y[v] = v->index() <= 2 ? 1.0 : 0.0;
  using EdgeSet = std::set<std::pair<int, int>>;
  const EdgeSet all = {{0, 1}, {1, 2}, {0, 3}, {2, 3}};
  struct CopyCase {
    std::string name;
    std::vector<int> zero;
    EdgeSet left;
    int edgesOut, nodesOut;
  };
  const std::vector<CopyCase> cases = {
      {"nothing fixed", {}, all, 0, 0},
      {"one arc of an edge: it stays", {xCol(3, 2)}, all, 0, 0},
      {"both arcs: the edge goes", {xCol(3, 2), xCol(2, 3)}, {{0, 1}, {1, 2}, {0, 3}}, 1, 0},
      {"at the root the arc out of it is enough", {xCol(0, 3)}, {{0, 1}, {1, 2}, {2, 3}}, 1, 0},
      {"the arc into the root alone: the edge stays", {xCol(3, 0)}, all, 0, 0},
      {"a node column: the node goes with its edges", {yCol(3)}, {{0, 1}, {1, 2}}, 0, 1},
      {"a terminal's column is not taken", {yCol(2)}, all, 0, 0},
      {"an arc of the tree among them: nothing goes", {xCol(0, 1), xCol(3, 2), xCol(2, 3)}, all, 0, 0},
      {"a node of the tree among them: nothing goes", {yCol(1), yCol(3)}, all, 0, 0},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<node> treeNodes;
    int edgesOut = -1, nodesOut = -1;
    const std::unique_ptr<STPInstance> copy = withoutRootFixed(*inst, c.zero, tree, treeNodes, edgesOut, nodesOut);
    const auto id = [&copy](node v) { return static_cast<int>(copy->origNodeId[v]) - 1; };
    EdgeSet left;
    for (edge e : copy->graph.edges) left.emplace(std::min(id(e->source()), id(e->target())), std::max(id(e->source()), id(e->target())));
    EXPECT_EQ(c.left, left);
    EXPECT_EQ(c.edgesOut, edgesOut);
    EXPECT_EQ(c.nodesOut, nodesOut);
    std::set<int> onTree;
    for (node v : treeNodes) onTree.insert(id(v));
    EXPECT_EQ((std::set<int>{0, 1, 2}), onTree);
    EXPECT_EQ(2U, copy->terminals.size());
  }
  // The instance itself is left as it was.
  EXPECT_EQ(4, inst->graph.numberOfEdges());
  EXPECT_EQ(4, inst->graph.numberOfNodes());
}

}  // namespace
