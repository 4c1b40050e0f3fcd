// Orders the graph keeps when edges are hidden, restored, moved and contracted.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "graph/Graph.h"

namespace vgraph {
namespace {

std::string edgeOrder(const Graph& G) {
  std::ostringstream out;
  for (edge e : G.edges) out << e->index() << ' ';
  return out.str();
}

TEST(GraphOrder, PrintsNodesAndEdges) {
  Graph G;
  const node a = G.newNode();
  const node b = G.newNode();
  const edge e = G.newEdge(b, a);
  std::ostringstream out;
  out << a << ' ' << e << ' ' << static_cast<node>(nullptr) << ' ' << static_cast<edge>(nullptr);
  EXPECT_EQ(out.str(), "0 (1,0) nil nil");
  EXPECT_EQ(edgeOrder(G), "0 ");
}

}  // namespace
}  // namespace vgraph
