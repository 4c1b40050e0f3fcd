// Arrays, node sets, array copies and graph copies created on one graph from 8 threads at
// once. Arrays do not register with their graph, so this must be free of data races; it is
// meant for the ThreadSanitizer build (VORNHALT_TSAN=ON), where a race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "graph/Connectivity.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/MinSpanningTree.h"
#include "graph/NodeSet.h"

namespace vgraph {
namespace {

TEST(ConcurrentArrays, EightThreadsCreateArraysOnOneGraph) {
  Graph G;
  std::vector<node> v;
  for (int i = 0; i < 200; ++i) v.push_back(G.newNode());
  for (int i = 0; i < 200; ++i) {
    G.newEdge(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>((i * 7 + 1) % 200)]);
    G.newEdge(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>((i + 1) % 200)]);
  }
  EdgeArray<double> weight(G, 1.0);
  const EdgeArray<double>& sharedWeight = weight;

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        NodeArray<int> mark(G, t);
        EdgeArray<double> x(G, 0.0);
        AdjEntryArray<char> side(G, 0);
        NodeSet members(G);
        for (node u : G.nodes) {
          mark[u] += u->index();
          for (adjEntry adj : u->adjEntries) {
            side[adj] = adj->isSource() ? 1 : 2;
            x[adj->theEdge()] += sharedWeight[adj->theEdge()];
          }
          if (u->index() % (t + 2) == 0) members.insert(u);
        }
        NodeArray<int> copy = mark;
        const Graph graphCopy(G);  // companion workers copy a shared instance
        if (graphCopy.numberOfEdges() != G.numberOfEdges()) ++failures;
        NodeArray<int> comp;
        NodeArray<edge> pred;
        EdgeArray<bool> inTree;
        if (connectedComponents(G, comp) != 1) ++failures;
        if (computeMinST(G.firstNode(), G, sharedWeight, pred, inTree) != 199.0) ++failures;
        for (edge e : G.edges) {
          if (x[e] != 2.0) ++failures;
        }
        for (node u : G.nodes) {
          if (copy[u] != t + u->index()) ++failures;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vgraph
