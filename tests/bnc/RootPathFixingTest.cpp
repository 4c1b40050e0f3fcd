// Fixing from the root LP's reduced costs with the bound tests with paths: what must and must not
// be fixed on a small graph, the node column's cost moved onto the arcs into the node, the
// strictness of the tests and the margin for rounding.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bnc/RootPathFixing.h"
#include "model/DiGraph.h"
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

}  // namespace
