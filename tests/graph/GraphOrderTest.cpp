// Orders the graph keeps: indexes, edge list and adjacency lists under hide/restore, contract,
// moveTarget/moveSource, reverseEdge, and which edge searchEdge finds.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "graph/Graph.h"

namespace vgraph {
namespace {

std::string edgeOrder(const Graph& G) {
  std::ostringstream out;
  for (edge e : G.edges) out << (out.tellp() > 0 ? " " : "") << e->index();
  return out.str();
}

// Edge indexes of v's adjacency entries, in order.
std::string adjOrder(node v) {
  std::ostringstream out;
  for (adjEntry adj : v->adjEntries) out << (out.tellp() > 0 ? " " : "") << adj->theEdge()->index();
  return out.str();
}

// A graph with nodes named by letters (created in the order of `names`) and edges given as
// two-letter strings "st", created in order.
struct NamedGraph {
  Graph G;
  std::map<char, node> n;
  std::vector<edge> e;
  NamedGraph(const std::string& names, const std::vector<std::string>& edges) {
    for (char c : names) n[c] = G.newNode();
    for (const std::string& st : edges) e.push_back(G.newEdge(n.at(st[0]), n.at(st[1])));
  }
};

TEST(GraphIndexes, AreNeverReusedAndClearResetsThem) {
  Graph G;
  EXPECT_EQ(G.newNode(5)->index(), 5);
  EXPECT_EQ(G.newNode()->index(), 6);
  const node v2 = G.newNode(2);
  EXPECT_EQ(v2->index(), 2);
  EXPECT_EQ(G.maxNodeIndex(), 6);
  EXPECT_THROW(G.newNode(5), std::invalid_argument);
  EXPECT_THROW(G.newNode(-1), std::invalid_argument);
  // List order is creation order, not index order.
  std::string order;
  for (node v : G.nodes) order += std::to_string(v->index()) + " ";
  EXPECT_EQ(order, "5 6 2 ");

  const node six = G.firstNode()->succ();
  const edge e0 = G.newEdge(G.firstNode(), six);
  const edge e1 = G.newEdge(six, v2);
  G.delNode(six);  // takes e0 and e1 along
  EXPECT_TRUE(e0->isDeleted());
  EXPECT_TRUE(e1->isDeleted());
  EXPECT_EQ(G.newNode()->index(), 7);
  EXPECT_EQ(G.newEdge(G.firstNode(), v2)->index(), 2);
  EXPECT_EQ(G.maxEdgeIndex(), 2);
  EXPECT_EQ(G.numberOfNodes(), 3);
  EXPECT_EQ(G.numberOfEdges(), 1);
  EXPECT_TRUE(G.consistencyCheck());

  G.clear();
  EXPECT_EQ(G.maxNodeIndex(), -1);
  EXPECT_EQ(G.maxEdgeIndex(), -1);
  EXPECT_EQ(G.newNode()->index(), 0);
}

TEST(GraphIndexes, AdjacencyEntriesAreNumberedByEdge) {
  NamedGraph g("ab", {"ab", "ba"});
  EXPECT_EQ(g.e[1]->adjSource()->index(), 2);
  EXPECT_EQ(g.e[1]->adjTarget()->index(), 3);
  EXPECT_EQ(g.G.adjEntryIndexBound(), 4);
  // A loop puts both entries into the node's list, source first.
  const edge loop = g.G.newEdge(g.n['a'], g.n['a']);
  EXPECT_EQ(g.n['a']->lastAdj()->pred(), loop->adjSource());
  EXPECT_EQ(g.n['a']->lastAdj(), loop->adjTarget());
  EXPECT_EQ(g.n['a']->degree(), 4);
  EXPECT_EQ(g.n['a']->indeg(), 2);
  EXPECT_EQ(g.n['a']->outdeg(), 2);
}

// Operations on the graph r,a,b,c,d with edges 0 ra, 1 rb, 2 cr, 3 rd, 4 ab:
// "hK" hides edge K, "rK" restores edge K, "R" restores all.
struct HideCase {
  std::vector<std::string> ops;
  std::string edges;
  std::string adjR;
  std::string adjA;
};

void PrintTo(const HideCase& c, std::ostream* os) {
  for (const std::string& op : c.ops) *os << op << ' ';
}

class HideRestore : public ::testing::TestWithParam<HideCase> {};

TEST_P(HideRestore, RestoresAtTheEndLastHiddenFirst) {
  const HideCase& c = GetParam();
  NamedGraph g("rabcd", {"ra", "rb", "cr", "rd", "ab"});
  for (const std::string& op : c.ops) {
    if (op == "R") {
      g.G.restoreAllEdges();
    } else if (op[0] == 'h') {
      g.G.hideEdge(g.e[static_cast<std::size_t>(op[1] - '0')]);
    } else {
      g.G.restoreEdge(g.e[static_cast<std::size_t>(op[1] - '0')]);
    }
  }
  EXPECT_EQ(edgeOrder(g.G), c.edges);
  EXPECT_EQ(adjOrder(g.n['r']), c.adjR);
  EXPECT_EQ(adjOrder(g.n['a']), c.adjA);
  EXPECT_EQ(g.G.numberOfHiddenEdges(), 0);
  EXPECT_EQ(g.n['r']->indeg(), 1);
  EXPECT_TRUE(g.G.consistencyCheck());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HideRestore,
    ::testing::Values(HideCase{{"h1", "h3", "R"}, "0 2 4 3 1", "0 2 3 1", "0 4"},
                      HideCase{{"h3", "h1", "R"}, "0 2 4 1 3", "0 2 1 3", "0 4"},
                      HideCase{{"h0", "h1", "h2", "h3", "R"}, "4 3 2 1 0", "3 2 1 0", "4 0"},
                      HideCase{{"h1", "h2", "r1", "R"}, "0 3 4 1 2", "0 3 1 2", "0 4"},
                      HideCase{{"h4", "h0", "R"}, "1 2 3 0 4", "1 2 3 0", "0 4"}));

TEST(HideRestore, HiddenEdgeKeepsItsEndsAndDegreesCountVisibleOnly) {
  NamedGraph g("ab", {"ab", "ab"});
  g.G.hideEdge(g.e[0]);
  EXPECT_TRUE(g.e[0]->isHidden());
  EXPECT_EQ(g.e[0]->source(), g.n['a']);
  EXPECT_EQ(g.n['a']->degree(), 1);
  EXPECT_EQ(g.n['b']->indeg(), 1);
  EXPECT_EQ(g.G.hiddenEdges().head(), g.e[0]);
  // Deleting a node also deletes its hidden edges, so nothing comes back to a dead node.
  g.G.delNode(g.n['b']);
  EXPECT_TRUE(g.e[0]->isDeleted());
  g.G.restoreAllEdges();
  EXPECT_EQ(g.G.numberOfEdges(), 0);
  EXPECT_TRUE(g.G.consistencyCheck());
}

// contract(e) with e = (v,w): w's other entries, cyclically after e's target entry, go in
// front of e's source entry in v's list.
struct ContractCase {
  std::string name;
  std::string nodes;
  std::vector<std::string> edges;
  int contracted;
  std::string adjV;
  std::map<int, std::string> printed;  // edge index -> "(s,t)" with node indexes
};

void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

class Contract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(Contract, MovesEntriesBeforeTheSourceEntry) {
  const ContractCase& c = GetParam();
  NamedGraph g(c.nodes, c.edges);
  const edge e = g.e[static_cast<std::size_t>(c.contracted)];
  const node w = e->target();
  EXPECT_EQ(g.G.contract(e), g.n['v']);
  EXPECT_EQ(adjOrder(g.n['v']), c.adjV);
  EXPECT_TRUE(w->isDeleted());
  EXPECT_TRUE(e->isDeleted());
  for (const auto& [index, text] : c.printed) {
    std::ostringstream out;
    out << g.e[static_cast<std::size_t>(index)];
    EXPECT_EQ(out.str(), text) << "edge " << index;
  }
  EXPECT_TRUE(g.G.consistencyCheck());
}

// Node indexes: v=0, w=1, then the rest in order.
INSTANTIATE_TEST_SUITE_P(
    Cases, Contract,
    ::testing::Values(
        ContractCase{"TargetInTheMiddle", "vwxypqr", {"vx", "pw", "vw", "wq", "vy", "rw"}, 2,
                     "0 3 5 1 4", {{1, "(4,0)"}, {3, "(0,5)"}, {5, "(6,0)"}}},
        ContractCase{"TargetLast", "vwxpq", {"wp", "wq", "vw", "xv"}, 2, "0 1 3",
                     {{0, "(0,3)"}, {1, "(0,4)"}}},
        ContractCase{"ParallelAndLoop", "vwx", {"vw", "wv", "ww", "vx"}, 0, "1 2 2 1 3",
                     {{1, "(0,0)"}, {2, "(0,0)"}}}),
    [](const auto& info) { return info.param.name; });

TEST(Contract, DegreesFollowTheMovedEntries) {
  NamedGraph g("vwx", {"vw", "wv", "ww", "vx"});
  g.G.contract(g.e[0]);
  EXPECT_EQ(g.n['v']->degree(), 5);
  EXPECT_EQ(g.n['v']->indeg(), 2);
  EXPECT_EQ(g.G.numberOfNodes(), 2);
  EXPECT_EQ(g.G.numberOfEdges(), 3);
}

TEST(MoveAndReverse, MovedEndGoesToTheEndReversalMovesNothing) {
  NamedGraph g("abc", {"ab", "cb", "ac"});
  g.G.moveTarget(g.e[0], g.n['c']);
  EXPECT_EQ(adjOrder(g.n['c']), "1 2 0");
  EXPECT_EQ(adjOrder(g.n['b']), "1");
  EXPECT_EQ(g.e[0]->target(), g.n['c']);
  g.G.moveSource(g.e[2], g.n['b']);
  EXPECT_EQ(adjOrder(g.n['a']), "0");
  EXPECT_EQ(adjOrder(g.n['b']), "1 2");
  EXPECT_EQ(g.e[2]->source(), g.n['b']);
  EXPECT_EQ(g.n['b']->indeg(), 1);
  EXPECT_EQ(g.n['c']->indeg(), 2);

  // Reversal swaps the ends and which entry is the source end; entries stay where they are.
  const adjEntry aEntry = g.n['a']->firstAdj();
  g.G.reverseEdge(g.e[0]);
  EXPECT_EQ(g.e[0]->source(), g.n['c']);
  EXPECT_EQ(g.e[0]->target(), g.n['a']);
  EXPECT_EQ(g.n['a']->firstAdj(), aEntry);
  EXPECT_FALSE(aEntry->isSource());
  EXPECT_EQ(g.e[0]->adjTarget(), aEntry);
  EXPECT_EQ(adjOrder(g.n['c']), "1 2 0");
  EXPECT_EQ(g.n['a']->indeg(), 1);
  EXPECT_EQ(g.n['c']->indeg(), 1);
  EXPECT_TRUE(g.G.consistencyCheck());
}

TEST(SearchEdge, FindsEitherDirectionScanningTheSmallerDegreeEnd) {
  // a: [0s, 1t, 2s]; c: [1s, 2t]; b: [0t]; x,y tied in degree with different first edges.
  NamedGraph g("abcxyzq", {"ab", "ca", "ac", "xy", "xz", "yx"});
  Graph& G = g.G;
  G.moveTarget(g.e[4], g.n['y']);  // 4 becomes x->y: x [3s 4s 5t], y [3t 5s 4t]
  G.moveTarget(g.e[3], g.n['y']);  // y: [5s 4t 3t]
  struct Case {
    char v, w;
    int expected;  // -1: none
  } cases[] = {{'a', 'b', 0}, {'b', 'a', 0}, {'a', 'c', 1}, {'c', 'a', 1},
               {'x', 'y', 3}, {'y', 'x', 5}, {'b', 'c', -1}, {'q', 'a', -1}};
  for (const Case& c : cases) {
    const edge found = G.searchEdge(g.n[c.v], g.n[c.w]);
    if (c.expected < 0) {
      EXPECT_EQ(found, nullptr) << c.v << c.w;
    } else {
      EXPECT_EQ(found, g.e[static_cast<std::size_t>(c.expected)]) << c.v << c.w;
    }
  }
}

TEST(GraphCopying, CopiesListOrderWithFreshIndexes) {
  Graph G;
  const node a = G.newNode(4);
  const node b = G.newNode(1);
  G.newEdge(a, b);
  const edge hidden = G.newEdge(b, a);
  G.newEdge(b, b);
  G.hideEdge(hidden);
  const Graph copy(G);
  std::ostringstream out;
  for (node v : copy.nodes) out << v << ' ';
  for (edge e : copy.edges) out << e << ' ';
  EXPECT_EQ(out.str(), "0 1 (0,1) (1,1) ");
  EXPECT_TRUE(copy.consistencyCheck());
}

TEST(Printing, NodesEdgesAndNil) {
  NamedGraph g("ab", {"ba"});
  std::ostringstream out;
  out << g.n['a'] << ' ' << g.e[0] << ' ' << static_cast<node>(nullptr) << ' '
      << static_cast<edge>(nullptr);
  EXPECT_EQ(out.str(), "0 (1,0) nil nil");
}

TEST(Iteration, BodyMayDeleteTheCurrentElement) {
  NamedGraph g("abcd", {"ab", "bc", "cd", "da", "ac"});
  int visited = 0;
  for (edge e : g.G.edges) {
    ++visited;
    if (e->index() % 2 == 0) g.G.delEdge(e);
  }
  EXPECT_EQ(visited, 5);
  EXPECT_EQ(edgeOrder(g.G), "1 3");
  for (adjEntry adj : g.n['b']->adjEntries) g.G.hideEdge(adj->theEdge());
  EXPECT_EQ(g.n['b']->degree(), 0);
  for (node v : g.G.nodes) g.G.delNode(v);
  EXPECT_TRUE(g.G.empty());
  EXPECT_TRUE(g.G.consistencyCheck());
}

}  // namespace
}  // namespace vgraph
