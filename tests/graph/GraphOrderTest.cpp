// Orders the graph keeps: indexes, edge list and adjacency lists under hide/restore, contract,
// moveTarget/moveSource, reverseEdge, and which edge searchEdge finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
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
  EXPECT_THROW(G.newNode(5, 3), std::invalid_argument);
  EXPECT_THROW(G.newNode(7, -1), std::invalid_argument);  // takes no index (7 comes below)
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

TEST(GraphIndexes, HoldInAnyCreationOrderAndAfterClear) {
  // Indexes given out of order and far apart, many records (several pool regions), and a
  // graph reused after clear().
  Graph G;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<node, int>> made;
    for (int index : {5000, 10, 2046, 2045, 1023, 1022, 0, 3069, 100000}) {
      made.emplace_back(G.newNode(index), index);
    }
    for (int k = 0; k < 3000; ++k) made.emplace_back(G.newNode(), 100001 + k);
    for (const auto& [v, index] : made) ASSERT_EQ(v->index(), index);
    std::vector<edge> edges;
    for (int k = 0; k < 5000; ++k) {
      edges.push_back(G.newEdge(made[static_cast<std::size_t>(k % 3009)].first,
                                made[static_cast<std::size_t>((7 * k) % 3009)].first));
    }
    for (int k = 0; k < 5000; ++k) {
      const edge e = edges[static_cast<std::size_t>(k)];
      ASSERT_EQ(e->index(), k);
      ASSERT_EQ(e->adjSource()->index(), 2 * k);
      ASSERT_EQ(e->adjTarget()->index(), 2 * k + 1);
      ASSERT_EQ(e->source(), made[static_cast<std::size_t>(k % 3009)].first);
    }
    EXPECT_EQ(G.maxNodeIndex(), 103000);
    EXPECT_TRUE(G.consistencyCheck());
    G.clear();
  }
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

// Long random runs of every structural operation against a model kept with the rules above
// (plain vectors per node): after each step the edge list, every adjacency list, the ends
// and the degrees must agree. High degrees make the adjacency arrays grow, leave holes,
// squeeze and be reused after a node dies.
class StructureModel {
 public:
  explicit StructureModel(Graph& G) : G_(G) {}

  void newNode() { nodes_.push_back(G_.newNode()); }
  // A node whose adjacency array is taken at `capacity` entries; orders are as for newNode.
  void newNode(int capacity) { nodes_.push_back(G_.newNode(G_.nodeIndexBound(), capacity)); }
  // Changes no order: the model stays as it is.
  void reserve(node v, int capacity) { G_.reserveAdjacency(v, capacity); }
  void newEdge(node v, node w) {
    const edge e = G_.newEdge(v, w);
    edges_.push_back(e);
    src_[e] = e->adjSource();
    tgt_[e] = e->adjTarget();
    at_[e->adjSource()] = v;
    at_[e->adjTarget()] = w;
    adj_[v].push_back(e->adjSource());
    adj_[w].push_back(e->adjTarget());
  }
  void hide(edge e) {
    G_.hideEdge(e);
    erase(edges_, e);
    hidden_.push_back(e);
    unlinkEnds(e);
  }
  void restore(edge e) {
    G_.restoreEdge(e);
    appendRestored(e);
  }
  void restoreAll() {
    G_.restoreAllEdges();
    while (!hidden_.empty()) appendRestored(hidden_.back());
  }
  void moveTarget(edge e, node v) {
    G_.moveTarget(e, v);
    moveEnd(tgt_[e], v);
  }
  void moveSource(edge e, node v) {
    G_.moveSource(e, v);
    moveEnd(src_[e], v);
  }
  void reverse(edge e) {
    G_.reverseEdge(e);
    std::swap(src_[e], tgt_[e]);
  }
  void delEdge(edge e) {
    G_.delEdge(e);
    forget(e);
  }
  void delNode(node v) {
    G_.delNode(v);
    dropNode(v);
  }
  void contract(edge e) {
    const node v = at_[src_[e]];
    const node w = at_[tgt_[e]];
    EXPECT_EQ(G_.contract(e), v);
    std::vector<adjEntry>& wl = adj_[w];
    const auto t = std::find(wl.begin(), wl.end(), tgt_[e]);
    std::vector<adjEntry> moving(t + 1, wl.end());
    moving.insert(moving.end(), wl.begin(), t);
    std::vector<adjEntry>& vl = adj_[v];
    vl.insert(std::find(vl.begin(), vl.end(), src_[e]), moving.begin(), moving.end());
    wl.assign(1, tgt_[e]);
    for (adjEntry a : moving) at_[a] = v;
    for (edge h : hidden_) {
      for (adjEntry a : {src_[h], tgt_[h]}) {
        if (at_[a] == w) at_[a] = v;
      }
    }
    dropNode(w);
  }

  void clear() {
    G_.clear();
    nodes_.clear();
    edges_.clear();
    hidden_.clear();
    adj_.clear();
    src_.clear();
    tgt_.clear();
    at_.clear();
  }

  void check(const std::string& where) {
    ASSERT_TRUE(G_.consistencyCheck()) << where;
    ASSERT_EQ(std::vector<edge>(G_.edges.begin(), G_.edges.end()), edges_) << where;
    ASSERT_EQ(std::vector<edge>(G_.hiddenEdges().begin(), G_.hiddenEdges().end()), hidden_) << where;
    ASSERT_EQ(std::vector<node>(G_.nodes.begin(), G_.nodes.end()), nodes_) << where;
    for (node v : nodes_) {
      const std::vector<adjEntry> actual(v->adjEntries.begin(), v->adjEntries.end());
      ASSERT_EQ(actual, adj_[v]) << where << ", node " << v->index();
      int in = 0;
      for (adjEntry a : actual) in += a == tgt_[a->theEdge()] ? 1 : 0;
      ASSERT_EQ(v->indeg(), in) << where;
      ASSERT_EQ(v->firstAdj(), actual.empty() ? nullptr : actual.front()) << where;
      ASSERT_EQ(v->lastAdj(), actual.empty() ? nullptr : actual.back()) << where;
    }
    for (const std::vector<edge>* list : {&edges_, &hidden_}) {
      for (edge e : *list) {
        ASSERT_EQ(e->adjSource(), src_[e]) << where;
        ASSERT_EQ(e->source(), at_[src_[e]]) << where;
        ASSERT_EQ(e->target(), at_[tgt_[e]]) << where;
      }
    }
  }

  const std::vector<node>& nodes() const { return nodes_; }
  const std::vector<edge>& edges() const { return edges_; }
  const std::vector<edge>& hidden() const { return hidden_; }

 private:
  template <class T>
  static void erase(std::vector<T>& list, T x) {
    list.erase(std::find(list.begin(), list.end(), x));
  }
  void unlinkEnds(edge e) {
    erase(adj_[at_[src_[e]]], src_[e]);
    erase(adj_[at_[tgt_[e]]], tgt_[e]);
  }
  void appendRestored(edge e) {
    erase(hidden_, e);
    edges_.push_back(e);
    adj_[at_[src_[e]]].push_back(src_[e]);
    adj_[at_[tgt_[e]]].push_back(tgt_[e]);
  }
  void moveEnd(adjEntry a, node v) {
    erase(adj_[at_[a]], a);
    at_[a] = v;
    adj_[v].push_back(a);
  }
  void forget(edge e) {
    if (std::find(hidden_.begin(), hidden_.end(), e) != hidden_.end()) {
      erase(hidden_, e);
    } else {
      erase(edges_, e);
      unlinkEnds(e);
    }
  }
  void dropNode(node v) {
    std::vector<edge> incident;
    for (const std::vector<edge>* list : {&edges_, &hidden_}) {
      for (edge e : *list) {
        if (at_[src_[e]] == v || at_[tgt_[e]] == v) incident.push_back(e);
      }
    }
    for (edge e : incident) forget(e);
    erase(nodes_, v);
    adj_.erase(v);
  }

  Graph& G_;
  std::vector<node> nodes_;
  std::vector<edge> edges_;
  std::vector<edge> hidden_;
  std::map<node, std::vector<adjEntry>> adj_;
  std::map<edge, adjEntry> src_;
  std::map<edge, adjEntry> tgt_;
  std::map<adjEntry, node> at_;
};

// With `exact`, nodes take adjacency arrays of odd sizes up front and some lists are reserved
// larger on the way, so arrays that are not a power of two grow, go back to the pool and are
// handed out again.
TEST(StructureModel, RandomOperationsKeepEveryOrder) {
  for (const auto& [seed, exact] : {std::pair{7u, false}, std::pair{8u, false}, std::pair{9u, false},
                                    std::pair{10u, true}, std::pair{11u, true}}) {
    std::mt19937 rng(seed);
    Graph G;
    StructureModel model(G);
    auto pick = [&rng](const auto& list) { return list[rng() % list.size()]; };
    for (int step = 0; step < 2500; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const unsigned op = rng() % 100;
      if (step == 1800) {
        model.clear();  // the graph is reused from scratch
      } else if (model.nodes().size() < 2 || op < 10) {
        if (exact) {
          model.newNode(static_cast<int>(rng() % 14));
        } else {
          model.newNode();
        }
      } else if (exact && op >= 40 && op < 42) {
        model.reserve(pick(model.nodes()), static_cast<int>(rng() % 40));
      } else if (op < 42 || op >= 97) {
        // Mostly among the first nodes, so some degrees reach the hundreds.
        const auto& nodes = model.nodes();
        const std::size_t span = rng() % 2 ? std::min<std::size_t>(4, nodes.size()) : nodes.size();
        model.newEdge(nodes[rng() % span], nodes[rng() % span]);
      } else if (model.edges().empty()) {
        continue;
      } else if (op < 54) {
        model.hide(pick(model.edges()));
      } else if (op < 61 && !model.hidden().empty()) {
        model.restore(pick(model.hidden()));
      } else if (op < 62) {
        model.restoreAll();
      } else if (op < 70) {
        model.moveTarget(pick(model.edges()), pick(model.nodes()));
      } else if (op < 78) {
        model.moveSource(pick(model.edges()), pick(model.nodes()));
      } else if (op < 83) {
        model.reverse(pick(rng() % 2 && !model.hidden().empty() ? model.hidden() : model.edges()));
      } else if (op < 92) {
        model.delEdge(pick(rng() % 4 == 0 && !model.hidden().empty() ? model.hidden() : model.edges()));
      } else if (op < 96) {
        const edge e = pick(model.edges());
        if (e->isSelfLoop()) continue;
        model.contract(e);
      } else {
        model.delNode(pick(model.nodes()));
      }
      model.check(where);
      if (HasFatalFailure()) return;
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
